// Forms: frames and client sizes, scaling, closing and releasing, focus
// errors, the platform message box run from the modal loop.
#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/common/testinput.h"

namespace {

TEST(UiForms, ClientSizeAndFrameFollowTheBorderStyle) {
  struct Case {
    TFormBorderStyle style;
    int dw, dh;  // outer minus client
  };
  for (Case c : {Case{bsDialog, 6, 25}, Case{bsSizeable, 8, 27}, Case{bsSingle, 6, 25}, Case{bsNone, 0, 0}}) {
    TForm f(nullptr);
    f.SetBorderStyle(c.style);
    f.SetClientWidth(346);
    f.SetClientHeight(57);
    EXPECT_EQ(f.ClientWidth(), 346) << c.style;
    EXPECT_EQ(f.Width() - f.ClientWidth(), c.dw) << c.style;
    EXPECT_EQ(f.Height() - f.ClientHeight(), c.dh) << c.style;
  }
}

TEST(UiForms, RemovingTheCaptionStyleKeepsTheOuterSize) {
  // A form that drops its caption when its window is made, as a captionless dialog does.
  struct Bare : TForm {
    using TForm::TForm;
    void Dispatch(TMessage& M) override {
      if (M.Msg == WM_NCCREATE) SetWindowLong(this, GWL_STYLE, GetWindowLong(this, GWL_STYLE) & ~WS_DLGFRAME);
      TForm::Dispatch(M);
    }
  };
  Bare f(nullptr);
  f.SetBorderStyle(bsDialog);
  f.SetBounds(0, 0, 429, 169);
  f.HandleNeeded();
  EXPECT_EQ(f.Height(), 169);
  EXPECT_EQ(f.ClientHeight(), 163);  // a dialog frame of 3 and no caption
  EXPECT_EQ(f.ClientWidth(), 423);
}

TEST(UiForms, ScaleByScalesChildrenFontsAndClientSize) {
  TForm f(nullptr);
  f.SetBorderStyle(bsDialog);
  f.SetClientWidth(200);
  f.SetClientHeight(100);
  auto* b = new TButton(&f);
  b->SetParent(&f);
  b->SetBounds(10, 10, 100, 20);
  auto* own = new TLabel(&f);
  own->SetParent(&f);
  own->SetAutoSize(false);
  own->SetBounds(0, 50, 40, 16);
  own->Font()->SetHeight(-16);
  f.ScaleBy(120, 96);
  EXPECT_EQ(b->BoundsRect(), Rect(13, 13, 138, 38));
  EXPECT_EQ(f.ClientWidth(), 250);
  EXPECT_EQ(f.ClientHeight(), 125);
  EXPECT_EQ(f.Font()->Height(), -14);
  EXPECT_EQ(own->Font()->Height(), -20);
  EXPECT_EQ(b->Font()->Height(), -14);  // follows the form
}

TEST(UiForms, MainFormCloseAsksTheLoopToEndOthersHide) {
  TApplication app(nullptr);
  TApplication* saved = Application;
  Application = &app;
  TForm* main = nullptr;
  app.CreateForm(main);
  TForm* other = nullptr;
  app.CreateForm(other);
  EXPECT_EQ(app.MainForm(), main);
  main->Show();
  other->Show();
  other->Close();
  EXPECT_FALSE(other->Visible());
  EXPECT_FALSE(app.Terminated());
  TCloseAction seen = caNone;
  main->OnClose = [&](TObject*, TCloseAction& a) { seen = a; };
  main->Close();
  EXPECT_EQ(seen, caHide);
  EXPECT_TRUE(main->Visible());  // it stays up until the loop takes the request
  app.ProcessMessages();
  EXPECT_TRUE(app.Terminated());
  app.DestroyComponents();
  Application = saved;
}

TEST(UiForms, ReleaseFreesTheFormFromTheLoop) {
  struct Watched : TForm {
    bool* gone;
    Watched(TComponent* o, bool* g) : TForm(o), gone(g) {}
    ~Watched() override { *gone = true; }
  };
  bool gone = false;
  auto* f = new Watched(nullptr, &gone);
  f->Show();
  f->Release();
  EXPECT_FALSE(gone);
  Application->ProcessMessages();
  EXPECT_TRUE(gone);
}

TEST(UiForms, FocusingAControlThatCannotTakeItRaises) {
  std::unique_ptr<TForm> f(new TForm(nullptr));
  auto* e = new TEdit(f.get());
  e->SetParent(f.get());
  f->Show();
  e->SetEnabled(false);
  try {
    e->SetFocus();
    FAIL() << "no error";
  } catch (const EInvalidOperation& x) {
    EXPECT_EQ(x.Message, "Cannot focus a disabled or invisible window");
  }
  TEdit loose(nullptr);
  EXPECT_THROW(loose.SetFocus(), EInvalidOperation);
  EXPECT_FALSE(loose.CanFocus());
}

TEST(UiForms, MessageBoxIsAModalWindowAnsweredByItsButtons) {
  std::unique_ptr<TForm> main(new TForm(nullptr));
  main->Show();
  testinput::Queue([] {
    EXPECT_NE(Screen->ActiveForm(), nullptr);
    EXPECT_EQ(Screen->ActiveForm()->Caption(), "Error");
    testinput::PressKey(VK_RETURN);
  });
  EXPECT_EQ(MessageBox(nullptr, "Runtime error 217", "Error", MB_OK | MB_ICONERROR), IDOK);
  testinput::Queue([] { testinput::PressKey(VK_ESCAPE); });
  EXPECT_EQ(MessageBox(nullptr, "Continui?", "Intrebare", MB_YESNO), IDNO);
  EXPECT_EQ(Screen->ActiveForm(), main.get());
  EXPECT_TRUE(IsWindowEnabled(main.get()));
}

TEST(UiForms, ModalResultCanBeRefusedByOnCloseQuery) {
  std::unique_ptr<TForm> dlg(new TForm(nullptr));
  int asked = 0;
  dlg->OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
  testinput::Queue([&] { dlg->SetModalResult(mrOk); });
  testinput::Queue([&] {
    EXPECT_TRUE(dlg->Visible());  // the first close was refused
    dlg->SetModalResult(mrAbort);
  });
  EXPECT_EQ(dlg->ShowModal(), mrAbort);
  EXPECT_EQ(asked, 2);
  // A shown form cannot be made modal.
  dlg->Show();
  EXPECT_THROW(dlg->ShowModal(), EInvalidOperation);
}

}  // namespace

