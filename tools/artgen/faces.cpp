// Faces of the painted controls. The face strips carry fixed grey tones that
// the image bank recolours from the system button colour at start-up: each
// tone names one role (light band, body, shadow line ...), so every pixel of a
// role must carry exactly that tone and no other role may share it.
#include <algorithm>
#include <functional>

#include "pictures.h"

using namespace art;

namespace pics {
namespace {

const QColor FaceKey(0, 128, 128);

// Distances of a pixel from the four sides of a shape, along its row and column.
struct Sides {
  int top, left, bottom, right;
  int Min() const { return std::min({top, left, bottom, right}); }
};

// A rounded slab of w x h whose corners are cut by the given row insets.
class Slab {
 public:
  Slab(int w, int h, std::vector<int> insets) : w_(w), h_(h), insets_(std::move(insets)) {}
  bool In(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return false;
    int k = std::min(y, h_ - 1 - y);
    int in = k < static_cast<int>(insets_.size()) ? insets_[k] : 0;
    return x >= in && x <= w_ - 1 - in;
  }
  Sides At(int x, int y) const {
    Sides s{0, 0, 0, 0};
    while (In(x, y - s.top - 1)) ++s.top;
    while (In(x - s.left - 1, y)) ++s.left;
    while (In(x, y + s.bottom + 1)) ++s.bottom;
    while (In(x + s.right + 1, y)) ++s.right;
    return s;
  }
  // Paints the slab at (ox, oy), asking colour() for each pixel's tone.
  void Paint(Canvas& c, int ox, int oy, const std::function<QColor(const Sides&)>& colour) const {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (In(x, y)) c.Pixel(ox + x, oy + y, colour(At(x, y)));
  }

