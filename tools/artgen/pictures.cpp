// The larger pictures: the message dialog's road signs, stamps, papers and
// the suite's logo.
#include <cmath>

#include "pictures.h"

using namespace art;

namespace pics {
namespace {

// A sign post with its foot, under a sign that ends at signBottom.
void Post(Canvas& c, int signBottom) {
  const int w = c.W(), h = c.H();
  c.Paint(Ellipse(w, h, w / 2.0, h - 2.5, 12, 2.5), QColor(120, 120, 120));
  Mask pole = Rect(w, h, w / 2 - 2, signBottom - 2, 4, h - 2 - signBottom);
  c.FillRect(w / 2 - 2, signBottom - 2, 4, h - 2 - signBottom, QColor(160, 160, 176));
  c.VLine(w / 2 - 2, signBottom - 2, h - 3, White);
  c.VLine(w / 2 + 1, signBottom - 2, h - 3, DarkGray);
  (void)pole;
}

// The white emblem of a sign: "!", "?" or "i", centred at x, with its top at y.
Mask Emblem(int w, int h, char e, int cx, int top) {
  if (e == '!') return Rect(w, h, cx - 2, top, 5, 14) | Rect(w, h, cx - 2, top + 17, 5, 4);
  if (e == 'i') return Rect(w, h, cx - 2, top, 5, 4) | Rect(w, h, cx - 2, top + 7, 5, 15) | Rect(w, h, cx - 4, top + 7, 3, 2) | Rect(w, h, cx - 4, top + 20, 9, 2);
  Mask q = Text(w, h, cx - 8, top - 5, "?", 30, true);
  return q | q.Shift(1, 0);
}

}  // namespace

Canvas DialogIcon(char kind) {
  Canvas c(42, 64);
  if (kind == 'W') {
    // a warning sign: yellow triangle, black border, black "!"
    Post(c, 36);
    Mask tri = Polygon(42, 64, {{21, 1}, {41, 37}, {1, 37}});
    Mask face = Polygon(42, 64, {{21, 6}, {36.5, 34}, {5.5, 34}});
    c.Paint(tri.Shift(1, 1) - tri, DarkGray);
    c.Solid(tri, Red, Maroon);
    c.Solid(face, Yellow, Gold);
    c.Paint(Emblem(42, 64, '!', 21, 13), Black);
  } else if (kind == 'E') {
    // a red disc with a white cross
    Post(c, 40);
    Mask disc = Ellipse(42, 64, 21, 20.5, 20, 20);
    c.Paint(disc.Shift(1, 1) - disc, DarkGray);
    c.Solid(disc, Red, Maroon);
    c.PaintEdge(Ellipse(42, 64, 21, 20.5, 17, 17), White);
    Mask x = Bar(42, 64, {13, 12.5}, {29, 28.5}, 5) | Bar(42, 64, {29, 12.5}, {13, 28.5}, 5);
    c.Solid(x, White, Maroon);
  } else if (kind == 'C') {
    // a blue disc asking a question
    Post(c, 40);
    Mask disc = Ellipse(42, 64, 21, 20.5, 20, 20);
    c.Paint(disc.Shift(1, 1) - disc, DarkGray);
    c.Solid(disc, QColor(0, 96, 208), Navy);
    c.PaintEdge(Ellipse(42, 64, 21, 20.5, 17, 17), White);
    Mask q = Emblem(42, 64, '?', 21, 8);
    c.Paint(q.Shift(1, 1), Navy);
    c.Paint(q, White);
  } else {
    // the blue square of road information, with an "i"
    Post(c, 40);
    Mask board = RoundRect(42, 64, 1, 1, 40, 39, 4);
    c.Paint(board.Shift(1, 1) - board, DarkGray);
    c.Solid(board, QColor(0, 96, 208), Navy);
    c.PaintEdge(RoundRect(42, 64, 4, 4, 34, 33, 3), White);
    Mask i = Emblem(42, 64, 'i', 21, 9);
    c.Paint(i.Shift(1, 1), Navy);
    c.Paint(i, White);
  }
  return c;
}

Canvas IconFace() {
  // Two title-bar icons: search (a magnifier) and detail (a list card).
  Canvas c(56, 30);
  Mask lens = Ellipse(56, 30, 11, 11, 8, 8);
  c.Solid(Bar(56, 30, {16, 16}, {24, 25}, 4.5), Brown, Black);
  c.Paint(lens, Black);
  c.Gradient(Ellipse(56, 30, 11, 11, 6.5, 6.5), QColor(232, 244, 255), QColor(96, 160, 224));
  c.Paint(Rect(56, 30, 7, 7, 3, 2), White);
  c.FillRect(32, 3, 20, 24, White);
  c.Frame(32, 3, 20, 24, Black);
  c.FillRect(33, 4, 18, 4, Navy);
  for (int y = 10; y < 25; y += 3) {
    c.FillRect(35, y, 2, 2, Red);
    c.HLine(38, 48, y, Gray);
  }
  return c;
}

Canvas Mijloc() {
  // A tall band for the middle of a form: deep blue fading to teal, with
  // faint horizontal rules.
  Canvas c(32, 250);
  for (int y = 0; y < 250; ++y) {
    QColor row = Mix(QColor(0, 0, 112), QColor(0, 112, 128), y / 249.0);
    for (int x = 0; x < 32; ++x) {
      double shade = 1.0 - std::abs(x - 10) / 40.0;
      QColor p = Mix(Black, row, shade);
      if (y % 8 == 7) p = Lighter(p, 0.08);
      c.Pixel(x, y, p);
    }
  }
  c.VLine(31, 0, 249, Black);
  return c;
}

Canvas Hartie() {
  // The margin of continuous printer paper: green bars, sprocket holes and
  // the perforation.
  Canvas c(32, 68, Paper);
  for (int y = 0; y < 68; ++y)
    if ((y / 17) % 2 == 0) c.HLine(12, 31, y, QColor(216, 240, 216));
  for (int k = 0; k < 4; ++k) {
    Mask hole = Ellipse(32, 68, 5.5, 8.5 + 17 * k, 3, 3);
    c.Paint(hole, QColor(64, 64, 64));
    c.Paint(hole.Edge() & Rect(32, 68, 0, 0, 32, 8 + 17 * k), Gray);
  }
  for (int y = 0; y < 68; y += 3) c.VLine(11, y, y + 1, Mid);
  return c;
}

Canvas StopModi() {
  // Modifications are stopped: a red stop plate on a hazard-striped board.
  Canvas c(86, 53, QColor(64, 64, 64));
  for (int y = 0; y < 53; ++y)
    for (int x = 0; x < 86; ++x)
      if (y < 5 || y > 47) c.Pixel(x, y, ((x + y) / 5) % 2 ? Black : Yellow);
  c.FillRect(0, 5, 86, 43, QColor(232, 232, 224));
  std::vector<QPointF> oct;
  for (int i = 0; i < 8; ++i) {
    double a = M_PI / 8 + i * M_PI / 4;
    oct.push_back({20 + 16.5 * std::cos(a), 26.5 + 16.5 * std::sin(a)});
  }
  Mask plate = Polygon(86, 53, oct);
  c.Solid(plate, Red, Maroon);
  c.Paint(Text(86, 53, 7, 20, "STOP", 11, true), White);
  c.Paint(Text(86, 53, 39, 13, "Modificari", 9, true), Maroon);
  c.Paint(Text(86, 53, 39, 27, "oprite", 9, true), Maroon);
  c.Frame(0, 0, 86, 53, Black);
  return c;
}

Canvas Anulat() {
  // A rubber stamp "ANULAT", a little askew, its ink worn in places.
  QImage img(95, 55, QImage::Format_RGB32);
  img.fill(Key);
  Canvas flat(95, 55);
  QColor ink(200, 16, 32);
  Mask frame = RoundRect(95, 55, 2, 9, 91, 37, 4) - RoundRect(95, 55, 5, 12, 85, 31, 3);
  Mask inner = RoundRect(95, 55, 7, 14, 81, 27, 2) - RoundRect(95, 55, 8, 15, 79, 25, 2);
  Mask word = Text(95, 55, 12, 17, "ANULAT", 19, true);
  Mask all = frame | inner | word;
  // tilt the stamp by shearing columns
  Mask tilted(95, 55);
  for (int y = 0; y < 55; ++y)
    for (int x = 0; x < 95; ++x)
      if (all.At(x, y)) tilted.Set(x, y - static_cast<int>(std::lround((x - 47) * -0.12)));
  unsigned seed = 12345;
  for (int y = 0; y < 55; ++y)
    for (int x = 0; x < 95; ++x) {
      if (!tilted.At(x, y)) continue;
      seed = seed * 1103515245u + 12345u;
      bool worn = ((seed >> 16) % 100) < 9;
      flat.Pixel(x, y, worn ? QColor(232, 152, 152) : ink);
    }
  return flat;
}

Canvas Sort(bool ascending) {
  Canvas c(20, 15);
  for (int i = 0; i < 4; ++i) {
    int len = ascending ? 2 + 2 * i : 8 - 2 * i;
    c.FillRect(2, 2 + 3 * i, len, 2, Navy);
  }
  Mask arrow = ascending ? Polygon(20, 15, {{15, 1}, {19, 6}, {11, 6}}) | Rect(20, 15, 14, 6, 2, 8)
                         : Polygon(20, 15, {{15, 14}, {19, 9}, {11, 9}}) | Rect(20, 15, 14, 1, 2, 8);
  c.Paint(arrow, Red);
  return c;
}

Canvas Grup(bool marked) {
  // Grouping on or off: a small tree of rows beside a box marked X or 0.
  Canvas c(42, 15);
  c.FillRect(2, 2, 6, 3, Navy);
  c.VLine(4, 5, 11, Black);
  c.HLine(4, 8, 8, Black);
  c.HLine(4, 8, 11, Black);
  c.FillRect(9, 7, 8, 3, SkyBlue);
  c.FillRect(9, 10, 8, 3, SkyBlue);
  c.Bevel(24, 1, 13, 13, false, White);
  if (marked) {
    c.Line(27, 4, 33, 10, Black);
    c.Line(28, 4, 33, 9, Black);
    c.Line(33, 4, 27, 10, Black);
    c.Line(32, 4, 27, 9, Black);
  } else {
    c.PaintEdge(Ellipse(42, 15, 30.5, 7.5, 2.5, 3.5), Black);
  }
  return c;
}

Canvas SCLogo() {
  // The maker's mark: a navy emblem with a red "D", and the name in navy.
  Canvas c(159, 24);
  Mask badge = RoundRect(159, 24, 1, 1, 22, 22, 3);
  c.Solid(badge, Navy, Black);
  c.Paint(Text(159, 24, 6, 2, "D", 18, true), White);
  c.FillRect(4, 19, 16, 2, Red);
  Mask name = Text(159, 24, 28, 0, "DARVEL", 20, true);
  c.Paint(name.Shift(1, 1), Gray);
  c.Paint(name, Navy);
  c.Paint(Text(159, 24, 113, 7, "software", 12, false, "Liberation Sans", true), Red);
  return c;
}

Canvas Pag() {
  Canvas c(17, 28);
  Mask page = Polygon(17, 28, {{1, 2}, {11, 2}, {16, 7}, {16, 26}, {1, 26}});
  c.Paint(page, White);
  c.PaintEdge(page, Black);
  c.Line(11, 2, 11, 7, Black);
  c.Line(11, 7, 16, 7, Black);
  for (int y = 10; y < 24; y += 3) c.HLine(3, 13, y, Gray);
  return c;
}

}  // namespace pics
