// TCanvas: shapes, text, pixels and copies drawn on a device context.
#include <QPainterPath>
#include <QPen>
#include <algorithm>

#include "platform/ui/uiqt.h"

using uiqt::PainterScope;
using uiqt::ToQColor;
using uiqt::ToQRect;

// ---------------------------------------------------------------------------
// Canvas
// ---------------------------------------------------------------------------

TCanvas::TCanvas() : font_(new TFont), brush_(new TBrush), pen_(new TPen) {
  font_->OnChange = [this](TObject*) { font_dirty_ = true; };
  brush_->OnChange = [this](TObject*) { brush_dirty_ = true; };
  pen_->OnChange = [this](TObject*) { pen_dirty_ = true; };
}

TCanvas::~TCanvas() {
  if (owns_dc_) delete dc_;
}

void TCanvas::SetHandle(HDC Value) {
  if (owns_dc_) delete dc_;
  dc_ = Value;
  owns_dc_ = false;
  synced_ = nullptr;
}

void TCanvas::AdoptHandle(HDC Value) {
  if (owns_dc_) delete dc_;
  dc_ = Value;
  owns_dc_ = true;
  synced_ = nullptr;
}

HDC TCanvas::Handle() { return Ready(); }

HDC TCanvas::Ready() {
  if (!dc_) CreateHandle();
  if (!dc_) AdoptHandle(new TDeviceContext);  // measuring only
  PrepareHandle();
  if (synced_ != dc_) {
    font_dirty_ = brush_dirty_ = pen_dirty_ = true;
    synced_ = dc_;
  }
  if (font_dirty_) {
    dc_->Font = uiqt::FontOf(*font_);
    dc_->TextColor = ColorToRGB(font_->Color());
    font_dirty_ = false;
  }
  if (brush_dirty_) {
    dc_->BrushStyle = brush_->Style();
    dc_->BrushColor = ColorToRGB(brush_->Color());
    dc_->BrushPattern = brush_->Bitmap() && !brush_->Bitmap()->Empty() ? brush_->Bitmap()->Image()->Image : QImage();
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

namespace {
QPen PenOf(const TDeviceContext* dc) {
  if (dc->PenStyle == psClear) return QPen(Qt::NoPen);
  QPen pen(ToQColor(dc->PenColor));
  pen.setWidth(std::max(1, dc->PenWidth));
  pen.setCosmetic(dc->PenWidth <= 1);
  switch (dc->PenStyle) {
    case psDash: pen.setStyle(Qt::DashLine); break;
    case psDot: pen.setStyle(Qt::DotLine); break;
    case psDashDot: pen.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    default: break;
  }
  return pen;
}
void ApplyPenMode(QPainter& p, const TDeviceContext* dc) {
  if (dc->PenMode == pmXor) p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  else if (dc->PenMode == pmNot) p.setCompositionMode(QPainter::RasterOp_NotDestination);
}
void SetBrushOrigin(QPainter& p, const TDeviceContext* dc) { p.setBrushOrigin(-dc->Origin); }
}  // namespace

void TCanvas::MoveTo(int X, int Y) { pen_pos_ = {X, Y}; }

void TCanvas::LineTo(int X, int Y) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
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
      if (dx != 0 || dy != 0) {
        ApplyPenMode(*p, dc);
        p->setPen(PenOf(dc));
        p->drawLine(x0, y0, ex, ey);
        int w = std::max(1, dc->PenWidth);
        p.Touched(QRect(QPoint(std::min(x0, ex) - w, std::min(y0, ey) - w),
                        QPoint(std::max(x0, ex) + w, std::max(y0, ey) + w)));
      }
    }
  }
  pen_pos_ = {X, Y};
  Changed();
}

void TCanvas::Polyline(std::span<const TPoint> Points) {
  if (Points.empty()) return;
  MoveTo(Points[0].X, Points[0].Y);
  for (size_t i = 1; i < Points.size(); ++i) LineTo(Points[i].X, Points[i].Y);
}

void TCanvas::Polygon(std::span<const TPoint> Points) {
  if (Points.empty()) return;
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid()) {
      QPolygon poly;
      for (const auto& pt : Points) poly << QPoint(pt.X, pt.Y);
      SetBrushOrigin(*p, dc);
      p->setBrush(uiqt::BrushOf(*dc));
      p->setPen(PenOf(dc));
      p->drawPolygon(poly);
      p.Touched(poly.boundingRect().adjusted(-1, -1, 1, 1));
    }
  }
  Changed();
}

