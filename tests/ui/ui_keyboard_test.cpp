// Keyboard: focus and tab order, Default and Cancel keys, accelerators, KeyPreview, modal loops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/common/testinput.h"

namespace {

// A shown form with three buttons and an edit; records clicks and focus changes.
struct KeyForm {
  std::unique_ptr<TForm> form{new TForm(nullptr)};
  TButton* ok = nullptr;
  TButton* cancel = nullptr;
  TButton* other = nullptr;
  TEdit* edit = nullptr;
  std::vector<std::string> log;

  // Builds the edit first and then the three buttons, which gives the default tab order Edit1, Ok,
  // Cancel, Other. Ok is the Default button with mrOk, and Cancel is the Cancel button with
  // mrCancel. The ampersands in the captions make S, R and T their accelerators, which later tests
  // press.
  KeyForm() {
    form->SetBounds(100, 100, 300, 200);
    edit = Add<TEdit>("Edit1", 10, 10);
    ok = Add<TButton>("Ok", 10, 50);
    ok->SetCaption("&Save");
    ok->SetDefault(true);
    ok->SetModalResult(mrOk);
    cancel = Add<TButton>("Cancel", 100, 50);
    cancel->SetCaption("&Renunt");
    cancel->SetCancel(true);
    cancel->SetModalResult(mrCancel);
    other = Add<TButton>("Other", 190, 50);
    other->SetCaption("O&ther");
    for (TButton* b : {ok, cancel, other}) {
      TButton* bb = b;
      // Adds a "click <Name>" entry to the log that the enter and exit entries also go to, so a
      // test can check how clicks and focus changes interleave.
      b->OnClick = [this, bb](TObject*) { log.push_back("click " + bb->Name()); };
    }
  }
  // Creates a control with the form as both owner and parent, so the unique_ptr frees it with the
  // form. The control logs "enter <Name>" and "exit <Name>" into the shared log in the order focus
  // moves.
  template <class T>
  T* Add(const std::string& name, int x, int y) {
    T* c = new T(form.get());
    c->SetName(name);
    c->SetParent(form.get());
    c->SetLeft(x);
    c->SetTop(y);
    c->OnEnter = [this, c](TObject*) { log.push_back("enter " + c->Name()); };
    c->OnExit = [this, c](TObject*) { log.push_back("exit " + c->Name()); };
    return c;
  }
};

TEST(UiKeyboard, ShowFocusesFirstTabStopAndTabCyclesInTabOrder) {
  KeyForm k;
  // Moving Other to index 1 shifts Ok and Cancel down one place. Four Tabs from Edit1 wrap round
  // to Edit1, and Shift+Tab from Edit1 goes back to Cancel, the last stop.
  k.other->SetTabOrder(1);  // Edit1, Other, Ok, Cancel
  k.form->Show();
  EXPECT_EQ(Screen->ActiveForm(), k.form.get());
  EXPECT_TRUE(k.edit->Focused());
  std::vector<TWinControl*> seen;
  for (int i = 0; i < 4; ++i) {
    testinput::PressKey(VK_TAB);
    seen.push_back(GetFocus());
  }
  EXPECT_EQ(seen, (std::vector<TWinControl*>{k.other, k.ok, k.cancel, k.edit}));
  testinput::PressKey(VK_TAB, {ssShift});
  EXPECT_EQ(GetFocus(), k.cancel);
  EXPECT_EQ(Screen->ActiveControl(), k.cancel);
}

TEST(UiKeyboard, TabSkipsDisabledHiddenAndNonTabStopControls) {
  KeyForm k;
  k.form->Show();
  // Each remaining button is excluded for a different reason: disabled, hidden, or not a tab stop.
  k.ok->SetEnabled(false);
  k.cancel->SetVisible(false);
  k.other->SetTabStop(false);
  testinput::PressKey(VK_TAB);
  EXPECT_EQ(GetFocus(), k.edit);  // nothing else can take it
}

TEST(UiKeyboard, FocusChangeSendsExitThenEnter) {
  KeyForm k;
  k.form->Show();
  // Clears the entries the focus on Show left behind, so only the change made by SetFocus is
  // compared.
  k.log.clear();
  k.cancel->SetFocus();
  EXPECT_EQ(k.log, (std::vector<std::string>{"exit Edit1", "enter Cancel"}));
  EXPECT_EQ(k.form->ActiveControl(), k.cancel);
}

TEST(UiKeyboard, ReturnClicksDefaultButtonUnlessAnotherButtonHasFocus) {
  KeyForm k;
  k.form->Show();
  testinput::PressKey(VK_RETURN);  // focus in the edit: the default button answers
  k.other->SetFocus();
  testinput::PressKey(VK_RETURN);  // a focused button answers for itself
  std::vector<std::string> clicks;
  // The log also holds enter and exit entries from SetFocus, so only the click entries are kept.
  for (auto& s : k.log)
    if (s.rfind("click", 0) == 0) clicks.push_back(s);
  EXPECT_EQ(clicks, (std::vector<std::string>{"click Ok", "click Other"}));
  EXPECT_EQ(k.form->ModalResult(), mrNone);  // Other has mrNone; the click copied it
}

TEST(UiKeyboard, EscapeClicksCancelButtonAndDisabledDefaultIsSkipped) {
  KeyForm k;
  k.form->Show();
  // Escape clicks Cancel, whose mrCancel lands on the form. The form is reset to mrNone before the
  // Return check.
  testinput::PressKey(VK_ESCAPE);
  EXPECT_EQ(k.form->ModalResult(), mrCancel);
  k.form->SetModalResult(mrNone);
  k.ok->SetEnabled(false);
  k.log.clear();
  testinput::PressKey(VK_RETURN);
  // With the default button disabled, Return clicks nothing and moves no focus, so the log stays
  // empty.
  EXPECT_TRUE(k.log.empty());
}

TEST(UiKeyboard, AcceleratorsClickButtonsWithAltAndPlainLettersOutsideEdits) {
  KeyForm k;
  k.form->Show();
  // In the edit a plain letter is typed, Alt+letter is the accelerator.
  testinput::PressKey('T');
  // Without Shift the typed letter is lower case.
  EXPECT_EQ(k.edit->Text(), "t");
  testinput::PressKey('T', {ssAlt});
  ASSERT_FALSE(k.log.empty());
  EXPECT_EQ(k.log.back(), "click Other");
  // With a button focused, the plain letter is the accelerator.
  k.cancel->SetFocus();
  // 'S' is the accelerator of "&Save". Clicking Ok copies its mrOk to the form.
  testinput::PressKey('S');
  EXPECT_EQ(k.log.back(), "click Ok");
  EXPECT_EQ(k.form->ModalResult(), mrOk);
}

// The label cannot take focus itself, so its accelerator N moves focus to its FocusControl.
TEST(UiKeyboard, LabelAcceleratorFocusesItsControl) {
  KeyForm k;
  auto* label = new TLabel(k.form.get());
  label->SetParent(k.form.get());
  label->SetCaption("&Nume");
  label->SetFocusControl(k.edit);
  k.form->Show();
  k.ok->SetFocus();
  testinput::PressKey('N', {ssAlt});
  EXPECT_TRUE(k.edit->Focused());
}

TEST(UiKeyboard, KeyPreviewSeesKeysFirstAndCanSwallowThem) {
  KeyForm k;
  std::vector<std::string> order;
  k.form->SetKeyPreview(true);
  k.form->OnKeyDown = [&](TObject*, Word& key, TShiftState) {
    order.push_back("form down");
    if (key == VK_F2) key = 0;
  };
  k.form->OnKeyPress = [&](TObject*, char& ch) {
    order.push_back(std::string("form press ") + ch);
    if (ch == 'x') ch = 0;
  };
  k.edit->OnKeyDown = [&](TObject*, Word&, TShiftState) { order.push_back("edit down"); };
  k.edit->OnKeyPress = [&](TObject*, char& ch) { order.push_back(std::string("edit press ") + ch); };
  k.form->Show();
  testinput::PressKey('A');
  testinput::PressKey(VK_F2);
  testinput::PressKey('X');
  // Traced: 'A' passes through the form and then the edit for both down and press. F2 is zeroed by
  // the form, so the edit never sees it. For 'X' the down reaches both, but the form zeroes the
  // character, so the edit gets no press and its text stays "a".
  EXPECT_EQ(order, (std::vector<std::string>{"form down", "edit down", "form press a", "edit press a", "form down",
                                             "form down", "edit down", "form press x"}));
  EXPECT_EQ(k.edit->Text(), "a");
  // Without KeyPreview the form sees nothing.
  k.form->SetKeyPreview(false);
  order.clear();
  testinput::PressKey('B');
  EXPECT_EQ(order, (std::vector<std::string>{"edit down", "edit press b"}));
}

TEST(UiKeyboard, ModalFormDisablesOthersAndReEnablesThemAfter) {
  KeyForm main;
  main.form->Show();
  std::vector<std::pair<TForm*, bool>> enables;
  struct Dialog : TForm {
    using TForm::TForm;
  };
  std::unique_ptr<TForm> dlg(new TForm(nullptr));
  dlg->SetBounds(150, 150, 200, 100);
  auto* yes = new TButton(dlg.get());
  yes->SetParent(dlg.get());
  yes->SetModalResult(mrYes);
  bool mainEnabledInside = true;
  bool mainKeyReached = false;
  main.edit->OnKeyPress = [&](TObject*, char&) { mainKeyReached = true; };
  // Runs inside the modal loop of ShowModal. The click on main.ok must not reach the disabled
  // form, and the click on yes ends the loop with mrYes.
  testinput::Queue([&] {
    mainEnabledInside = IsWindowEnabled(main.form.get());
    EXPECT_EQ(Screen->ActiveForm(), dlg.get());
    // Input aimed at the disabled window goes nowhere.
    testinput::Click(main.ok, 5, 5);
    testinput::Click(yes, 5, 5);
  });
  int r = dlg->ShowModal();
  EXPECT_EQ(r, mrYes);
  EXPECT_FALSE(mainEnabledInside);
  EXPECT_FALSE(mainKeyReached);
  EXPECT_TRUE(IsWindowEnabled(main.form.get()));
  EXPECT_FALSE(dlg->Visible());
  EXPECT_EQ(Screen->ActiveForm(), main.form.get());
  EXPECT_TRUE(main.edit->Focused());  // the focus came back
  for (auto& s : main.log) EXPECT_NE(s, "click Ok");
}

TEST(UiKeyboard, PostedReturnToFormPressesDefaultButton) {
  KeyForm k;
  k.form->Show();
  // Only queues the key; nothing is clicked until the loop dispatches it.
  PostMessage(k.form.get(), WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(k.log.empty() || k.log.back() != "click Ok");  // not before the loop runs
  Application->ProcessMessages();
  ASSERT_FALSE(k.log.empty());
  EXPECT_EQ(k.log.back(), "click Ok");
}

TEST(UiKeyboard, AltF4ClosesUnlessKeyDownClearsIt) {
  KeyForm k;
  k.form->Show();
  // Alt+F4 hides the form. Once KeyPreview is on, zeroing the key in the form's OnKeyDown stops
  // the close.
  testinput::PressKey(VK_F4, {ssAlt});
  EXPECT_FALSE(k.form->Visible());
  k.form->Show();
  k.form->SetKeyPreview(true);
  k.form->OnKeyDown = [](TObject*, Word& key, TShiftState s) {
    if (key == VK_F4 && s.Contains(ssAlt)) key = 0;
  };
  testinput::PressKey(VK_F4, {ssAlt});
  EXPECT_TRUE(k.form->Visible());
}

}  // namespace
