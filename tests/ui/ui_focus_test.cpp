// Focus that belongs to each form: the default button of a box whose buttons
// sit on a panel while another window holds a focused button, the exit of a
// control that loses the focus by being disabled, the keyboard that comes
// back to a window when another goes, the shift state of keys, and the
// activation of two shown windows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/common/testinput.h"

namespace {

// A shown window whose only button has the focus, as the program's main
// window always has.
struct MainWindow {
  std::unique_ptr<TForm> form{new TForm(nullptr)};
  TButton* start = nullptr;
  MainWindow() {
    form->SetBounds(40, 40, 300, 200);
    start = new TButton(form.get());
    start->SetParent(form.get());
    start->SetBounds(20, 20, 90, 25);
    form->Show();
    start->SetFocus();
  }
};

// A box built while the main window is up: its buttons sit on a panel, the
// first the default one, the last the cancel one.
struct Box {
  std::unique_ptr<TForm> form{new TForm(nullptr)};
  TPanel* panel = nullptr;
  std::vector<TButton*> buttons;
  Box() {
    form->SetBounds(100, 100, 320, 120);
    panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(10, 40, 300, 40);
    const TModalResult results[] = {mrYes, mrNo, mrCancel};
    for (int i = 0; i < 3; ++i) {
      auto* b = new TButton(form.get());
      b->SetParent(panel);
      b->SetBounds(10 + 95 * i, 8, 85, 25);
      b->SetModalResult(results[i]);
      b->SetDefault(i == 0);
      b->SetCancel(i == 2);
      buttons.push_back(b);
    }
    form->SetActiveControl(buttons[0]);
  }
};

TEST(UiFocus, BoxOnAPanelAnswersReturnWithItsDefaultOrFocusedButton) {
  struct Case {
    const char* What;
    std::vector<Word> Keys;
    TModalResult Expected;
  } cases[] = {
      {"Return", {VK_RETURN}, mrYes},
      {"Tab, Return", {VK_TAB, VK_RETURN}, mrNo},
      {"Tab, Tab, Return", {VK_TAB, VK_TAB, VK_RETURN}, mrCancel},
      {"Right, Return", {VK_RIGHT, VK_RETURN}, mrNo},
  };
  for (const Case& c : cases) {
    MainWindow main;
    ASSERT_TRUE(main.start->Focused());
    Box box;
    testinput::Queue([&] {
      for (Word k : c.Keys) testinput::PressKey(k);
      // A box the keys did not answer is closed by Escape, as a person would.
      testinput::Queue([&] {
        if (box.form->Visible() && box.form->ModalResult() == mrNone) testinput::PressKey(VK_ESCAPE);
      });
    });
    EXPECT_EQ(box.form->ShowModal(), c.Expected) << c.What;
    Application->ProcessMessages();  // what is still queued runs while the box exists
    EXPECT_TRUE(main.start->Focused()) << c.What;
  }
}

TEST(UiFocus, PostedReturnAnswersTheBoxWhileAnotherWindowHasAFocusedButton) {
  MainWindow main;
  Box box;
  testinput::Queue([&] {
    PostMessage(box.form.get(), WM_KEYDOWN, VK_RETURN, 0);
    testinput::Queue([&] {
      if (box.form->Visible() && box.form->ModalResult() == mrNone) testinput::PressKey(VK_ESCAPE);
    });
  });
  EXPECT_EQ(box.form->ShowModal(), mrYes);
  Application->ProcessMessages();
}

TEST(UiFocus, DefaultSetWhileAnotherWindowsButtonHasTheFocusTakesEffect) {
  MainWindow main;
  std::unique_ptr<TForm> second(new TForm(nullptr));
  second->SetBounds(350, 40, 300, 200);
  auto* edit = new TEdit(second.get());
  edit->SetParent(second.get());
  edit->SetBounds(10, 10, 120, 21);
  auto* ok = new TButton(second.get());
  ok->SetParent(second.get());
  ok->SetBounds(10, 50, 75, 25);
  int clicks = 0;
  ok->OnClick = [&](TObject*) { ++clicks; };
  second->Show();
  edit->SetFocus();
  main.form->SetFocus();
  ASSERT_TRUE(main.start->Focused());
  // The second window's own focus is in its edit, so its default button is
  // the one Return presses there.
  ok->SetDefault(true);
  second->SetFocus();
  ASSERT_TRUE(edit->Focused());
  testinput::PressKey(VK_RETURN);
  EXPECT_EQ(clicks, 1);
}

TEST(UiFocus, DisablingTheFocusedControlMakesItLeaveTheFocus) {
  MainWindow main;
  std::vector<std::string> log;
  main.start->OnExit = [&](TObject*) { log.push_back("exit"); };
  main.start->SetEnabled(false);
  EXPECT_EQ(log, std::vector<std::string>{"exit"});
  EXPECT_FALSE(main.start->Focused());
  EXPECT_EQ(main.form->FocusedControl(), nullptr);
  // A disabled control that did not have the focus hears nothing.
  main.start->SetEnabled(true);
  auto* other = new TButton(main.form.get());
  other->SetParent(main.form.get());
  other->SetBounds(150, 20, 90, 25);
  other->OnExit = [&](TObject*) { log.push_back("exit other"); };
  main.start->SetFocus();
  other->SetEnabled(false);
  EXPECT_EQ(log, std::vector<std::string>{"exit"});
  EXPECT_TRUE(main.start->Focused());
}

// While another window has the keyboard, the focused control of the main
// window keeps the window's focus and hears that it lost the keyboard
// (WM_KILLFOCUS, no exit). When the other window goes, hidden or freed while
// it is the active one, the main window is active again and the control
// hears that it has the keyboard again (WM_SETFOCUS, no enter).
TEST(UiFocus, FocusedControlHasTheKeyboardAgainWhenAnotherWindowGoes) {
  struct LoggedButton : TButton {
    using TButton::TButton;
    std::vector<std::string> Log;
    void Dispatch(TMessage& M) override {
      switch (M.Msg) {
        case WM_SETFOCUS: Log.push_back("keyboard"); break;
        case WM_KILLFOCUS: Log.push_back("no keyboard"); break;
        case CM_ENTER: Log.push_back("enter"); break;
        case CM_EXIT: Log.push_back("exit"); break;
      }
      TButton::Dispatch(M);
    }
  };
  for (const char* ending : {"hidden", "freed"}) {
    MainWindow main;
    auto* start = new LoggedButton(main.form.get());
    start->SetParent(main.form.get());
    start->SetBounds(20, 60, 90, 25);
    start->SetFocus();
    start->Log.clear();
    auto other = std::make_unique<TForm>(nullptr);
    other->SetBounds(100, 100, 200, 100);
    auto* otherButton = new TButton(other.get());
    otherButton->SetParent(other.get());
    other->Show();
    EXPECT_TRUE(otherButton->Focused()) << ending;
    EXPECT_EQ(start->Log, std::vector<std::string>{"no keyboard"}) << ending;
    EXPECT_EQ(main.form->FocusedControl(), start) << ending;
    if (std::string(ending) == "hidden") other->Hide();
    else other.reset();
    EXPECT_TRUE(main.form->Active()) << ending;
    EXPECT_TRUE(start->Focused()) << ending;
    EXPECT_EQ(start->Log, (std::vector<std::string>{"no keyboard", "keyboard"})) << ending;
    // Keys reach it.
    int clicks = 0;
    start->OnClick = [&](TObject*) { ++clicks; };
    testinput::PressKey(VK_SPACE);
    EXPECT_EQ(clicks, 1) << ending;
  }
}

TEST(UiFocus, KeyShiftStateCarriesTheHeldMouseButtons) {
  MainWindow main;
  std::vector<TShiftState> seen;
  main.start->OnKeyDown = [&](TObject*, Word&, TShiftState Shift) { seen.push_back(Shift); };
  testinput::MouseMove(main.form.get(), 200, 150);
  testinput::MouseDown(main.form.get(), 200, 150, mbLeft);
  testinput::PressKey(VK_F2);
  testinput::MouseDown(main.form.get(), 200, 150, mbRight);
  testinput::PressKey(VK_F2, {ssShift});
  testinput::MouseUp(main.form.get(), 200, 150, mbRight);
  testinput::MouseUp(main.form.get(), 200, 150, mbLeft);
  testinput::PressKey(VK_F2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (TShiftState{ssLeft}));
  EXPECT_EQ(seen[1], (TShiftState{ssShift, ssLeft, ssRight}));
  EXPECT_TRUE(seen[2].Empty());
}

// Two windows shown side by side: the message loop delivers what is pending
// and returns. Run in a child process, so that a loop that never ends is
// reported instead of stopping the tests.
TEST(UiFocus, TwoShownWindowsLetTheMessageLoopReturn) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    auto first = std::make_unique<TForm>(nullptr);
    first->SetBounds(10, 10, 200, 100);
    auto second = std::make_unique<TForm>(nullptr);
    second->SetBounds(300, 10, 200, 100);
    first->Show();
    second->Show();
    for (int i = 0; i < 5; ++i) {
      Application->ProcessMessages();
      usleep(20000);
    }
    first->SetFocus();
    for (int i = 0; i < 5; ++i) {
      Application->ProcessMessages();
      usleep(20000);
    }
    _exit(Screen->ActiveForm() == first.get() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the message loop did not return (signal " << WTERMSIG(status) << ")";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the window activated last is not the active one";
}

}  // namespace
