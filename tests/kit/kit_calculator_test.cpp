// The calculator window: opened by F2 on a title form, typed keys evaluated
// as they come, '=' commits, Escape closes with Cancel; F2 in an edit line
// is left to the line.
#include <gtest/gtest.h>

#include "kit/calc.h"
#include "kit/cliunit.h"
#include "kit_env.h"
#include "platform/rtl/layout.h"
#include "platform/rtl/sysutils.h"

namespace {

class TKitTitle : public TTitleForm {
 public:
  explicit TKitTitle(TComponent* AOwner) : TTitleForm(AOwner) {}

 protected:
  void ReadFormLayout() override {
    ReadLayout(this,
               "object T: TTitleForm\n  Left = 100\n  Top = 100\n  ClientWidth = 300\n  ClientHeight = 120\n"
               "  object Edit1: TEdit\n    Left = 10\n    Top = 40\n  end\n"
               "  object Go: TNiceButton\n    Left = 10\n    Top = 70\n  end\n"
               "end\n");
  }
};

// The calculator lives until the application ends; a test frees it itself,
// so that no window outlives the test.
struct FreeCalculator {
  ~FreeCalculator() {
    delete Calculator;
    Calculator = nullptr;
  }
};

struct Separators {
  char d = DecimalSeparator, t = ThousandSeparator;
  Separators(char dec, char th) {
    DecimalSeparator = dec;
    ThousandSeparator = th;
  }
  ~Separators() {
    DecimalSeparator = d;
    ThousandSeparator = t;
  }
};

// A new calculator window with Romanian separators, freed at the scope's end.
struct NewCalculator {
  bool globals = (kittest::EnsureGlobals(), true);
  Separators seps{',', '.'};
  FreeCalculator freeCalculator;
  TCalculator* c = (ErrorFlag = false, Calculator = CreateForm<TCalculator>(Application));
};

TEST(KitCalculator, F2OpensItAndTypedKeysAreEvaluated) {
  kittest::EnsureGlobals();
  Separators seps(',', '.');
  FreeCalculator freeCalculator;
  ErrorFlag = false;
  std::unique_ptr<TKitTitle> form(new TKitTitle(nullptr));
  form->Create();
  form->AfterConstruction();
  form->Show();
  dynamic_cast<TWinControl*>(form->FindComponent("Go"))->SetFocus();

  std::vector<std::string> shown;
  std::string line;
  testinput::Queue([&] {
    ASSERT_NE(Calculator, nullptr);
    testinput::TypeText("2+3");
    shown.push_back(Calculator->Rezultat->Caption());
    testinput::TypeText(".5");  // '.' puts the decimal separator at the caret
    shown.push_back(Calculator->Rezultat->Caption());
    testinput::TypeText("=");
    line = Calculator->GetExpression();
    testinput::PressKey(VK_ESCAPE);
  });
  testinput::PressKey(VK_F2);
  ASSERT_NE(Calculator, nullptr);
  EXPECT_FALSE(Calculator->Visible());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], "5");
  EXPECT_EQ(shown[1], "5,5");
  EXPECT_EQ(line, "5,5");
  EXPECT_EQ(Calculator->ModalResult(), mrCancel);

  // a second F2 shows the same window, with an empty line
  TCalculator* first = Calculator;
  std::string start = "x";
  testinput::Queue([&] {
    start = Calculator->GetExpression();
    testinput::PressKey(VK_RETURN);
  });
  testinput::PressKey(VK_F2);
  EXPECT_EQ(Calculator, first);
  EXPECT_EQ(start, "");
}

TEST(KitCalculator, F2InAnEditLineIsLeftToIt) {
  kittest::EnsureGlobals();
  std::unique_ptr<TKitTitle> form(new TKitTitle(nullptr));
  form->Create();
  form->AfterConstruction();
  form->Show();
  auto* edit = dynamic_cast<TWinControl*>(form->FindComponent("Edit1"));
  edit->SetFocus();
  Word key = VK_F2;
  CalculatorF2(form.get(), key);
  EXPECT_EQ(key, VK_F2);
  EXPECT_TRUE(IsEditLike(edit));
  EXPECT_FALSE(IsEditLike(form->FindComponent("Go") ? dynamic_cast<TControl*>(form->FindComponent("Go")) : nullptr));
}

