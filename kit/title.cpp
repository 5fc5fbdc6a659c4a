/*
 * Paints a caption bar with a horizontal colour gradient (or a cached bitmap, or a flat colour
 * without high colour), an optional gap for an icon on the left, and a shadowed caption. Relayout
 * computes the text area from the width and icon style, and it runs after every size change and
 * icon-style change. Paint uses the GradientCache entry at cache_index_ when that index is valid,
 * and computes the gradient otherwise.
 */
#include "kit/title.h"

#include <cmath>

#include "kit/ggglobals.h"

// Each entry owns its Bitmap, and ReleaseGradientCache deletes it.
std::vector<TGradientCacheEntry> GradientCache;

void ReleaseGradientCache() {
  for (TGradientCacheEntry& e : GradientCache) {
    delete e.Bitmap;
    e.Bitmap = nullptr;
  }
  GradientCache.clear();
}

namespace {
const TEnumName<TIconStyle> kIconStyleNames[] = {{isNone, "isNone"}, {isSearch, "isSearch"}, {isDetail, "isDetail"}};

const bool registered = [] {
  RegisterClass(TTitleBar::StaticClass());
  return true;
}();

}  // namespace

void TTitleBar::Publish(TClassBuilder<TTitleBar>& c) {
  c.Enum<TAlign>("Align", &TTitleBar::Align, &TTitleBar::SetAlign, kAlignNames).Default("alNone");
  c.Boolean("Grayed", &TTitleBar::Grayed, &TTitleBar::SetGrayed).Default(false);
  c.Enum<TIconStyle>("IconStyle", &TTitleBar::IconStyle, &TTitleBar::SetIconStyle, kIconStyleNames)
      .Default("isNone");
  c.String("Caption", &TTitleBar::Caption, &TTitleBar::SetCaption);
  c.IntIdent("StartColor", &TTitleBar::StartColor, &TTitleBar::SetStartColor, ColorPropertyIdent, ColorPropertyName)
      .Default("clActiveCaption");
  c.IntIdent("EndColor", &TTitleBar::EndColor, &TTitleBar::SetEndColor, ColorPropertyIdent, ColorPropertyName)
      .Default("clBtnFace");
}

TTitleBar::TTitleBar(TComponent* AOwner) : TGraphicControl(AOwner) {
  Font()->SetName("Ms Sans Serif");
  Font()->SetStyle({fsBold});
  Font()->SetSize(12);
  Font()->SetColor(clBlack);
  SetColor(clActiveCaption);
  icon_style_ = isNone;
  SetHeight(25);
  start_color_ = clActiveCaption;
  end_color_ = clBtnFace;
  cache_index_ = -1;
}

void TTitleBar::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  Relayout();
}

void TTitleBar::Dispatch(TMessage& Message) {
  TGraphicControl::Dispatch(Message);
  if (Message.Msg == WM_SIZE) Relayout();
}

void TTitleBar::Relayout() {
  // For example, an icon face 40 pixels wide gives text_left_ 25, and a Width of 200 then gives
  // text_width_ 165.
  text_left_ = icon_style_ != isNone && IconFaceBitmap ? IconFaceBitmap->Width() / 2 + 5 : 0;
  text_width_ = Width() - text_left_ - 10;
}

void TTitleBar::SetStartColor(TColor Value) {
  start_color_ = Value;
  Invalidate();
}

void TTitleBar::SetEndColor(TColor Value) {
  end_color_ = Value;
  Invalidate();
}

void TTitleBar::SetIconStyle(TIconStyle Value) {
  if (Value == icon_style_) return;
  icon_style_ = Value;
  Relayout();
  Invalidate();
}

void TTitleBar::SetCaption(const std::string& Value) {
  if (Value == Text()) return;
  SetText(Value);
  Invalidate();
}

void TTitleBar::SetGrayed(bool Value) {
  if (Value == grayed_) return;
  grayed_ = Value;
  // A hidden bar only records the flag.
  if (!Visible()) return;
  // The front text is redrawn at once; the background waits for the next paint.
  TCanvas* c = Canvas();
  c->Font()->Assign(Font());
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(grayed_ ? clBtnShadow : clCaptionText);
  c->TextRect(Bounds(text_left_ + 4, 2, text_width_, 18), text_left_ + 4, 2, Caption());
}

void TTitleBar::PaintGradient() {
  TCanvas* c = Canvas();
  const TRect client = ClientRect();
  const int w = client.Right - client.Left;
  if (w <= 0) return;  // no column to draw
  const TColor s = ColorToRGB(start_color_), e = ColorToRGB(end_color_);
  // This is the per-column change of each channel. With w 100 and red going from 0 to 200, red
  // rises 2.0 per column.
  const double step[3] = {double(GetRValue(e) - GetRValue(s)) / w, double(GetGValue(e) - GetGValue(s)) / w,
                          double(GetBValue(e) - GetBValue(s)) / w};
  double value[3] = {double(GetRValue(s)), double(GetGValue(s)), double(GetBValue(s))};
  TColor current = s, run = s;
  int runStart = client.Left;
  c->Brush()->SetStyle(bsSolid);
  for (int x = client.Left + 1; x <= client.Right; ++x) {
    // Columns are grouped into runs of equal truncated colour, so a rectangle is filled only when
    // the colour changes.
    if (current != run) {
      c->Brush()->SetColor(run);
      c->FillRect(Rect(runStart, client.Top, x, client.Bottom));
      run = current;
      runStart = x;
    }
    for (int k = 0; k < 3; ++k) value[k] += step[k];
    current = RGB(static_cast<int>(std::trunc(value[0])), static_cast<int>(std::trunc(value[1])),
                  static_cast<int>(std::trunc(value[2])));
  }
  // The last run is filled up to the right edge.
  c->Brush()->SetColor(run);
  c->FillRect(Rect(runStart, client.Top, client.Right, client.Bottom));
}

void TTitleBar::Paint() {
  TCanvas* c = Canvas();
  if (!HighColour) {
    c->Brush()->SetColor(Color());
    c->FillRect(ClientRect());
  } else if (ComponentState().Contains(csDesigning) || cache_index_ == -1 ||
             cache_index_ >= static_cast<int>(GradientCache.size())) {
    PaintGradient();
  } else {
    const TGradientCacheEntry& e = GradientCache[cache_index_];
    c->StretchDraw(Rect(0, 0, Width(), Height()), e.Bitmap);
  }
  // A top-aligned bar gets a 2-pixel white line along its bottom.
  if (Align() == alTop) {
    const TRect r = ClientRect();
    c->Pen()->SetColor(clWhite);
    c->Pen()->SetWidth(2);
    c->MoveTo(r.Left, r.Bottom);
    c->LineTo(r.Right, r.Bottom);
    c->Pen()->SetWidth(1);
  }
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(Font());
  // The caption is drawn first in the font colour, then in the caption colour one pixel up and to
  // the left, so the first copy shows as a shadow.
  TRect r = Bounds(text_left_ + 5, 3, text_width_, 22);
  c->TextRect(r, r.Left, r.Top, Caption());
  c->Font()->SetColor(grayed_ ? clBtnShadow : clCaptionText);
  OffsetRect(r, -1, -1);
  c->TextRect(r, r.Left, r.Top, Caption());
}