#include <chrono>
#include <thread>

#include "platform/ui/coarseclock.h"
#include "platform/ui/gauges.h"
#include "platform/ui/grids.h"

namespace {

// A borderless 200x60 form that a gauge fills, shown, its first showing
// painted and flushed; GAUGE is set to the gauge.
std::unique_ptr<TForm> ShowGaugeForm(bool paintWithFlush, TGauge*& gauge) {
  std::unique_ptr<TForm> f(new TForm(nullptr));
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 200, 60);
  if (paintWithFlush) f->SetPaintWithFlush(true);
  gauge = new TGauge(f.get());
  gauge->SetParent(f.get());
  gauge->SetBounds(0, 0, 200, 60);
  f->Show();
  EXPECT_TRUE(testinput::RunUntilIdle());  // the first showing painted and flushed
  return f;
}

TEST(UiForms, RepaintsReachTheWindowCoalescedAndTheLastOneAlways) {
  TGauge* g = nullptr;
  auto f = ShowGaugeForm(false, g);
  // The flush clock stands still from here, with a flush due at once.
  testinput::FreezeFlushClock();
  testinput::AdvanceFlushClock(30);
  long flushes = testinput::FlushCount();
  long paints = testinput::PaintCount();
  for (int i = 1; i <= 40; ++i) {
    g->SetProgress(i);
    f->Repaint();
    Application->ProcessMessages();
  }
  EXPECT_EQ(testinput::PaintCount() - paints, 40);  // every visible change painted
  // The first change is flushed; the others wait for the next 30 ms.
  EXPECT_EQ(testinput::FlushCount() - flushes, 1);
  testinput::AdvanceFlushClock(30);
  EXPECT_TRUE(testinput::RunUntilIdle());  // the last flush, now due
  EXPECT_EQ(testinput::FlushCount() - flushes, 2);
  TBitmap shot;
  testinput::Snapshot(f.get(), &shot);
  EXPECT_EQ(shot.Pixel(1 + 198 * 40 / 100 - 1, 30), clBlack);  // the bar of the last step
}

