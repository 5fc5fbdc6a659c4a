// The title bar: gradient columns, the flat 8-bit bar, the white line, the
// text's room for an icon, the repaint rules of its properties and what it
// publishes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/title.h"
#include "kit_env.h"
#include "platform/rtl/layout.h"

namespace {

using kittest::EnsureGlobals;

struct Bar {
  std::unique_ptr<TForm> form = kittest::ShownForm(420, 100);
  TTitleBar* bar = new TTitleBar(form.get());
  explicit Bar(int width) {
    bar->SetParent(form.get());
    bar->SetBounds(0, 30, width, 25);
    bar->SetCaption("");
  }
  TBitmap shot;
  TBitmap& Shot() {
    testinput::Render(bar, &shot);
    return shot;
  }
};

TEST(KitTitle, NewBar) {
  EnsureGlobals();
  TTitleBar bar(nullptr);
  EXPECT_EQ(bar.Height(), 25);
  EXPECT_EQ(bar.StartColor(), clActiveCaption);
  EXPECT_EQ(bar.EndColor(), clBtnFace);
  EXPECT_EQ(bar.Color(), clActiveCaption);
  EXPECT_EQ(bar.CacheIndex(), -1);
  EXPECT_TRUE(bar.Font()->Style().Contains(fsBold));
  EXPECT_EQ(bar.Font()->Size(), 12);
}

TEST(KitTitle, GradientColumns) {
  EnsureGlobals();
  Bar t(101);
  t.bar->SetStartColor(RGB(0, 0, 0));
  t.bar->SetEndColor(RGB(200, 100, 50));
  TBitmap& shot = t.Shot();
  // W = 101: column k (k >= 1) shows the colour after k - 1 steps of 1/101 of the way
  auto after = [](int steps) {
    double r = 0, g = 0, b = 0;
    for (int i = 0; i < steps; ++i) {
      r += 200.0 / 101;
      g += 100.0 / 101;
      b += 50.0 / 101;
    }
    return RGB(int(r), int(g), int(b));
  };
  EXPECT_EQ(shot.Pixel(0, 5), RGB(0, 0, 0));
  EXPECT_EQ(shot.Pixel(1, 5), RGB(0, 0, 0));
  for (int k : {2, 3, 50, 99, 100}) EXPECT_EQ(shot.Pixel(k, 5), after(k - 1)) << k;
  EXPECT_NE(shot.Pixel(100, 5), RGB(200, 100, 50));  // the end colour itself is never painted
  EXPECT_EQ(shot.Pixel(100, 0), shot.Pixel(100, 20));
}

TEST(KitTitle, EqualColoursAndOneColumn) {
  EnsureGlobals();
  Bar t(60);
  t.bar->SetStartColor(clNavy);
  t.bar->SetEndColor(clNavy);
  TBitmap& shot = t.Shot();
  for (int x = 0; x < 60; x += 7) EXPECT_EQ(shot.Pixel(x, 10), clNavy);
  Bar one(1);
  one.bar->SetStartColor(clMaroon);
  one.bar->SetEndColor(clWhite);
  TBitmap& s1 = one.Shot();
  EXPECT_EQ(s1.Pixel(0, 10), clMaroon);
  Bar none(0);  // no column: nothing to draw, and no fault
  TBitmap& s0 = none.Shot();
  EXPECT_EQ(s0.Width(), 0);
}

TEST(KitTitle, EightBitBarIsFlat) {
  kittest::ScreenGuard screen(8);
  Bar t(120);
  t.bar->SetStartColor(clRed);
  t.bar->SetEndColor(clBlue);
  TBitmap& shot = t.Shot();
  const TColor flat = ColorToRGB(clActiveCaption);
  for (int x = 0; x < 120; x += 11) EXPECT_EQ(shot.Pixel(x, 12), flat) << x;
}

TEST(KitTitle, WhiteLineOnlyWhenAlignedToTheTop) {
  EnsureGlobals();
  Bar t(200);
  t.bar->SetStartColor(clNavy);
  t.bar->SetEndColor(clNavy);
  EXPECT_EQ(t.Shot().Pixel(100, 24), clNavy);
  t.bar->SetAlign(alTop);
  TBitmap& shot = t.Shot();
  EXPECT_EQ(shot.Pixel(100, 24), clWhite);
  EXPECT_EQ(shot.Pixel(100, 22), clNavy);
}

TEST(KitTitle, IconStyleReservesRoomBeforeTheText) {
  EnsureGlobals();
  Bar t(300);
  EXPECT_EQ(t.bar->TextLeft(), 0);
  EXPECT_EQ(t.bar->TextWidth(), 290);
  t.bar->SetIconStyle(isSearch);
  EXPECT_EQ(t.bar->TextLeft(), IconFaceBitmap->Width() / 2 + 5);
  EXPECT_EQ(t.bar->TextWidth(), 300 - t.bar->TextLeft() - 10);
  // text starts after the room: the shadow at TextLeft + 5
  t.bar->SetStartColor(clWhite);
  t.bar->SetEndColor(clWhite);
  t.bar->SetCaption("Mmmm");
  TBitmap& shot = t.Shot();
  int first = -1;
  for (int x = 0; x < 300 && first < 0; ++x)
    for (int y = 0; y < 25; ++y)
      if (shot.Pixel(x, y) != clWhite) {
        first = x;
        break;
      }
  EXPECT_GE(first, t.bar->TextLeft() + 4);
  EXPECT_LE(first, t.bar->TextLeft() + 8);
}

TEST(KitTitle, CaptionShadowAndGreyedFront) {
  EnsureGlobals();
  Bar t(300);
  t.bar->SetStartColor(clWhite);
  t.bar->SetEndColor(clWhite);
  t.bar->SetCaption("Actiune ...");
  auto count = [](TBitmap& s, TColor c) {
    int n = 0;
    for (int x = 0; x < s.Width(); ++x)
      for (int y = 0; y < s.Height(); ++y) n += s.Pixel(x, y) == c;
    return n;
  };
  TBitmap& shot = t.Shot();
  EXPECT_GT(count(shot, clBlack), 0);  // the shadow shows below and right of the front
  EXPECT_GT(count(shot, ColorToRGB(clCaptionText)), 0);
  t.bar->SetGrayed(true);
  t.Shot();
  EXPECT_GT(count(shot, ColorToRGB(clBtnShadow)), 0);
}

// Besides the class library's basics the bar publishes its own six
// properties and nothing else: neither its Color (so a form's theme leaves
// it alone) nor its Font, whatever they are, reach a written layout.
TEST(KitTitle, PublishesItsOwnPropertiesButNoColourOrFont) {
  EnsureGlobals();
  std::vector<std::string> names;
  for (const TPropInfo* p : TTitleBar::StaticClass()->Properties()) names.push_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Name", "Tag", "Left", "Top", "Width", "Height", "Cursor", "Hint",
                                             "Align", "Grayed", "IconStyle", "Caption", "StartColor", "EndColor"}));
  Bar t(200);
  t.bar->SetName("TitleBar1");
  t.bar->SetColor(clRed);
  t.bar->Font()->SetColor(clBlue);
  t.bar->SetCaption("Titlu");
  const std::string text = WriteLayout(t.bar);
  EXPECT_NE(text.find("\n  Caption = 'Titlu'"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n  Color"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n  Font"), std::string::npos) << text;
}

TEST(KitTitle, EqualCaptionDoesNotRepaintButEqualColoursDo) {
  EnsureGlobals();
  Bar t(200);
  t.bar->SetCaption("Titlu");
  t.form->Update();
  long before = testinput::PaintCount();
  t.bar->SetCaption("Titlu");
  t.form->Update();
  EXPECT_EQ(testinput::PaintCount(), before);
  t.bar->SetStartColor(t.bar->StartColor());
  t.form->Update();
  EXPECT_GT(testinput::PaintCount(), before);
}

}  // namespace
