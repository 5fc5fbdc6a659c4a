// Exit procedures and the fatal run-time error, watched on a real process.

#include <cctype>

#include <gtest/gtest.h>

#include "platform/rtl/system.h"
#include "tests/common/process.h"

namespace {

// "Runtime error 217 at " followed by eight hexadecimal digits.
bool IsReport217(const std::string& line) {
  // A report line is this head followed by exactly eight hex digits. A lower-case digit fails even
  // though isxdigit accepts it.
  const std::string head = "Runtime error 217 at ";
  if (line.size() != head.size() + 8 || line.compare(0, head.size(), head) != 0) return false;
  for (size_t i = head.size(); i < line.size(); ++i)
    if (!std::isxdigit(static_cast<unsigned char>(line[i])) || std::islower(static_cast<unsigned char>(line[i])))
      return false;
  return true;
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Runs the helper program RTL_EXIT_HELPER with the mode as its only argument, and returns its exit
// code and its captured stdout and stderr.
Outcome RunHelper(const std::string& mode) {
  const dctest::RunResult r = dctest::Run({RTL_EXIT_HELPER, mode});
  return {r.Code, r.Out, r.Err};
}

TEST(RunError, RunsExitProceduresLastFirstReportsAndExits217) {
  Outcome r = RunHelper("runerror");
  EXPECT_EQ(r.code, 217);
  // C, B, A is the last-first order named in the test, and it is printed before the report reaches
  // stderr.
  EXPECT_EQ(r.out, "exit C\nexit B\nexit A\n");
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.back(), '\n');
  // The trailing newline is stripped so that IsReport217 sees only the line.
  EXPECT_TRUE(IsReport217(r.err.substr(0, r.err.size() - 1))) << r.err;
}

TEST(RunError, ReplaceableReporter) {
  Outcome r = RunHelper("reporter");
  EXPECT_EQ(r.code, 217);
  // The exit procedures run before the report is shown.
  const std::string procs = "exit C\nexit B\nexit A\nREPORT ";
  ASSERT_GT(r.out.size(), procs.size() + 1);
  EXPECT_EQ(r.out.substr(0, procs.size()), procs);
  // The report text follows "REPORT " on stdout and stderr stays empty, which shows the replaced
  // reporter did all the output.
  EXPECT_TRUE(IsReport217(r.out.substr(procs.size(), r.out.size() - procs.size() - 1))) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.err, "");
}

TEST(RunError, StartupExceptionEndsWith217) {
  Outcome r = RunHelper("startup");
  EXPECT_EQ(r.code, 217);
  EXPECT_EQ(r.out, "exit A\n");
  // The exit code is 217 even though the helper's exception carries its own text.
  EXPECT_EQ(r.err.find("engine missing"), std::string::npos);  // the exception's own text is not shown
}

TEST(ExitProcs, HaltRunsThemAndUsesItsCode) {
  Outcome r = RunHelper("halt");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "exit C\nexit B\nexit A\n");
  EXPECT_EQ(r.err, "");
}

TEST(ExitProcs, EachRunsOnceEvenWhenOneThrowsOrAddsAnother) {
  Outcome r = RunHelper("nested");
  EXPECT_EQ(r.code, 0);
  // "exit late" is printed once between B and A, and "done" comes after the procedures, with exit
  // code 0.
  EXPECT_EQ(r.out, "exit B\nexit late\nexit A\ndone\n");
}

TEST(RunError, TextOfTheReport) {
  // The address is printed as eight zero-padded upper-case hex digits, so 0x40A1B2 becomes
  // 0040A1B2.
  EXPECT_EQ(RunErrorText(217, reinterpret_cast<const void*>(0x40A1B2)), "Runtime error 217 at 0040A1B2");
}

}  // namespace
