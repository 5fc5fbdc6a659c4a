// The backend's painter: Qt's painter over our pixel buffers, and the
// picture formats Qt reads and writes (see painter.h).
#include <QBuffer>
#include <QPen>
#include <QPolygon>
#include <algorithm>

#include "platform/ui/uiqt.h"

void TPixelViewDeleter::operator()(TPixelView* View) const { delete View; }

namespace uiqt {

// Returns a QImage that views the buffer's own pixels in place, so drawing into it writes the
// buffer. The view is made once and kept in the buffer's view slot. Each row is taken as Width * 4
// bytes in RGB32 order. A null buffer gets a null image.
QImage& ImageOf(const TPixelBuffer& Buffer) {
  auto& slot = Buffer.ViewSlot();
  if (!slot) {
    slot.reset(new TPixelView);
    if (!Buffer.IsNull()) {
      auto* bits = reinterpret_cast<uchar*>(const_cast<uint32_t*>(Buffer.Row(0)));
      slot->Image = QImage(bits, Buffer.Width(), Buffer.Height(), Buffer.Width() * 4, QImage::Format_RGB32);
    }
  }
  return slot->Image;
}

// Converts to RGB32 first so that each scanline holds exactly width 32-bit pixels. It then copies
// row by row through constScanLine, which follows the image's own stride. A null image gives an
// empty buffer.
TPixelBuffer BufferOf(const QImage& Image) {
  if (Image.isNull()) return {};
  QImage im = Image.convertToFormat(QImage::Format_RGB32);
  TPixelBuffer out(im.width(), im.height(), 0);
  for (int y = 0; y < im.height(); ++y)
    std::copy_n(reinterpret_cast<const uint32_t*>(im.constScanLine(y)), im.width(), out.Row(y));
  return out;
}

}  // namespace uiqt

using uiqt::ImageOf;
using uiqt::ToQColor;
using uiqt::ToQRect;

