// The tests' own X display: it answers every client, also one that comes as
// the one before leaves; it is handed out only once a client's connection to
// it has been answered, and a server that does not answer is replaced.
#include <signal.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/virtualdisplay.h"
#include "tests/common/xdo.h"

namespace {

using dctest::DisplayAnswers;
using dctest::StartedServer;
using dctest::VirtualDisplay;

// Far more than a server takes to answer; a server that cannot answer is
// given this much less.
constexpr int kAnswerMs = 20000;
constexpr int kNoAnswerMs = 300;
constexpr int kClients = 200;

// Whether process Pid has ended (gone, or a zombie not yet reaped).
bool Ended(int Pid) {
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string pid, name, state;
  return !(stat >> pid >> name >> state) || state == "Z";
}

class VirtualDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!dctest::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  }
};

TEST_F(VirtualDisplayTest, AnswersWhileItsServerServesAndOnlyThen) {
  VirtualDisplay d;
  ASSERT_FALSE(d.Name().empty()) << "no display answered";
  EXPECT_TRUE(DisplayAnswers(d.Name(), kAnswerMs));
  EXPECT_TRUE(DisplayAnswers(d.Name() + ".0", kAnswerMs)) << "the name of its first screen";
  for (const char* name : {"", ":", "x:1", ":1x", "localhost:1"}) EXPECT_FALSE(DisplayAnswers(name, kAnswerMs)) << name;
  // A server that stands still takes the connection but never answers it.
  ASSERT_EQ(kill(d.ServerPid(), SIGSTOP), 0);
  EXPECT_FALSE(DisplayAnswers(d.Name(), kNoAnswerMs));
  ASSERT_EQ(kill(d.ServerPid(), SIGCONT), 0);
  EXPECT_TRUE(DisplayAnswers(d.Name(), kAnswerMs));
  // A server gone leaves its socket file behind; nobody answers there.
  ASSERT_EQ(kill(d.ServerPid(), SIGKILL), 0);
  ASSERT_TRUE(dctest::WaitFor([&] { return Ended(d.ServerPid()); }, kAnswerMs));
  EXPECT_FALSE(DisplayAnswers(d.Name(), kNoAnswerMs));
}

// Clients one after another, each coming as the one before leaves, as the
// tests' xdotool calls and the program under test come: the server stays up
// for every one of them; one that started over whenever it had no client
// left would drop the connection of a client that came meanwhile.
TEST_F(VirtualDisplayTest, AnswersClientsThatComeAsTheOneBeforeLeaves) {
  VirtualDisplay d;
  ASSERT_FALSE(d.Name().empty()) << "no display answered";
  int answered = 0;
  for (int i = 0; i < kClients; ++i) answered += DisplayAnswers(d.Name(), kAnswerMs);
  EXPECT_EQ(answered, kClients);
}

TEST_F(VirtualDisplayTest, AServerThatDoesNotAnswerIsReplacedByOneThatDoes) {
  std::vector<std::string> started;
  VirtualDisplay d([&] {
    StartedServer s = dctest::StartXvfb();
    // The first server ends as soon as it has said which display it took:
    // its display is named, and nobody is there to answer.
    if (started.empty() && s.Server) {
      s.Server->Kill();
      s.Server->Wait(kAnswerMs);
    }
    started.push_back(s.Name);
    return s;
  });
  ASSERT_EQ(started.size(), 2u);
  EXPECT_FALSE(started[0].empty());
  EXPECT_EQ(d.Name(), started[1]);
  EXPECT_TRUE(DisplayAnswers(d.Name(), kAnswerMs));
}

}  // namespace
