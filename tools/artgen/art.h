#pragma once
// Small pixel-art toolkit for the picture generator: a canvas over a QImage,
// shapes as pixel masks, and the shading that gives the kit its bevelled look.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace art {

// The palette the pictures are drawn from: the sixteen screen colours of the
// era and a few mixed tones. Silver (192,192,192) is the key colour of the
// pictures and is never used inside a drawing.
inline const QColor Black(0, 0, 0), White(255, 255, 255), Gray(128, 128, 128), DarkGray(64, 64, 64),
    Light(224, 224, 224), Mid(168, 168, 168), Key(192, 192, 192), Teal(0, 128, 128), Navy(0, 0, 128),
    Blue(0, 0, 255), SkyBlue(64, 128, 255), Green(0, 128, 0), Lime(0, 200, 0), Maroon(128, 0, 0),
    Red(224, 0, 0), Yellow(255, 255, 0), Gold(232, 184, 0), Olive(128, 128, 0), Brown(128, 64, 0),
    Wood(176, 112, 48), Orange(255, 136, 0), Paper(255, 255, 240), Cream(248, 240, 208);

QColor Darker(const QColor& c, double f);   // f of the way towards black
QColor Lighter(const QColor& c, double f);  // f of the way towards white
QColor Mix(const QColor& a, const QColor& b, double t);

// A shape as a set of pixels.
class Mask {
 public:
  Mask(int w, int h) : w_(w), h_(h), m_(w * h, 0) {}
  int W() const { return w_; }
  int H() const { return h_; }
  bool At(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_ && m_[y * w_ + x]; }
  void Set(int x, int y, bool v = true) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) m_[y * w_ + x] = v;
  }
  bool Empty() const;
  Mask operator|(const Mask& o) const;
  Mask operator-(const Mask& o) const;
  Mask operator&(const Mask& o) const;
  Mask Shift(int dx, int dy) const;
  // Pixels of the shape with a 4-neighbour outside it.
  Mask Edge() const;
  // The shape without its edge.
  Mask Inner() const { return *this - Edge(); }

 private:
  int w_, h_;
  std::vector<uint8_t> m_;
};

Mask Rect(int w, int h, int x, int y, int rw, int rh);
// Pixels whose centres lie in the ellipse of the given centre and radii.
Mask Ellipse(int w, int h, double cx, double cy, double rx, double ry);
Mask Polygon(int w, int h, const std::vector<QPointF>& pts);
// A straight bar of the given thickness between two points.
Mask Bar(int w, int h, QPointF a, QPointF b, double thickness);
// A rounded rectangle: the corners are cut by quarter circles of radius r.
Mask RoundRect(int w, int h, int x, int y, int rw, int rh, double r);
// Text in a bitmap font of the era (no smoothing), top-left at (x, y).
Mask Text(int w, int h, int x, int y, const QString& text, int pixelSize, bool bold,
          const QString& family = "Liberation Sans", bool italic = false);

class Canvas {
 public:
  Canvas(int w, int h, QColor background = Key);
  explicit Canvas(QImage image) : img_(std::move(image)) {}
  int W() const { return img_.width(); }
  int H() const { return img_.height(); }
  QImage& Image() { return img_; }
  const QImage& Image() const { return img_; }

  void Pixel(int x, int y, QColor c);
  QColor PixelAt(int x, int y) const { return QColor(img_.pixel(x, y)); }
  void Fill(QColor c) { img_.fill(c); }
  void FillRect(int x, int y, int w, int h, QColor c);
  void Frame(int x, int y, int w, int h, QColor c);
  void HLine(int x0, int x1, int y, QColor c);
  void VLine(int x, int y0, int y1, QColor c);
  void Line(int x0, int y0, int x1, int y1, QColor c);  // Bresenham, both ends drawn

  void Paint(const Mask& m, QColor c);
  void PaintEdge(const Mask& m, QColor c) { Paint(m.Edge(), c); }
  // Vertical gradient over the shape's own height.
  void Gradient(const Mask& m, QColor top, QColor bottom);
  // A lit solid: body colour, dark outline, a light rim top-left and a
  // shaded rim bottom-right just inside the outline.
  void Solid(const Mask& m, QColor body, QColor outline = QColor());
  // Raised or sunken 3D rectangle in the screen-element style.
  void Bevel(int x, int y, int w, int h, bool raised, QColor face);

  // Copies another canvas onto this one at (x, y); key-coloured pixels of the
  // source are skipped when transparent is set.
  void Blit(const Canvas& src, int x, int y, bool transparent = false);

 private:
  QImage img_;
};

// Cells of a glyph strip, derived from the one drawing of the glyph.
Canvas Disabled(const Canvas& glyph);  // embossed grey
Canvas Muted(const Canvas& glyph);     // the normal, slightly quieter look
// normal, disabled, hot side by side
Canvas GlyphStrip(int cellW, int h, const std::function<void(Canvas&)>& draw);

}  // namespace art
