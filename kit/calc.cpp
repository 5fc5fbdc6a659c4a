#include "kit/calc.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

#include "kit/ggglobals.h"
#include "kit/utils.h"
#include "platform/ui/forms.h"
#include "platform/rtl/sysutils.h"

bool ErrorFlag = false;
std::function<void(const std::string& Text)> CalcErrorDisplay;

void CalcError(const std::string& Text) {
  if (CalcErrorDisplay) CalcErrorDisplay(Text);
  ErrorFlag = true;
}

std::string FormatNumber(double Value) {
  const bool negative = std::signbit(Value);
  const double a = std::fabs(Value);
  std::string out;
  if (!std::isfinite(a)) {
    out = negative ? "-inf" : "inf";  // the evaluator never makes one: it reports the step instead
    return out;
  }
  // The exact decimal expansion, cut to at most 18 significant digits and 8
  // decimals, whichever comes first, rounding halves away from zero.
  char buf[512];
  const std::to_chars_result written = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, 60);
  std::string s(buf, written.ptr);
  const size_t point = s.find('.');
  std::string digits = s.substr(0, point) + s.substr(point + 1);
  const int intLen = static_cast<int>(point);
  size_t firstSig = digits.find_first_not_of('0');
  int keep = intLen + 8;  // digits kept: the integer part and eight decimals
  if (firstSig != std::string::npos) keep = std::min(keep, static_cast<int>(firstSig) + 18);
  std::vector<int> d(digits.size());
  for (size_t i = 0; i < digits.size(); ++i) d[i] = digits[i] - '0';
  const bool roundUp = keep < static_cast<int>(d.size()) && d[keep] >= 5;
  for (size_t i = keep; i < d.size(); ++i) d[i] = 0;
  if (roundUp) {
    int i = keep - 1;
    while (i >= 0 && d[i] == 9) d[i--] = 0;
    if (i >= 0)
      ++d[i];
    else
      d.insert(d.begin(), 1);
  }
  const int len = static_cast<int>(d.size()) - (static_cast<int>(digits.size()) - intLen);  // integer digits now
  std::string intPart, frac;
  for (int i = 0; i < len; ++i) intPart += static_cast<char>('0' + d[i]);
  for (int i = len; i < len + 8; ++i) frac += static_cast<char>('0' + d[i]);
  intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size() - 1));
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  out = (negative ? "-" : "") + intPart;
  if (!frac.empty()) out += DecimalSeparator + frac;
  return out;
}

namespace {

// The evaluator rewrites its text, but never copies what is still ahead of it:
// every step appends to one output text and moves on, so an expression costs
// time and memory in proportion to its length, and nothing recurses per term.

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == DecimalSeparator; }
bool IsOperator(char c) { return c == '*' || c == '+' || c == '-' || c == '/'; }

// A result beyond the range of a double is reported as a number that cannot
// be written, like a number beyond it that cannot be read.
double ApplyOperator(char op, double left, double right) {
  if (ErrorFlag) return 0;
  double v = 0;
  switch (op) {
    case '*': v = left * right; break;
    case '/':
      if (right == 0) {
        CalcError("Impartire la zero !...");
        return 0;
      }
      v = left / right;
      break;
    default: v = left + right; break;
  }
  if (!std::isfinite(v)) {
    CalcError(".?.");
    return 0;
  }
  return v;
}

