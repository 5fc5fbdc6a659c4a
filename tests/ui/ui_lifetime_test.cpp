// Rendering whole forms, and the lifetime of forms, windows and timers:
// freed from their own handlers, inside modal loops, or still open at exit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/common/paths.h"
#include "tests/common/process.h"
#include "tests/common/testinput.h"
#include "tests/common/virtualdisplay.h"

namespace {

TColor PixelAt(TBitmap& B, int X, int Y) { return B.Canvas()->Pixels(X, Y); }

TEST(UiRender, WholeFormIsRenderedWithItsChildren) {
  auto f = std::make_unique<TForm>(nullptr);
  f->SetBorderStyle(bsDialog);
  f->SetColor(clBtnFace);
  f->SetClientWidth(200);
  f->SetClientHeight(100);
  auto* panel = new TPanel(f.get());
  panel->SetParent(f.get());
  panel->SetBevelOuter(bvNone);
  panel->SetColor(clRed);
  panel->SetBounds(100, 50, 60, 30);
  auto* button = new TButton(f.get());
  button->SetParent(f.get());
  button->SetBounds(10, 10, 75, 25);
  button->SetCaption("OK");
  TBitmap shot;
  testinput::Render(f.get(), &shot);
  ASSERT_EQ(shot.Width(), 200);
  ASSERT_EQ(shot.Height(), 100);
  EXPECT_EQ(PixelAt(shot, 195, 5), ColorToRGB(clBtnFace));
  EXPECT_EQ(PixelAt(shot, 130, 65), ColorToRGB(clRed));
  // Rendered again into the same bitmap, shown or not, the result is the same.
  f->Show();
  testinput::Render(f.get(), &shot);
  EXPECT_EQ(PixelAt(shot, 130, 65), ColorToRGB(clRed));
  EXPECT_EQ(PixelAt(shot, 195, 95), ColorToRGB(clBtnFace));
}

}  // namespace

namespace {

// The process ends (as when main returns) with windows still open: it must
// end quietly with its own exit code. Each case runs in a fresh process.
class UiExit : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(UiExit, ShownFormOwnedByNobodyAtExit) {
  EXPECT_EXIT(
      {
        auto* f = new TForm(nullptr);
        f->SetCaption("left open");
        f->Show();
        Application->ProcessMessages();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(UiExit, FormsOfTheApplicationAndAModalLoopOpenAtExit) {
  EXPECT_EXIT(
      {
        auto* owned = new TForm(Application);
        owned->Show();
        auto* modal = new TForm(nullptr);
        modal->SetBorderStyle(bsDialog);
        testinput::Queue([] { std::exit(3); });
        modal->ShowModal();
      },
      ::testing::ExitedWithCode(3), "");
}

// A program of its own ends with forms still shown, in each way a program
// can, after it freed a shown form (see tests/ui/child/ui_exit_child.cpp):
// it reaches its end and ends with exit code 0, under the headless platform
// and under X.
void ExpectEachExitQuiet(const std::vector<std::string>& Env) {
  for (const char* way : {"shown", "hidden", "ownerless", "freed-by-a-static", "exit-in-a-modal"}) {
    SCOPED_TRACE(way);
    const auto r = dctest::Run({dctest::BuildDir() + "/tests/ui/ui_exit_child", way}, Env, 60000);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "end\n");
  }
}

TEST(UiExitProgram, EndsQuietlyWithFormsStillShownHeadless) { ExpectEachExitQuiet({"QT_QPA_PLATFORM=offscreen"}); }

TEST(UiExitProgram, EndsQuietlyWithFormsStillShownUnderX) {
  if (!dctest::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed, so the exit under X is not tried";
  dctest::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "the virtual display did not start";
  ExpectEachExitQuiet({display.Env(), "QT_QPA_PLATFORM=xcb"});
}

// The display goes away under a program that freed a shown form and shows
// another, as when the session ends: the window system's own exit, code 1.
TEST(UiExitProgram, EndsQuietlyWhenTheDisplayGoesAway) {
  if (!dctest::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed, so the exit under X is not tried";
  dctest::VirtualDisplay display;
  ASSERT_FALSE(display.Name().empty()) << "the virtual display did not start";
  const auto r = dctest::Run(
      {dctest::BuildDir() + "/tests/ui/ui_exit_child", "display-lost", std::to_string(display.ServerPid())},
      {display.Env(), "QT_QPA_PLATFORM=xcb"}, 60000);
  EXPECT_EQ(r.Code, 1) << r.Err;
  EXPECT_EQ(r.Out, "end\n");
}

}  // namespace

namespace {

// A form that tells when it is gone.
struct Watched : TForm {
  bool* gone;
  Watched(TComponent* Owner, bool* Gone) : TForm(Owner), gone(Gone) { SetBorderStyle(bsDialog); }
  ~Watched() override { *gone = true; }
};

TButton* AddButton(TForm* F, const char* Caption) {
  auto* b = new TButton(F);
  b->SetParent(F);
  b->SetBounds(10, 10, 75, 25);
  b->SetCaption(Caption);
  return b;
}

TEST(UiLifetime, TimersFreedFromTheirOwnTick) {
  bool gone = false;
  auto* f = new Watched(nullptr, &gone);
  auto* self = new TTimer(f);
  self->SetInterval(1);
  int self_ticks = 0;
  self->OnTimer = [&self_ticks](TObject* Sender) {
    ++self_ticks;
    delete Sender;
  };
  // A second timer frees the form that owns it (and itself with it).
  auto* owner_killer = new TTimer(f);
  owner_killer->SetInterval(1);
  owner_killer->OnTimer = [f](TObject*) { delete f; };
  EXPECT_TRUE(testinput::RunUntil([&] { return gone; }, 2000));
  EXPECT_LE(self_ticks, 1);
  EXPECT_TRUE(testinput::RunUntilIdle());
}

TEST(UiLifetime, ModalFormFreedDuringItsOwnLoop) {
  bool gone = false;
  auto* other = new TForm(nullptr);
  other->Show();
  auto* f = new Watched(nullptr, &gone);
  testinput::Queue([f] { delete f; });
  int result = f->ShowModal();
  EXPECT_TRUE(gone);
  EXPECT_EQ(result, mrCancel);
  // The windows the loop disabled work again.
  EXPECT_TRUE(other->WindowEnabled());
  delete other;
}

TEST(UiLifetime, DisabledFormFreedDuringAModalLoop) {
  bool gone = false;
  auto* other = new Watched(nullptr, &gone);
  other->Show();
  auto* f = new TForm(nullptr);
  f->SetBorderStyle(bsDialog);
  TButton* ok = AddButton(f, "OK");
  ok->SetModalResult(mrOk);
  testinput::Queue([other, ok] {
    delete other;
    testinput::Click(ok, 5, 5);
  });
  EXPECT_EQ(f->ShowModal(), mrOk);
  EXPECT_TRUE(gone);
  delete f;
}

}  // namespace

namespace {

// A delayed action its test did not wait for is dropped with its timer when
// the test ends, so that it never runs in a later test on freed objects.
TEST(UiTestHooks, DelayedActionsLeftAtTheTestsEndAreDropped) {
  bool first = false, second = false;
  testinput::QueueAfter(1, [&] { first = true; });
  testinput::QueueAfter(1, [&] { second = true; });
  testinput::QueueAfter(60000, [&] { second = true; });
  ASSERT_TRUE(testinput::RunUntil([&] { return first; }));
  testinput::CancelQueued();  // what the test main does after each test
  EXPECT_TRUE(testinput::RunUntilIdle());  // no timer is left behind
  EXPECT_FALSE(second);
}

}  // namespace
