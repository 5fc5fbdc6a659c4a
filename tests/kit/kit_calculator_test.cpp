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
  c->Show();  // its OnShow builds the VAT texts: with the rate 0 they end in 0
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

}  // namespace
