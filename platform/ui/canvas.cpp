// TCanvas: shapes, text, pixels and copies drawn on a device context.
#include <algorithm>
#include <cmath>

#include "platform/ui/painter.h"

// ---------------------------------------------------------------------------
// Canvas
// ---------------------------------------------------------------------------

TCanvas::TCanvas() : font_(new TFont), brush_(new TBrush), pen_(new TPen) {
  // Changes to the font, brush and pen only mark them dirty. Ready copies them to the device
  // context lazily, just before the next use.
  font_->OnChange = [this](TObject*) { font_dirty_ = true; };
  brush_->OnChange = [this](TObject*) { brush_dirty_ = true; };
  pen_->OnChange = [this](TObject*) { pen_dirty_ = true; };
}

// A context given through SetHandle is borrowed and is never deleted here.
TCanvas::~TCanvas() {
  if (owns_dc_) delete dc_;
}

// Clearing synced_ makes the next Ready push the font, brush and pen to the new context.
void TCanvas::SetHandle(HDC Value) {
  if (owns_dc_) delete dc_;
  dc_ = Value;
  owns_dc_ = false;
  synced_ = nullptr;
}

// Like SetHandle, but the canvas takes ownership and deletes the context when it is replaced or
// destroyed.
void TCanvas::AdoptHandle(HDC Value) {
  if (owns_dc_) delete dc_;
  dc_ = Value;
  owns_dc_ = true;
  synced_ = nullptr;
}

HDC TCanvas::Handle() { return Ready(); }

