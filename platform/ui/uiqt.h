#pragma once
// Private to platform/ui (never included outside it): the Qt side of device
// contexts, bitmaps and fonts.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <functional>

#include "platform/ui/graphics.h"

namespace uiqt {

// Creates the QGuiApplication on first use (fonts, images and windows need it).
void EnsureGui();
QColor ToQColor(TColor Color);
TColor FromQColor(const QColor& C);
inline QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }
inline TRect FromQRect(const QRect& R) { return Rect(R.left(), R.top(), R.left() + R.width(), R.top() + R.height()); }
// The Qt font of a class-library font: substituted face, pixel size, no antialiasing.
const QFont& FontOf(const TFont& Font);

}  // namespace uiqt

struct TBitmapImage {
  QImage Image;  // Format_RGB32, or null for an empty bitmap
};

// A device context: where drawing goes and the state selected into it.
struct TDeviceContext {
  QImage* Target = nullptr;     // nullptr: a measuring context that draws nothing
  QPainter* Shared = nullptr;   // the painter of a paint pass over Target
  QPoint Origin;                // where the context's (0, 0) is on Target
  QRect Clip;                   // on Target; null: all of Target
  QFont Font;
  TColor TextColor = clBlack;
  int BkMode = OPAQUE;
  TColor BkColor = clWhite;
  // Canvas state for shapes.
  TBrushStyle BrushStyle = bsSolid;
  TColor BrushColor = clWhite;
  QImage BrushPattern;          // bitmap brush (null when none)
  TColor PenColor = clBlack;
  int PenWidth = 1;
  TPenStyle PenStyle = psSolid;
  TPenMode PenMode = pmCopy;
  int Depth = 0;                // BITSPIXEL of a screen context (0: the screen's)
  // Told the Target area drawn outside a paint pass (form surfaces flush it).
  std::function<void(const QRect&)> OnDraw;
};

namespace uiqt {

// A painter set up for one drawing operation on a context: clipped and
// translated; invalid for a measuring context.
class PainterScope {
 public:
  explicit PainterScope(TDeviceContext* DC);
  ~PainterScope();
  PainterScope(const PainterScope&) = delete;
  PainterScope& operator=(const PainterScope&) = delete;
  bool Valid() const { return p_ != nullptr; }
  QPainter* operator->() const { return p_; }
  QPainter& operator*() const { return *p_; }
  // Marks a rectangle (context coordinates) as drawn.
  void Touched(const QRect& R);

 private:
  TDeviceContext* dc_;
  QPainter own_;
  QPainter* p_ = nullptr;
  QRect touched_;
};

QBrush BrushOf(const TDeviceContext& DC);

}  // namespace uiqt