// An optional sign, then number characters with at most one separator.
double ParseNumber(std::string_view text) {
  if (ErrorFlag) return 0;
  if (text.empty()) {
    CalcError(".?.");
    return 0;
  }
  size_t i = 0;
  bool minus = false;
  if (text[0] == '+' || text[0] == '-') {
    minus = text[0] == '-';
    i = 1;
  }
  std::string intPart, frac;
  bool separator = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == DecimalSeparator && !separator) {
      separator = true;
    } else if (c >= '0' && c <= '9') {
      (separator ? frac : intPart) += c;
    } else {
      CalcError(".?.");
      return 0;
    }
  }
  if (intPart.empty() && frac.empty() && !separator) {  // a sign with nothing after it
    CalcError(".?.");
    return 0;
  }
  std::string normal = (intPart.empty() ? "0" : intPart) + "." + (frac.empty() ? "0" : frac);
  double v = 0;
  auto [end, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Below the smallest double the value is 0; beyond the largest it is no number.
    if (intPart.find_first_not_of('0') != std::string::npos) {
      CalcError(".?.");
      return 0;
    }
    v = 0;
  }
  return minus ? -v : v;
}

// A chain of signed numbers. Each term is read from the front of what is
// left, after one trailing operator has been taken off that rest (the rest
// always ends where the whole text ends); the terms are then added from the
// chain's end: '1+2+3' is 1 + (2 + 3).
double EvalSum(std::string_view text) {
  if (ErrorFlag) return 0;
  std::vector<double> terms;
  size_t s = 0, e = text.size();
  for (;;) {
    if (e > s && IsOperator(text[e - 1])) --e;
    std::string sign;
    size_t i = s;
    const size_t n = e - s;
    const char a = n >= 1 ? text[s] : 0, b = n >= 2 ? text[s + 1] : 0;
    if (n >= 2 && ((a == '-' && b == '-') || (a == '+' && b == '+'))) {
      i = s + 2;
    } else if (n >= 2 && ((a == '-' && b == '+') || (a == '+' && b == '-'))) {
      sign = "-";
      i = s + 2;
    } else if (n >= 1 && (a == '+' || a == '-')) {
      sign.assign(1, a);
      i = s + 1;
    }
    size_t j = i;
    while (j < e && IsNumberChar(text[j])) ++j;
    terms.push_back(ParseNumber(sign + std::string(text.substr(i, j - i))));
    if (ErrorFlag) return 0;
    if (j >= e) break;
    s = j;
  }
  double sum = terms.back();
  for (size_t k = terms.size() - 1; k-- > 0;) {
    sum = ApplyOperator('+', terms[k], sum);
    if (ErrorFlag) return 0;
  }
  return sum;
}

// An operand of a product: an empty one is 0; the right one may carry a sign.
double EvalOperand(std::string_view text) { return text.empty() ? 0 : EvalSum(text); }

// Products and quotients from the left, each written back in the number
// format in place of its operands, then the remaining chain. The text holds
// no parentheses.
double EvalProducts(std::string_view text) {
  if (ErrorFlag) return 0;
  if (text.empty()) return 0;
  std::string out;  // the rewritten text up to the operator being worked
  size_t pos = 0;   // where the text not yet worked resumes
  for (;;) {
    const size_t p = text.find_first_of("*/", pos);
    if (p == std::string_view::npos) break;
    if (p + 1 == text.size()) {
      CalcError("...??...");
      return 0;
    }
    out.append(text.substr(pos, p - pos));
    if (out.empty() || IsOperator(out.back())) {
      CalcError("Verifica operatorii !...");
      return 0;
    }
    size_t b = out.size();
    while (b > 0 && IsNumberChar(out[b - 1])) --b;
    const std::string left = out.substr(b);
    out.resize(b);
    if (text[p + 1] == '*' || text[p + 1] == '/') {
      CalcError("Verifica operatorii !...");
      return 0;
    }
    size_t e = p + 1;
    if (text[e] == '+' || text[e] == '-') ++e;
    while (e < text.size() && IsNumberChar(text[e])) ++e;
    const double l = EvalOperand(left);
    const double r = EvalOperand(text.substr(p + 1, e - p - 1));
    const double v = ApplyOperator(text[p], l, r);
    if (ErrorFlag) return 0;
    out += FormatNumber(v);
    pos = e;
  }
  if (pos == 0) return EvalSum(text);
  out.append(text.substr(pos));
  return EvalSum(out);
}