void TCanvas::FillRect(const TRect& R) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid() && dc->BrushStyle != bsClear && !R.IsEmpty()) {
      SetBrushOrigin(*p, dc);
      p->fillRect(ToQRect(R), uiqt::BrushOf(*dc));
      p.Touched(ToQRect(R));
    }
  }
  Changed();
}

void TCanvas::FrameRect(const TRect& R) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid() && dc->BrushStyle != bsClear && !R.IsEmpty()) {
      QBrush b = uiqt::BrushOf(*dc);
      SetBrushOrigin(*p, dc);
      p->fillRect(QRect(R.Left, R.Top, R.Width(), 1), b);
      p->fillRect(QRect(R.Left, R.Bottom - 1, R.Width(), 1), b);
      p->fillRect(QRect(R.Left, R.Top, 1, R.Height()), b);
      p->fillRect(QRect(R.Right - 1, R.Top, 1, R.Height()), b);
      p.Touched(ToQRect(R));
    }
  }
  Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid() && X2 > X1 && Y2 > Y1) {
      SetBrushOrigin(*p, dc);
      int w = dc->PenStyle == psClear ? 0 : std::max(1, dc->PenWidth);
      if (dc->BrushStyle != bsClear) p->fillRect(QRect(X1 + w, Y1 + w, X2 - X1 - 2 * w, Y2 - Y1 - 2 * w), uiqt::BrushOf(*dc));
      if (w > 0) {
        QColor c = ToQColor(dc->PenColor);
        p->fillRect(QRect(X1, Y1, X2 - X1, w), c);
        p->fillRect(QRect(X1, Y2 - w, X2 - X1, w), c);
        p->fillRect(QRect(X1, Y1, w, Y2 - Y1), c);
        p->fillRect(QRect(X2 - w, Y1, w, Y2 - Y1), c);
      }
      p.Touched(QRect(X1, Y1, X2 - X1, Y2 - Y1));
    }
  }
  Changed();
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid() && X2 > X1 && Y2 > Y1) {
      SetBrushOrigin(*p, dc);
      p->setBrush(uiqt::BrushOf(*dc));
      p->setPen(PenOf(dc));
      p->drawEllipse(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
      p.Touched(QRect(X1, Y1, X2 - X1, Y2 - Y1));
    }
  }
  Changed();
}

void TCanvas::DrawFocusRect(const TRect& R) {
  HDC dc = Ready();
  PainterScope p(dc);
  if (!p.Valid() || R.IsEmpty()) return;
  p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p->setPen(QColor(255, 255, 255));
  for (int x = R.Left; x < R.Right; x += 2) {
    p->drawPoint(x, R.Top);
    p->drawPoint(x, R.Bottom - 1);
  }
  for (int y = R.Top + 2; y < R.Bottom - 1; y += 2) {
    p->drawPoint(R.Left, y);
    p->drawPoint(R.Right - 1, y);
  }
  p.Touched(ToQRect(R));
}

void TCanvas::TextOut(int X, int Y, std::string_view Text) {
  HDC dc = Ready();
  Changing();
  QString s = QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
  QFontMetrics fm(dc->Font);
  int w = fm.horizontalAdvance(s);
  {
    PainterScope p(dc);
    if (p.Valid()) {
      int h = fm.ascent() + fm.descent();
      if (dc->BkMode == OPAQUE) p->fillRect(QRect(X, Y, w, h), ToQColor(dc->BkColor));
      p->setFont(dc->Font);
      p->setPen(ToQColor(dc->TextColor));
      p->drawText(X, Y + fm.ascent(), s);
      p.Touched(QRect(X, Y, w + 2, h));
    }
  }
  pen_pos_ = {X + w, Y};
  Changed();
}

void TCanvas::TextRect(const TRect& R, int X, int Y, std::string_view Text) {
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid()) {
      p->setClipRect(ToQRect(R), Qt::IntersectClip);
      if (dc->BkMode == OPAQUE) p->fillRect(ToQRect(R), ToQColor(dc->BkColor));
      QFontMetrics fm(dc->Font);
      p->setFont(dc->Font);
      p->setPen(ToQColor(dc->TextColor));
      p->drawText(X, Y + fm.ascent(), QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
      p.Touched(ToQRect(R));
    }
  }
  Changed();
}

int TCanvas::TextWidth(std::string_view Text) { return TextExtent(Text).cx; }
int TCanvas::TextHeight(std::string_view Text) { return TextExtent(Text).cy; }
TSize TCanvas::TextExtent(std::string_view Text) {
  HDC dc = Ready();
  QFontMetrics fm(dc->Font);
  return {fm.horizontalAdvance(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()))),
          fm.ascent() + fm.descent()};
}

