// The real program in a real X window on a virtual display, clicked as a
// person would: "&Start conversie", wait, "I&esire"; then its exit code and
// the tables. A long run is photographed with its progress window. Under a
// window manager, the main window is closed by its frame's close button while
// a question of the run waits, and during a run.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/db/paradox/pxtable.h"
#include "tests/common/virtualdisplay.h"
#include "tests/common/windowmanager.h"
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
  dataroot::Summary made;
  explicit RootSetup(const dataroot::Options& o) {
    root = tmp / "root";
    reference = tmp / "reference";
    config = tmp / "dbengine.ini";
    made = dataroot::MakeDataRoot(root, o);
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

// The same under a window manager, which puts the windows in frames and
// closes one by its frame's close button.
class EndToEndUnderWindowManager : public EndToEnd {
 protected:
  void SetUp() override {
    EndToEnd::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* tool : {"openbox", "wmctrl"})
      if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    manager_ = std::make_unique<dctest::WindowManager>(*display_);
    ASSERT_TRUE(manager_->Running()) << "the window manager did not start";
  }
  std::string Focus() const { return Xdo(*display_, {"getwindowfocus"}); }
  std::unique_ptr<dctest::WindowManager> manager_;
};

// While a question of the run waits, the main window is disabled: its close
// button does nothing, the question keeps the user, and the run goes on with
// the answer. Enabled again, the close ends the program as "I&esire" does.
TEST_F(EndToEndUnderWindowManager, CloseOfTheMainWindowWhileAQuestionWaitsIsIgnored) {
  RootSetup s({.Firms = 1, .Months = 4, .Records = 40});
  ASSERT_EQ(RunCommand({ChildPath(), s.reference}), 0);
  // The third month's COMAND cannot be read: the table class asks whether to
  // try again, with the first two months done.
  std::vector<std::string> months = s.made.MonthNames;
  std::sort(months.begin(), months.end());
  ASSERT_GE(months.size(), 3u);
  const std::string comand = s.made.FirmDirs.at(0) + "/" + months[2] + "/COMAND.DB";
  const std::string intact = dctest::ReadFile(comand);
  ASSERT_FALSE(intact.empty());
  dctest::WriteFile(comand, std::string(40, '\x07'));

  Child program({convtest::BuildDir() + "/dataconv"}, ProgramEnv(s));
  const std::string w = FindWindow(*display_, kTitle);
  ASSERT_FALSE(w.empty()) << "the main window did not show";
  ClickAt(*display_, w, kStartX, kStartY);
  const std::string box = FindWindow(*display_, "^EROARE !$");
  ASSERT_FALSE(box.empty()) << "no question";
  ASSERT_TRUE(WaitFor([&] { return Focus() == box; }, 20000)) << "the question has not the keyboard";
  dctest::CloseByWindowManager(*display_, w);
  // The program has the close before what follows: the table is mended and
  // the question answered "&Da".
  dctest::WriteFile(comand, intact);
  Xdo(*display_, {"key", "alt+d"});
  const auto expected = convtest::TakeSnapshot(s.reference);
  EXPECT_TRUE(WaitFor([&] { return convtest::TakeSnapshot(s.root) == expected && !Visible(*display_, "MProgres"); },
                      60000))
      << "the run did not finish";
  EXPECT_TRUE(convtest::Compare(expected, convtest::TakeSnapshot(s.root)).empty());
  ASSERT_TRUE(program.Running()) << "the program ended";
  EXPECT_TRUE(Visible(*display_, kTitle));
  dctest::CloseByWindowManager(*display_, w);
  EXPECT_EQ(program.Wait(20000), 0);
}

// During a run the main window is enabled: its close asks for the end, which
// comes after the run, as with "I&esire".
TEST_F(EndToEndUnderWindowManager, CloseOfTheMainWindowDuringARunEndsTheProgramAfterTheRun) {
  const dataroot::Options o{.Firms = 1, .Months = 2, .Records = 50, .HugeTable = "INTRARI1", .HugeRecords = 200000};
  RootSetup s(o);
  ASSERT_EQ(RunCommand({ChildPath(), s.reference}, {}, nullptr, 600000), 0);
  // Kept open here, the big table is walked as one another program has open,
  // each repair written at once: the run is still at work when its progress
  // window is found.
  auto other = paradox::Table::Open(s.made.FirmDirs.at(0) + "/" + s.made.MonthNames.at(0) + "/" + o.HugeTable + ".DB");

  Child program({convtest::BuildDir() + "/dataconv"}, ProgramEnv(s));
  const std::string w = FindWindow(*display_, kTitle);
  ASSERT_FALSE(w.empty()) << "the main window did not show";
  ClickAt(*display_, w, kStartX, kStartY);
  ASSERT_TRUE(WaitFor([&] { return Visible(*display_, "MProgres"); }, 20000)) << "no progress window";
  // Stopped mid-run while the close request reaches it.
  ASSERT_EQ(kill(program.Pid(), SIGSTOP), 0);
  EXPECT_TRUE(Visible(*display_, "MProgres")) << "the run ended before the close";
  dctest::CloseByWindowManager(*display_, w);
  ASSERT_EQ(kill(program.Pid(), SIGCONT), 0);
  EXPECT_EQ(program.Wait(600000), 0);
  other.reset();
  EXPECT_TRUE(convtest::Compare(convtest::TakeSnapshot(s.reference), convtest::TakeSnapshot(s.root)).empty());
}