// Innermost groups first, each replaced by its value in the number format.
// The text is worked from the left: a '(' marks where its group begins in the
// rewritten text, a ')' evaluates the group and writes its value back.
void ResolveParens(std::string& text) {
  if (ErrorFlag) return;
  if (text.find_first_of("()") == std::string::npos) return;
  std::string out;
  std::vector<size_t> open;  // positions in out of the '(' not yet closed
  for (char c : text) {
    if (c == '(') {
      open.push_back(out.size());
      out += c;
    } else if (c == ')') {
      if (open.empty()) {
        CalcError("Ai inchis prea multe paranteze !...");
        return;
      }
      const size_t o = open.back();
      open.pop_back();
      const double v = EvalProducts(std::string_view(out).substr(o + 1));
      if (ErrorFlag) return;
      out.resize(o);
      out += FormatNumber(v);
    } else {
      out += c;
    }
  }
  if (!open.empty()) {
    CalcError("Nu ai inchis parantezele !...");
    return;
  }
  text = std::move(out);
}

}  // namespace

double CalcEvaluate(const std::string& Text) {
  if (ErrorFlag) return 0;
  std::string text = RemoveChar(' ', Text);
  if (text.empty()) return 0;
  ResolveParens(text);
  if (ErrorFlag) return 0;
  double v = EvalProducts(text);
  return ErrorFlag ? 0 : v;
}

// ---------------------------------------------------------------------------
// The calculator window
// ---------------------------------------------------------------------------

TCalculator* Calculator = nullptr;
long double Memory = 0;

namespace {

const bool registered = [] {
  RegisterClass(TCalculator::StaticClass());
  // Classes of the class library that the calculator's layout makes by name.
  RegisterClass(TPanel::StaticClass());
  RegisterClass(TBevel::StaticClass());
  RegisterClass(TLabel::StaticClass());
  return true;
}();

bool IsOperatorChar(char c) { return c == '*' || c == '+' || c == '-' || c == '/'; }

}  // namespace

void TCalculator::Publish(TClassBuilder<TCalculator>& c) {
  c.Field("LabelE", &TCalculator::LabelE);
  c.Field("L1", &TCalculator::L1);
  c.Field("L2", &TCalculator::L2);
  c.Field("Rezultat", &TCalculator::Rezultat);
  c.Field("CloseButton", &TCalculator::CloseButton);
  TNiceButton* TCalculator::*keys[] = {
      &TCalculator::NiceButton1,  &TCalculator::NiceButton2,  &TCalculator::NiceButton3,  &TCalculator::NiceButton4,
      &TCalculator::NiceButton5,  &TCalculator::NiceButton6,  &TCalculator::NiceButton7,  &TCalculator::NiceButton8,
      &TCalculator::NiceButton9,  &TCalculator::NiceButton10, &TCalculator::NiceButton11, &TCalculator::NiceButton12,
      &TCalculator::NiceButton13, &TCalculator::NiceButton14, &TCalculator::NiceButton15, &TCalculator::NiceButton16,
      &TCalculator::NiceButton17, &TCalculator::NiceButton18, &TCalculator::NiceButton19, &TCalculator::NiceButton20,
      &TCalculator::NiceButton21, &TCalculator::NiceButton22};
  for (int i = 0; i < 22; ++i) c.Field("NiceButton" + std::to_string(i + 1), keys[i]);
  c.Field("NiceButton25", &TCalculator::NiceButton25);
  c.Field("NiceButton26", &TCalculator::NiceButton26);
  c.Field("NiceButton27", &TCalculator::NiceButton27);
  c.Field("NiceButton28", &TCalculator::NiceButton28);
  c.Field("NiceButton29", &TCalculator::NiceButton29);
  c.Field("Panel1", &TCalculator::Panel1);
  c.Field("FmtLabel1", &TCalculator::FmtLabel1);
  c.Field("FmtLabel2", &TCalculator::FmtLabel2);
  c.Field("ComboBox1", &TCalculator::ComboBox1);
  c.Field("Surub1", &TCalculator::Surub1);
  c.Field("Surub2", &TCalculator::Surub2);
  c.Field("surub4", &TCalculator::surub4);
  c.Field("surub3", &TCalculator::surub3);
  c.Field("Panel2", &TCalculator::Panel2);
  c.Field("Bevel1", &TCalculator::Bevel1);
  c.Method("ComboBox1Change", &TCalculator::ComboBox1Change);
  c.Method("ComboBox1KeyPress", &TCalculator::ComboBox1KeyPress);
  c.Method("FormKeyPress", &TCalculator::FormKeyPress);
  c.Method("NiceSpeedButton4Click", &TCalculator::NiceSpeedButton4Click);
  c.Method("NiceSpeedButton10Click", &TCalculator::NiceSpeedButton10Click);
  c.Method("BClearClick", &TCalculator::BClearClick);
  c.Method("CloseButtonClick", &TCalculator::CloseButtonClick);
  c.Method("FormShow", &TCalculator::FormShow);
  c.Method("NiceButton1Click", &TCalculator::NiceButton1Click);
  c.Method("NiceButton29Click", &TCalculator::NiceButton29Click);
  c.Method("NiceButton16Click", &TCalculator::NiceButton16Click);
  c.Method("NiceButton28Click", &TCalculator::NiceButton28Click);
  c.Method("NiceButton22Click", &TCalculator::NiceButton22Click);
  c.Method("NiceButton25Click", &TCalculator::NiceButton25Click);
  c.Method("NiceButton27Click", &TCalculator::NiceButton27Click);
  c.Method("NiceButton26Click", &TCalculator::NiceButton26Click);
  c.Method("FormClose", &TCalculator::FormClose);
}

