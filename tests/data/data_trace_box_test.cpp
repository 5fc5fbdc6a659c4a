// The trace's failure boxes and its error box, answered as a person would.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "data/debug.h"
#include "globals/globals.h"
#include "kit/ggglobals.h"
#include "tests/common/boxanswers.h"
#include "tests/data/data_support.h"

namespace {

using dctest::BoxAnswers;

class TraceBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ImageBank) GGlobalsStartup();
    OperatorName = "";
    TraceOn = true;
    ReopenEachLine = true;
    TraceDepth = 0;
  }
  datatest::TempDir Dir;
};

// The trace file as the program has it: never bound. A file once bound
// cannot be unbound, and other tests of this process bind it: a new one
// takes its place.
void UseUnboundTraceFile() {
  TraceFile.~TextFile();
  new (&TraceFile) TextFile();
}

TEST_F(TraceBoxes, UnboundFileWarnsOnceAndTurnsTracingOff) {
  UseUnboundTraceFile();
  ASSERT_FALSE(TraceFile.Assigned());
  BoxAnswers Answer({dlgtest::Click("O&K"), dlgtest::Click("O&K")});
  TraceEnter("A");
  EXPECT_FALSE(TraceOn);
  EXPECT_EQ(TraceDepth, 1);  // the level still went up
  TraceLog("b");
  TraceLeave("A");
  EXPECT_EQ(TraceDepth, 1);
  ASSERT_EQ(Answer.Seen().size(), 1u);
  EXPECT_EQ(Answer.Seen()[0].Caption, "Atentie !");
  EXPECT_EQ(Answer.Seen()[0].Message, ",\r\reroare SCRIERE debug\r0");
  EXPECT_EQ(Answer.Seen()[0].Buttons, (std::vector<std::string>{"O&K"}));
}

TEST_F(TraceBoxes, FileInAMissingDirectoryWarnsOnce) {
  AssignFile(TraceFile, Dir / "lipsa/trace.txt");
  BoxAnswers Answer({dlgtest::Key(VK_RETURN), dlgtest::Key(VK_RETURN)});
  TraceLog("a");
  TraceLog("b");
  EXPECT_FALSE(TraceOn);
  ASSERT_EQ(Answer.Seen().size(), 1u);
  EXPECT_EQ(Answer.Seen()[0].Message, ",\r\reroare SCRIERE debug\r0");
}

TEST_F(TraceBoxes, FailedWriteWarnsEachTimeAndTracingGoesOn) {
  // Opening works, every write fails: the device is full.
  AssignFile(TraceFile, "/dev/full");
  BoxAnswers Answer({dlgtest::Key(VK_RETURN), dlgtest::Key(VK_RETURN), dlgtest::Key(VK_RETURN)});
  TraceLog("a");
  EXPECT_TRUE(TraceOn);
  TraceLog("b");
  EXPECT_TRUE(TraceOn);
  ASSERT_EQ(Answer.Seen().size(), 2u);
  for (const auto& Box : Answer.Seen()) EXPECT_EQ(Box.Message, ",\r\reroare debug\r0");
}

TEST_F(TraceBoxes, ErrorBoxShowsMessageAndNumberAndTracesThem) {
  const std::string File = Dir / "trace.txt";
  datatest::WriteFile(File, "");
  AssignFile(TraceFile, File);
  BoxAnswers Answer({dlgtest::Click("O&K"), dlgtest::Click("O&K")});
  ErrorBox("abc", 7);
  ErrorBox("neg", -12);
  ASSERT_EQ(Answer.Seen().size(), 2u);
  EXPECT_EQ(Answer.Seen()[0].Message, ",\r\rabc\r7");
  EXPECT_EQ(Answer.Seen()[1].Message, ",\r\rneg\r-12");
  EXPECT_EQ(datatest::ReadLines(File),
            (std::vector<std::string>{std::string(10, ' ') + "abc / 7", std::string(10, ' ') + "neg / -12"}));
}

TEST_F(TraceBoxes, ErrorBoxWithTracingOffOnlyShowsTheBox) {
  const std::string File = Dir / "trace.txt";
  datatest::WriteFile(File, "");
  AssignFile(TraceFile, File);
  TraceOn = false;
  BoxAnswers Answer({dlgtest::Click("O&K")});
  ErrorBox("abc", 7);
  EXPECT_EQ(Answer.Seen().size(), 1u);
  EXPECT_EQ(datatest::ReadFile(File), "");
}

}  // namespace
