// Test entry point: every test runs headless, at a fixed scale, so that
// windows work without a display and pixel figures stay stable.
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
  setenv("QT_FONT_DPI", "96", 1);
  unsetenv("QT_SCALE_FACTOR");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
