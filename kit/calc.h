#pragma once
// Unit Calc: the calculator's number format and its expression evaluator.
// The evaluator rewrites the text: innermost parentheses first, each group's
// value written back in the number format; then products and quotients from
// the left, each written back; then the remaining chain of signed numbers is
// summed from its end. Every value that passes through the text is thereby
// rounded to eight decimals. A number or a result beyond the range of a
// double is an error (".?."). Time and memory grow with the text's length
// only: no step copies the rest of the text or recurses per term.
#include <functional>
#include <string>

#include "kit/actives.h"
#include "kit/cliunit.h"
#include "kit/mbuttons.h"
#include "kit/paintpan.h"
#include "kit/transimg.h"
#include "platform/ui/extctrls.h"

// Set by the first error of an evaluation; the evaluator never clears it.
extern bool ErrorFlag;
// Where the evaluator shows its error texts (the calculator's error label).
extern std::function<void(const std::string& Text)> CalcErrorDisplay;

// Fixed point with eight decimals (halves away from zero, at most 18
// significant digits), trailing zeros and a bare separator removed, the
// user's DecimalSeparator. Negative values, zero included, keep their '-'.
std::string FormatNumber(double Value);
// Shows Text in the error display and sets ErrorFlag.
void CalcError(const std::string& Text);
// The value of an expression; 0 after an error (or when ErrorFlag is
// already set on entry). Raises nothing.
double CalcEvaluate(const std::string& Text);

// ---------------------------------------------------------------------------
// The calculator window
// ---------------------------------------------------------------------------

// The suite's calculator: an expression line with its list, a result panel
// following every change, an error label, on-screen keys, one memory and
// four VAT keys. Made from its layout on the first F2 and kept.
class TCalculator : public TTitleForm {
  DC_CLASS(TCalculator, TTitleForm)

 public:
  explicit TCalculator(TComponent* AOwner) : TTitleForm(AOwner) {}

  // Shows the window modally; True when closed with OK and no error pending.
  bool Execute();
  // The line becomes Text without the thousands separator (nothing evaluated).
  void SetExpression(const std::string& Text);
  std::string GetExpression() const;

  double VatRate = 0;

  TLabel* LabelE = nullptr;
  TLabel* L1 = nullptr;
  TLabel* L2 = nullptr;
  TPanel* Rezultat = nullptr;
  TNiceButton* CloseButton = nullptr;
  TNiceButton* NiceButton1 = nullptr;
  TNiceButton* NiceButton2 = nullptr;
  TNiceButton* NiceButton3 = nullptr;
  TNiceButton* NiceButton4 = nullptr;
  TNiceButton* NiceButton5 = nullptr;
  TNiceButton* NiceButton6 = nullptr;
  TNiceButton* NiceButton7 = nullptr;
  TNiceButton* NiceButton8 = nullptr;
  TNiceButton* NiceButton9 = nullptr;
  TNiceButton* NiceButton10 = nullptr;
  TNiceButton* NiceButton11 = nullptr;
  TNiceButton* NiceButton12 = nullptr;
  TNiceButton* NiceButton13 = nullptr;
  TNiceButton* NiceButton14 = nullptr;
  TNiceButton* NiceButton15 = nullptr;
  TNiceButton* NiceButton16 = nullptr;
  TNiceButton* NiceButton17 = nullptr;
  TNiceButton* NiceButton18 = nullptr;
  TNiceButton* NiceButton19 = nullptr;
  TNiceButton* NiceButton20 = nullptr;
  TNiceButton* NiceButton21 = nullptr;
  TNiceButton* NiceButton22 = nullptr;
  TNiceButton* NiceButton25 = nullptr;
  TNiceButton* NiceButton26 = nullptr;
  TNiceButton* NiceButton27 = nullptr;
  TNiceButton* NiceButton28 = nullptr;
  TNiceButton* NiceButton29 = nullptr;
  TMovePanel* Panel1 = nullptr;
  TFmtLabel* FmtLabel1 = nullptr;
  TFmtLabel* FmtLabel2 = nullptr;
  TActiveCombo* ComboBox1 = nullptr;
  TTransImage* Surub1 = nullptr;
  TTransImage* Surub2 = nullptr;
  TTransImage* surub4 = nullptr;
  TTransImage* surub3 = nullptr;
  TPanel* Panel2 = nullptr;
  TBevel* Bevel1 = nullptr;

  // Event handlers (bound by name from the layout).
  void ComboBox1Change(TObject* Sender);
  void ComboBox1KeyPress(TObject* Sender, char& Key);
  void FormKeyPress(TObject* Sender, char& Key);
  void NiceSpeedButton4Click(TObject* Sender);
  void NiceSpeedButton10Click(TObject* Sender);
  void BClearClick(TObject* Sender);
  void CloseButtonClick(TObject* Sender);
  void FormShow(TObject* Sender);
  void NiceButton1Click(TObject* Sender);
  void NiceButton29Click(TObject* Sender);
  void NiceButton16Click(TObject* Sender);
  void NiceButton28Click(TObject* Sender);
  void NiceButton22Click(TObject* Sender);
  void NiceButton25Click(TObject* Sender);
  void NiceButton27Click(TObject* Sender);
  void NiceButton26Click(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);

 private:
  static void Publish(TClassBuilder<TCalculator>& c);
  void Commit();
  void Press(TNiceButton* Key);
  void InsertAtCaret(char C, TNiceButton* Key);
  void DeleteBeforeCaret();
  void Vat(const std::string& Operator, const std::string& Text);
  void CaretToEnd();
  bool screws_loaded_ = false;
  std::string vat_factor_text_, vat_plus_text_, vat_share_text_;
};

// The one calculator (nil until the first F2) and its memory.
extern TCalculator* Calculator;
extern long double Memory;

// True for the controls in which F2 is left to the control.
bool IsEditLike(TControl* Control);
// The F2 hook of the title forms: opens the calculator with an empty line.
void CalculatorF2(TForm* Form, Word& Key);