void TCalculator::SetExpression(const std::string& Text) { ComboBox1->SetText(RemoveChar(ThousandSeparator, Text)); }

std::string TCalculator::GetExpression() const { return ComboBox1->Text(); }

void TCalculator::CaretToEnd() {
  ComboBox1->SetSelStart(static_cast<int>(ComboBox1->Text().size()));
  ComboBox1->SetSelLength(0);
}

void TCalculator::ComboBox1Change(TObject*) {
  ErrorFlag = false;
  CalcErrorDisplay = [this](const std::string& Text) { LabelE->SetCaption(Text); };
  double v = CalcEvaluate(ComboBox1->Text());
  if (!ErrorFlag) {
    Rezultat->SetCaption(FormatNumber(v));
    LabelE->SetCaption("");
  }
}

void TCalculator::Commit() {
  if (ErrorFlag || ComboBox1->DroppedDown() || TrimBlanks(ComboBox1->Text()).empty()) return;
  // The list shows the last result only.
  ComboBox1->Items()->Clear();
  ComboBox1->Items()->Add(Rezultat->Caption());
  ComboBox1->SetText(Rezultat->Caption());
  CaretToEnd();
}

void TCalculator::ComboBox1KeyPress(TObject*, char& Key) {
  if (Key == '=') {
    Commit();
    Key = 0;
    return;
  }
  static const std::string allowed = "0123456789().,+-/*eEcCmMrRkK";
  if (Key != 8 && allowed.find(Key) == std::string::npos) Key = 0;
}

void TCalculator::Press(TNiceButton* Key) {
  if (!Key) return;
  Key->SetForcedDown(true);
  Key->Repaint();
}

void TCalculator::InsertAtCaret(char C, TNiceButton* Key) {
  Press(Key);
  std::string text = ComboBox1->Text();
  int pos = std::min<int>(ComboBox1->SelStart(), static_cast<int>(text.size()));
  int len = ComboBox1->SelLength();
  text.erase(pos, len);
  text.insert(text.begin() + pos, C);
  SetExpression(text);
  ComboBox1->SetSelStart(pos + 1);
  ComboBox1->SetSelLength(0);
  ComboBox1Change(this);
}

