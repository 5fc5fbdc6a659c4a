// The real program: a missing engine configuration or start-up alias ends it
// at the first start-up connection, before any window, with exit code 217.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/common/paths.h"
#include "tests/common/process.h"
#include "tests/data/data_support.h"

namespace {

std::string ProgramPath() { return dctest::BuildDir() + "/dataconv"; }

// Runs the program with the given configuration file; its exit code, or -1
// when it did not end within the time allowed (it was then killed).
int RunProgram(const std::string& Config, std::string* Log) {
  const dctest::RunResult r =
      dctest::Run({ProgramPath()}, {"DBENGINE_CONFIG=" + Config, "QT_QPA_PLATFORM=offscreen"}, 20000);
  *Log = r.Out + r.Err;
  return r.Code;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(ProgramPath().c_str(), X_OK) != 0) GTEST_SKIP() << "the program is not built";
  }
  datatest::TempDir Dir;
};

// A missing configuration file, or one without either start-up alias.
TEST_F(Startup, MissingConfigurationOrAliasEndsWith217) {
  const std::string path = "PATH=" + Dir.Path() + "\n";
  const struct {
    const char* what;
    std::string config;  // "" : no file at all
  } cases[] = {
      {"no configuration file", ""},
      {"no LunaAlias", "[DARVEL]\n" + path + "[FirmaAlias]\n" + path},
      {"no FirmaAlias", "[DARVEL]\n" + path + "[LunaAlias]\n" + path},
  };
  for (const auto& c : cases) {
    const std::string config = Dir / (c.config.empty() ? "absent.ini" : "dbengine.ini");
    if (!c.config.empty()) datatest::WriteFile(config, c.config);
    std::string log;
    EXPECT_EQ(RunProgram(config, &log), 217) << c.what << "\n" << log;
  }
}

}  // namespace