namespace {

QPainter& P(void* p) { return *static_cast<QPainter*>(p); }

QString FromUtf8(std::string_view Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

// A pattern bitmap wins over both colour and style. Any style not listed falls back to a solid
// brush of the colour.
QBrush BrushOf(const TDeviceContext& DC) {
  if (!DC.BrushPattern.IsNull()) return QBrush(ImageOf(DC.BrushPattern));
  QColor c = ToQColor(DC.BrushColor);
  switch (DC.BrushStyle) {
    case bsSolid: return QBrush(c);
    case bsClear: return QBrush(Qt::NoBrush);
    case bsHorizontal: return QBrush(c, Qt::HorPattern);
    case bsVertical: return QBrush(c, Qt::VerPattern);
    case bsFDiagonal: return QBrush(c, Qt::FDiagPattern);
    case bsBDiagonal: return QBrush(c, Qt::BDiagPattern);
    case bsCross: return QBrush(c, Qt::CrossPattern);
    case bsDiagCross: return QBrush(c, Qt::DiagCrossPattern);
  }
  return QBrush(c);
}

// Widths of 0 and 1 both give a one-pixel cosmetic pen, which the painter's translation does not
// scale. Any style not listed, solid included, stays a solid line.
QPen PenOf(const TDeviceContext& DC) {
  if (DC.PenStyle == psClear) return QPen(Qt::NoPen);
  QPen pen(ToQColor(DC.PenColor));
  pen.setWidth(std::max(1, DC.PenWidth));
  pen.setCosmetic(DC.PenWidth <= 1);
  switch (DC.PenStyle) {
    case psDash: pen.setStyle(Qt::DashLine); break;
    case psDot: pen.setStyle(Qt::DotLine); break;
    case psDashDot: pen.setStyle(Qt::DashDotLine); break;
    case psDashDotDot: pen.setStyle(Qt::DashDotDotLine); break;
    default: break;
  }
  return pen;
}

// Brushes tile from the device origin, not from the context's.
void SetBrushOrigin(QPainter& p, const TDeviceContext& DC) { p.setBrushOrigin(-uiqt::ToQPoint(DC.Origin)); }

}  // namespace

// ---------------------------------------------------------------------------
// TPainter
// ---------------------------------------------------------------------------

TPainter::TPainter(TDeviceContext* DC) : dc_(DC) {
  // Without a target, p_ stays null and the destructor does nothing.
  if (!DC || !DC->Target || DC->Target->IsNull()) return;
  QImage& target = ImageOf(*DC->Target);
  QPainter* p;
  // A shared pass's painter is saved here and restored in the destructor, so this context's clip,
  // translation and composition changes do not leak into the next control's painting.
  if (DC->Shared) {
    p = DC->Shared->Painter;
    p->save();
  } else {
    p = new QPainter(&target);
    own_ = true;
  }
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
  // When ClipsNothing holds, the clip is the whole target.
  if (!ClipsNothing(DC->Clip)) p->setClipRect(ToQRect(DC->Clip));
  else p->setClipRect(target.rect());
  // The clip is set before the translation, so it is taken in target coordinates. Drawing calls,
  // by contrast, use context coordinates.
  p->translate(uiqt::ToQPoint(DC->Origin));
  p_ = p;
}

// Only a painter that owns its QPainter reports to OnDraw. The touched area, in context
// coordinates, is moved by the origin and cut to the clip. For example, touched (2,3)-(10,10) with
// origin (5,5) reports (7,8)-(15,15).
TPainter::~TPainter() {
  if (!p_) return;
  if (own_) delete &P(p_);
  else P(p_).restore();
  QRect touched = ToQRect(touched_);
  if (dc_->OnDraw && !dc_->Shared && !touched.isNull()) {
    QRect r = touched.translated(uiqt::ToQPoint(dc_->Origin));
    if (!ClipsNothing(dc_->Clip)) r &= ToQRect(dc_->Clip);
    if (!r.isEmpty()) dc_->OnDraw(uiqt::FromQRect(r));
  }
}

// R is in context coordinates, because the painter is already translated.
void TPainter::IntersectClip(const TRect& R) { P(p_).setClipRect(ToQRect(R), Qt::IntersectClip); }

void TPainter::SetRasterOp(TRasterOp Op) {
  switch (Op) {
    case TRasterOp::Xor: P(p_).setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case TRasterOp::And: P(p_).setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case TRasterOp::Or: P(p_).setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
  }
}

void TPainter::FillRect(const TRect& R, TColor Color) { P(p_).fillRect(ToQRect(R), ToQColor(Color)); }

void TPainter::FillRectWithBrush(const TRect& R) {
  SetBrushOrigin(P(p_), *dc_);
  P(p_).fillRect(ToQRect(R), BrushOf(*dc_));
}

// pmXor and pmNot change the composition mode for the rest of this painter's drawing. Other pen
// modes leave it as it is.
void TPainter::Line(int X0, int Y0, int X1, int Y1) {
  QPainter& p = P(p_);
  if (dc_->PenMode == pmXor) p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  else if (dc_->PenMode == pmNot) p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.setPen(PenOf(*dc_));
  p.drawLine(X0, Y0, X1, Y1);
}

void TPainter::Polygon(std::span<const TPoint> Points) {
  QPainter& p = P(p_);
  QPolygon poly;
  for (const auto& pt : Points) poly << QPoint(pt.X, pt.Y);
  SetBrushOrigin(p, *dc_);
  p.setBrush(BrushOf(*dc_));
  p.setPen(PenOf(*dc_));
  p.drawPolygon(poly);
}

void TPainter::Ellipse(const TRect& Bounds) {
  QPainter& p = P(p_);
  SetBrushOrigin(p, *dc_);
  p.setBrush(BrushOf(*dc_));
  p.setPen(PenOf(*dc_));
  // Bounds' right and bottom are exclusive, so the rectangle given to Qt is one pixel smaller. For
  // example, Bounds (0,0)-(10,10) becomes QRect(0,0,9,9).
  p.drawEllipse(QRect(Bounds.Left, Bounds.Top, Bounds.Width() - 1, Bounds.Height() - 1));
}

void TPainter::Point(int X, int Y, TColor Color) {
  P(p_).setPen(ToQColor(Color));
  P(p_).drawPoint(X, Y);
}

// Baseline is the y of the text's baseline, not its top. Text is read as UTF-8.
void TPainter::Text(int X, int Baseline, const TFontFace* Face, TColor Color, std::string_view Text) {
  QPainter& p = P(p_);
  p.setFont(uiqt::FaceData(Face).Font);
  p.setPen(ToQColor(Color));
  p.drawText(X, Baseline, FromUtf8(Text));
}

void TPainter::DrawPicture(const TRect& Dest, const TPixelBuffer& Source) {
  P(p_).drawImage(ToQRect(Dest), ImageOf(Source));
}

void TPainter::DrawPicture(TPoint At, const TPixelBuffer& Source) {
  P(p_).drawImage(uiqt::ToQPoint(At), ImageOf(Source));
}

// Grows the touched area to the union. An empty rectangle adds nothing.
void TPainter::Touched(const TRect& R) { touched_ = uiqt::FromQRect(ToQRect(touched_) | ToQRect(R)); }

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------

namespace uipaint {

// Qt detects the format from the bytes themselves. On failure, Out is left unchanged.
bool DecodePicture(std::string_view Bytes, TPixelBuffer& Out) {
  uiqt::EnsureGui();
  QImage im = QImage::fromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<int>(Bytes.size()));
  if (im.isNull()) return false;
  Out = uiqt::BufferOf(im);
  return true;
}

// Png false writes BMP. The result of save is not checked.
void SavePicture(const TPixelBuffer& Pixels, const std::string& FileName, bool Png) {
  uiqt::EnsureGui();
  ImageOf(Pixels).save(QString::fromStdString(FileName), Png ? "PNG" : "BMP");
}

std::string EncodeBmp(const TPixelBuffer& Pixels) {
  uiqt::EnsureGui();
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  ImageOf(Pixels).save(&buf, "BMP");
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

// Gives exactly Width by Height, ignoring the aspect ratio and using nearest-pixel sampling.
TPixelBuffer Scaled(const TPixelBuffer& Source, int Width, int Height) {
  return uiqt::BufferOf(ImageOf(Source).scaled(Width, Height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

// BrushOrigin is in Out's coordinates. A clear brush, which would paint nothing, is replaced by
// white so that Out is always filled.
void FillWithBrush(TPixelBuffer& Out, const TDeviceContext& DC, TPoint BrushOrigin) {
  QImage& out = ImageOf(Out);
  if (out.isNull()) return;
  QPainter p(&out);
  p.setBrushOrigin(uiqt::ToQPoint(BrushOrigin));
  QBrush b = BrushOf(DC);
  if (b.style() == Qt::NoBrush) b = QBrush(Qt::white);
  p.fillRect(out.rect(), b);
}

}  // namespace uipaint
