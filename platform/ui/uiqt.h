#pragma once
// Private to the backend (backend.cpp, backend_painter.cpp, uiqt.cpp): the
// Qt side of device contexts, pictures and fonts. No other file includes it.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>

#include "platform/ui/painter.h"

struct TPaintPass {
  QPainter* Painter;
};

// A buffer as Qt sees it: an image over the buffer's own pixels.
struct TPixelView {
  QImage Image;
};

struct TFontFace {
  explicit TFontFace(const QFont& F);
  QFont Font;
  QFontMetrics Metrics;
  TFontInfo Info;
  mutable std::unique_ptr<TFontFace> Underlined;
};

namespace uiqt {

// Creates the QGuiApplication on first use (fonts, images and windows need it).
void EnsureGui();
QColor ToQColor(TColor Color);
inline QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }
inline TRect FromQRect(const QRect& R) { return Rect(R.left(), R.top(), R.left() + R.width(), R.top() + R.height()); }
inline QPoint ToQPoint(TPoint P) { return QPoint(P.X, P.Y); }
// The image over Buffer's pixels (a null image for an empty buffer), made
// on first use and kept with the buffer.
QImage& ImageOf(const TPixelBuffer& Buffer);
// A buffer holding a copy of Image's pixels.
TPixelBuffer BufferOf(const QImage& Image);
// The Qt font of a face (the default font for nullptr).
const TFontFace& FaceData(const TFontFace* Face);

}  // namespace uiqt
