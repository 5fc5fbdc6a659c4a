// The real program in a real X window on a virtual display, clicked as a
// person would: "&Start conversie", wait, "I&esire"; then its exit code and
// the tables. A long run is photographed with its progress window.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxtable.h"
#include "tests/common/virtualdisplay.h"
#include "tests/common/xdo.h"
#include "tests/convert/conv_fixture.h"
#include "tools/mkdataroot/dataroot.h"

namespace fs = std::filesystem;
using convtest::Child;
using convtest::RunCommand;
using convtest::TempDir;
using dctest::FindWindow;
using dctest::OnPath;
using dctest::VirtualDisplay;
using dctest::WaitFor;
using dctest::Xdo;

namespace {

bool Visible(const VirtualDisplay& d, const std::string& name) {
  int rc = 0;
  std::string id = Xdo(d, {"search", "--onlyvisible", "--name", name}, &rc);
  return rc == 0 && !id.empty();
}

// A person's click at a point of the window's client area.
void ClickAt(const VirtualDisplay& d, const std::string& window, int x, int y) {
  Xdo(d, {"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Xdo(d, {"click", "1"});
}

struct RootSetup {
  TempDir tmp;
  std::string root, reference, config;
  explicit RootSetup(const dataroot::Options& o) {
    root = tmp / "root";
    reference = tmp / "reference";
    config = tmp / "dbengine.ini";
    dataroot::MakeDataRoot(root, o);
    fs::copy(root, reference, fs::copy_options::recursive);
    dataroot::WriteAliasConfig(config, root);
  }
};

// The same conversion made by the test's own run of the program's code (offscreen).
std::string ChildPath() { return convtest::BuildDir() + "/tests/convert/conv_child"; }

constexpr int kStartX = 21 + 142 / 2, kStartY = 16 + 28 / 2;  // "&Start conversie"
constexpr int kExitX = 197 + 125 / 2, kExitY = 18 + 28 / 2;   // "I&esire"
const char* const kTitle = "Conversie date Kestrovan16 -> Kestrovan32";

}  // namespace

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (convtest::BuildDir().empty()) GTEST_SKIP() << "the build directory is not known";
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    display_ = std::make_unique<VirtualDisplay>();
    ASSERT_FALSE(display_->Name().empty()) << "the virtual display did not start";
  }
  std::vector<std::string> ProgramEnv(const RootSetup& s) const {
    return {display_->Env(), "QT_QPA_PLATFORM=xcb", "DBENGINE_CONFIG=" + s.config};
  }
  std::unique_ptr<VirtualDisplay> display_;
};

TEST_F(EndToEnd, StartWaitExitConvertsTheRootAndExitsWithZero) {
  RootSetup s({.Firms = 2, .Months = 2, .Records = 60});
  ASSERT_EQ(RunCommand({ChildPath(), s.reference}), 0);

  Child program({convtest::BuildDir() + "/dataconv"}, ProgramEnv(s));
  const std::string w = FindWindow(*display_, kTitle);
  ASSERT_FALSE(w.empty()) << "the main window did not show";
  ClickAt(*display_, w, kStartX, kStartY);
  const auto expected = convtest::TakeSnapshot(s.reference);
  EXPECT_TRUE(WaitFor([&] { return convtest::TakeSnapshot(s.root) == expected && !Visible(*display_, "MProgres"); },
                      60000));
  EXPECT_TRUE(program.Running()) << "the window stays after a run";
  ClickAt(*display_, w, kExitX, kExitY);
  EXPECT_EQ(program.Wait(20000), 0);
  EXPECT_TRUE(convtest::Compare(expected, convtest::TakeSnapshot(s.root)).empty());
}

TEST_F(EndToEnd, LongRunShowsTheProgressWindowAndExitWaitsForItsEnd) {
  const dataroot::Options o{.Firms = 1, .Months = 1, .Records = 50, .HugeTable = "INTRARI1", .HugeRecords = 1000000};
  RootSetup s(o);
  ASSERT_EQ(RunCommand({ChildPath(), s.reference}, {}, nullptr, 600000), 0);

  // Walked alone, the big table takes the run well under a second. This
  // process keeps it open until the clicks below are made, so the run walks
  // it as it walks a table another program has open, writing each repair at
  // once: with a million records it is still at work when the progress
  // window is found.
  std::string big;
  for (const auto& e : fs::recursive_directory_iterator(s.root))
    if (e.path().filename() == o.HugeTable + ".DB" && (big.empty() || fs::file_size(e.path()) > fs::file_size(big)))
      big = e.path().string();
  ASSERT_FALSE(big.empty());
  auto other = paradox::Table::Open(big);

  Child program({convtest::BuildDir() + "/dataconv"}, ProgramEnv(s));
  const std::string w = FindWindow(*display_, kTitle);
  ASSERT_FALSE(w.empty()) << "the main window did not show";
  ClickAt(*display_, w, kStartX, kStartY);
  ASSERT_TRUE(WaitFor([&] { return Visible(*display_, "MProgres"); }, 20000)) << "no progress window";
  // The program stands still from here while a person's moves and clicks
  // queue up, so it reads them in the middle of its run however fast the
  // machine: both windows open centred, the progress window over the main
  // one, and a person drags it aside to reach the main window's buttons.
  ASSERT_EQ(kill(program.Pid(), SIGSTOP), 0);
  const std::string progress = FindWindow(*display_, "MProgres");
  Xdo(*display_, {"windowmove", progress, "10", "10"});
  // A second start is ignored; "I&esire" lets the run finish first.
  ClickAt(*display_, w, kStartX, kStartY);
  ClickAt(*display_, w, kExitX, kExitY);
  ASSERT_EQ(kill(program.Pid(), SIGCONT), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string shot = convtest::BuildDir() + "/tests/convert/progress-window.png";
  if (OnPath("import")) {
    EXPECT_EQ(RunCommand({"import", "-display", display_->Name(), "-window", "root", shot}), 0);
  }
  other.reset();
  EXPECT_EQ(program.Wait(600000), 0);
  EXPECT_TRUE(convtest::Compare(convtest::TakeSnapshot(s.reference), convtest::TakeSnapshot(s.root)).empty());
}

TEST_F(EndToEnd, MissingConfigurationShowsOnlyTheErrorBoxAndExitsWith217) {
  TempDir tmp;
  Child program({convtest::BuildDir() + "/dataconv"},
                {display_->Env(), "QT_QPA_PLATFORM=xcb", "DBENGINE_CONFIG=" + (tmp / "absent.ini")});
  const std::string box = FindWindow(*display_, "^Error$");
  ASSERT_FALSE(box.empty()) << "no error box";
  EXPECT_FALSE(Visible(*display_, kTitle)) << "the main window showed";
  EXPECT_TRUE(program.Running()) << "the box waits for the user";
  Xdo(*display_, {"key", "--window", box, "Return"});
  EXPECT_EQ(program.Wait(20000), 217);
}
