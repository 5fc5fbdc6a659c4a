// Drawing primitives the kit relies on, checked on rendered pixels:
// BrushCopy, pattern brushes, DrawText alignment and measures, bitmaps,
// fonts, system colours, the gauge.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/gauges.h"
#include "platform/ui/graphics.h"
#include "platform/ui/stdctrls.h"
#include "tests/common/testinput.h"

namespace {

std::unique_ptr<TBitmap> Blank(int w, int h, TColor c) {
  auto b = std::make_unique<TBitmap>();
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(c);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

// Columns [first, last] that hold a pixel other than Back in row band [top, bottom).
std::pair<int, int> InkColumns(TBitmap* b, TColor Back, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = b->Height();
  int first = -1, last = -1;
  for (int x = 0; x < b->Width(); ++x)
    for (int y = top; y < bottom; ++y)
      if (b->Pixel(x, y) != Back) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

TEST(UiDrawing, NewBitmapIsWhiteAndKeepsColoursExactly) {
  TBitmap b;
  EXPECT_TRUE(b.Empty());
  b.SetSize(3, 2);
  EXPECT_EQ(b.Pixel(2, 1), clWhite);
  b.SetPixel(1, 1, RGB(207, 207, 207));
  EXPECT_EQ(b.Canvas()->Pixels(1, 1), RGB(207, 207, 207));
  EXPECT_EQ(b.Pixel(5, 5), clNone);
  TBitmap c;
  c.Assign(&b);
  EXPECT_EQ(c.Pixel(1, 1), RGB(207, 207, 207));
  b.SetPixel(1, 1, clBlack);
  EXPECT_EQ(c.Pixel(1, 1), RGB(207, 207, 207));  // a copy, not a share
}

TEST(UiDrawing, BitmapRoundTripsThroughBmpBytes) {
  auto b = Blank(4, 3, RGB(0, 128, 128));
  b->SetPixel(3, 2, RGB(235, 235, 235));
  TBitmap c;
  c.LoadFromBytes(b->SaveToBytes());
  EXPECT_EQ(c.Width(), 4);
  EXPECT_EQ(c.Height(), 3);
  EXPECT_EQ(c.Pixel(0, 0), RGB(0, 128, 128));
  EXPECT_EQ(c.Pixel(3, 2), RGB(235, 235, 235));
  EXPECT_THROW(c.LoadFromBytes("not a picture"), EInvalidGraphic);
  EXPECT_THROW(c.LoadFromResourceName("NO_SUCH_PICTURE_XYZ"), Exception);
}

TEST(UiDrawing, BrushCopyReplacesEveryKeyPixelByTheBrush) {
  // A 4x2 source: key colour teal except two pixels.
  auto src = Blank(4, 2, RGB(0, 128, 128));
  src->SetPixel(1, 0, clRed);
  src->SetPixel(3, 1, RGB(1, 2, 3));
  auto dst = Blank(10, 10, clWhite);
  dst->Canvas()->Brush()->SetColor(RGB(192, 192, 192));
  dst->Canvas()->BrushCopy(Rect(2, 3, 6, 5), src.get(), Rect(0, 0, 4, 2), src->Pixel(0, 0));
  EXPECT_EQ(dst->Pixel(2, 3), RGB(192, 192, 192));
  EXPECT_EQ(dst->Pixel(3, 3), clRed);
  EXPECT_EQ(dst->Pixel(5, 4), RGB(1, 2, 3));
  EXPECT_EQ(dst->Pixel(4, 4), RGB(192, 192, 192));
  EXPECT_EQ(dst->Pixel(1, 3), clWhite);  // outside the destination untouched
  EXPECT_EQ(dst->Pixel(6, 4), clWhite);
  // A source cell from the middle of a strip.
  auto dst2 = Blank(2, 2, clWhite);
  dst2->Canvas()->Brush()->SetColor(clBlue);
  dst2->Canvas()->BrushCopy(Rect(0, 0, 2, 2), src.get(), Rect(2, 0, 4, 2), RGB(0, 128, 128));
  EXPECT_EQ(dst2->Pixel(0, 0), clBlue);
  EXPECT_EQ(dst2->Pixel(1, 1), RGB(1, 2, 3));
}

TEST(UiDrawing, PatternBrushTilesFromTheOrigin) {
  // A 2x2 checker tile filled over 6x4 repeats every 2 pixels from (0, 0).
  auto tile = Blank(2, 2, clWhite);
  tile->SetPixel(1, 0, clBlack);
  tile->SetPixel(0, 1, clBlack);
  auto dst = Blank(6, 4, clRed);
  dst->Canvas()->Brush()->SetBitmap(tile.get());
  dst->Canvas()->FillRect(Rect(1, 1, 6, 4));
  EXPECT_EQ(dst->Pixel(0, 0), clRed);
  for (int y = 1; y < 4; ++y)
    for (int x = 1; x < 6; ++x) EXPECT_EQ(dst->Pixel(x, y), ((x + y) % 2) ? clBlack : clWhite) << x << "," << y;
  // A clear brush fills nothing.
  dst->Canvas()->Brush()->SetStyle(bsClear);
  dst->Canvas()->FillRect(Rect(0, 0, 6, 4));
  EXPECT_EQ(dst->Pixel(0, 0), clRed);
}

TEST(UiDrawing, LinesLeaveOutTheEndPoint) {
  auto b = Blank(8, 8, clWhite);
  TCanvas* c = b->Canvas();
  c->MoveTo(1, 0);
  c->LineTo(1, 8);
  c->MoveTo(0, 3);
  c->LineTo(5, 3);
  EXPECT_EQ(b->Pixel(1, 0), clBlack);
  EXPECT_EQ(b->Pixel(1, 7), clBlack);
  EXPECT_EQ(b->Pixel(0, 3), clBlack);
  EXPECT_EQ(b->Pixel(4, 3), clBlack);
  EXPECT_EQ(b->Pixel(5, 3), clWhite);
  EXPECT_EQ(c->PenPos(), Point(5, 3));
}

TEST(UiDrawing, DrawTextCalcRectKeepsLeftTopAndMeasuresLines) {
  auto b = Blank(300, 200, clWhite);
  TCanvas* c = b->Canvas();
  c->Font()->SetHeight(-11);
  TTextMetric tm;
  ASSERT_TRUE(GetTextMetrics(c->Handle(), tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  EXPECT_GT(tm.tmAscent, 0);
  int w = c->TextWidth("Conversie");
  TRect r = Rect(10, 20, 11, 21);
  int h = DrawText(c->Handle(), "Conversie", r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r, Rect(10, 20, 10 + w, 20 + tm.tmHeight));
  EXPECT_EQ(h, tm.tmHeight);
  // Lines by carriage returns, and between words in a rectangle narrower than
  // any word: "a,", "", "Conversie", "date"; the widest decides the width.
  r = Rect(0, 0, 1, 1);
  h = DrawText(c->Handle(), "a,\r\rConversie date", r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(h, 4 * tm.tmHeight);
  EXPECT_EQ(r.Right, c->TextWidth("Conversie"));  // broken between the words: narrowest possible
  // Word breaks within a width.
  int wa = c->TextWidth("aaa bbb");
  r = Rect(0, 0, wa, 1);
  DrawText(c->Handle(), "aaa bbb ccc", r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_EQ(r.Bottom, 2 * tm.tmHeight);
  EXPECT_EQ(r.Right, wa);
  // "&" prefixes take no room; with DT_NOPREFIX they do.
  TRect p1 = Rect(0, 0, 500, 1), p2 = p1;
  DrawText(c->Handle(), "I&esire", p1, DT_CALCRECT | DT_SINGLELINE);
  DrawText(c->Handle(), "I&esire", p2, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(p1.Right, c->TextWidth("Iesire"));
  EXPECT_EQ(p2.Right, c->TextWidth("I&esire"));
  // External leading adds to every line when asked.
  TRect e = Rect(0, 0, 200, 1);
  DrawText(c->Handle(), "x\ry", e, DT_CALCRECT | DT_EXTERNALLEADING);
  EXPECT_EQ(e.Bottom, 2 * (tm.tmHeight + tm.tmExternalLeading));
  // Tabs expand to stops of eight average characters.
  TRect t = Rect(0, 0, 500, 1);
  DrawText(c->Handle(), "\tx", t, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
  EXPECT_EQ(t.Right, 8 * tm.tmAveCharWidth + c->TextWidth("x"));
}

TEST(UiDrawing, DrawTextAlignsLeftCentreAndRight) {
  // The first and last columns with ink after "WWW" is drawn into R with
  // FLAGS on a white picture.
  auto inkOf = [](TRect r, unsigned flags) {
    auto b = Blank(200, 20, clWhite);
    TCanvas* c = b->Canvas();
    c->Brush()->SetStyle(bsClear);
    DrawText(c->Handle(), "WWW", r, flags | DT_SINGLELINE);
    return InkColumns(b.get(), clWhite);
  };
  auto [inkL, inkR] = inkOf(Rect(0, 0, 200, 20), DT_LEFT);
  ASSERT_GE(inkL, 0);
  const int tw = Blank(200, 20, clWhite)->Canvas()->TextWidth("WWW");
  const int bearing = inkL;  // ink offset of the glyphs from their start
  for (auto [flags, start] : {std::pair{DT_LEFT, 20}, std::pair{DT_CENTER, 20 + (160 - tw) / 2},
                              std::pair{DT_RIGHT, 180 - tw}}) {
    auto [l, rr] = inkOf(Rect(20, 0, 180, 20), flags);
    EXPECT_EQ(l, start + bearing) << "flags " << flags;
    EXPECT_EQ(rr - l, inkR - inkL) << "flags " << flags;
  }
}

TEST(UiDrawing, DrawTextUsesTheContextTextColourAndClipsToTheRectangle) {
  auto b = Blank(60, 20, clWhite);
  TCanvas* c = b->Canvas();
  c->Brush()->SetStyle(bsClear);
  HDC dc = c->Handle();
  SetTextColor(dc, clRed);
  TRect r = Rect(0, 0, 12, 20);
  DrawText(dc, "MMMMMMMM", r, DT_SINGLELINE);
  int red = 0, beyond = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      if (b->Pixel(x, y) == clRed) ++red;
      if (x >= 12 && b->Pixel(x, y) != clWhite) ++beyond;
    }
  EXPECT_GT(red, 5);
  EXPECT_EQ(beyond, 0);
  // A solid brush paints the text background; a clear one leaves it.
  auto o = Blank(60, 20, clWhite);
  o->Canvas()->Brush()->SetColor(clYellow);
  TRect orr = Rect(0, 0, 60, 20);
  DrawText(o->Canvas()->Handle(), "i", orr, DT_SINGLELINE);
  EXPECT_EQ(o->Pixel(0, 1), clYellow);
  EXPECT_EQ(o->Pixel(59, 1), clWhite);
}

TEST(UiDrawing, PrefixUnderlinesTheAcceleratorOnly) {
  auto plain = Blank(80, 20, clWhite);
  auto pref = Blank(80, 20, clWhite);
  for (auto* b : {plain.get(), pref.get()}) b->Canvas()->Brush()->SetStyle(bsClear);
  TRect r1 = Rect(0, 0, 80, 20), r2 = r1;
  DrawText(plain->Canvas()->Handle(), "Ab", r1, DT_SINGLELINE);
  DrawText(pref->Canvas()->Handle(), "A&b", r2, DT_SINGLELINE);
  int diff = 0, diffLeft = 0;
  int wa = plain->Canvas()->TextWidth("A");
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 80; ++x)
      if (plain->Pixel(x, y) != pref->Pixel(x, y)) {
        ++diff;
        if (x < wa - 1) ++diffLeft;
      }
  EXPECT_GT(diff, 0);      // the underline under "b"
  EXPECT_EQ(diffLeft, 0);  // "A" is drawn the same
}

TEST(UiDrawing, FontHeightSizeAndSubstitution) {
  TFont f;
  EXPECT_EQ(f.Name(), "MS Sans Serif");
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Size(), 8);
  int changes = 0;
  f.OnChange = [&](TObject*) { ++changes; };
  f.SetSize(12);
  EXPECT_EQ(f.Height(), -16);
  f.SetHeight(-16);  // the same: no change reported
  f.SetColor(clRed);
  EXPECT_EQ(changes, 2);
  TFont g;
  g.Assign(&f);
  EXPECT_EQ(g.Handle(), f.Handle());
  g.SetColor(clBlue);
  EXPECT_EQ(g.Handle(), f.Handle());  // colour is not part of the handle
  g.SetStyle({fsBold});
  EXPECT_NE(g.Handle(), f.Handle());
  // A negative height is the character height: a 16-pixel font is taller than an 11-pixel one.
  auto b = Blank(10, 10, clWhite);
  b->Canvas()->Font()->SetHeight(-11);
  int h11 = b->Canvas()->TextHeight("Wg");
  b->Canvas()->Font()->SetHeight(-16);
  int h16 = b->Canvas()->TextHeight("Wg");
  EXPECT_GT(h16, h11);
  // A positive height is the cell height the font fits in.
  b->Canvas()->Font()->SetHeight(16);
  EXPECT_LE(b->Canvas()->TextHeight("Wg"), 16);
}

TEST(UiDrawing, SystemColoursResolveThroughTheScheme) {
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(192, 192, 192));
  EXPECT_EQ(ColorToRGB(clBtnShadow), RGB(128, 128, 128));
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  SetSysColor(COLOR_BTNFACE, RGB(212, 208, 200));
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(212, 208, 200));
  ResetSysColors();
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(192, 192, 192));
  TColor c = 0;
  EXPECT_TRUE(IdentToColor("clbtnface", c));
  EXPECT_EQ(c, clBtnFace);
  EXPECT_FALSE(IdentToColor("clPaper", c));
}

TEST(UiDrawing, ScreenDepthCanBeSetForTests) {
  int real = Screen->ColorDepth();
  EXPECT_GT(real, 8);
  Screen->SetColorDepth(8);
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 8);
  ReleaseDC(nullptr, dc);
  Screen->SetColorDepth(0);
  EXPECT_EQ(Screen->ColorDepth(), real);
  EXPECT_EQ(Screen->PixelsPerInch(), 96);
}

TEST(UiGauge, RangeErrorsAndClamping) {
  TGauge g(nullptr);
  EXPECT_EQ(g.MinValue(), 0);
  EXPECT_EQ(g.MaxValue(), 100);
  try {
    g.SetMinValue(150);
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Value must be between -2147483647 and 99");
  }
  try {
    g.SetMaxValue(-1);
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message, "Value must be between 1 and 2147483647");
  }
  g.SetProgress(500);
  EXPECT_EQ(g.Progress(), 100);
  g.SetMaxValue(0);  // 0..0 is accepted
  EXPECT_EQ(g.Progress(), 0);
  EXPECT_EQ(g.PercentDone(), 0);
  g.SetMaxValue(3);
  g.SetProgress(1);
  EXPECT_EQ(g.PercentDone(), 33);
}

TEST(UiGauge, BarAndPercentageAreDrawnAndRepaintedOnlyOnChange) {
  std::unique_ptr<TForm> f(new TForm(nullptr));
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 420, 80);
  auto* g = new TGauge(f.get());
  g->SetParent(f.get());
  g->SetBounds(10, 10, 202, 42);
  g->SetForeColor(clBlue);
  g->SetMaxValue(1000);
  f->Show();
  g->SetProgress(500);
  TBitmap shot;
  testinput::Render(g, &shot);
  // Inside the 1-pixel border the bar covers half of 200 columns.
  EXPECT_EQ(shot.Pixel(0, 0), clBlack);
  EXPECT_EQ(shot.Pixel(1, 1), clBlue);
  EXPECT_EQ(shot.Pixel(100, 1), clBlue);
  EXPECT_EQ(shot.Pixel(101, 1), clWhite);
  // The percentage sits in the middle: ink both in the bar's colour
  // band (drawn white) and on the white part (drawn in the font colour).
  bool blackText = false, whiteText = false;
  for (int y = 5; y < 37; ++y)
    for (int x = 60; x < 140; ++x) {
      if (x >= 101 && shot.Pixel(x, y) == clBlack) blackText = true;
      if (x < 101 && shot.Pixel(x, y) == clWhite) whiteText = true;
    }
  EXPECT_TRUE(blackText);
  EXPECT_TRUE(whiteText);
  // Steps that change neither the percentage nor the bar paint nothing.
  Application->ProcessMessages();
  long before = testinput::PaintCount();
  g->SetProgress(501);
  f->Repaint();
  EXPECT_EQ(testinput::PaintCount(), before);
  g->SetProgress(510);  // 51 %
  f->Repaint();
  EXPECT_EQ(testinput::PaintCount(), before + 1);
}