TColor TCanvas::Pixels(int X, int Y) {
  HDC dc = Ready();
  if (!dc->Target) return clNone;
  QPoint pt(X + dc->Origin.x(), Y + dc->Origin.y());
  if (!dc->Target->rect().contains(pt)) return clNone;
  if (!dc->Clip.isNull() && !dc->Clip.contains(pt)) return clNone;
  return uiqt::FromQColor(QColor(dc->Target->pixel(pt)));
}

void TCanvas::SetPixels(int X, int Y, TColor Color) {
  HDC dc = Ready();
  if (!dc->Target) return;
  QPoint pt(X + dc->Origin.x(), Y + dc->Origin.y());
  if (!dc->Target->rect().contains(pt)) return;
  if (!dc->Clip.isNull() && !dc->Clip.contains(pt)) return;
  Changing();
  dc->Target->setPixel(pt, ToQColor(Color).rgb());
  if (dc->OnDraw && !dc->Shared) dc->OnDraw(QRect(pt, QSize(1, 1)));
  Changed();
}

void TCanvas::Draw(int X, int Y, TBitmap* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  StretchDraw(Bounds(X, Y, Graphic->Width(), Graphic->Height()), Graphic);
}

void TCanvas::StretchDraw(const TRect& R, TBitmap* Graphic) {
  if (!Graphic || Graphic->Empty() || R.IsEmpty()) return;
  HDC dc = Ready();
  Changing();
  {
    QImage src = Graphic->Image()->Image;  // a copy guards drawing a bitmap onto itself
    PainterScope p(dc);
    if (p.Valid()) {
      p->drawImage(ToQRect(R), src);
      p.Touched(ToQRect(R));
    }
  }
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Source, const TRect& SourceRect) {
  if (!Source || Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  HDC sdc = Source->Ready();
  if (!sdc->Target) return;
  QImage part = sdc->Target->copy(ToQRect(SourceRect).translated(sdc->Origin));
  HDC dc = Ready();
  Changing();
  {
    PainterScope p(dc);
    if (p.Valid()) {
      switch (copy_mode_) {
        case cmSrcInvert: p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
        case cmSrcAnd: p->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
        case cmSrcPaint: p->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
        default: break;
      }
      if (copy_mode_ == cmBlackness) p->fillRect(ToQRect(Dest), Qt::black);
      else if (copy_mode_ == cmWhiteness) p->fillRect(ToQRect(Dest), Qt::white);
      else p->drawImage(ToQRect(Dest), part);
      p.Touched(ToQRect(Dest));
    }
  }
  Changed();
}

void TCanvas::BrushCopy(const TRect& Dest, TBitmap* Source, const TRect& SourceRect, TColor TransparentColor) {
  if (!Source || Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  const QImage& img = Source->Image()->Image;
  if (img.isNull()) return;
  QImage part = img.copy(ToQRect(SourceRect));  // outside the picture: black, as the platform reads it
  if (part.size() != QSize(Dest.Width(), Dest.Height()))
    part = part.scaled(Dest.Width(), Dest.Height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  part = part.convertToFormat(QImage::Format_RGB32);
  HDC dc = Ready();
  Changing();
  // The brush over the destination area, then every non-key pixel of the source on top.
  QImage out(part.size(), QImage::Format_RGB32);
  {
    QPainter bp(&out);
    bp.setBrushOrigin(-(dc->Origin + QPoint(Dest.Left, Dest.Top)));
    QBrush b = uiqt::BrushOf(*dc);
    if (b.style() == Qt::NoBrush) b = QBrush(Qt::white);
    bp.fillRect(out.rect(), b);
  }
  const QRgb key = ToQColor(TransparentColor).rgb() & 0xFFFFFF;
  for (int y = 0; y < part.height(); ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(part.constScanLine(y));
    QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < part.width(); ++x)
      if ((s[x] & 0xFFFFFF) != key) d[x] = s[x];
  }
  {
    PainterScope p(dc);
    if (p.Valid()) {
      p->drawImage(QPoint(Dest.Left, Dest.Top), out);
      p.Touched(ToQRect(Dest));
    }
  }
  Changed();
}

TRect TCanvas::ClipRect() {
  HDC dc = Ready();
  if (!dc->Target) return {};
  QRect c = dc->Clip.isNull() ? dc->Target->rect() : (dc->Clip & dc->Target->rect());
  return uiqt::FromQRect(c.translated(-dc->Origin));
}
