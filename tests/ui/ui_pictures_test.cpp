// Pictures in memory as the drawing code keeps them: copies that stay apart
// while either is painted, a picture drawn onto itself, copies from beyond
// a picture's edge, and accelerator prefixes before characters of several bytes.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/graphics.h"

namespace {

// Columns 0-1 red, 2-3 blue, 4-5 green, 6-7 yellow, all rows.
void Stripes(TBitmap& b) {
  b.SetSize(8, 2);
  const TColor colours[] = {clRed, clBlue, clLime, clYellow};
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 2; ++y) b.SetPixel(x, y, colours[x / 2]);
}

TEST(UiPictures, APaintedCopyAndItsOriginalStayApart) {
  TBitmap a;
  Stripes(a);
  a.Canvas()->Pixels(0, 0);  // the canvas has drawn on a before it is copied
  TBitmap b;  // painted at another size before it takes a's picture
  b.SetSize(3, 3);
  b.Canvas()->FillRect(Rect(0, 0, 3, 3));
  b.Assign(&a);
  b.Canvas()->Brush()->SetColor(clBlack);
  b.Canvas()->FillRect(Rect(0, 0, 8, 2));
  EXPECT_EQ(a.Pixel(0, 0), clRed);
  EXPECT_EQ(a.Pixel(7, 1), clYellow);
  EXPECT_EQ(b.Pixel(7, 1), clBlack);
  // And the other way round: the original painted, the copy unchanged.
  a.Canvas()->Brush()->SetColor(clWhite);
  a.Canvas()->FillRect(Rect(0, 0, 8, 2));
  EXPECT_EQ(b.Pixel(0, 0), clBlack);
  EXPECT_EQ(a.Pixel(0, 0), clWhite);
}

TEST(UiPictures, ABitmapDrawnOntoItselfReadsWhatItHeldBefore) {
  TBitmap b;
  Stripes(b);
  // The whole picture squeezed into its right half: every second column of
  // what the picture held, red blue green yellow, whatever the drawing has
  // already overwritten.
  b.Canvas()->StretchDraw(Rect(4, 0, 8, 2), &b);
  const TColor want[] = {clRed, clRed, clBlue, clBlue, clRed, clBlue, clLime, clYellow};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(b.Pixel(x, 1), want[x]) << "column " << x;
}

TEST(UiPictures, CopiesFromBeyondTheEdgeReadBlackAndAnEmptySourceDrawsNothing) {
  TBitmap src;
  Stripes(src);
  TBitmap dst;
  dst.SetSize(6, 2);
  dst.Canvas()->CopyRect(Rect(0, 0, 6, 2), src.Canvas(), Rect(5, 0, 11, 2));
  EXPECT_EQ(dst.Pixel(0, 0), clLime);
  EXPECT_EQ(dst.Pixel(2, 1), clYellow);
  EXPECT_EQ(dst.Pixel(3, 0), clBlack);
  EXPECT_EQ(dst.Pixel(5, 1), clBlack);

  TBitmap empty;
  dst.Canvas()->CopyRect(Rect(0, 0, 6, 2), empty.Canvas(), Rect(0, 0, 6, 2));
  EXPECT_EQ(dst.Pixel(0, 0), clLime);
  EXPECT_EQ(dst.Pixel(5, 1), clBlack);
}

TEST(UiPictures, APrefixUnderlinesAWholeCharacterOfSeveralBytes) {
  struct Case {
    const char* Plain;
    const char* Prefixed;
  } cases[] = {
      {"Sb", "&Sb"},
      {"\xC8\x98" "b", "&\xC8\x98" "b"},          // S with comma below, two bytes
      {"\xE2\x82\xAC" "b", "&\xE2\x82\xAC" "b"},  // the euro sign, three bytes
  };
  for (const Case& c : cases) {
    TBitmap plain, prefixed;
    for (TBitmap* b : {&plain, &prefixed}) {
      b->SetSize(60, 20);
      b->Canvas()->Brush()->SetStyle(bsClear);
    }
    TRect r1 = Rect(0, 0, 60, 20), r2 = r1;
    DrawText(plain.Canvas()->Handle(), c.Plain, r1, DT_SINGLELINE);
    DrawText(prefixed.Canvas()->Handle(), c.Prefixed, r2, DT_SINGLELINE);
    TTextMetric tm;
    GetTextMetrics(plain.Canvas()->Handle(), tm);
    const int first = plain.Canvas()->TextWidth(std::string(c.Plain).substr(0, std::string(c.Plain).size() - 1));
    int above = 0, under = 0, beside = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 60; ++x) {
        if (plain.Pixel(x, y) == prefixed.Pixel(x, y)) continue;
        if (y < tm.tmAscent) ++above;
        else if (x < first) ++under;
        else ++beside;
      }
    EXPECT_EQ(above, 0) << c.Plain;   // the same glyphs
    EXPECT_GT(under, 0) << c.Plain;   // a line under the first character
    EXPECT_EQ(beside, 0) << c.Plain;  // and under nothing else
  }
}

}  // namespace