TEST(UiControls, PanelAndBevelDrawTheirEdges) {
  std::unique_ptr<TForm> f(new TForm(nullptr));
  f->SetBounds(0, 0, 200, 100);
  auto* p = new TPanel(f.get());
  p->SetParent(f.get());
  p->SetBounds(0, 0, 50, 30);
  p->SetBevelOuter(bvLowered);
  p->SetCaption("");
  TBitmap b;
  testinput::Render(p, &b);
  EXPECT_EQ(b.Pixel(0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(b.Pixel(49, 29), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(b.Pixel(10, 10), ColorToRGB(clBtnFace));
  auto* v = new TBevel(f.get());
  v->SetParent(f.get());
  v->SetBounds(0, 40, 50, 5);
  v->SetShape(bsTopLine);
  testinput::Render(v, &b);
  EXPECT_EQ(b.Pixel(3, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(b.Pixel(3, 1), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(b.Pixel(3, 2), ColorToRGB(clBtnFace));  // the parent shows through
}

TEST(UiControls, LabelAutoSizeFollowsCaptionAndRightAlignmentKeepsTheRightEdge) {
  std::unique_ptr<TForm> f(new TForm(nullptr));
  auto* l = new TLabel(f.get());
  l->SetParent(f.get());
  l->SetBounds(100, 10, 10, 10);
  l->SetAlignment(taRightJustify);
  l->SetCaption("Abc");
  int w = l->Width();
  EXPECT_EQ(l->Left() + w, 110);
  l->SetCaption("Abcdef");
  EXPECT_GT(l->Width(), w);
  EXPECT_EQ(l->Left() + l->Width(), 110);
  l->SetCaption("");
  EXPECT_GT(l->Height(), 0);  // an empty caption still measures a line
}

TEST(UiControls, ComboListOpensClosesAndPicksWithNotifications) {
  std::unique_ptr<TForm> f(new TForm(nullptr));
  f->SetBorderStyle(bsNone);
  f->SetBounds(0, 0, 300, 300);
  struct Combo : TComboBox {
    using TComboBox::TComboBox;
    std::vector<int> Codes;
    void Dispatch(TMessage& M) override {
      if (M.Msg == CN_COMMAND) Codes.push_back(M.WParamHi());
      TComboBox::Dispatch(M);
    }
  };
  auto* c = new Combo(f.get());
  c->SetParent(f.get());
  c->SetBounds(10, 10, 150, 24);
  c->Items()->Add("unu");
  c->Items()->Add("doi");
  int changes = 0;
  c->OnChange = [&](TObject*) { ++changes; };
  f->Show();
  c->SetText("x");
  EXPECT_EQ(changes, 0);  // text set from code: no change event
  testinput::Click(c, 145, 10);  // the button opens the list
  EXPECT_TRUE(c->DroppedDown());
  TRect list = c->DropDownRect();
  testinput::Click(f.get(), list.Left + 5, list.Top + 1 + 16 + 3);  // second item
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_EQ(c->Text(), "doi");
  EXPECT_EQ(c->ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(c->Codes, (std::vector<int>{CBN_DROPDOWN, CBN_CLOSEUP, CBN_SELCHANGE}));
  // Escape closes an open list without reaching the form's cancel button.
  auto* cancel = new TButton(f.get());
  cancel->SetParent(f.get());
  cancel->SetTop(100);
  cancel->SetCancel(true);
  bool cancelled = false;
  cancel->OnClick = [&](TObject*) { cancelled = true; };
  c->SetFocus();
  testinput::PressKey(VK_F4);
  EXPECT_TRUE(c->DroppedDown());
  testinput::PressKey(VK_ESCAPE);
  EXPECT_FALSE(c->DroppedDown());
  EXPECT_FALSE(cancelled);
  testinput::PressKey(VK_ESCAPE);
  EXPECT_TRUE(cancelled);
  // Typing edits at the caret and reports the change.
  c->SetText("12");
  c->SetSelStart(1);
  changes = 0;
  testinput::TypeText("5");
  EXPECT_EQ(c->Text(), "152");
  EXPECT_EQ(c->SelStart(), 2);
  EXPECT_EQ(changes, 1);
}

}  // namespace
