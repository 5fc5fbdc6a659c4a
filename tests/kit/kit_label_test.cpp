// The formatted label: growth, placement, colours, shadow and line layout,
// by pixels of the rendered label.
#include <gtest/gtest.h>

#include "kit/actives.h"
#include "kit_env.h"
#include "platform/rtl/layout.h"

namespace {

// A 20 by 10 white label with black text, sized by hand, on a shown 400 by 200 form that owns and
// frees it.
struct LabelOn {
  std::unique_ptr<TForm> form = kittest::ShownForm(400, 200);
  TFmtLabel* label = new TFmtLabel(form.get());
  LabelOn() {
    label->SetParent(form.get());
    label->SetAutoSize(false);
    label->SetBounds(10, 10, 20, 10);
    label->SetColor(clWhite);
    label->Font()->SetColor(clBlack);
  }
  TBitmap shot;
  // Paints twice: a first painting may grow the label.
  TBitmap& Paint() {
    testinput::Render(label, &shot);
    testinput::Render(label, &shot);
    return shot;
  }
};

// Counts the pixels of one exact colour; the tests use it to measure text, shadow and background.
int Count(TBitmap& b, TColor c) {
  int n = 0;
  for (int x = 0; x < b.Width(); ++x)
    for (int y = 0; y < b.Height(); ++y) n += b.Pixel(x, y) == c;
  return n;
}

// The width of the text in the label's font, measured on a 1 by 1 bitmap, against which the tests
// check layout.
int Width(TFont* f, const std::string& s) {
  TBitmap m;
  m.SetSize(1, 1);
  m.Canvas()->Font()->Assign(f);
  return m.Canvas()->TextWidth(s);
}

TEST(KitLabel, NewLabel) {
  TFmtLabel l(nullptr);
  EXPECT_TRUE(l.PaintEnabled());
  EXPECT_EQ(l.Align(), alMNone);
  EXPECT_EQ(l.ShadowColor(), clBtnShadow);
  EXPECT_TRUE(l.AutoSize());
  EXPECT_FALSE(l.Transparent());
}

// With no text, all 200 pixels are background and centring neither moves nor resizes the label.
TEST(KitLabel, EmptyCaptionOnlyFillsTheBackground) {
  LabelOn t;
  t.label->SetAlign(alMCenter);
  t.label->SetCaption("");
  TBitmap& b = t.Paint();
  EXPECT_EQ(Count(b, clWhite), 20 * 10);
  EXPECT_EQ(t.label->Left(), 10);
  EXPECT_EQ(t.label->Width(), 20);
}

// The label grows to its widest line and to the height of all its lines, but set larger bounds are
// kept. A trailing carriage return counts as a second, empty line.
TEST(KitLabel, GrowsToTheWidestLineAndAllLineHeightsButNeverShrinks) {
  LabelOn t;
  t.label->SetCaption("ab\rMMMMMMMM");
  t.Paint();
  TBitmap probe;
  probe.SetSize(1, 1);
  probe.Canvas()->Font()->Assign(t.label->Font());
  TTextMetric tm;
  GetTextMetrics(probe.Canvas()->Handle(), tm);
  EXPECT_EQ(t.label->Width(), Width(t.label->Font(), "MMMMMMMM"));
  EXPECT_EQ(t.label->Height(), 2 * tm.tmHeight);
  t.label->SetBounds(10, 10, 300, 100);
  t.Paint();
  EXPECT_EQ(t.label->Width(), 300);
  EXPECT_EQ(t.label->Height(), 100);
  // a trailing carriage return adds an empty line's height
  t.label->SetBounds(10, 10, 5, 5);
  t.label->SetCaption("ab\r");
  t.Paint();
  EXPECT_EQ(t.label->Height(), 2 * tm.tmHeight);
}

// "@9" starts a red run after AAA: the first red pixel may overlap AAA by one pixel, and no black
// lies past it. With two markers before any text, the second (blue) wins; an index past the
// palette leaves the text black.
TEST(KitLabel, ColourMarkerStartsARunInThePaletteColour) {
  LabelOn t;
  t.label->SetCaption("AAA@9BBB");
  TBitmap& b = t.Paint();
  const int wa = Width(t.label->Font(), "AAA");
  int firstRed = -1, lastBlack = -1;
  for (int x = 0; x < b.Width(); ++x)
    for (int y = 0; y < b.Height(); ++y) {
      if (b.Pixel(x, y) == clRed && firstRed < 0) firstRed = x;
      if (b.Pixel(x, y) == clBlack) lastBlack = x;
    }
  EXPECT_GE(firstRed, wa - 1);
  EXPECT_LT(lastBlack, wa);
  // two markers before any text: one run in the second colour
  t.label->SetCaption("@9@12BBB");
  t.Paint();
  EXPECT_EQ(Count(b, clRed), 0);
  EXPECT_GT(Count(b, clBlue), 0);
  // a colour beyond the palette changes nothing
  t.label->SetCaption("@99BBB");
  t.Paint();
  EXPECT_GT(Count(b, clBlack), 0);
}

// "%I" is drawn with its shadow moved one pixel down and right, so no shadow pixel lies in row 0
// or column 0. In "%A%B" the second % ends the shadowing, so the shadow stops by A's width plus
// one.
TEST(KitLabel, ShadowIsOnePixelDownAndRightInShadowColor) {
  LabelOn t;
  t.label->SetShadowColor(clLime);
  t.label->SetCaption("%I");
  TBitmap& b = t.Paint();
  int shadow = Count(b, clLime);
  EXPECT_GT(shadow, 0);
  for (int x = 0; x < b.Width(); ++x)
    for (int y = 0; y < b.Height(); ++y)
      if (b.Pixel(x, y) == clLime) {
        // every shadow pixel is the text moved by (1, 1), where the text does not cover it
        ASSERT_GE(x, 1);
        ASSERT_GE(y, 1);
      }
  t.label->SetCaption("%A%B");
  t.Paint();
  const int wa = Width(t.label->Font(), "A");
  int lastShadow = -1;
  for (int x = 0; x < b.Width(); ++x)
    for (int y = 0; y < b.Height(); ++y)
      if (b.Pixel(x, y) == clLime) lastShadow = x;
  EXPECT_LE(lastShadow, wa + 1);  // B is not shadowed
}

TEST(KitLabel, SizeMarkerSetsTheBaselineOfItsLine) {
  LabelOn t;
  t.label->SetCaption("x&24\rx");
  t.Paint();
  TFont big;
  big.Assign(t.label->Font());
  big.SetSize(24);
  TBitmap probe;
  probe.SetSize(1, 1);
  probe.Canvas()->Font()->Assign(&big);
  TTextMetric tm;
  GetTextMetrics(probe.Canvas()->Handle(), tm);
  // both lines are 24-point lines
  EXPECT_EQ(t.label->Height(), 2 * tm.tmHeight);
  // the second line starts one 24-point ascent lower than the first
  t.label->SetCaption("&24x\rx");
  TBitmap& b = t.Paint();
  int firstRowLine1 = -1, firstRowLine2 = -1;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) == clBlack) {
        if (y < tm.tmAscent && firstRowLine1 < 0) firstRowLine1 = y;
        if (y >= tm.tmAscent && firstRowLine2 < 0) firstRowLine2 = y;
      }
  ASSERT_GE(firstRowLine1, 0);
  ASSERT_GE(firstRowLine2, 0);
  EXPECT_EQ(firstRowLine2 - firstRowLine1, tm.tmAscent);
}

