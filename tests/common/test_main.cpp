// Test entry point: every test runs headless, at a fixed scale, so that
// windows work without a display and pixel figures stay stable.
#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/common/testend.h"

namespace {

// Runs the helpers' clean-ups after each test.
class TestEndListener : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { dctest::RunTestEndCleanups(); }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_FONT_DPI", "96", 1);
  unsetenv("QT_SCALE_FACTOR");
  // Tests find the programs and sources of the tree they were built from.
  setenv("DC_BUILD_DIR", DC_DEFAULT_BUILD_DIR, 0);
  setenv("DC_SOURCE_DIR", DC_DEFAULT_SOURCE_DIR, 0);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new TestEndListener);
  return RUN_ALL_TESTS();
}
