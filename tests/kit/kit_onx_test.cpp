// The kit's windows worked as a person works them, with the mouse and the
// keyboard of a virtual X display of their own: the windows a modal box has
// disabled, and windows dragged about. They run in a program of their own
// (tests/kit/child/kit_window_child), which writes what the test must know.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/paths.h"
#include "tests/common/process.h"
#include "tests/common/tempdir.h"
#include "tests/common/virtualdisplay.h"
#include "tests/common/xdo.h"

namespace {

using dctest::ScreenPos;

class KitOnX : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!dctest::OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    display_ = std::make_unique<dctest::VirtualDisplay>();
    ASSERT_FALSE(display_->Name().empty()) << "the virtual display did not start";
  }

  // Starts the window program showing What.
  void Start(const std::string& What) {
    program_ = std::make_unique<dctest::Child>(
        std::vector<std::string>{dctest::BuildDir() + "/tests/kit/kit_window_child", What, log_path_},
        std::vector<std::string>{display_->Env(), "QT_QPA_PLATFORM=xcb"});
  }

  std::string Xdo(const std::vector<std::string>& Args) { return dctest::Xdo(*display_, Args); }
  std::string FindWindow(const std::string& Pattern) { return dctest::FindWindow(*display_, Pattern); }
  std::optional<ScreenPos> Position(const std::string& Window) { return dctest::WindowPosition(*display_, Window); }

  // The lines the program wrote so far.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::istringstream in(dctest::ReadFile(log_path_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Waits until the program wrote a line that begins with Start; that line.
  std::string WaitForLine(const std::string& Start) {
    std::string found;
    dctest::WaitFor(
        [&] {
          for (const std::string& line : Log())
            if (line.rfind(Start, 0) == 0) found = line;
          return !found.empty();
        },
        20000);
    return found;
  }

  // Drags from where the mouse is by each step in turn, each step made of
  // Moves moves of the mouse sent at once (a quick hand); after each step
  // the window must stand moved by exactly the distance the mouse went.
  void DragBy(const std::string& Window, ScreenPos& Expected, const std::vector<ScreenPos>& Steps, int Moves = 1) {
    Xdo({"mousedown", "1"});
    for (const ScreenPos& step : Steps) {
      std::vector<std::string> moves;
      for (int i = 0; i < Moves; ++i)
        moves.insert(moves.end(), {"mousemove_relative", "--", std::to_string(step.X), std::to_string(step.Y)});
      Xdo(moves);
      Expected.X += step.X * Moves;
      Expected.Y += step.Y * Moves;
      std::optional<ScreenPos> at;
      dctest::WaitFor([&] { return (at = Position(Window)) == Expected; }, 5000);
      ASSERT_TRUE(at.has_value());
      EXPECT_EQ(ToString(*at), ToString(Expected)) << Moves << " moves of " << ToString(step);
    }
    Xdo({"mouseup", "1"});
  }

  // The drags of both windows: single moves, a second drag, quick moves.
  void DragAbout(const std::string& Window, ScreenPos& Expected) {
    DragBy(Window, Expected, {{50, 40}, {-150, -140}, {1, 1}, {97, 3}});
    DragBy(Window, Expected, {{-20, 10}, {3, -7}});
    DragBy(Window, Expected, {{2, 1}, {-2, -1}, {2, 1}}, 100);
  }

  std::unique_ptr<dctest::VirtualDisplay> display_;
  dctest::TempDir tmp_;
  std::string log_path_ = tmp_ / "window.log";
  std::unique_ptr<dctest::Child> program_;
};

