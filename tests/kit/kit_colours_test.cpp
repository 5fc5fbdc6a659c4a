// Colour names, the theme map and the seven theme colours.
#include <gtest/gtest.h>

#include "kit/ggglobals.h"
#include "kit/themecol.h"
#include "platform/base/scopeguard.h"
#include "platform/rtl/sysutils.h"

namespace {

// Each assertion pairs a name in a different letter case with the value ColourFromName returns; a
// string that is no colour name but a number ("12") comes back as that number.
TEST(KitColours, NamesAreFoundWithoutRegardToCase) {
  EXPECT_EQ(ColourFromName("CLPAPER"), static_cast<TColor>(0x00B6B6B6));
  EXPECT_EQ(ColourFromName("clbtnface"), static_cast<TColor>(0x8000000F));  // the system colour, not its RGB
  EXPECT_EQ(ColourFromName("cl1"), static_cast<TColor>(0x009C9C9D));
  EXPECT_EQ(ColourFromName("clNone"), static_cast<TColor>(0x1FFFFFFF));
  EXPECT_EQ(ColourFromName("clInfoBk"), static_cast<TColor>(0x80000018));
  EXPECT_EQ(ColourFromName("12"), 12);
}

// The indices fix the table's layout: suite names up to 6, platform colours from 7 (clBlack) to 22
// (clWhite), the 25 system colours at 23 to 47 with values 0x80000000 plus their offset, and
// clNone at 48. Any insertion shifts all of them.
TEST(KitColours, TableHoldsTheSuiteNamesThenThePlatformOnes) {
  EXPECT_EQ(ColourNames[6].Name, "clOther");
  EXPECT_EQ(ColourNames[7].Name, "clBlack");
  EXPECT_EQ(ColourNames[22].Name, "clWhite");
  // the 25 system colours follow in index order
  for (int k = 0; k < 25; ++k) EXPECT_EQ(ColourNames[23 + k].Value, static_cast<TColor>(0x80000000u + k)) << k;
  EXPECT_EQ(ColourNames[48].Name, "clNone");
}

// ColourFromName raises EConvertError for an unknown name and for an empty string, while
// FindColourName reports failure by returning false and leaves its output as it was (77 stays 77).
TEST(KitColours, UnknownNamesAndNonNumbersRaise) {
  EXPECT_THROW(ColourFromName("clMauve"), EConvertError);
  EXPECT_THROW(ColourFromName(""), EConvertError);
  TColor v = 77;
  EXPECT_FALSE(FindColourName(" cl1", v));  // spaces are not trimmed
  EXPECT_EQ(v, 77);
  EXPECT_TRUE(FindColourName("CL1", v));
  EXPECT_EQ(v, static_cast<TColor>(0x009C9C9D));
}

// FindColourName searches a caller's table as well; "unu" and "UNU" both match "Unu" without
// regard to case, and the earlier entry's value is returned.
TEST(KitColours, SearchOfAGivenTable) {
  const TColourEntry table[] = {{1, "unu"}, {2, "doi"}, {3, "UNU"}};
  TColor v = 0;
  EXPECT_TRUE(FindColourName("Unu", v, table));
  EXPECT_EQ(v, 1);  // the first match wins
  EXPECT_FALSE(FindColourName("trei", v, table));
}

TEST(KitColours, ThemeMapFollowsTheNamedColours) {
  EXPECT_EQ(MapThemeColour(0x00CFCFCF), 0x00CFCFCF);
  EXPECT_EQ(MapThemeColour(0x009C9C9C), 0x009C9C9C);  // not a design grey
  EXPECT_EQ(MapThemeColour(clBtnFace), clBtnFace);
  const TColor saved = ColourNames[3].Value;
  // The guard puts entry 3 back even when an expectation below fails, so later tests see the usual
  // table.
  base::ScopeExit restore([&] { ColourNames[3].Value = saved; });
  ColourNames[3].Value = clNavy;
  // The map and ColourFromName("cl3") both read entry 3 at call time, so a changed entry changes
  // the result at once; 0x00DFDFDF is not tied to entry 3 and maps to itself.
  EXPECT_EQ(MapThemeColour(0x00CFCFCF), clNavy);
  EXPECT_EQ(ColourFromName("cl3"), clNavy);
  EXPECT_EQ(MapThemeColour(0x00DFDFDF), 0x00DFDFDF);
}

TEST(KitColours, ThemeColoursAreSetFromTheNames) {
  // ThemecolStartup fills ThemeColours from the named colours; the seventh slot is expected to
  // stay 0.
  ThemecolStartup();
  const TColor expected[7] = {0x009C9C9D, 0x00A9A9A9, 0x00B6B6B6, 0x00CFCFCF, 0x00DFDFDF, 0x00EFEFEF, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(ThemeColours[i], expected[i]) << i;
}

}  // namespace