// The label is reset to (10, 10) before each case: Top and Bottom keep Left and sit one pixel
// inside the client; Left keeps Top; Centre halves the form's outer width but the client height.
TEST(KitLabel, PlacementByAlign) {
  struct Case {
    TMAlign align;
    int left, top;  // -1: unchanged
  };
  LabelOn t;
  t.label->SetCaption("x");
  t.Paint();
  const int w = t.label->Width(), h = t.label->Height();
  const int cw = t.form->ClientWidth(), ch = t.form->ClientHeight();
  const Case cases[] = {{alMTop, 10, 1},
                        {alMBottom, 10, ch - h - 1},
                        {alMLeft, 1, 10},
                        {alMRight, cw - w, 10},
                        {alMCenter, (t.form->Width() - w) / 2, (ch - h) / 2}};
  for (const Case& c : cases) {
    t.label->SetBounds(10, 10, w, h);
    t.label->SetAlign(c.align);
    t.Paint();
    EXPECT_EQ(t.label->Left(), c.left) << c.align;
    EXPECT_EQ(t.label->Top(), c.top) << c.align;
    t.label->SetAlign(alMNone);
  }
}

TEST(KitLabel, LinesAreAlignedWithinTheLabel) {
  LabelOn t;
  t.label->SetAlignment(taRightJustify);
  t.label->SetBounds(10, 10, 200, 20);
  t.label->SetCaption("I");
  TBitmap& b = t.Paint();
  int last = -1;
  for (int x = 0; x < b.Width(); ++x)
    for (int y = 0; y < b.Height(); ++y)
      if (b.Pixel(x, y) == clBlack) last = x;
  EXPECT_GE(last, 200 - Width(t.label->Font(), "I") - 1);
  EXPECT_LT(last, 200);
}

// A disabled label paints exactly as many black pixels as an enabled one.
TEST(KitLabel, DisabledDrawsAsEnabled) {
  LabelOn a, b;
  a.label->SetCaption("Abc");
  b.label->SetCaption("Abc");
  b.label->SetEnabled(false);
  TBitmap& pa = a.Paint();
  TBitmap& pb = b.Paint();
  EXPECT_EQ(Count(pa, clBlack), Count(pb, clBlack));
  EXPECT_GT(Count(pa, clBlack), 0);
}

// A root for the label's stored form.
class TKitLabelForm : public TForm {
  DC_CLASS(TKitLabelForm, TForm)
 public:
  explicit TKitLabelForm(TComponent* AOwner) : TForm(AOwner) {}
};

// clBtnShadow and clWhite are read back as written; clGray, being the declared default, is not
// written, so a copy made from the written layout has the constructor's clBtnShadow.
TEST(KitLabel, ShadowColorGreyIsNotStored) {
  TKitLabelForm form(nullptr);
  ReadLayout(&form,
             "object F: TKitLabelForm\n"
             "  object L1: TFmtLabel\n    ShadowColor = clBtnShadow\n    Align = alMCenter\n  end\n"
             "  object L2: TFmtLabel\n    ShadowColor = clWhite\n  end\n"
             "end\n");
  auto* l1 = dynamic_cast<TFmtLabel*>(form.FindComponent("L1"));
  ASSERT_NE(l1, nullptr);
  EXPECT_EQ(l1->ShadowColor(), clBtnShadow);
  EXPECT_EQ(l1->Align(), alMCenter);
  EXPECT_EQ(dynamic_cast<TFmtLabel*>(form.FindComponent("L2"))->ShadowColor(), clWhite);
  // clGray is the declared default: not written, so it reads back as clBtnShadow
  l1->SetShadowColor(clGray);
  TKitLabelForm again(nullptr);
  ReadLayout(&again, WriteLayout(&form));
  EXPECT_EQ(dynamic_cast<TFmtLabel*>(again.FindComponent("L1"))->ShadowColor(), clBtnShadow);
}

}  // namespace