 private:
  int w_, h_;
  std::vector<int> insets_;
};

// Tones of the button face (see the recolouring steps of the image bank).
const QColor Band1(235, 235, 235);    // light band; body of the hot face
const QColor Pressed(220, 220, 220);  // body of the pressed face
const QColor Band2(223, 223, 223);    // second band inside the light band
const QColor Body(207, 207, 207);     // body of the normal face
const QColor HotLow(194, 194, 194);   // inner lower edge of the hot face
const QColor Inner(184, 188, 184);    // inner edge line beside the shadow lines
const QColor Shade(160, 167, 160);    // middle shadow line
const QColor Outer(128, 128, 128);    // outer shadow line

QColor NormalFace(const Sides& s) {
  int low = std::min(s.bottom, s.right), high = std::min(s.top, s.left);
  if (s.Min() == 0) return Outer;
  if (low == 1) return Shade;
  if (low == 2) return Inner;
  if (high <= 2) return Band1;
  if (high == 3) return Band2;
  return Body;
}
QColor HotFace(const Sides& s) {
  int low = std::min(s.bottom, s.right), high = std::min(s.top, s.left);
  if (s.Min() == 0) return Outer;
  if (low == 1) return Shade;
  if (low == 2) return HotLow;
  if (high <= 2) return White;
  return Band1;
}
QColor PressedFace(const Sides& s) {
  int low = std::min(s.bottom, s.right), high = std::min(s.top, s.left);
  if (s.Min() == 0) return Outer;
  if (high == 1) return Shade;
  if (high == 2) return Inner;
  if (low == 1) return Band2;
  return Pressed;
}

// Three whole faces (normal, hot, pressed) of w x h, side by side.
Canvas FaceStrip(int w, int h, const std::vector<int>& insets) {
  Canvas c(3 * w, h, FaceKey);
  Slab slab(w, h, insets);
  slab.Paint(c, 0, 0, NormalFace);
  slab.Paint(c, w, 0, HotFace);
  slab.Paint(c, 2 * w, 0, PressedFace);
  return c;
}

}  // namespace

Canvas ButtonFace() {
  // Each 60-pixel face is cut into a left cap, a middle tile and a right cap
  // of 20 pixels; the middle columns are all alike, so the tile repeats.
  return FaceStrip(60, 28, {6, 4, 3, 2, 1, 1, 1});
}

Canvas ButtonFacex() { return FaceStrip(61, 29, {6, 4, 3, 2, 1, 1, 1}); }

Canvas SpeedFace() { return FaceStrip(18, 16, {3, 1, 1}); }

Canvas LookupFace() {
  const QColor Light1(244, 244, 238), Light2(233, 233, 218), Raised(222, 222, 201), LInner(206, 200, 183),
      Sunken(214, 214, 186);
  Canvas c(120, 42, FaceKey);
  Slab slab(60, 42, {8, 5, 3, 2, 1, 1});
  slab.Paint(c, 0, 0, [&](const Sides& s) {
    int low = std::min(s.bottom, s.right), high = std::min(s.top, s.left);
    if (low == 0) return Outer;
    if (low == 1) return Shade;
    if (low == 2) return LInner;
    if (high <= 1) return Light1;
    if (high == 2) return Light2;
    return Raised;
  });
  slab.Paint(c, 60, 0, [&](const Sides& s) {
    int low = std::min(s.bottom, s.right), high = std::min(s.top, s.left);
    if (high == 0) return Outer;
    if (high == 1) return Shade;
    if (high == 2) return LInner;
    if (low <= 1) return Light1;
    if (low == 2) return Light2;
    return Sunken;
  });
  return c;
}

Canvas EscapeImg() {
  // A small "Esc" key cap, up and pressed, on the grey of the dialogs.
  Canvas c(84, 15);
  for (int f = 0; f < 2; ++f) {
    int ox = 42 * f + 4, oy = 1;
    Slab cap(34, 13, {2, 1});
    bool up = f == 0;
    cap.Paint(c, ox, oy, [&](const Sides& s) {
      if (s.Min() == 0) return DarkGray;
      int low = std::min(s.bottom, s.right), high = std::min(s.top, s.left);
      if (up ? high == 1 : low == 1) return White;
      if (up ? low == 1 : high == 1) return Gray;
      return Light;
    });
    int d = up ? 0 : 1;
    c.Paint(Text(84, 15, ox + 8 + d, oy + 0 + d, "Esc", 11, true).Shift(0, 0), Black);
  }
  return c;
}

Canvas Check() {
  // Check box: empty, checked, greyed.
  Canvas c(66, 15);
  for (int f = 0; f < 3; ++f) {
    int x = 22 * f + 4, y = 1;
    c.Bevel(x, y, 13, 13, false, f == 2 ? Light : White);
    if (f == 0) continue;
    QColor ink = f == 1 ? Black : Gray;
    for (int i = 0; i < 3; ++i) {
      c.Line(x + 3, y + 5 + i, x + 5, y + 7 + i, ink);
      c.Line(x + 5, y + 7 + i, x + 9, y + 3 + i, ink);
    }
  }
  return c;
}

Canvas Radio() {
  Canvas c(22, 11);
  for (int f = 0; f < 2; ++f) {
    int ox = 11 * f;
    Mask ring = Ellipse(22, 11, ox + 5.5, 5.5, 5.5, 5.5);
    Mask inner = Ellipse(22, 11, ox + 5.5, 5.5, 4.5, 4.5);
    c.Paint(ring, Gray);
    for (int y = 0; y < 11; ++y)
      for (int x = ox; x < ox + 11; ++x)
        if (ring.At(x, y) && !inner.At(x, y) && x + y > ox + 10) c.Pixel(x, y, White);
    c.Paint(inner, White);
    c.Paint(inner.Edge() & Ellipse(22, 11, ox + 3, 3, 6, 6), DarkGray);
    if (f == 1) c.Paint(Ellipse(22, 11, ox + 5.5, 5.5, 2.1, 2.1), Black);
  }
  return c;
}

namespace {
Canvas Grip(int w, int h, bool vertical) {
  Canvas c(w, h);
  for (int i = 0; i < 2; ++i) {
    int p = 2 + 3 * i;
    if (vertical) {
      c.VLine(p, 2, h - 3, White);
      c.VLine(p + 1, 2, h - 3, Gray);
      c.Pixel(p + 1, 2, White);
      c.Pixel(p, h - 3, Gray);
    } else {
      c.HLine(2, w - 3, p, White);
      c.HLine(2, w - 3, p + 1, Gray);
      c.Pixel(2, p + 1, White);
      c.Pixel(w - 3, p, Gray);
    }
  }
  return c;
}

Canvas Net(int w, int h) {
  // A fine net of raised knots, to be laid along a panel's edge.
  Canvas c(w, h, QColor(192, 192, 192));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int u = (x + y) % 4, v = (x - y + 64) % 4;
      if (u == 0 && v == 0) c.Pixel(x, y, White);
      else if (u == 1 && v == 1) c.Pixel(x, y, Gray);
      else if (u == 0 || v == 0) c.Pixel(x, y, QColor(208, 208, 208));
    }
  return c;
}
}  // namespace

Canvas ToolbVert() { return Grip(8, 26, true); }
Canvas ToolbOriz() { return Grip(26, 8, false); }
Canvas NetHorz() { return Net(26, 8); }
Canvas NetVert() { return Net(8, 26); }

Canvas HatchB() {
  Canvas c(8, 8, White);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 4 == 3) c.Pixel(x, y, Gray);
  return c;
}

Canvas Linii() {
  Canvas c(8, 8);
  for (int y : {1, 4}) {
    c.HLine(1, 6, y, Gray);
    c.HLine(1, 6, y + 1, White);
  }
  return c;
}

Canvas Surub() {
  Canvas c(8, 8);
  Mask head = Ellipse(8, 8, 4, 4, 4, 4);
  c.Gradient(head, QColor(240, 240, 240), QColor(112, 112, 112));
  c.PaintEdge(head, DarkGray);
  c.Line(2, 5, 5, 2, DarkGray);
  c.Line(3, 5, 5, 3, White);
  return c;
}

Canvas Interzis() {
  Canvas c(12, 12);
  Mask disc = Ellipse(12, 12, 6, 6, 6, 6);
  c.Solid(disc, Red, Maroon);
  c.FillRect(3, 5, 6, 2, White);
  return c;
}

Canvas Permis() {
  Canvas c(12, 12);
  Mask disc = Ellipse(12, 12, 6, 6, 6, 6);
  c.Solid(disc, Lime, Green);
  c.Paint(Bar(12, 12, {3, 6}, {5, 8.5}, 2) | Bar(12, 12, {5, 8.5}, {9, 3.5}, 2), White);
  return c;
}

}  // namespace pics
