// The real program: a missing engine configuration or start-up alias ends it
// at the first start-up connection, before any window, with exit code 217.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/data/data_support.h"

namespace {

// The program in the build directory: DC_BUILD_DIR, else two levels above
// this test executable (build/tests/data/data_tests).
std::string ProgramPath() {
  if (const char* build = std::getenv("DC_BUILD_DIR")) return std::string(build) + "/dataconv";
  return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path() / "dataconv").string();
}

// Runs the program with the given configuration file; its exit code, or -1
// when it did not end within the time allowed (it was then killed).
int RunProgram(const std::string& Config, const std::string& Log) {
  const std::string exe = ProgramPath();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DBENGINE_CONFIG", Config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    freopen(Log.c_str(), "w", stdout);
    freopen(Log.c_str(), "a", stderr);
    execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(ProgramPath().c_str(), X_OK) != 0) GTEST_SKIP() << "the program is not built";
  }
  datatest::TempDir Dir;
};

TEST_F(Startup, MissingConfigurationEndsWith217) {
  EXPECT_EQ(RunProgram(Dir / "absent.ini", Dir / "log.txt"), 217) << datatest::ReadFile(Dir / "log.txt");
}

TEST_F(Startup, MissingLunaAliasEndsWith217) {
  datatest::WriteFile(Dir / "dbengine.ini", "[DARVEL]\nPATH=" + Dir.Path() + "\n[FirmaAlias]\nPATH=" + Dir.Path() + "\n");
  EXPECT_EQ(RunProgram(Dir / "dbengine.ini", Dir / "log.txt"), 217) << datatest::ReadFile(Dir / "log.txt");
}

TEST_F(Startup, MissingFirmaAliasEndsWith217) {
  datatest::WriteFile(Dir / "dbengine.ini", "[DARVEL]\nPATH=" + Dir.Path() + "\n[LunaAlias]\nPATH=" + Dir.Path() + "\n");
  EXPECT_EQ(RunProgram(Dir / "dbengine.ini", Dir / "log.txt"), 217) << datatest::ReadFile(Dir / "log.txt");
}

}  // namespace