// Every drawing and measuring call goes through here first. The steps run in this order: a
// subclass creates a context, otherwise a bare owned one is made; the PrepareHandle hook runs;
// then any dirty attributes are written to the context.
HDC TCanvas::Ready() {
  if (!dc_) CreateHandle();
  if (!dc_) AdoptHandle(new TDeviceContext);  // measuring only
  PrepareHandle();
  // Switching to a different context forces every attribute to be resent, because the new context
  // holds none of them.
  if (synced_ != dc_) {
    font_dirty_ = brush_dirty_ = pen_dirty_ = true;
    synced_ = dc_;
  }
  if (font_dirty_) {
    dc_->Font = uipaint::FaceOf(*font_);
    dc_->TextColor = ColorToRGB(font_->Color());
    font_dirty_ = false;
  }
  if (brush_dirty_) {
    dc_->BrushStyle = brush_->Style();
    dc_->BrushColor = ColorToRGB(brush_->Color());
    // The pattern is a copy of the brush bitmap's pixels. A missing or empty bitmap gives a null
    // pattern.
    dc_->BrushPattern =
        brush_->Bitmap() && !brush_->Bitmap()->Empty() ? brush_->Bitmap()->Image()->Pixels : TPixelBuffer();
    // Only a solid brush makes the text background opaque in the brush colour. TextOut and
    // TextRect read BkMode to decide whether to fill behind text.
    if (brush_->Style() == bsSolid) {
      dc_->BkMode = OPAQUE;
      dc_->BkColor = dc_->BrushColor;
    } else {
      dc_->BkMode = TRANSPARENT;
    }
    brush_dirty_ = false;
  }
  if (pen_dirty_) {
    dc_->PenColor = ColorToRGB(pen_->Color());
    dc_->PenWidth = pen_->Width();
    dc_->PenStyle = pen_->Style();
    dc_->PenMode = pen_->Mode();
    pen_dirty_ = false;
  }
  return dc_;
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::MoveTo(int X, int Y) { pen_pos_ = {X, Y}; }

// The end point is excluded by stepping one pixel back along the major axis and rounding the minor
// axis to match. For example, from (0,0) to (10,4): dx dominates, so ex=9 and
// ey=lround(9*4/10=3.6)=4, and the line drawn is (0,0)–(9,4).
void TCanvas::LineTo(int X, int Y) {
  HDC dc = Ready();
  Changing();
  {
    TPainter p(dc);
    if (p.Valid() && dc->PenStyle != psClear) {
      int x0 = pen_pos_.X, y0 = pen_pos_.Y;
      int dx = X - x0, dy = Y - y0;
      // The end point is not drawn.
      int ex = X, ey = Y;
      if (std::abs(dx) >= std::abs(dy) && dx != 0) {
        ex = X - (dx > 0 ? 1 : -1);
        ey = y0 + static_cast<int>(std::lround(double(ex - x0) * dy / dx));
      } else if (dy != 0) {
        ey = Y - (dy > 0 ? 1 : -1);
        ex = x0 + static_cast<int>(std::lround(double(ey - y0) * dx / dy));
      }
      // A zero-length segment draws nothing, but the pen still moves to (X, Y).
      if (dx != 0 || dy != 0) {
        p.Line(x0, y0, ex, ey);
        int w = std::max(1, dc->PenWidth);
        // The touched area is padded by the pen width (at least 1) on every side, with one extra
        // pixel on the right and bottom edges.
        p.Touched(Rect(std::min(x0, ex) - w, std::min(y0, ey) - w, std::max(x0, ex) + w + 1, std::max(y0, ey) + w + 1));
      }
    }
  }
  // The pen position advances even with psClear or an invalid painter.
  pen_pos_ = {X, Y};
  Changed();
}

void TCanvas::Polyline(std::span<const TPoint> Points) {
  if (Points.empty()) return;
  MoveTo(Points[0].X, Points[0].Y);
  // Each segment is a separate LineTo call, so Changing and Changed fire once per segment.
  for (size_t i = 1; i < Points.size(); ++i) LineTo(Points[i].X, Points[i].Y);
}

void TCanvas::Polygon(std::span<const TPoint> Points) {
  if (Points.empty()) return;
  HDC dc = Ready();
  Changing();
  {
    TPainter p(dc);
    if (p.Valid()) {
      p.Polygon(Points);
      // The bounding box starts at the first point and grows to include every point.
      TRect box{Points[0].X, Points[0].Y, Points[0].X, Points[0].Y};
      for (const auto& pt : Points) {
        box.Left = std::min(box.Left, pt.X);
        box.Top = std::min(box.Top, pt.Y);
        box.Right = std::max(box.Right, pt.X);
        box.Bottom = std::max(box.Bottom, pt.Y);
      }
      // The points' bounds and a pixel all round.
      p.Touched(Rect(box.Left - 1, box.Top - 1, box.Right + 2, box.Bottom + 2));
    }
  }
  Changed();
}

// With bsClear or an empty rectangle nothing is painted, but Changing and Changed still fire.
void TCanvas::FillRect(const TRect& R) {
  HDC dc = Ready();
  Changing();
  {
    TPainter p(dc);
    if (p.Valid() && dc->BrushStyle != bsClear && !R.IsEmpty()) {
      p.FillRectWithBrush(R);
      p.Touched(R);
    }
  }
  Changed();
}

// The frame is painted with the brush, not the pen, as four one-pixel strips along the inside of
// R: top, bottom, left, right.
void TCanvas::FrameRect(const TRect& R) {
  HDC dc = Ready();
  Changing();
  {
    TPainter p(dc);
    if (p.Valid() && dc->BrushStyle != bsClear && !R.IsEmpty()) {
      p.FillRectWithBrush(Bounds(R.Left, R.Top, R.Width(), 1));
      p.FillRectWithBrush(Bounds(R.Left, R.Bottom - 1, R.Width(), 1));
      p.FillRectWithBrush(Bounds(R.Left, R.Top, 1, R.Height()));
      p.FillRectWithBrush(Bounds(R.Right - 1, R.Top, 1, R.Height()));
      p.Touched(R);
    }
  }
  Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  HDC dc = Ready();
  Changing();
  {
    TPainter p(dc);
    if (p.Valid() && X2 > X1 && Y2 > Y1) {
      // The border width is 0 for psClear and otherwise the pen width, with a minimum of 1.
      int w = dc->PenStyle == psClear ? 0 : std::max(1, dc->PenWidth);
      // The brush fills only the interior inside the border. For example, (0,0,10,6) with w=2
      // fills Bounds(2,2,6,2), then four pen-coloured bands of width 2 cover the edges.
      if (dc->BrushStyle != bsClear) p.FillRectWithBrush(Bounds(X1 + w, Y1 + w, X2 - X1 - 2 * w, Y2 - Y1 - 2 * w));
      if (w > 0) {
        p.FillRect(Bounds(X1, Y1, X2 - X1, w), dc->PenColor);
        p.FillRect(Bounds(X1, Y2 - w, X2 - X1, w), dc->PenColor);
        p.FillRect(Bounds(X1, Y1, w, Y2 - Y1), dc->PenColor);
        p.FillRect(Bounds(X2 - w, Y1, w, Y2 - Y1), dc->PenColor);
      }
      p.Touched(Rect(X1, Y1, X2, Y2));
    }
  }
  Changed();
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  HDC dc = Ready();
  Changing();
  {
    TPainter p(dc);
    if (p.Valid() && X2 > X1 && Y2 > Y1) {
      p.Ellipse(Rect(X1, Y1, X2, Y2));
      p.Touched(Rect(X1, Y1, X2, Y2));
    }
  }
  Changed();
}

// Dots are XORed onto every second pixel of the edges, so drawing the same rectangle twice
// restores the original pixels. Unlike the other drawing calls, this fires neither Changing nor
// Changed.
void TCanvas::DrawFocusRect(const TRect& R) {
  HDC dc = Ready();
  TPainter p(dc);
  if (!p.Valid() || R.IsEmpty()) return;
  p.SetRasterOp(TRasterOp::Xor);
  for (int x = R.Left; x < R.Right; x += 2) {
    p.Point(x, R.Top, clWhite);
    p.Point(x, R.Bottom - 1, clWhite);
  }
  for (int y = R.Top + 2; y < R.Bottom - 1; y += 2) {
    p.Point(R.Left, y, clWhite);
    p.Point(R.Right - 1, y, clWhite);
  }
  p.Touched(R);
}

void TCanvas::TextOut(int X, int Y, std::string_view Text) {
  HDC dc = Ready();
  Changing();
  // Metrics come from the synced context font, so a font change made just before is already
  // applied.
  const TFontInfo& fi = uipaint::FontInfo(dc->Font);
  int w = uipaint::TextWidth(dc->Font, Text);
  {
    TPainter p(dc);
    if (p.Valid()) {
      int h = fi.Ascent + fi.Descent;
      // The opaque background covers the text width times ascent plus descent, starting at the
      // top-left (X, Y).
      if (dc->BkMode == OPAQUE) p.FillRect(Bounds(X, Y, w, h), dc->BkColor);
      // Y is the top of the text, so the baseline sits at Y plus the ascent.
      p.Text(X, Y + fi.Ascent, dc->Font, dc->TextColor, Text);
      p.Touched(Bounds(X, Y, w + 2, h));
    }
  }
  // The pen moves to the end of the text on the same line, so consecutive TextOut calls can chain.
  pen_pos_ = {X + w, Y};
  Changed();
}

void TCanvas::TextRect(const TRect& R, int X, int Y, std::string_view Text) {
  HDC dc = Ready();
  Changing();
  {
    TPainter p(dc);
    if (p.Valid()) {
      // Both the background fill and the text are clipped to R. An opaque background fills all of
      // R, not just the text area.
      p.IntersectClip(R);
      if (dc->BkMode == OPAQUE) p.FillRect(R, dc->BkColor);
      p.Text(X, Y + uipaint::FontInfo(dc->Font).Ascent, dc->Font, dc->TextColor, Text);
      p.Touched(R);
    }
  }
  Changed();
}

int TCanvas::TextWidth(std::string_view Text) { return TextExtent(Text).cx; }
int TCanvas::TextHeight(std::string_view Text) { return TextExtent(Text).cy; }
// The height is ascent plus descent whatever the text, including for an empty string.
TSize TCanvas::TextExtent(std::string_view Text) {
  HDC dc = Ready();
  const TFontInfo& fi = uipaint::FontInfo(dc->Font);
  return {uipaint::TextWidth(dc->Font, Text), fi.Ascent + fi.Descent};
}

namespace {
// Where the context's point (X, Y) is on its target, if drawing there is allowed.
bool TargetPoint(HDC dc, int X, int Y, TPoint& At) {
  // Canvas coordinates are shifted by the context origin. Points outside the target are rejected,
  // and points outside the clip are rejected unless the clip restricts nothing.
  At = {X + dc->Origin.X, Y + dc->Origin.Y};
  if (!dc->Target->Contains(At.X, At.Y)) return false;
  return ClipsNothing(dc->Clip) || dc->Clip.Contains(At);
}
}  // namespace

// Reads as clNone when there is no target or the point is outside the target or clipped out.
TColor TCanvas::Pixels(int X, int Y) {
  HDC dc = Ready();
  if (!dc->Target) return clNone;
  TPoint pt;
  if (!TargetPoint(dc, X, Y, pt)) return clNone;
  return ColorOfPixel(dc->Target->Pixel(pt.X, pt.Y));
}

void TCanvas::SetPixels(int X, int Y, TColor Color) {
  HDC dc = Ready();
  if (!dc->Target) return;
  TPoint pt;
  if (!TargetPoint(dc, X, Y, pt)) return;
  Changing();
  dc->Target->SetPixel(pt.X, pt.Y, PixelOf(Color));
  // The one-pixel change is reported through OnDraw only for a context that is not marked Shared.
  if (dc->OnDraw && !dc->Shared) dc->OnDraw(Bounds(pt.X, pt.Y, 1, 1));
  Changed();
}

void TCanvas::Draw(int X, int Y, TBitmap* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  // Draws at the bitmap's natural size through StretchDraw, so both paths share the same checks.
  StretchDraw(Bounds(X, Y, Graphic->Width(), Graphic->Height()), Graphic);
}

void TCanvas::StretchDraw(const TRect& R, TBitmap* Graphic) {
  if (!Graphic || Graphic->Empty() || R.IsEmpty()) return;
  HDC dc = Ready();
  Changing();
  {
    const TPixelBuffer* src = &Graphic->Image()->Pixels;
    TPixelBuffer copy;
    if (src == dc->Target) {  // a bitmap drawn onto itself is read as it was
      copy = *src;
      src = &copy;
    }
    TPainter p(dc);
    if (p.Valid()) {
      p.DrawPicture(R, *src);
      p.Touched(R);
    }
  }
  Changed();
}

// The source region is shifted by the source context's origin and copied out before the
// destination's Ready runs. The copy is read first, so copying within the same canvas reads the
// old pixels. A null source target yields an empty picture.
void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
  if (!Source || Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  HDC sdc = Source->Ready();
  if (!sdc->Target) return;
  TRect from = SourceRect;
  OffsetRect(from, sdc->Origin.X, sdc->Origin.Y);
  TPixelBuffer part = sdc->Target->IsNull() ? TPixelBuffer() : sdc->Target->Copy(from);
  HDC dc = Ready();
  Changing();
  {
    TPainter p(dc);
    if (p.Valid()) {
      switch (copy_mode_) {
        case cmSrcInvert: p.SetRasterOp(TRasterOp::Xor); break;
        case cmSrcAnd: p.SetRasterOp(TRasterOp::And); break;
        case cmSrcPaint: p.SetRasterOp(TRasterOp::Or); break;
        default: break;
      }
      // cmBlackness and cmWhiteness ignore the source and fill Dest with a plain colour.
      if (copy_mode_ == cmBlackness) p.FillRect(Dest, clBlack);
      else if (copy_mode_ == cmWhiteness) p.FillRect(Dest, clWhite);
      else p.DrawPicture(Dest, part);
      p.Touched(Dest);
    }
  }
  Changed();
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Source, const TRect& SourceRect, TColor TransparentColor) {
  if (!Source || Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  const TPixelBuffer& img = Source->Image()->Pixels;
  if (img.IsNull()) return;
  // When SourceRect differs in size from Dest, the copied region is scaled to fit Dest.
  TPixelBuffer part = img.Copy(SourceRect);  // outside the picture: black, as the platform reads it
  if (part.Width() != Dest.Width() || part.Height() != Dest.Height())
    part = uipaint::Scaled(part, Dest.Width(), Dest.Height());
  HDC dc = Ready();
  Changing();
  // The brush over the destination area, then every non-key pixel of the source on top.
  TPixelBuffer out(part.Width(), part.Height(), PixelOf(clWhite));
  // The brush offset aligns the brush pattern with the destination's device coordinates, not with
  // the temporary buffer's own origin.
  uipaint::FillWithBrush(out, *dc, {-(dc->Origin.X + Dest.Left), -(dc->Origin.Y + Dest.Top)});
  // Only the low 24 bits are compared, so pixels differing only in the top byte still count as the
  // key. Key pixels leave the brush showing through.
  const uint32_t key = PixelOf(TransparentColor) & 0xFFFFFF;
  for (int y = 0; y < part.Height(); ++y) {
    const uint32_t* s = part.Row(y);
    uint32_t* d = out.Row(y);
    for (int x = 0; x < part.Width(); ++x)
      if ((s[x] & 0xFFFFFF) != key) d[x] = s[x];
  }
  {
    TPainter p(dc);
    if (p.Valid()) {
      p.DrawPicture(Dest.TopLeft(), out);
      p.Touched(Dest);
    }
  }
  Changed();
}

// Returns the target bounds, intersected with the clip if one is set, in canvas coordinates.
// Without a target the result is an empty rectangle.
TRect TCanvas::ClipRect() {
  HDC dc = Ready();
  if (!dc->Target) return {};
  const TRect whole = dc->Target->Bounds();
  TRect c = ClipsNothing(dc->Clip) ? whole : ClipIntersect(dc->Clip, whole);
  OffsetRect(c, -dc->Origin.X, -dc->Origin.Y);
  return c;
}