TEST(KitCalculator, ClearEntryAndVatKeys) {
  kittest::EnsureGlobals();
  Separators seps(',', '.');
  FreeCalculator freeCalculator;
  ErrorFlag = false;
  if (!Calculator) Calculator = CreateForm<TCalculator>(Application);
  TCalculator* c = Calculator;
  struct {
    const char* before;
    const char* after;
  } ce[] = {{"12+34", "12"}, {"12+", "12"}, {"12+-", "12"}, {"-5", ""}, {"(1+2)", "(1+2)"}};
  for (const auto& k : ce) {
    c->SetExpression(k.before);
    c->NiceButton16Click(c);
    EXPECT_EQ(c->GetExpression(), k.after) << k.before;
  }
  c->Show();  // its OnShow builds the VAT texts: with the rate 0 they change nothing
  EXPECT_EQ(c->NiceButton22->Caption(), "+TVA %0");
  c->SetExpression("100");
  c->ComboBox1Change(c);
  c->NiceButton22Click(c);
  EXPECT_EQ(c->GetExpression(), "(100)*1,0");
  EXPECT_EQ(c->Rezultat->Caption(), "100");
  c->SetExpression("100");
  c->NiceButton27Click(c);
  EXPECT_EQ(c->GetExpression(), "(100)*0/10");
  EXPECT_EQ(c->Rezultat->Caption(), "0");
  // a '.' handed to the line is the thousands separator: removed
  c->SetExpression("1.234,5");
  EXPECT_EQ(c->GetExpression(), "1234,5");
  // memory: store the shown value, recall it
  c->SetExpression("7*6");
  c->ComboBox1Change(c);
  c->NiceSpeedButton4Click(c);
  EXPECT_EQ(c->GetExpression(), "42");
  c->BClearClick(c);
  EXPECT_EQ(c->GetExpression(), "");
  c->NiceSpeedButton10Click(c);
  EXPECT_EQ(c->GetExpression(), "42");
  c->Hide();
}

// The VAT keys at a rate: the amount with its VAT, without it, the VAT on a
// net amount and the VAT held in a gross one. The texts are rebuilt at every
// showing from the rate's text: a whole rate of two digits reads as a
// percentage, a rate of one digit or with decimals reads as its text says.
TEST(KitCalculator, VatKeysAtARate) {
  NewCalculator calc;
  TCalculator* c = calc.c;
  using Click = void (TCalculator::*)(TObject*);
  struct {
    double rate;
    const char* caption;  // "+TVA %" and the rate
    Click key;
    const char* amount;
    const char* line;
    const char* shown;
    const char* error;
  } cases[] = {
      {0, "+TVA %0", &TCalculator::NiceButton22Click, "100", "(100)*1,0", "100", ""},
      {0, "+TVA %0", &TCalculator::NiceButton25Click, "100", "(100)/1,0", "100", ""},
      {0, "+TVA %0", &TCalculator::NiceButton26Click, "100", "(100)*0,0", "0", ""},
      {0, "+TVA %0", &TCalculator::NiceButton27Click, "100", "(100)*0/10", "0", ""},
      {19, "+TVA %19", &TCalculator::NiceButton22Click, "100", "(100)*1,19", "119", ""},
      {19, "+TVA %19", &TCalculator::NiceButton25Click, "119", "(119)/1,19", "100", ""},
      {19, "+TVA %19", &TCalculator::NiceButton26Click, "100", "(100)*0,19", "19", ""},
      {19, "+TVA %19", &TCalculator::NiceButton27Click, "119", "(119)*19/119", "19", ""},
      {5, "+TVA %5", &TCalculator::NiceButton22Click, "200", "(200)*1,5", "300", ""},
      {5, "+TVA %5", &TCalculator::NiceButton25Click, "210", "(210)/1,5", "140", ""},
      {5, "+TVA %5", &TCalculator::NiceButton26Click, "200", "(200)*0,5", "100", ""},
      {5, "+TVA %5", &TCalculator::NiceButton27Click, "210", "(210)*5/15", "70", ""},
      // A second separator is not a number: the panel keeps the amount.
      {9.5, "+TVA %9,5", &TCalculator::NiceButton22Click, "200", "(200)*1,9,5", "200", ".?."},
      {9.5, "+TVA %9,5", &TCalculator::NiceButton27Click, "219", "(219)*9,5/19,5", "106,69230769", ""},
  };
  for (const auto& k : cases) {
    c->VatRate = k.rate;
    c->Show();
    EXPECT_EQ(c->NiceButton22->Caption(), k.caption);
    c->SetExpression(k.amount);
    c->ComboBox1Change(c);
    (c->*k.key)(c);
    EXPECT_EQ(c->GetExpression(), k.line) << k.rate << " on " << k.amount;
    EXPECT_EQ(c->Rezultat->Caption(), k.shown) << k.rate << " on " << k.amount;
    EXPECT_EQ(c->LabelE->Caption(), k.error) << k.rate << " on " << k.amount;
    c->Hide();
  }
  EXPECT_EQ(c->NiceButton25->Caption(), "-TVA %9,5");
  EXPECT_EQ(c->NiceButton26->Caption(), "TVA %9,5");
  EXPECT_EQ(c->NiceButton27->Caption(), "?TVA %9,5");
}