// A form that paints with its flush: the changes between two flushes are
// not painted; the flush that is due paints the latest state, once.
TEST(UiForms, AFormThatPaintsWithItsFlushPaintsTheLatestStateWhenTheFlushIsDue) {
  TGauge* g = nullptr;
  auto f = ShowGaugeForm(true, g);
  // The flush clock stands still from here, with a flush due at once.
  testinput::FreezeFlushClock();
  g->SetProgress(1);
  Application->ProcessMessages();
  long flushes = testinput::FlushCount();
  long paints = testinput::PaintCount();
  for (int i = 2; i <= 40; ++i) {
    g->SetProgress(i);
    f->Repaint();
    Application->ProcessMessages();
  }
  EXPECT_EQ(testinput::PaintCount() - paints, 0);
  EXPECT_EQ(testinput::FlushCount() - flushes, 0);
  testinput::AdvanceFlushClock(30);
  Application->ProcessMessages();
  EXPECT_EQ(testinput::PaintCount() - paints, 1);
  EXPECT_EQ(testinput::FlushCount() - flushes, 1);
  TBitmap shot;
  testinput::Snapshot(f.get(), &shot);
  EXPECT_EQ(testinput::PaintCount() - paints, 1) << "the snapshot had to paint: the flush left changes unpainted";
  EXPECT_EQ(shot.Pixel(1 + 198 * 40 / 100 - 1, 30), clBlack);  // the bar of the last step
  EXPECT_EQ(shot.Pixel(1 + 198 * 40 / 100 + 1, 30), clWhite);
  // Nothing changed: nothing to paint or flush.
  testinput::AdvanceFlushClock(30);
  EXPECT_TRUE(testinput::RunUntilIdle());
  EXPECT_EQ(testinput::PaintCount() - paints, 1);
  EXPECT_EQ(testinput::FlushCount() - flushes, 1);
}

// A control that widens itself while it paints, as a label fitting its text.
class WideningBox : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;

 protected:
  void Paint() override {
    if (Width() < 120) SetWidth(120);
    Canvas()->Brush()->SetColor(clBlack);
    Canvas()->FillRect(ClientRect());
  }
};

TEST(UiForms, AFormThatPaintsWithItsFlushFlushesAControlThatGrewWhilePaintingWhole) {
  std::unique_ptr<TForm> f(new TForm(nullptr));
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 200, 60);
  f->SetColor(clWhite);
  f->SetPaintWithFlush(true);
  auto* box = new WideningBox(f.get());
  box->SetVisible(false);
  box->SetParent(f.get());
  box->SetBounds(0, 20, 20, 10);
  f->Show();
  EXPECT_TRUE(testinput::RunUntilIdle());
  testinput::FreezeFlushClock();  // a flush due at once
  long paints = testinput::PaintCount();
  box->SetVisible(true);
  Application->ProcessMessages();
  EXPECT_EQ(box->Width(), 120);
  const long flushPaints = testinput::PaintCount() - paints;
  TBitmap shot;
  testinput::Snapshot(f.get(), &shot);
  EXPECT_EQ(testinput::PaintCount() - paints, flushPaints) << "the flush left the grown part unpainted";
  EXPECT_EQ(shot.Pixel(100, 25), clBlack);
}

// The throttles' coarse clock is the steady clock's, at most a tick behind:
// its time points are compared with the steady clock's (timers, test clocks).
TEST(UiLoop, TheThrottlesClockIsTheSteadyClockAtATicksResolution) {
  using namespace std::chrono_literals;
  auto last = CoarseNow();
  for (int i = 0; i < 1000; ++i) {
    const auto coarse = CoarseNow();
    const auto precise = std::chrono::steady_clock::now();
    ASSERT_GE(coarse, last);
    ASSERT_LE(coarse, precise);
    ASSERT_LT(precise - coarse, 1s);  // a tick, or a little more if preempted between the two reads
    last = coarse;
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_GE(CoarseNow() - last, 30ms);
}

TEST(UiForms, GridColumnWidthsAreRangeChecked) {
  TCustomGrid g(nullptr);
  g.SetColCount(3);
  g.SetColWidths(2, 90);
  EXPECT_EQ(g.ColWidths(2), 90);
  EXPECT_EQ(g.ColWidths(0), g.DefaultColWidth());
  try {
    g.SetColWidths(3, 10);
    FAIL() << "no error";
  } catch (const EInvalidGridOperation& e) {
    EXPECT_EQ(e.Message, "Grid index out of range");
  }
  EXPECT_THROW(g.ColWidths(-1), EInvalidGridOperation);
}

}  // namespace
