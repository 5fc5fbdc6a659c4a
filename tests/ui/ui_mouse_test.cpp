// Mouse delivery: hit tests steer it, capture keeps it, enter and leave follow it,
// HTCAPTION drags the window; timers and posted messages run from the loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/common/testinput.h"

namespace {

// A windowed control whose hit test answers from a table, and that logs its mouse.
class Probe : public TCustomControl {
 public:
  explicit Probe(TComponent* Owner) : TCustomControl(Owner) { SetControlStyle(ControlStyle() + csCaptureMouse); }
  LRESULT Answer = HTCLIENT;
  std::vector<std::string> Log;
  void Dispatch(TMessage& M) override {
    switch (M.Msg) {
      case WM_NCHITTEST:
        TCustomControl::Dispatch(M);
        M.Result = Answer;
        return;
      case CM_MOUSEENTER: Log.push_back("enter"); break;
      case CM_MOUSELEAVE: Log.push_back("leave"); break;
      default: break;
    }
    TCustomControl::Dispatch(M);
  }

 protected:
  void MouseDown(TMouseButton, TShiftState, int X, int Y) override {
    Log.push_back("down " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseMove(TShiftState, int X, int Y) override {
    Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
  }
  void MouseUp(TMouseButton, TShiftState, int X, int Y) override {
    Log.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
  }
};

struct MouseForm {
  std::unique_ptr<TForm> form{new TForm(nullptr)};
  Probe* a;
  Probe* b;
  MouseForm() {
    form->SetBorderStyle(bsNone);
    form->SetBounds(50, 60, 300, 200);
    a = new Probe(form.get());
    a->SetParent(form.get());
    a->SetBounds(10, 10, 100, 50);
    b = new Probe(form.get());
    b->SetParent(form.get());
    b->SetBounds(150, 10, 100, 50);
    form->Show();
  }
};

TEST(UiMouse, HitTestDecidesWhoGetsTheMouse) {
  struct Case {
    LRESULT answer;
    bool delivered;
  };
  for (Case c : {Case{HTCLIENT, true}, Case{HTNOWHERE, false}, Case{HTBORDER, false}}) {
    MouseForm m;
    m.a->Answer = c.answer;
    testinput::Click(m.a, 20, 30);
    bool got = false;
    for (auto& s : m.a->Log)
      if (s.rfind("down", 0) == 0) got = true;
    EXPECT_EQ(got, c.delivered) << "hit test " << c.answer;
    EXPECT_EQ(std::find(m.a->Log.begin(), m.a->Log.end(), "down 20,30") != m.a->Log.end(), c.delivered);
  }
}

TEST(UiMouse, CaptureKeepsMovesAndReleaseWithThePressedControl) {
  MouseForm m;
  testinput::MouseDown(m.a, 5, 5);
  m.a->Answer = HTNOWHERE;  // no longer asked while captured
  testinput::MouseMove(m.b, 10, 10);  // over the other control
  testinput::MouseUp(m.b, 10, 10);
  // b is at x 150 in the form, a at 10: b's (10,10) is a's (150,10).
  EXPECT_EQ(m.a->Log.back(), "up 150,10");
  EXPECT_NE(std::find(m.a->Log.begin(), m.a->Log.end(), "move 150,10"), m.a->Log.end());
  for (auto& s : m.b->Log) EXPECT_TRUE(s == "enter" || s == "leave") << s;
  // After the release b gets its own mouse again.
  m.a->Answer = HTCLIENT;
  testinput::Click(m.b, 3, 4);
  EXPECT_EQ(m.b->Log.back(), "up 3,4");
}

TEST(UiMouse, EnterAndLeaveFollowTheControlUnderTheMouse) {
  MouseForm m;
  auto* label = new TLabel(m.form.get());
  label->SetParent(m.a);
  label->SetBounds(50, 5, 20, 20);
  std::vector<std::string> labelLog;
  m.a->Log.clear();
  testinput::MouseMove(m.a, 5, 5);
  testinput::MouseMove(m.a, 6, 6);   // no change: nothing sent
  testinput::MouseMove(m.b, 5, 5);
  testinput::MouseMove(m.form.get(), 290, 190);
  EXPECT_EQ(m.a->Log, (std::vector<std::string>{"enter", "move 5,5", "move 6,6", "leave"}));
  EXPECT_EQ(m.b->Log, (std::vector<std::string>{"enter", "move 5,5", "leave"}));
  // Leaving the window altogether leaves the control that was under the mouse.
  testinput::MouseMove(m.b, 5, 5);
  m.b->Log.clear();
  testinput::MouseLeaveWindow(m.form.get());
  EXPECT_EQ(m.b->Log, (std::vector<std::string>{"leave"}));
}

TEST(UiMouse, CaptionHitTestOnTheClientAreaDragsTheWindow) {
  struct DragForm : TForm {
    using TForm::TForm;
    void Dispatch(TMessage& M) override {
      TForm::Dispatch(M);
      if (M.Msg == WM_NCHITTEST && M.Result == HTCLIENT) M.Result = HTCAPTION;
    }
  };
  std::unique_ptr<TForm> f(new DragForm(nullptr));
  f->SetBorderStyle(bsNone);
  f->SetBounds(100, 100, 200, 100);
  bool clicked = false;
  f->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { clicked = true; };
  f->Show();
  testinput::MouseDown(f.get(), 20, 20);
  testinput::MouseMove(f.get(), 50, 27);  // client coordinates move with the window
  testinput::MouseUp(f.get(), 30, 20);
  EXPECT_EQ(f->Left(), 130);
  EXPECT_EQ(f->Top(), 107);
  EXPECT_FALSE(clicked);
}

TEST(UiMouse, ButtonClickComesBeforeMouseUpAndPressedStateShows) {
  MouseForm m;
  auto* btn = new TButton(m.form.get());
  btn->SetParent(m.form.get());
  btn->SetBounds(10, 100, 80, 25);
  std::vector<std::string> order;
  btn->OnClick = [&](TObject*) { order.push_back(btn->Pushed() ? "click pushed" : "click"); };
  btn->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { order.push_back("up"); };
  testinput::MouseDown(btn, 5, 5);
  EXPECT_TRUE(btn->Pushed());
  EXPECT_TRUE(btn->Focused());
  testinput::MouseMove(btn, 200, 5);  // dragged off: released look
  EXPECT_FALSE(btn->Pushed());
  testinput::MouseUp(btn, 200, 5);  // released outside: no click
  testinput::Click(btn, 5, 5);
  EXPECT_EQ(order, (std::vector<std::string>{"up", "click", "up"}));
}

// A graphic control, like a button, clicks only when the press that began
// on it ends on it; a release elsewhere (the mouse kept by the capture) does not.
TEST(UiMouse, GraphicControlClicksOnlyWhenReleasedOverIt) {
  struct Case {
    int x, y;  // where the release is, in the label's coordinates
    bool clicks;
  };
  for (Case c : {Case{5, 5, true}, Case{59, 16, true}, Case{0, 0, true}, Case{60, 5, false}, Case{200, 5, false},
                 Case{-1, 5, false}, Case{5, -1, false}, Case{5, 17, false}}) {
    MouseForm m;
    auto* label = new TLabel(m.form.get());
    label->SetParent(m.form.get());
    label->SetAutoSize(false);
    label->SetBounds(10, 100, 60, 17);
    std::vector<std::string> order;
    label->OnClick = [&](TObject*) { order.push_back("click"); };
    label->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int X, int Y) {
      order.push_back("up " + std::to_string(X) + "," + std::to_string(Y));
    };
    testinput::MouseDown(label, 5, 5);
    testinput::MouseMove(label, c.x, c.y, {ssLeft});
    testinput::MouseUp(label, c.x, c.y);
    std::vector<std::string> expected{"up " + std::to_string(c.x) + "," + std::to_string(c.y)};
    if (c.clicks) expected.insert(expected.begin(), "click");
    EXPECT_EQ(order, expected) << "released at " << c.x << "," << c.y;
  }
}

TEST(UiMouse, DisabledWindowGetsNoMouseButStillTheCursorMessage) {
  struct CursorForm : TForm {
    using TForm::TForm;
    std::vector<unsigned> Seen;
    void Dispatch(TMessage& M) override {
      if (M.Msg == WM_SETCURSOR) Seen.push_back(static_cast<unsigned>(M.LParamHi()));
      TForm::Dispatch(M);
    }
  };
  std::unique_ptr<CursorForm> f(new CursorForm(nullptr));
  f->SetBounds(10, 10, 200, 100);
  auto* child = new Probe(f.get());
  child->SetParent(f.get());
  child->SetBounds(10, 10, 50, 50);
  auto* other = new Probe(f.get());
  other->SetParent(f.get());
  other->SetBounds(100, 10, 50, 50);
  f->Show();
  testinput::MouseMove(child, 5, 5);
  // The window lets go of the mouse as it is disabled.
  EnableWindow(f.get(), false);
  EXPECT_EQ(child->Log, (std::vector<std::string>{"enter", "move 5,5", "leave"}));
  child->Log.clear();
  // Disabled, it takes nothing: no enter, leave, move or press.
  testinput::MouseMove(child, 6, 6);
  testinput::MouseMove(other, 5, 5);
  testinput::MouseDown(child, 5, 5, mbRight);
  testinput::MouseUp(child, 5, 5, mbRight);
  testinput::Click(child, 5, 5);
  EXPECT_TRUE(child->Log.empty());
  EXPECT_TRUE(other->Log.empty());
  // The child window passes the cursor message up to the form.
  ASSERT_FALSE(f->Seen.empty());
  EXPECT_NE(std::find(f->Seen.begin(), f->Seen.end(), WM_RBUTTONDOWN), f->Seen.end());
  // Enabled again, the mouse reaches the control under it.
  EnableWindow(f.get(), true);
  testinput::MouseMove(child, 7, 7);
  EXPECT_EQ(child->Log, (std::vector<std::string>{"enter", "move 7,7"}));
}

TEST(UiLoop, TimerFiresFromTheLoopUntilDisabled) {
  TTimer t(nullptr);
  int fired = 0;
  t.SetInterval(5);
  t.OnTimer = [&](TObject*) {
    if (++fired == 3) t.SetEnabled(false);
  };
  EXPECT_TRUE(testinput::RunUntil([&] { return fired >= 3; }, 2000));
  EXPECT_TRUE(testinput::RunUntilIdle());  // no timer left running
  EXPECT_EQ(fired, 3);
}

TEST(UiLoop, TimerMayFreeItselfInItsHandler) {
  auto* t = new TTimer(nullptr);
  int fired = 0;
  t->SetInterval(1);
  t->OnTimer = [&](TObject*) {
    ++fired;
    delete t;  // the notification's own timer goes away
  };
  testinput::RunUntil([&] { return fired > 0; }, 2000);
  EXPECT_TRUE(testinput::RunUntilIdle());
  EXPECT_EQ(fired, 1);
}

TEST(UiLoop, PostedMessagesArriveInOrderAndNotForFreedWindows) {
  struct Sink : TWinControl {
    using TWinControl::TWinControl;
    std::vector<WPARAM>* Out = nullptr;
    void Dispatch(TMessage& M) override {
      if (M.Msg == WM_USER + 1) Out->push_back(M.WParam);
      TWinControl::Dispatch(M);
    }
  };
  std::vector<WPARAM> got;
  auto* keep = new Sink(nullptr);
  auto* gone = new Sink(nullptr);
  keep->Out = &got;
  gone->Out = &got;
  PostMessage(keep, WM_USER + 1, 1, 0);
  PostMessage(gone, WM_USER + 1, 99, 0);
  PostMessage(keep, WM_USER + 1, 2, 0);
  delete gone;
  EXPECT_EQ(SendMessage(keep, WM_USER + 2, 0, 0), 0);
  EXPECT_TRUE(got.empty());
  Application->ProcessMessages();
  EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
  delete keep;
}

TEST(UiLoop, ExceptionInAHandlerIsReportedAndTheLoopGoesOn) {
  testinput::MessageBoxCapture boxes;
  bool after = false;
  testinput::Queue([] { throw EConvertError("Tabela lipsa"); });
  testinput::Queue([&] { after = true; });
  Application->ProcessMessages();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Tabela lipsa");
  EXPECT_TRUE(after);
}

TEST(UiLoop, TerminatePostsTheQuitRequestTakenByTheLoop) {
  // A fresh application object, so that the shared one stays usable.
  TApplication app(nullptr);
  TApplication* saved = Application;
  Application = &app;
  app.Terminate();
  EXPECT_FALSE(app.Terminated());
  app.ProcessMessages();
  EXPECT_TRUE(app.Terminated());
  Application = saved;
}

}  // namespace
