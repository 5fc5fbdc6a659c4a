/*
 * Draws the generator's pixel art. Shapes are built as boolean Masks, either by direct pixel tests
 * or by rendering white on black with QPainter and thresholding. A Canvas wraps an RGB32 QImage
 * that starts in the key colour, and it paints masks as flat fills, gradients or lit solids. Glyph
 * strips draw a glyph once and derive its muted and embossed cells from that drawing. Pixels still
 * in the key colour count as transparent when blitted.
 */
#include "art.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace art {

QColor Darker(const QColor& c, double f) { return Mix(c, Black, f); }
QColor Lighter(const QColor& c, double f) { return Mix(c, White, f); }
// Each channel moves t of the way from a to b, then is rounded and clamped to 0..255. For example,
// Darker(Red, 0.6) gives 224 - 224 * 0.6 = 89.6, which becomes (90, 0, 0).
QColor Mix(const QColor& a, const QColor& b, double t) {
  auto ch = [t](int x, int y) { return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255); };
  return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()));
}

bool Mask::Empty() const { return std::none_of(m_.begin(), m_.end(), [](uint8_t v) { return v; }); }

// Works index by index over this mask's pixels and keeps this mask's size.
Mask Mask::operator|(const Mask& o) const {
  Mask r = *this;
  for (size_t i = 0; i < m_.size(); ++i) r.m_[i] = m_[i] | o.m_[i];
  return r;
}
Mask Mask::operator-(const Mask& o) const {
  Mask r = *this;
  for (size_t i = 0; i < m_.size(); ++i) r.m_[i] = m_[i] && !o.m_[i];
  return r;
}
Mask Mask::operator&(const Mask& o) const {
  Mask r = *this;
  for (size_t i = 0; i < m_.size(); ++i) r.m_[i] = m_[i] && o.m_[i];
  return r;
}
// Pixels moved past the border are dropped by Set's bounds check, so nothing wraps round.
Mask Mask::Shift(int dx, int dy) const {
  Mask r(w_, h_);
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x)
      if (At(x, y)) r.Set(x + dx, y + dy);
  return r;
}
// At is false outside the mask, so any shape pixel on the mask's border is always part of the
// edge.
Mask Mask::Edge() const {
  Mask r(w_, h_);
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x)
      if (At(x, y) && (!At(x - 1, y) || !At(x + 1, y) || !At(x, y - 1) || !At(x, y + 1))) r.Set(x, y);
  return r;
}

// Parts of the rectangle outside the mask are clipped by Set.
Mask Rect(int w, int h, int x, int y, int rw, int rh) {
  Mask m(w, h);
  for (int j = y; j < y + rh; ++j)
    for (int i = x; i < x + rw; ++i) m.Set(i, j);
  return m;
}

Mask Ellipse(int w, int h, double cx, double cy, double rx, double ry) {
  Mask m(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The test uses pixel centres. With cx = cy = rx = ry = 2, pixel (0,0) has centre (0.5,0.5),
      // giving dx = dy = -0.75 and a sum of 1.125, so it is left out.
      double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) m.Set(x, y);
    }
  return m;
}

namespace {
// The painter must go out of scope before the image is read, so the drawing is finished first.
// With antialiasing off and a red threshold of 127, each pixel is either fully in or fully out.
Mask FromPainter(int w, int h, const std::function<void(QPainter&)>& draw) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::black);
  {
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    draw(p);
  }
  Mask m(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (qRed(img.pixel(x, y)) > 127) m.Set(x, y);
  return m;
}
}  // namespace

Mask Polygon(int w, int h, const std::vector<QPointF>& pts) {
  return FromPainter(w, h, [&](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(pts.data(), static_cast<int>(pts.size()));
  });
}

Mask Bar(int w, int h, QPointF a, QPointF b, double t) {
  QPointF d = b - a;
  double len = std::hypot(d.x(), d.y());
  // n is the unit perpendicular scaled to half the thickness. For a = (0,0), b = (10,0) and t = 4,
  // n = (0,2), and the corners are (0,2), (10,2), (10,-2) and (0,-2).
  QPointF n(-d.y() / len * t / 2, d.x() / len * t / 2);
  return Polygon(w, h, {a + n, b + n, b - n, a - n});
}

