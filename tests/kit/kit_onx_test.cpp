// The kit's windows worked as a person works them, with the mouse and the
// keyboard of a virtual X display of their own: the windows a modal box has
// disabled. They run in a program of their own (tests/kit/child/
// kit_window_child), which writes what the test must know.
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

}  // namespace
