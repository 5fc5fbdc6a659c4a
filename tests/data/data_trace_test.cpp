// Diagnostic trace: line layout by nesting level, and tracing turned off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/debug.h"
#include "tests/data/data_support.h"

namespace {

// Every test starts at level 0, with tracing on and the file reopened for each line, writing into
// an empty file of its own temporary directory.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceOn = true;
    ReopenEachLine = true;
    TraceDepth = 0;
    // The trace appends: the file must exist beforehand.
    datatest::WriteFile(File, "");
    AssignFile(TraceFile, File);
  }
  std::vector<std::string> Lines() const { return datatest::ReadLines(File); }
  datatest::TempDir Dir;
  // File is built from Dir, so Dir must stay declared above it: members are initialised in
  // declaration order.
  std::string File = Dir / "trace.txt";
};

// The traced levels go 0, 1, 2, 1, 0. Entering A at level 0 and leaving it back to level 0 write
// the bare name. B at level 2 gets two " |" pieces. The log line at level 2 gets 10 + 2 × 2 = 14
// blanks.
TEST_F(Trace, NestedEnterLogLeaveLayout) {
  TraceEnter("A");
  TraceEnter("B");
  TraceLog("x");
  TraceLeave("B");
  TraceLeave("A");
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         " A",
                         " | |======> B",
                         std::string(14, ' ') + "x",
                         " | |<------ B",
                         " A",
                     }));
  EXPECT_EQ(TraceDepth, 0);
}

// Entering from level 3 writes four " |" pieces, and the log at level 4 gets 10 + 2 × 4 = 18
// blanks (the 2 * 5 + 8 below). Leave brings the level back to 3.
TEST_F(Trace, DeeperLevelsAddOnePieceEach) {
  TraceDepth = 3;
  TraceEnter("e");
  TraceLog("l");
  TraceLeave("v");
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         " | | | |======> e",
                         std::string(2 * 5 + 8, ' ') + "l",
                         " | | | |<------ v",
                     }));
  EXPECT_EQ(TraceDepth, 3);
}

// Leave is not clamped at level 0. At level -1 a log line still gets the 10 blanks of level 0.
TEST_F(Trace, LeaveAtTopLevelGoesNegativeAndEnterComesBack) {
  TraceLeave("out");
  EXPECT_EQ(TraceDepth, -1);
  TraceLog("neg");
  TraceEnter("in");
  EXPECT_EQ(TraceDepth, 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         " |<------ out",
                         std::string(10, ' ') + "neg",
                         " |======> in",
                     }));
}

TEST_F(Trace, LogAtTopLevelHasTenBlanks) {
  TraceLog("note");
  EXPECT_EQ(Lines(), (std::vector<std::string>{std::string(10, ' ') + "note"}));
}

// With tracing off, Enter and Leave do not move the level either, so the two Leaves do not make it
// negative.
TEST_F(Trace, TurnedOffWritesNothingAndKeepsTheLevel) {
  TraceOn = false;
  TraceEnter("A");
  TraceLog("x");
  TraceLeave("A");
  TraceLeave("B");
  EXPECT_EQ(TraceDepth, 0);
  EXPECT_EQ(datatest::ReadFile(File), "");
}

// This replaces the empty file that SetUp wrote. The traced lines land after "earlier" rather than
// replacing it.
TEST_F(Trace, EachLineIsAppendedToWhatTheFileHeld) {
  datatest::WriteFile(File, "earlier\n");
  TraceLog("a");
  TraceLog("b");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"earlier", std::string(10, ' ') + "a", std::string(10, ' ') + "b"}));
}

// Rewrite opens the trace file here. With ReopenEachLine off, the trace writes into that open
// file, and the log at level 1 gets 12 blanks. The file is read only after CloseFile.
TEST_F(Trace, WithoutReopenLinesGoToTheFileAlreadyOpen) {
  ReopenEachLine = false;
  Rewrite(TraceFile);
  TraceEnter("A");
  TraceLog("x");
  // Still open: nothing closed it between the lines.
  EXPECT_TRUE(TraceFile.IsOpen());
  CloseFile(TraceFile);
  EXPECT_EQ(Lines(), (std::vector<std::string>{" A", std::string(12, ' ') + "x"}));
}

}  // namespace
