// The kit's text routines: the red accelerator letter and embossed text.
#include <gtest/gtest.h>

#include "kit/ggglobals.h"
#include "kit_env.h"

namespace {

// A 240 x 30 bitmap filled with the paper colour, with the same font set before every drawing
// call, so that widths measured by Width match what DrawAccelText draws on the same canvas.
struct Sheet {
  TBitmap bmp;
  explicit Sheet(TColor paper = clWhite) {
    bmp.SetSize(240, 30);
    TCanvas* c = bmp.Canvas();
    c->Brush()->SetColor(paper);
    c->FillRect(Rect(0, 0, 240, 30));
    // A clear brush leaves the paper untouched around the glyphs, so Columns finds only pixels the
    // text itself painted.
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetName("MS Sans Serif");
    c->Font()->SetHeight(-13);
    c->Font()->SetColor(clBlack);
  }
  // DT_CALCRECT measures without drawing: DrawText widens the 1 x 1 rectangle to fit the text, and
  // since it starts at 0 its Right is the text's width.
  int Width(std::string_view s) {
    TRect r{0, 0, 1, 1};
    DrawText(bmp.Canvas()->Handle(), s, r, DT_SINGLELINE | DT_CALCRECT);
    return r.Right;
  }
  // First and last column holding colour c (-1 when none).
  std::pair<int, int> Columns(TColor c) {
    // The scan goes column by column, so lo ends as the first column with any pixel of c and hi as
    // the last; with "ab" black from columns 10 to 21, that gives {10, 21}.
    int lo = -1, hi = -1;
    for (int x = 0; x < bmp.Width(); ++x)
      for (int y = 0; y < bmp.Height(); ++y)
        if (bmp.Pixel(x, y) == c) {
          if (lo < 0) lo = x;
          hi = x;
        }
    return {lo, hi};
  }
};

TEST(KitText, AcceleratorLetterIsRedAndPlacedInTheText) {
  Sheet s;
  DrawAccelText(s.bmp.Canvas(), "I&esire", Rect(10, 0, 230, 30), DT_SINGLELINE, clRed);
  auto red = s.Columns(clRed);
  auto black = s.Columns(clBlack);
  const int wI = s.Width("I"), wE = s.Width("e");
  ASSERT_GE(red.first, 0);
  // The red letter must start after "I", allowing it to begin one column early; it must also end
  // before the next letter would.
  EXPECT_GE(red.first, 10 + wI - 1);
  EXPECT_LE(red.second, 10 + wI + wE);
  EXPECT_GE(black.first, 10);
  EXPECT_LT(black.first, red.first);        // "I" before it
  EXPECT_GT(black.second, red.second);       // "sire" after it
  EXPECT_EQ(s.bmp.Canvas()->Font()->Color(), clBlack);  // the font colour is given back
}

TEST(KitText, LeadingAmpersandAndDoubledAmpersand) {
  Sheet s;
  // A leading "&" makes the first letter the red one, so red shows left of all black.
  DrawAccelText(s.bmp.Canvas(), "&Da", Rect(10, 0, 230, 30), DT_SINGLELINE, clRed);
  auto red = s.Columns(clRed), black = s.Columns(clBlack);
  EXPECT_LT(red.first, black.first);

  Sheet t;
  // The first "&" marks the second as the accelerator letter, so a red "&" sits between the black
  // "a" and "b".
  DrawAccelText(t.bmp.Canvas(), "a&&b", Rect(10, 0, 230, 30), DT_SINGLELINE, clRed);
  auto r2 = t.Columns(clRed);
  ASSERT_GE(r2.first, 0);  // the second "&" is drawn, in red
  const int wa = t.Width("a");
  EXPECT_GE(r2.first, 10 + wa - 1);
  auto b2 = t.Columns(clBlack);
  EXPECT_LT(b2.first, r2.first);
  EXPECT_GT(b2.second, r2.second);
}

TEST(KitText, TrailingAmpersandDrawsNothingMore) {
  Sheet s;
  DrawAccelText(s.bmp.Canvas(), "Iesire&", Rect(10, 0, 230, 30), DT_SINGLELINE, clRed);
  EXPECT_EQ(s.Columns(clRed).first, -1);
  auto black = s.Columns(clBlack);
  EXPECT_LE(black.second, 10 + s.Width("Iesire"));
  Sheet t;
  DrawAccelText(t.bmp.Canvas(), "&", Rect(10, 0, 230, 30), DT_SINGLELINE, clRed);
  // A lone "&" marks nothing to draw, so no black pixel appears at all.
  EXPECT_EQ(t.Columns(clBlack).first, -1);
}

TEST(KitText, CentredTextIsMovedByHalfTheSpareRoomRoundedDown) {
  // measured width + 2 is 10 less than the rectangle: starts 5 right of its left edge
  Sheet s;
  const std::string text = "&Wg";
  const int w = s.Width("Wg") + 2;
  DrawAccelText(s.bmp.Canvas(), text, Rect(20, 0, 20 + w + 10, 30), DT_SINGLELINE | DT_CENTER, clRed);
  // The reference draws only "W" in red at the expected left edge; the first red columns of both
  // sheets must then match.
  Sheet plain;
  plain.bmp.Canvas()->Font()->SetColor(clRed);
  TRect r = Rect(25, 0, 240, 30);
  DrawText(plain.bmp.Canvas()->Handle(), "W", r, DT_SINGLELINE);
  EXPECT_EQ(s.Columns(clRed).first, plain.Columns(clRed).first);
  // 7 more than the rectangle: starts 4 left of it
  Sheet o;
  // The spare room is -7, and half of it rounded down is -4 rather than -3, which puts "W" at 56.
  DrawAccelText(o.bmp.Canvas(), text, Rect(60, 0, 60 + w - 7, 30), DT_SINGLELINE | DT_CENTER, clRed);
  Sheet p2;
  p2.bmp.Canvas()->Font()->SetColor(clRed);
  TRect r2 = Rect(56, 0, 240, 30);
  DrawText(p2.bmp.Canvas()->Handle(), "W", r2, DT_SINGLELINE);
  EXPECT_EQ(o.Columns(clRed).first, p2.Columns(clRed).first);
}

TEST(KitText, WithoutAmpersandTheRectangleAndFlagsGoAsGiven) {
  Sheet a, b;
  // Without an ampersand the result must match plain DrawText pixel for pixel in black, and no red
  // may appear.
  DrawAccelText(a.bmp.Canvas(), "Centrat", Rect(0, 0, 240, 30), DT_SINGLELINE | DT_CENTER, clRed);
  TRect r = Rect(0, 0, 240, 30);
  DrawText(b.bmp.Canvas()->Handle(), "Centrat", r, DT_SINGLELINE | DT_CENTER);
  EXPECT_EQ(a.Columns(clBlack), b.Columns(clBlack));
  EXPECT_EQ(a.Columns(clRed).first, -1);
}

TEST(KitText, DisabledTextIsEmbossedAndLeavesTheFontGrey) {
  // Silver paper lets both the grey face and its white copy show against the background.
  Sheet s(clSilver);
  DrawDisabledText(s.bmp.Canvas(), Rect(10, 0, 230, 30), "Iesire", DT_SINGLELINE);
  EXPECT_EQ(s.bmp.Canvas()->Font()->Color(), clGray);
  auto grey = s.Columns(clGray), white = s.Columns(clWhite);
  ASSERT_GE(grey.first, 10);
  ASSERT_GE(white.first, 0);
  EXPECT_EQ(white.second, grey.second + 1);  // the white copy lies one pixel right and down
  EXPECT_EQ(s.Columns(clBlack).first, -1);
}

}  // namespace