Mask RoundRect(int w, int h, int x, int y, int rw, int rh, double r) {
  Mask m(w, h);
  for (int j = y; j < y + rh; ++j)
    for (int i = x; i < x + rw; ++i) {
      double px = i + 0.5, py = j + 0.5;
      // The pixel centre is clamped into the rectangle shrunk by r on every side. Centres in the
      // straight parts clamp to themselves, at distance 0. Only corner pixels are tested against
      // the quarter circle.
      double cx = std::clamp(px, x + r, x + rw - r), cy = std::clamp(py, y + r, y + rh - r);
      if ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r) m.Set(i, j);
    }
  return m;
}

Mask Text(int w, int h, int x, int y, const QString& text, int pixelSize, bool bold, const QString& family,
          bool italic) {
  return FromPainter(w, h, [&](QPainter& p) {
    QFont f(family);
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setItalic(italic);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    p.setFont(f);
    p.setPen(Qt::white);
    // The layout box runs from (x,y) to the mask's own size, so text past the mask's right or
    // bottom edge is cut off.
    p.drawText(QRect(x, y, w, h), Qt::AlignLeft | Qt::AlignTop, text);
  });
}

Canvas::Canvas(int w, int h, QColor background) : img_(w, h, QImage::Format_RGB32) { img_.fill(background); }

// Clips every drawing call that goes through it, so shapes may run off the canvas.
void Canvas::Pixel(int x, int y, QColor c) {
  if (x >= 0 && y >= 0 && x < W() && y < H()) img_.setPixel(x, y, c.rgb());
}
void Canvas::FillRect(int x, int y, int w, int h, QColor c) {
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) Pixel(i, j, c);
}
// Both ends are inclusive, so a w of 1 draws a single column.
void Canvas::Frame(int x, int y, int w, int h, QColor c) {
  HLine(x, x + w - 1, y, c);
  HLine(x, x + w - 1, y + h - 1, c);
  VLine(x, y, y + h - 1, c);
  VLine(x + w - 1, y, y + h - 1, c);
}
void Canvas::HLine(int x0, int x1, int y, QColor c) {
  for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Pixel(x, y, c);
}
void Canvas::VLine(int x, int y0, int y1, QColor c) {
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) Pixel(x, y, c);
}
// Integer Bresenham: dy is kept negative, and err tracks the offset from the ideal line, stepping
// x, y or both on each pixel.
void Canvas::Line(int x0, int y0, int x1, int y1, QColor c) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    Pixel(x0, y0, c);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Only the overlap of the canvas and mask sizes is painted, so setPixel needs no clipping here.
void Canvas::Paint(const Mask& m, QColor c) {
  for (int y = 0; y < std::min(H(), m.H()); ++y)
    for (int x = 0; x < std::min(W(), m.W()); ++x)
      if (m.At(x, y)) img_.setPixel(x, y, c.rgb());
}

