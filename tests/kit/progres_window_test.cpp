// The progress window's four routines: creation on first use, title,
// message and gauge range, steps, the cancel flag and closing.
#include <string>

#include <gtest/gtest.h>

#include "kit/actives.h"
#include "kit/mbuttons.h"
#include "kit/progres.h"
#include "kit/title.h"
#include "platform/ui/gauges.h"
#include "tests/common/testinput.h"
#include "tests/kit/kit_env.h"

namespace {

class ProgresWindow : public testing::Test {
 protected:
  void SetUp() override {
    kittest::EnsureGlobals();
    Application->OnActivate = [this](TObject* Sender) {
      // The platform activating the application calls the handler too.
      if (Sender == Application) return;
      ++activations;
      sender = Sender;
    };
  }
  void TearDown() override {
    CloseProgres();
    Application->OnActivate = nullptr;
  }
  int activations = 0;
  TObject* sender = reinterpret_cast<TObject*>(1);
};

}  // namespace

TEST_F(ProgresWindow, ShowAndMessageMakeTheWindowOnFirstUse) {
  ASSERT_EQ(MProgres, nullptr);
  ProgresMessage("2003_01 - COMAND ...", 0, 50);
  ASSERT_NE(MProgres, nullptr);
  EXPECT_TRUE(MProgres->Showing());
  EXPECT_EQ(MProgres->TitleBar1->Caption(), "Actiune ...");  // the layout's title
  EXPECT_EQ(MProgres->Mesaj->Caption(), "%@15 &12 2003_01 - COMAND ...");
  EXPECT_EQ(MProgres->gauge->MinValue(), 0);
  EXPECT_EQ(MProgres->gauge->MaxValue(), 50);
  EXPECT_EQ(MProgres->gauge->Progress(), 0);
  EXPECT_EQ(MProgres->ClientWidth(), 423);
  EXPECT_EQ(MProgres->NiceButton1->Caption(), "&Renunt");
  EXPECT_EQ(MProgres->NiceButton1->ModalResult(), 0);

  // Showing again changes the title only.
  TMProgres* same = MProgres;
  ShowProgres("Conversie in directorul /date/Firma");
  EXPECT_EQ(MProgres, same);
  EXPECT_EQ(MProgres->TitleBar1->Caption(), "Conversie in directorul /date/Firma");
  EXPECT_EQ(MProgres->Mesaj->Caption(), "%@15 &12 2003_01 - COMAND ...");
  EXPECT_EQ(MProgres->gauge->MaxValue(), 50);
}

TEST_F(ProgresWindow, GaugeRangeAndSteps) {
  ShowProgres("t");
  ProgresMessage("a", 0, 0);  // an empty range is accepted
  EXPECT_EQ(MProgres->gauge->MaxValue(), 0);
  EXPECT_EQ(MProgres->gauge->PercentDone(), 0);
  ProgresMessage("b", 0, 200);
  EXPECT_FALSE(ProgresStep(50));
  EXPECT_EQ(MProgres->gauge->Progress(), 50);
  EXPECT_FALSE(ProgresStep(500));  // kept within the range
  EXPECT_EQ(MProgres->gauge->Progress(), 200);
  // A negative bound changes the message and leaves the gauge alone.
  ProgresMessage("c", -1, 10);
  EXPECT_EQ(MProgres->Mesaj->Caption(), "%@15 &12 c");
  EXPECT_EQ(MProgres->gauge->MaxValue(), 200);
  EXPECT_EQ(MProgres->gauge->Progress(), 200);
  ProgresMessage("d", 5, -1);
  EXPECT_EQ(MProgres->gauge->MinValue(), 0);
  // Moving the range upward past the old maximum: the minimum is set first.
  try {
    ProgresMessage("e", 300, 400);
    ADD_FAILURE() << "no range error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message.rfind("Value must be between ", 0), 0u) << e.Message;
  }
}

TEST_F(ProgresWindow, TheWindowHasTheClientSizeOfItsLayout) {
  ProgresMessage("a", 0, 10);
  EXPECT_EQ(MProgres->ClientWidth(), 423);
  EXPECT_EQ(MProgres->ClientHeight(), 163);
  // The "&Renunt" button's bottom edge leaves the layout's margin below it.
  EXPECT_EQ(MProgres->ClientHeight() - (MProgres->NiceButton1->Top() + MProgres->NiceButton1->Height()), 5);
}

// Whether the window, brought up to date, shows the gauge's bar at 80 per cent
// of its width (the percentage text is in the middle).
bool BarShownAt80() {
  TBitmap shot;
  testinput::Snapshot(MProgres, &shot);
  TGauge* g = MProgres->gauge;
  return shot.Pixel(g->Left() + g->Width() * 8 / 10, g->Top() + 8) == g->ForeColor();
}

