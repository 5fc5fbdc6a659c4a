// The message dialog over a main window that holds a focused painted button,
// as the program's main window always does: Return, Tab and a right press
// anywhere answer the box, and the button behind it is not hot while the box
// is up.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "globals/globals.h"
#include "kit/cliunit.h"
#include "kit/ggglobals.h"
#include "kit/mbuttons.h"
#include "kit/romdlg.h"
#include "tests/kit/kit_env.h"
#include "tests/kit/romdlg_support.h"

namespace {

using dlgtest::Action;
using dlgtest::BoxAnswerer;

// A suite window with its start button focused.
struct MainWindow {
  std::unique_ptr<TMForm> form{new TMForm(nullptr)};
  TNiceButton* start = nullptr;
  MainWindow() {
    form->Create();  // no layout: an empty form that tracks its buttons
    form->SetBounds(30, 30, 420, 260);
    start = new TNiceButton(form.get());
    start->SetParent(form.get());
    start->SetBounds(20, 20, 130, 28);
    start->SetCaption("&Start");
    form->Show();
    start->SetFocus();
  }
};

class MessageDialogFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    kittest::EnsureGlobals();
    OperatorName = "";
  }
  // Yes (the default), No and Cancel; Escape closes a box the action left open.
  static uint16_t Ask(Action What) {
    BoxAnswerer Answer({std::move(What), dlgtest::Key(VK_ESCAPE)});
    return MessageDialog("Continuati ?", "", mtConfirmation, taCenter, TMsgDlgButtons{mbYes, mbNo, mbCancel}, mbYes,
                         0);
  }
};

TEST_F(MessageDialogFocus, KeysAndRightPressesAnswerWithTheDefaultOrTheFocusedButton) {
  MainWindow main;
  auto rightPressOnMain = [](TControl* On, int X, int Y) -> Action {
    return [On, X, Y](TMessageForm*) { testinput::Click(On, X, Y, mbRight); };
  };
  struct Case {
    const char* What;
    Action Do;
    TModalResult Expected;
  } cases[] = {
      {"Return", dlgtest::Key(VK_RETURN), mrYes},
      {"Tab, Return", dlgtest::Both(dlgtest::Key(VK_TAB), dlgtest::Key(VK_RETURN)), mrNo},
      {"right press on the main window", rightPressOnMain(main.form.get(), 300, 200), mrYes},
      {"right press on the main window's disabled button", rightPressOnMain(main.start, 60, 14), mrYes},
      {"Tab, right press on the main window",
       dlgtest::Both(dlgtest::Key(VK_TAB), rightPressOnMain(main.form.get(), 300, 200)), mrNo},
      {"right press on the box itself", dlgtest::RightClick("", 5, 5), mrYes},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(main.start->Focused()) << c.What;
    EXPECT_EQ(Ask(c.Do), c.Expected) << c.What;
  }
}

// Where the face strip's hot cells differ from the normal ones, in the
// top rows of the middle cell (above the caption).
TPoint FaceProbe() {
  TBitmap* face = ButtonFaceBitmap;
  const int cw = face->Width() / 9;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < cw; ++x)
      if (face->Pixel(cw + x, y) != face->Pixel(4 * cw + x, y)) return {x, y};
  return {-1, -1};
}

TEST_F(MessageDialogFocus, TheFocusedButtonBehindTheBoxIsNotHotUntilItHasTheFocusAgain) {
  MainWindow main;
  ASSERT_TRUE(main.start->Hot());
  const TPoint probe = FaceProbe();
  ASSERT_GE(probe.X, 0);
  const int cw = ButtonFaceBitmap->Width() / 9;
  bool hotInside = true, enabledInside = true;
  TColor faceInside = clNone;
  Action look = [&](TMessageForm*) {
    hotInside = main.start->Hot();
    enabledInside = main.start->Enabled();
    TBitmap shot;
    testinput::Render(main.start, &shot);
    faceInside = shot.Pixel(cw + probe.X, probe.Y);
  };
  EXPECT_EQ(Ask(dlgtest::Both(look, dlgtest::Key(VK_RETURN))), mrYes);
  EXPECT_FALSE(enabledInside);
  EXPECT_FALSE(hotInside);
  EXPECT_EQ(faceInside, ButtonFaceBitmap->Pixel(cw + probe.X, probe.Y));  // the normal face, not the lit one
  // The box gone, the button has the focus again and is hot again.
  EXPECT_TRUE(main.start->Enabled());
  EXPECT_TRUE(main.start->Focused());
  EXPECT_TRUE(main.start->Hot());
}

}  // namespace