TEST_F(KitOnX, ModalBoxKeepsTheMouseFromTheWindowItDisabled) {
  Start("modal");
  const std::string main = FindWindow("^Conversie date$");
  ASSERT_FALSE(main.empty()) << "the main window did not show";
  // While the window is enabled its buttons answer the mouse.
  Xdo({"mousemove", "--window", main, "260", "32"});
  EXPECT_EQ(WaitForLine("Iesire hot"), "Iesire hot");
  Xdo({"mousemove", "--window", main, "92", "30"});
  Xdo({"click", "1"});
  ASSERT_EQ(WaitForLine("box shown"), "box shown");
  const std::string box = FindWindow("^EROARE !$");
  ASSERT_FALSE(box.empty()) << "the error box did not show";
  // The box goes aside, and the mouse goes over the disabled window's
  // buttons, their glyphs and their faces, and clicks one.
  Xdo({"windowmove", "--sync", box, "10", "10"});
  for (const char* x : {"92", "260", "40", "92", "220", "260"}) Xdo({"mousemove", "--window", main, x, "31"});
  Xdo({"click", "1"});
  Xdo({"mousemove", "--window", main, "5", "5"});
  // The click gave the disabled window no focus: the box keeps the
  // keyboard, and Enter answers it.
  EXPECT_TRUE(dctest::WaitFor([&] { return Xdo({"getwindowfocus"}) == box; }, 5000)) << "the box lost the focus";
  Xdo({"key", "Return"});
  ASSERT_EQ(WaitForLine("box closed"), "box closed 1") << dctest::ReadFile(log_path_);
  for (const std::string& line : Log()) {
    EXPECT_NE(line.rfind("disabled ", 0), 0u) << line;
    EXPECT_NE(line.rfind("error ", 0), 0u) << line;
  }
  // Enabled again, the window takes the mouse: "I&esire" ends the program.
  Xdo({"mousemove", "--window", main, "260", "32"});
  Xdo({"click", "1"});
  EXPECT_EQ(program_->Wait(20000), 0);
  EXPECT_EQ(WaitForLine("Iesire click"), "Iesire click");
}

TEST_F(KitOnX, CalculatorFollowsTheMouseDraggedByItsTopStrip) {
  Start("calculator");
  const std::string w = FindWindow("^Calculator$");
  ASSERT_FALSE(w.empty()) << "the calculator did not show";
  std::optional<ScreenPos> start = Position(w);
  ASSERT_TRUE(start.has_value());
  ScreenPos expected = *start;
  Xdo({"mousemove", "--window", w, "300", "18"});  // the top strip, beside its labels
  DragAbout(w, expected);
  // "Enter" closes it; the program's own idea of the place is the same.
  Xdo({"mousemove", "--window", w, "370", "248"});
  Xdo({"click", "1"});
  EXPECT_EQ(WaitForLine("closed "), "closed " + ToString(expected));
}

TEST_F(KitOnX, ProgressWindowFollowsTheMouseDraggedByItsClientArea) {
  Start("progress");
  const std::string w = FindWindow("^MProgres$");
  ASSERT_FALSE(w.empty()) << "the progress window did not show";
  std::optional<ScreenPos> start = Position(w);
  ASSERT_TRUE(start.has_value());
  ScreenPos expected = *start;
  Xdo({"mousemove", "--window", w, "200", "60"});  // the message line
  DragAbout(w, expected);
  Xdo({"key", "--window", w, "F2"});
  EXPECT_EQ(WaitForLine("at "), "at " + ToString(expected));
}

// Without a window manager only the program says which window has the
// keyboard: the calculator F2 opens over a run's progress window takes it, as
// a modal box does, and gives it back when it closes.
TEST_F(KitOnX, CalculatorOpenedByF2DuringARunTakesTheKeyboard) {
  Start("run");
  const std::string progress = FindWindow("^MProgres$");
  ASSERT_FALSE(progress.empty()) << "the progress window did not show";
  ASSERT_TRUE(dctest::WaitFor([&] { return Xdo({"getwindowfocus"}) == progress; }, 20000))
      << "the progress window has not the keyboard";
  Xdo({"key", "F2"});
  const std::string calc = FindWindow("^Calculator$");
  ASSERT_FALSE(calc.empty()) << "the calculator did not show";
  EXPECT_TRUE(dctest::WaitFor([&] { return Xdo({"getwindowfocus"}) == calc; }, 20000))
      << "the calculator has not the keyboard";
  Xdo({"type", "7*6"});
  Xdo({"key", "Return"});
  EXPECT_EQ(WaitForLine("calculator closed"), "calculator closed 42") << dctest::ReadFile(log_path_);
  EXPECT_EQ(program_->Wait(20000), 0);
}

}  // namespace
