// The message dialog on a screen of 120 pixels per inch: laid out and
// centred as at 96, then scaled by 120/96. Runs the dialog demonstration in
// its own process, since the scale is the screen's and fixed per process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<int> Figures(int Dpi) {
  const std::string demo =
      (std::filesystem::canonical("/proc/self/exe").parent_path() / "romdlg_demo").string();
  const std::string cmd = "QT_QPA_PLATFORM=offscreen QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=" +
                          std::to_string(Dpi) + " '" + demo + "' --figures 2>/dev/null";
  std::vector<int> v;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256] = {};
    if (fgets(buf, sizeof buf, p)) {
      std::istringstream in(buf);
      for (int x; in >> x;) v.push_back(x);
    }
    pclose(p);
  }
  return v;
}

int Scaled(int v) { return (v * 120 + 48) / 96; }

TEST(DialogScale, BoxIsScaledAfterItWasCentred) {
  const std::vector<int> at96 = Figures(96), at120 = Figures(120);
  ASSERT_EQ(at96.size(), 9u);
  ASSERT_EQ(at120.size(), 9u);
  EXPECT_EQ(at96[0], 96);
  ASSERT_EQ(at120[0], 120);
  // Left and top come from centring the unscaled box.
  EXPECT_EQ(at120[1], at96[1]);
  EXPECT_EQ(at120[2], at96[2]);
  // Client area and content panel grow by 120/96.
  EXPECT_EQ(at120[5], Scaled(at96[5]));
  EXPECT_EQ(at120[6], Scaled(at96[6]));
  EXPECT_EQ(at120[7], Scaled(at96[7]));
  EXPECT_EQ(at120[8], Scaled(at96[8]));
}

}  // namespace