void Canvas::Gradient(const Mask& m, QColor top, QColor bottom) {
  // y0 and y1 become the top and bottom rows of the shape. For an empty mask they stay H and -1,
  // and nothing is drawn. A shape one row high gets the top colour alone. For rows 2..6, row 4
  // gets t = 0.5.
  int y0 = m.H(), y1 = -1;
  for (int y = 0; y < m.H(); ++y)
    for (int x = 0; x < m.W(); ++x)
      if (m.At(x, y)) {
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  for (int y = y0; y <= y1; ++y) {
    QColor c = Mix(top, bottom, y1 > y0 ? double(y - y0) / (y1 - y0) : 0.0);
    for (int x = 0; x < m.W(); ++x)
      if (m.At(x, y)) Pixel(x, y, c);
  }
}

void Canvas::Solid(const Mask& m, QColor body, QColor outline) {
  // A default QColor is invalid, which selects an outline 60% of the way to black.
  if (!outline.isValid()) outline = Darker(body, 0.6);
  Mask edge = m.Edge();
  Mask inner = m - edge;
  Paint(inner, body);
  Mask innerEdge = inner.Edge();
  for (int y = 0; y < m.H(); ++y)
    for (int x = 0; x < m.W(); ++x) {
      if (!innerEdge.At(x, y)) continue;
      // This pixel lies just inside the outline. A left or upper outline neighbour makes it
      // lighter; otherwise a right or lower one makes it darker. Left and upper win when both
      // apply.
      if (edge.At(x - 1, y) || edge.At(x, y - 1))
        Pixel(x, y, Lighter(body, 0.45));
      else if (edge.At(x + 1, y) || edge.At(x, y + 1))
        Pixel(x, y, Darker(body, 0.25));
    }
  // The outline goes last and covers only the edge, so the rims set above stay visible.
  Paint(edge, outline);
}

void Canvas::Bevel(int x, int y, int w, int h, bool raised, QColor face) {
  FillRect(x, y, w, h, face);
  // There are two rings. Raised uses white and light at top-left with black and grey at
  // bottom-right; sunken uses grey and black at top-left with white and light at bottom-right.
  QColor tl = raised ? White : Gray, br = raised ? Black : White;
  QColor tl2 = raised ? Light : Black, br2 = raised ? Gray : Light;
  HLine(x, x + w - 1, y, tl);
  VLine(x, y, y + h - 1, tl);
  // The bottom and right lines are drawn after the top and left ones, so the top-right and
  // bottom-left corners take the bottom-right colours.
  HLine(x, x + w - 1, y + h - 1, br);
  VLine(x + w - 1, y, y + h - 1, br);
  HLine(x + 1, x + w - 2, y + 1, tl2);
  VLine(x + 1, y + 1, y + h - 2, tl2);
  HLine(x + 1, x + w - 2, y + h - 2, br2);
  VLine(x + w - 2, y + 1, y + h - 2, br2);
}

void Canvas::Blit(const Canvas& src, int x, int y, bool transparent) {
  for (int j = 0; j < src.H(); ++j)
    for (int i = 0; i < src.W(); ++i) {
      QRgb p = src.img_.pixel(i, j);
      // Alpha is masked off, so only the RGB value is compared with the key colour.
      if (transparent && (p & 0xFFFFFF) == (Key.rgb() & 0xFFFFFF)) continue;
      Pixel(x + i, y + j, QColor(p));
    }
}

Canvas Disabled(const Canvas& glyph) {
  // The classic embossed look: every dark pixel of the drawing becomes grey,
  // with a white copy one pixel down and right beneath it.
  Mask dark(glyph.W(), glyph.H());
  for (int y = 0; y < glyph.H(); ++y)
    for (int x = 0; x < glyph.W(); ++x) {
      QColor c = glyph.PixelAt(x, y);
      if (c.rgb() == Key.rgb()) continue;
      // This is a weighted brightness on a 0..100 scale per unit. A sum under 15000 means a
      // brightness below 150 of 255.
      if (c.red() * 30 + c.green() * 59 + c.blue() * 11 < 150 * 100) dark.Set(x, y);
    }
  Canvas out(glyph.W(), glyph.H());
  // White is painted first so that grey covers it wherever the shifted copy overlaps the original.
  // The output starts in the key colour, so every other pixel stays transparent.
  out.Paint(dark.Shift(1, 1), White);
  out.Paint(dark, Gray);
  return out;
}

Canvas Muted(const Canvas& glyph) {
  Canvas out = glyph;
  for (int y = 0; y < glyph.H(); ++y)
    for (int x = 0; x < glyph.W(); ++x) {
      QColor c = glyph.PixelAt(x, y);
      if (c.rgb() == Key.rgb()) continue;
      float h, s, v;
      c.getHsvF(&h, &s, &v);
      // For colours without hue getHsvF reports -1, which is clamped to 0. Saturation drops to 72%
      // and value to 90%.
      QColor m = QColor::fromHsvF(h < 0 ? 0 : h, s * 0.72f, v * 0.9f).toRgb();
      // A muted colour that lands exactly on the key would turn transparent when blitted, so it is
      // nudged one step darker.
      if (m.rgb() == Key.rgb()) m = QColor(191, 191, 191);
      out.Pixel(x, y, m);
    }
  return out;
}

// The hot cell is drawn on a key-coloured background. The muted cell goes at x 0, the disabled
// cell at cellW and the hot cell at 2 * cellW, all copied opaque.
Canvas GlyphStrip(int cellW, int h, const std::function<void(Canvas&)>& draw) {
  Canvas hot(cellW, h);
  draw(hot);
  Canvas strip(cellW * 3, h);
  strip.Blit(Muted(hot), 0, 0);
  strip.Blit(Disabled(hot), cellW, 0);
  strip.Blit(hot, 2 * cellW, 0);
  return strip;
}

}  // namespace art