void TCalculator::DeleteBeforeCaret() {
  Press(NiceButton29);
  std::string text = ComboBox1->Text();
  int pos = std::min<int>(ComboBox1->SelStart(), static_cast<int>(text.size()));
  text.erase(pos, ComboBox1->SelLength());
  if (pos > 0) text.erase(--pos, 1);
  SetExpression(text);
  ComboBox1->SetSelStart(pos);
  ComboBox1->SetSelLength(0);
  ComboBox1Change(this);
}

void TCalculator::FormKeyPress(TObject*, char& Key) {
  if (ComboBox1->CanFocus()) ComboBox1->SetFocus();
  char c = (Key >= 'a' && Key <= 'z') ? static_cast<char>(Key - 32) : Key;
  TNiceButton* digits[10] = {NiceButton20, NiceButton11, NiceButton12, NiceButton13, NiceButton6,
                             NiceButton7,  NiceButton8,  NiceButton1,  NiceButton2,  NiceButton3};
  switch (c) {
    case '(': InsertAtCaret(c, NiceButton14); break;
    case ')': InsertAtCaret(c, NiceButton15); break;
    case '/': InsertAtCaret(c, NiceButton4); break;
    case '*': InsertAtCaret(c, NiceButton5); break;
    case '+': InsertAtCaret(c, NiceButton9); break;
    case '-': InsertAtCaret(c, NiceButton10); break;
    case '.': InsertAtCaret(DecimalSeparator, NiceButton21); break;
    case 8:
    case 'K': DeleteBeforeCaret(); break;
    case '=': Commit(); break;
    case 'E':
      Press(NiceButton16);
      NiceButton16Click(this);
      break;
    case 'C':
      Press(NiceButton17);
      BClearClick(this);
      break;
    case 'M':
      Press(NiceButton18);
      NiceSpeedButton4Click(this);
      break;
    case 'R':
      Press(NiceButton19);
      NiceSpeedButton10Click(this);
      break;
    case '\r':
      if (!ComboBox1->EscapeClosedList()) SetModalResult(mrOk);
      return;
    case 27:
      if (!ComboBox1->EscapeClosedList()) SetModalResult(mrCancel);
      return;
    default:
      if (c >= '0' && c <= '9') {
        InsertAtCaret(c, digits[c - '0']);
        break;
      }
      CaretToEnd();
      return;  // on to the line's own filter
  }
  Key = 0;
}

void TCalculator::NiceButton1Click(TObject* Sender) {
  auto* key = dynamic_cast<TNiceButton*>(Sender);
  if (!key || key->Caption().empty()) return;
  SetExpression(ComboBox1->Text() + key->Caption()[0]);
  ComboBox1Change(this);
}

void TCalculator::NiceButton29Click(TObject*) {
  std::string text = ComboBox1->Text();
  if (!text.empty()) text.pop_back();
  SetExpression(text);
  ComboBox1Change(this);
}

void TCalculator::NiceButton16Click(TObject*) {
  std::string text = ComboBox1->Text();
  if (!text.empty() && IsOperatorChar(text.back())) {
    while (!text.empty() && IsOperatorChar(text.back())) text.pop_back();
  } else {
    auto numberChar = [](char c) { return c == '.' || (c >= '0' && c <= '9') || c == DecimalSeparator; };
    while (!text.empty() && numberChar(text.back())) text.pop_back();
    if (!text.empty() && IsOperatorChar(text.back())) text.pop_back();
  }
  SetExpression(text);
  CaretToEnd();
  ComboBox1Change(this);
}

void TCalculator::BClearClick(TObject*) {
  ComboBox1->SetText("");
  Rezultat->SetCaption("");
  LabelE->SetCaption("");
}