// Whether the window's surface, as last painted and without painting
// anything now, is what painting it afresh gives: the current title,
// message and gauge.
bool ShowsTheCurrentState() {
  const long paints = testinput::PaintCount();
  TBitmap shown, fresh;
  testinput::Snapshot(MProgres, &shown);
  if (testinput::PaintCount() != paints) return false;  // something was left unpainted
  MProgres->Invalidate();
  testinput::Snapshot(MProgres, &fresh);
  if (shown.Width() != fresh.Width() || shown.Height() != fresh.Height()) return false;
  for (int y = 0; y < shown.Height(); ++y)
    for (int x = 0; x < shown.Width(); ++x)
      if (shown.Pixel(x, y) != fresh.Pixel(x, y)) return false;
  return true;
}

TEST_F(ProgresWindow, EveryStepMovesTheGaugeAndTheNextFlushPaintsTheLatest) {
  ShowProgres("t");
  ProgresMessage("b", 0, 10);
  // The flush clock stands still from here, with a flush due at once.
  testinput::FreezeFlushClock();
  ProgresStep(10);  // the range's end, painted with the flush that was due
  EXPECT_TRUE(ShowsTheCurrentState());
  EXPECT_TRUE(BarShownAt80());
  long paints = testinput::PaintCount();
  for (int p : {1, 2, 3}) {
    ProgresStep(p);
    EXPECT_EQ(MProgres->gauge->Progress(), p) << "step " << p;
  }
  EXPECT_EQ(testinput::PaintCount(), paints);  // nothing painted before the next flush
  testinput::AdvanceFlushClock(30);
  ProgresStep(3);
  EXPECT_EQ(testinput::PaintCount(), paints + 1);
  EXPECT_TRUE(ShowsTheCurrentState());
  EXPECT_FALSE(BarShownAt80());
  // A step that changes nothing drawn leaves nothing to paint.
  paints = testinput::PaintCount();
  testinput::AdvanceFlushClock(30);
  ProgresStep(3);
  EXPECT_EQ(testinput::PaintCount(), paints);
}

// A run of many small tables: messages, ranges and steps faster than the
// screen is brought up to date. None of them is painted until a flush is
// due; that flush paints the last of them.
TEST_F(ProgresWindow, ABurstOfTablesIsPaintedOnceWithItsLastMessageAndGauge) {
  ShowProgres("Conversie in directorul /date/Firma");
  ProgresMessage("2003_01 - COMAND ...", 0, 10);
  EXPECT_TRUE(testinput::RunUntilIdle());  // the window shown, painted and flushed
  // The flush clock stands still from here, with a flush due at once.
  testinput::FreezeFlushClock();
  ProgresStep(1);  // painted and flushed
  EXPECT_TRUE(ShowsTheCurrentState());
  const long paints = testinput::PaintCount(), flushes = testinput::FlushCount();
  for (int t = 0; t < 30; ++t) {
    ShowProgres("Conversie in directorul /date/Firma");
    ProgresMessage("2003_02 - TABEL" + std::to_string(t) + " ...", 0, 7 + t);
    for (int i = 1; i <= 7 + t; ++i) ProgresStep(i);
  }
  ProgresMessage("2003_03 - STOC ...", 0, 40);
  ProgresStep(10);
  EXPECT_EQ(testinput::PaintCount(), paints);
  EXPECT_EQ(testinput::FlushCount(), flushes);
  testinput::AdvanceFlushClock(30);
  ProgresStep(30);
  EXPECT_GT(testinput::PaintCount(), paints);
  EXPECT_EQ(testinput::FlushCount(), flushes + 1);
  EXPECT_TRUE(ShowsTheCurrentState());
  EXPECT_EQ(MProgres->Mesaj->Caption(), "%@15 &12 2003_03 - STOC ...");
}

// The run stops calling (a question before a table opens, a slow disk):
// once the message loop runs, the last message is painted and flushed.
TEST_F(ProgresWindow, TheLastMessageIsShownWhenTheRunPauses) {
  ShowProgres("t");
  for (int t = 0; t < 20; ++t) {
    ProgresMessage("2003_04 - T" + std::to_string(t) + " ...", 0, 3);
    for (int i = 1; i <= 3; ++i) ProgresStep(i);
  }
  ProgresMessage("2003_04 - IESIRI1 ...", 0, 3);
  EXPECT_TRUE(testinput::RunUntilIdle());  // nothing left to paint or flush
  EXPECT_TRUE(ShowsTheCurrentState());
}

TEST_F(ProgresWindow, StepWithoutWindowAndClosing) {
  EXPECT_FALSE(ProgresStep(3));
  EXPECT_EQ(MProgres, nullptr);
  CloseProgres();  // no window: no activation call
  EXPECT_EQ(activations, 0);
  ShowProgres("t");
  CloseProgres();
  EXPECT_EQ(MProgres, nullptr);
  EXPECT_EQ(activations, 1);
  EXPECT_EQ(sender, nullptr);
}