// A start text that is a number opens the window with the caret at its end,
// so that what is typed is added to it; one that is not a number is set
// aside and comes back in the result panel after closing.
TEST(KitCalculator, ExecuteWithAStartText) {
  NewCalculator calc;
  TCalculator* c = calc.c;
  struct {
    const char* start;
    const char* lineAtOpen;
    int caretAtOpen;
    const char* typed;
    const char* lineAfterTyping;
    const char* shownAfterTyping;
    const char* shownAfterClosing;
  } cases[] = {
      {"125", "125", 3, "+5", "125+5", "130", "130"},
      {"12,5", "12,5", 4, "*2", "12,5*2", "25", "25"},
      {"2+3", "", 0, "7", "7", "7", "2+3"},
  };
  for (const auto& k : cases) {
    c->SetExpression(k.start);
    std::string line, typedLine, shown;
    int caret = -1, selection = -1;
    testinput::Queue([&] {
      line = c->GetExpression();
      caret = c->ComboBox1->SelStart();
      selection = c->ComboBox1->SelLength();
      testinput::TypeText(k.typed);
      typedLine = c->GetExpression();
      shown = c->Rezultat->Caption();
      testinput::PressKey(VK_RETURN);
    });
    EXPECT_TRUE(c->Execute()) << k.start;
    EXPECT_EQ(line, k.lineAtOpen) << k.start;
    EXPECT_EQ(caret, k.caretAtOpen) << k.start;
    EXPECT_EQ(selection, 0) << k.start;
    EXPECT_EQ(typedLine, k.lineAfterTyping) << k.start;
    EXPECT_EQ(shown, k.shownAfterTyping) << k.start;
    EXPECT_EQ(c->Rezultat->Caption(), k.shownAfterClosing) << k.start;
  }
}

// "M" stores what the result panel shows: a start text of blanks, like an
// empty panel, reads as 0; a number with blanks around it reads as that
// number. Reading the panel never fails.
TEST(KitCalculator, MemoryReadsTheResultPanelWhateverTheStartText) {
  NewCalculator calc;
  TCalculator* c = calc.c;
  testinput::MessageBoxCapture boxes;
  struct {
    const char* start;
    double stored;
  } cases[] = {{"   ", 0}, {"", 0}, {" 12,5 ", 12.5}, {"7", 7}};
  for (const auto& k : cases) {
    Memory = 99;
    c->SetExpression(k.start);
    testinput::Queue([&] {
      testinput::TypeText("m");
      testinput::PressKey(VK_ESCAPE);
    });
    c->Execute();
    EXPECT_EQ(static_cast<double>(Memory), k.stored) << "start text '" << k.start << "'";
  }
  EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().Text;
  Memory = 0;
}

// A result beyond the range of a double is an error like any other: the
// panel keeps its last value, the label says why, and "M" stores nothing.
TEST(KitCalculator, AResultBeyondTheRangeIsAnError) {
  NewCalculator calc;
  TCalculator* c = calc.c;
  c->SetExpression("12");
  c->ComboBox1Change(c);
  c->NiceSpeedButton4Click(c);
  ASSERT_EQ(static_cast<double>(Memory), 12);
  const std::string big = "17" + std::string(307, '0');
  for (const std::string& line : {big + "+" + big, "-" + big + "-" + big, big + "*10", std::string(400, '9')}) {
    c->SetExpression(line);
    c->ComboBox1Change(c);
    EXPECT_EQ(c->Rezultat->Caption(), "12");
    EXPECT_EQ(c->LabelE->Caption(), ".?.");
    EXPECT_NO_THROW(c->NiceSpeedButton4Click(c));
    EXPECT_EQ(static_cast<double>(Memory), 12);
    EXPECT_EQ(c->GetExpression(), line);
  }
  Memory = 0;
}

}  // namespace