void TCalculator::NiceSpeedButton4Click(TObject*) {
  if (ErrorFlag) return;
  // The panel holds a number or nothing: blanks, as an empty panel, read as 0.
  const std::string shown = TrimBlanks(Rezultat->Caption());
  Memory = StrToFloat(shown.empty() ? "0" : shown);
  Commit();
  CaretToEnd();
  ComboBox1Change(this);
}

void TCalculator::NiceSpeedButton10Click(TObject*) {
  SetExpression(FloatToStr(static_cast<double>(Memory)));
  CaretToEnd();
  ComboBox1Change(this);
}

void TCalculator::NiceButton28Click(TObject*) { Commit(); }

void TCalculator::CloseButtonClick(TObject*) { SetModalResult(mrOk); }

void TCalculator::Vat(const std::string& Operator, const std::string& Text) {
  if (ErrorFlag) return;
  SetExpression("(" + ComboBox1->Text() + Operator + Text);
  CaretToEnd();
  ComboBox1Change(this);
}

void TCalculator::NiceButton22Click(TObject*) { Vat(")*", vat_plus_text_); }
void TCalculator::NiceButton25Click(TObject*) { Vat(")/", vat_plus_text_); }
void TCalculator::NiceButton26Click(TObject*) { Vat(")*", vat_factor_text_); }
void TCalculator::NiceButton27Click(TObject*) { Vat(")*", vat_share_text_); }

void TCalculator::FormShow(TObject*) {
  // The factors are texts: the rate's text behind "0" or "1" and the decimal
  // separator, and the rate over "1" and the rate. For a whole rate of two
  // digits they read rate/100, 1 + rate/100 and rate/(100 + rate); the rate 0
  // this system leaves gives '0,0', '1,0' and '0/10'.
  const std::string r = FloatToStr(VatRate);
  vat_factor_text_ = std::string("0") + DecimalSeparator + r;
  vat_plus_text_ = std::string("1") + DecimalSeparator + r;
  vat_share_text_ = r + "/1" + r;
  NiceButton25->SetCaption("-TVA %" + r);
  NiceButton26->SetCaption("TVA %" + r);
  NiceButton27->SetCaption("?TVA %" + r);
  NiceButton22->SetCaption("+TVA %" + r);
  if (!screws_loaded_) {
    for (TTransImage* s : {Surub1, Surub2, surub3, surub4})
      if (s) s->SetBitmap(StateGlyph(2));
    screws_loaded_ = true;
  }
  if (ComboBox1->CanFocus()) ComboBox1->SetFocus();
  CaretToEnd();  // a start text is added to, not typed over
}

void TCalculator::FormClose(TObject*, TCloseAction&) {
  if (Application && Application->OnActivate) Application->OnActivate(nullptr);
}

bool TCalculator::Execute() {
  CloseButton->SetModalResult(mrOk);
  std::string setAside;
  bool asideSet = false;
  const std::string start = TrimBlanks(ComboBox1->Text());
  if (!start.empty()) {
    try {
      StrToFloat(start);
    } catch (const Exception&) {
      setAside = ComboBox1->Text();
      asideSet = true;
      ComboBox1->SetText("");
    }
  }
  Rezultat->SetCaption(ComboBox1->Text());
  int result = ShowModal();
  if (asideSet) Rezultat->SetCaption(setAside);
  return result == mrOk && !ErrorFlag;
}

bool IsEditLike(TControl* Control) {
  if (!Control) return false;
  if (dynamic_cast<TCustomComboBox*>(Control) || dynamic_cast<TEdit*>(Control)) return true;
  const std::string& name = Control->ClassName();
  return name == "TMDBGrid" || name == "TDocGrid";
}

void CalculatorF2(TForm* Form, Word& Key) {
  if (IsEditLike(Form->ActiveControl())) return;
  if (!Calculator) Calculator = CreateForm<TCalculator>(Application);
  if (!Calculator->Visible()) {
    Calculator->SetExpression("");
    Calculator->Execute();
  }
  Key = 0;
}
