// Button glyphs. Each glyph is drawn once, in its full (hot) colours; the
// strip's normal cell is a quieter copy and its disabled cell the embossed one.
#include <cmath>

#include "pictures.h"

using namespace art;

namespace pics {
namespace {

// A sheet of paper with a folded top-right corner and ruled lines.
void Page(Canvas& c, int x, int y, int w, int h, bool lines = true) {
  // The fold is a quarter of the width but never under 3 pixels: a 15-wide page (Add, Detalii)
  // gets 3 and a 17-wide one (Edit) gets 4.
  const int fold = std::max(3, w / 4);
  // The five corners run clockwise from the top-left, and the top-right corner is cut on the
  // diagonal from (x + w - fold, y) down to (x + w, y + fold).
  Mask page = Polygon(c.W(), c.H(), {{double(x), double(y)}, {double(x + w - fold), double(y)},
                                      {double(x + w), double(y + fold)}, {double(x + w), double(y + h)},
                                      {double(x), double(y + h)}});
  c.Paint(page, White);
  c.PaintEdge(page, Black);
  // These two lines draw the crease as a right angle. It runs down from the cut's top end and then
  // across to the right edge, outlining the turned-over flap.
  c.Line(x + w - fold, y, x + w - fold, y + fold, Black);
  c.Line(x + w - fold, y + fold, x + w, y + fold, Black);
  // The flap triangle is inset by one pixel from the crease and from the cut, so both black
  // outlines stay visible around its Light fill.
  c.Paint(Polygon(c.W(), c.H(), {{double(x + w - fold + 1), double(y + 1)},
                                 {double(x + w - 1), double(y + fold)},
                                 {double(x + w - fold + 1), double(y + fold)}}),
          Light);
  // Rules start 3 rows below the fold and repeat every 3 rows, stopping above the bottom edge. For
  // Add (y 1, fold 3, h 19), rows 7, 10, 13 and 16 get a rule from x 5 to x 13.
  if (lines)
    for (int ly = y + fold + 3; ly < y + h - 2; ly += 3) c.HLine(x + 3, x + w - 4, ly, Mid);
}

// A printer seen from the front and a little above, with its paper.
void Printer(Canvas& c, int x, int y, int w) {
  // Integer height: w 28 (Print) gives 18 and w 22 (PrnSetup) gives 14. The paper takes the top
  // third, the body half, and the tray sheet another third.
  const int h = w * 2 / 3;
  // paper coming in at the back
  c.FillRect(x + w / 4, y, w / 2, h / 3 + 1, White);
  // The paper is one row taller than h / 3, so its last row falls on the body's top row, which is
  // painted next and hides it.
  c.Frame(x + w / 4, y, w / 2, h / 3 + 1, Black);
  // body
  Mask body = RoundRect(c.W(), c.H(), x, y + h / 3, w, h / 2, 2);
  c.Solid(body, QColor(200, 200, 184), Black);
  // The seam sits a quarter of the height into the body. For w 28 at y 2 it lies on row 12.
  c.HLine(x + 2, x + w - 3, y + h / 3 + h / 4, Gray);
  c.FillRect(x + w - 6, y + h / 3 + 3, 2, 2, Lime);
  // tray and the printed sheet
  int ty = y + h / 3 + h / 2 - 1;
  // The trapezoid is 2 pixels wider on each side at its lower edge, so the sheet seems to lean
  // toward the viewer.
  Mask sheet = Polygon(c.W(), c.H(), {{x + w / 5.0, double(ty)}, {x + w * 4 / 5.0, double(ty)},
                                       {x + w * 4 / 5.0 + 2, double(ty + h / 3)}, {x + w / 5.0 - 2, double(ty + h / 3)}});
  c.Paint(sheet, White);
  c.PaintEdge(sheet, Black);
  for (int ly = ty + 2; ly < ty + h / 3 - 1; ly += 2) c.HLine(x + w / 5 + 2, x + w * 4 / 5 - 2, ly, Navy);
}

// A door in its frame, opened towards the viewer, and an arrow leaving.
void Door(Canvas& c, int x, int y, int w, int h, QColor arrow) {
  c.FillRect(x, y, w, h, DarkGray);
  c.Frame(x, y, w, h, Black);
  c.FillRect(x + 1, y + 1, w - 2, h - 2, Navy);  // the dark room behind
  // The open leaf is three quarters of the frame width: 9 for the 12-wide Exit door and 12 for the
  // 16-wide BigExit door.
  int dw = w * 3 / 4;
  // The leaf stays hinged on the frame's right column. Its free edge stands dw to the left and
  // reaches 2 pixels above and below the frame, as if it swings out toward the viewer.
  Mask leaf = Polygon(c.W(), c.H(), {{double(x + w - 1), double(y)}, {double(x + w - 1 - dw), double(y - 2)},
                                      {double(x + w - 1 - dw), double(y + h + 2)}, {double(x + w - 1), double(y + h)}});
  c.Solid(leaf, Wood, Black);
  // The knob is a 2 x 2 gold square at half height, just inside the leaf's free edge.
  c.FillRect(x + w - dw + 1, y + h / 2, 2, 2, Gold);
  (void)arrow;
}

void Arrow(Canvas& c, QPointF from, QPointF to, double t, QColor colour) {
  QPointF d = to - from;
  double len = std::hypot(d.x(), d.y());
  // u is the unit direction from tail to tip and n is its left-hand normal. The head's corners are
  // set out along n.
  QPointF u = d / len, n(-u.y(), u.x());
  // The head's half-width grows with the shaft thickness. For t 5 (crate arrows) it is 9.5 pixels.
  double head = t * 1.9;
  // The head's base stands back from the tip by 1.1 times the half-width, about 10.5 pixels for t
  // 5.
  QPointF base = to - u * head * 1.1;
  // The shaft ends half a pixel past the base, inside the head triangle, so no seam opens between
  // them.
  Mask m = Bar(c.W(), c.H(), from, base + u * 0.5, t) |
           Polygon(c.W(), c.H(), {to, base + n * head, base - n * head});
  c.Solid(m, colour, Darker(colour, 0.6));
}

// A wooden crate of W x H at (X, Y) with a light band under its top edge,
// and a thick arrow FROM -> TO: goods going in or out.
Canvas CrateAndArrow(int cellW, int cellH, int x, int y, int w, int h, QPointF from, QPointF to, QColor arrow) {
  // The crate and arrow are drawn inside GlyphStrip's callback. The lambda captures the geometry
  // by value.
  return GlyphStrip(cellW, cellH, [=](Canvas& c) {
    c.Solid(Rect(cellW, cellH, x, y, w, h), Wood, Black);
    // The band is 3 rows deep and inset by one pixel, so the crate's outline stays visible around
    // it.
    c.FillRect(x + 1, y + 1, w - 2, 3, QColor(208, 152, 80));
    // The shaft is 5 thick. BIntr's arrow runs rightward from x 1 into its crate at x 17, and
    // BIes's runs rightward from inside its crate at x 2 to x 37.
    Arrow(c, from, to, 5, arrow);
  });
}

}  // namespace

Canvas OK() {
  return GlyphStrip(28, 28, [](Canvas& c) {
    Mask tick = Polygon(28, 28, {{2, 14}, {7, 10}, {11, 15}, {22, 3}, {26, 7}, {11, 24}});
    // Shifting the mask one pixel down-right and removing the mask leaves only the rim just below
    // and right of the shape. Painting that rim DarkGray before the shape gives a one-pixel drop
    // shadow; the same step recurs in the glyphs below.
    c.Paint(tick.Shift(1, 1) - tick, DarkGray);
    c.Solid(tick, Lime, Green);
  });
}

Canvas Cancel() {
  return GlyphStrip(25, 28, [](Canvas& c) {
    // The two 5-thick bars cross at the cell's middle to form the X.
    Mask x = Bar(25, 28, {4, 6}, {20, 22}, 5) | Bar(25, 28, {20, 6}, {4, 22}, 5);
    c.Paint(x.Shift(1, 1) - x, DarkGray);
    c.Solid(x, Red, Maroon);
  });
}

Canvas Help() {
  return GlyphStrip(20, 30, [](Canvas& c) {
    Mask q = Text(20, 30, 2, 0, "?", 28, true);
    // Joining the glyph with a copy moved one pixel right widens each stroke of the "?" by one
    // pixel.
    Mask fat = q | q.Shift(1, 0);
    c.Paint(fat.Shift(1, 1) - fat, DarkGray);
    c.Solid(fat, SkyBlue, Navy);
  });
}

Canvas Nu() {
  return GlyphStrip(30, 30, [](Canvas& c) {
    Mask ring = Ellipse(30, 30, 15, 15, 12, 12) - Ellipse(30, 30, 15, 15, 8, 8);
    // The slash is clipped to radius 10. It therefore runs into the ring (8 to 12) but never
    // sticks out past it.
    Mask slash = Bar(30, 30, {7, 23}, {23, 7}, 4) & Ellipse(30, 30, 15, 15, 10, 10);
    c.Paint(Ellipse(30, 30, 15, 15, 9, 9), White);
    Mask sign = ring | slash;
    // The white disc is taken out of the shadow, so the shadow falls only outside the sign and not
    // across its white inside.
    c.Paint(sign.Shift(1, 1) - sign - Ellipse(30, 30, 15, 15, 9, 9), DarkGray);
    c.Solid(sign, Red, Maroon);
  });
}

Canvas Exit() {
  return GlyphStrip(20, 30, [](Canvas& c) {
    Door(c, 6, 5, 12, 21, Green);
    // The arrow starts inside the door's dark opening (x 6 to 17) and points left out of the
    // cell's 20 columns.
    Arrow(c, {11, 15}, {1, 15}, 3, Lime);
  });
}

Canvas Retry() {
  return GlyphStrip(29, 30, [](Canvas& c) {
    Mask ring = Ellipse(29, 30, 14.5, 15.5, 11, 11) - Ellipse(29, 30, 14.5, 15.5, 6.5, 6.5);
    // The triangle from the ring's centre to the right edge cuts a wedge out of the ring's upper
    // right. That gap is where the arrowhead goes.
    Mask gap = Polygon(29, 30, {{14.5, 15.5}, {29, 0}, {29, 12}});
    Mask head = Polygon(29, 30, {{17, 0}, {28, 9}, {16, 12}});
    Mask arrow = (ring - gap) | head;
    c.Paint(arrow.Shift(1, 1) - arrow, DarkGray);
    c.Solid(arrow, Lime, Green);
  });
}

Canvas Add() {
  return GlyphStrip(24, 25, [](Canvas& c) {
    Page(c, 2, 1, 15, 19);
    // The vertical arm spans x 14 to 17 and y 11 to 22, and the horizontal arm spans x 10 to 21
    // and y 15 to 18. They cross on the 4 x 4 square at x 14 to 17, y 15 to 18.
    Mask plus = Rect(24, 25, 14, 11, 4, 12) | Rect(24, 25, 10, 15, 12, 4);
    c.Solid(plus | plus.Shift(0, 0), Lime, Green);
  });
}

Canvas Print() {
  return GlyphStrip(34, 28, [](Canvas& c) { Printer(c, 3, 2, 28); });
}

Canvas Jurnal() {
  return GlyphStrip(25, 29, [](Canvas& c) {
    // a bound ledger: pages at the right, hard cover and spine
    c.FillRect(7, 4, 15, 21, Cream);
    // Rows 6 to 22 step by 2, but only rows where y % 4 is 0 (8, 12, 16, 20) show as Light. The
    // others are Cream on Cream.
    for (int y = 6; y < 24; y += 2) c.HLine(8, 21, y, y % 4 ? Cream : Light);
    c.Frame(7, 4, 15, 21, Black);
    Mask cover = Rect(25, 29, 3, 2, 16, 23);
    c.Solid(cover, Maroon, Black);
    // The spine is a 3-wide darker red strip over the cover's left side. The gold bands below mark
    // it at rows 6 and 20.
    c.FillRect(4, 3, 3, 21, QColor(96, 0, 0));
    c.FillRect(8, 7, 9, 5, Cream);
    c.Frame(8, 7, 9, 5, Gold);
    c.HLine(10, 15, 9, Brown);
    c.HLine(4, 6, 6, Gold);
    c.HLine(4, 6, 20, Gold);
  });
}

Canvas Delete() {
  return GlyphStrip(23, 23, [](Canvas& c) {
    // a wastebasket
    Mask bin = Polygon(23, 23, {{5, 6}, {18, 6}, {16.5, 22}, {6.5, 22}});
    c.Gradient(bin, QColor(232, 232, 232), QColor(120, 120, 128));
    // Ribs at x 8, 11 and 14 go down the bin before its outline is drawn over them.
    for (int x = 8; x <= 14; x += 3) c.Line(x, 8, x, 20, Gray);
    c.PaintEdge(bin, Black);
    // The lid overhangs the bin by 2 pixels on each side. The black 5 x 2 handle above it has a
    // Light centre row.
    Mask lid = RoundRect(23, 23, 3, 3, 17, 3, 1);
    c.Solid(lid, QColor(208, 208, 216), Black);
    c.FillRect(9, 1, 5, 2, Black);
    c.FillRect(10, 2, 3, 1, Light);
  });
}

Canvas Edit() {
  return GlyphStrip(34, 29, [](Canvas& c) {
    Page(c, 4, 2, 17, 23);
    // a pencil lying across the page, point down-left
    Mask body = Bar(34, 29, {14, 20}, {29, 5}, 5);
    // The tip and the lead share the apex (10.5, 24.5). The lead is the smaller triangle, so it
    // colours only the point of the wood.
    Mask tip = Polygon(34, 29, {{10.5, 24.5}, {12.3, 18.3}, {16.6, 22.6}});
    Mask lead = Polygon(34, 29, {{10.5, 24.5}, {11.4, 21.4}, {13.6, 23.6}});
    Mask cap = Bar(34, 29, {27, 7}, {30.5, 3.5}, 5);
    c.Solid(body, Gold, Brown);
    // A 1-thick highlight runs one pixel off the body's axis. It is painted after the body and
    // before the tip, lead and cap, which each overlay what came before.
    c.Paint(Bar(34, 29, {15, 20}, {28, 7}, 1), Yellow);
    c.Solid(tip, Cream, Brown);
    c.Paint(lead, Black);
    c.Solid(cap, QColor(232, 96, 96), Maroon);
  });
}

Canvas Analitic() {
  return GlyphStrip(19, 22, [](Canvas& c) {
    // an account and its analytic sub-accounts, as a small tree
    c.VLine(4, 7, 18, Black);
    // Branches at rows 11 and 18 meet the two sub-account boxes (rows 8 to 13 and 15 to 20) at
    // their middles. The trunk runs down from the root box.
    for (int y : {11, 18}) c.HLine(4, 8, y, Black);
    c.Solid(Rect(19, 22, 1, 2, 8, 6), Gold, Black);
    c.Solid(Rect(19, 22, 9, 8, 9, 6), SkyBlue, Navy);
    c.Solid(Rect(19, 22, 9, 15, 9, 6), SkyBlue, Navy);
  });
}

Canvas Detalii() {
  return GlyphStrip(24, 24, [](Canvas& c) {
    Page(c, 1, 1, 15, 19);
    Mask lens = Ellipse(24, 24, 14, 13, 5.5, 5.5);
    Mask handle = Bar(24, 24, {17.5, 16.5}, {22, 21.5}, 3.5);
    // The handle is drawn first, so the lens covers its inner end.
    c.Solid(handle, Brown, Black);
    c.Paint(lens, Black);
    // The glass (radius 4) inside the black lens (radius 5.5) leaves a rim of about 1.5 pixels.
    // The three white pixels make a glint at its upper left.
    Mask glass = Ellipse(24, 24, 14, 13, 4, 4);
    c.Gradient(glass, QColor(224, 240, 255), QColor(96, 160, 224));
    c.Pixel(12, 11, White);
    c.Pixel(13, 11, White);
    c.Pixel(12, 12, White);
  });
}

Canvas Save() {
  return GlyphStrip(24, 30, [](Canvas& c) {
    // a floppy disk
    Mask disk = Polygon(24, 30, {{1, 4}, {20, 4}, {23, 7}, {23, 26}, {1, 26}});
    c.Solid(disk, QColor(40, 40, 168), Black);
    c.FillRect(6, 4, 12, 8, QColor(200, 200, 208));
    c.Frame(6, 4, 12, 8, Black);
    // The Navy slot sits inside the grey shutter at the top. The white label below carries one red
    // rule and grey lines at rows 21 and 23.
    c.FillRect(13, 5, 3, 6, Navy);
    c.FillRect(4, 15, 16, 11, White);
    c.Frame(4, 15, 16, 11, Black);
    c.HLine(6, 17, 18, Red);
    for (int y = 21; y < 25; y += 2) c.HLine(6, 17, y, Mid);
  });
}

Canvas BUnelte() {
  return GlyphStrip(30, 22, [](Canvas& c) {
    // a hammer over a spanner
    Mask spanner = Bar(30, 22, {7, 18}, {21, 5}, 3.2) | Ellipse(30, 22, 22.5, 4, 4, 4);
    // The triangle from the jaw's centre out past the cell's top and right edges cuts the
    // spanner's open mouth.
    spanner = spanner - Polygon(30, 22, {{22.5, 4}, {28, -2}, {30, 3}});
    // A disc at the lower-left end gives the spanner's other end. The hammer's handle and head are
    // then drawn over the spanner.
    spanner = spanner | Ellipse(30, 22, 6, 19, 3, 3);
    c.Solid(spanner, QColor(200, 200, 216), Black);
    Mask handle = Bar(30, 22, {9, 3.5}, {25, 20}, 3);
    c.Solid(handle, Wood, Black);
    Mask head = Polygon(30, 22, {{3, 7}, {10, 0}, {15, 4}, {8, 11}});
    c.Solid(head, QColor(96, 96, 112), Black);
  });
}

Canvas Config() {
  return GlyphStrip(28, 23, [](Canvas& c) {
    // a cog wheel
    Mask teeth(28, 23);
    for (int i = 0; i < 8; ++i) {
      // Eight spokes at 45-degree steps reach radius 10.5. Together with the radius-8 body they
      // make the teeth, and the radius-3 hole is removed last.
      double a = i * M_PI / 4;
      teeth = teeth | Bar(28, 23, {14, 11.5}, {14 + 10.5 * std::cos(a), 11.5 + 10.5 * std::sin(a)}, 4.2);
    }
    Mask cog = (teeth | Ellipse(28, 23, 14, 11.5, 8, 8)) - Ellipse(28, 23, 14, 11.5, 3, 3);
    c.Solid(cog, QColor(176, 176, 196), Black);
    // Only the outline of a radius-5 circle is painted, which draws the hub ring.
    c.PaintEdge(Ellipse(28, 23, 14, 11.5, 5, 5), Gray);
  });
}

Canvas BigExit() {
  return GlyphStrip(32, 29, [](Canvas& c) {
    Door(c, 12, 3, 16, 24, Red);
    Arrow(c, {18, 15}, {2, 15}, 4, Red);
  });
}

Canvas Avansat() {
  return GlyphStrip(30, 28, [](Canvas& c) {
    // a stack of sheets, every one of them ticked
    for (int i = 2; i >= 0; --i) {
      int x = 3 + 4 * i, y = 1 + 4 * i;
      c.FillRect(x, y, 14, 16, White);
      c.Frame(x, y, 14, 16, Black);
      Mask tick = Polygon(30, 28, {{x + 2.0, y + 8.0}, {x + 4.0, y + 6.0}, {x + 6.0, y + 9.0},
                                   {x + 11.0, y + 3.0}, {x + 13.0, y + 5.0}, {x + 6.0, y + 13.0}});
      c.Paint(tick, i == 0 ? Green : Lime);
    }
  });
}

Canvas Vizual() {
  return GlyphStrip(34, 30, [](Canvas& c) {
    // a screen showing a page, on its stand
    Mask box = RoundRect(34, 30, 3, 2, 28, 21, 2);
    c.Solid(box, QColor(216, 208, 184), Black);
    // The screen is inset inside the case, and a white page with grey lines sits on it. The neck
    // and foot are drawn below the case.
    c.FillRect(6, 5, 22, 15, Navy);
    c.Frame(6, 5, 22, 15, DarkGray);
    c.FillRect(12, 7, 10, 11, White);
    for (int y = 9; y < 17; y += 2) c.HLine(13, 20, y, Gray);
    c.FillRect(13, 23, 8, 2, Gray);
    c.Solid(Rect(34, 30, 8, 25, 18, 3), QColor(216, 208, 184), Black);
  });
}

Canvas PrnSetup() {
  return GlyphStrip(30, 30, [](Canvas& c) {
    Printer(c, 1, 4, 22);
    Mask teeth(30, 30);
    for (int i = 0; i < 6; ++i) {
      // Six spokes at 60-degree steps of length 7 form a small cog at (22, 21), over the printer's
      // lower right.
      double a = i * M_PI / 3;
      teeth = teeth | Bar(30, 30, {22, 21}, {22 + 7 * std::cos(a), 21 + 7 * std::sin(a)}, 3);
    }
    Mask cog = (teeth | Ellipse(30, 30, 22, 21, 5, 5)) - Ellipse(30, 30, 22, 21, 2, 2);
    c.Solid(cog, Gold, Black);
  });
}

Canvas Stoc() {
  return GlyphStrip(33, 29, [](Canvas& c) {
    // The lambda captures the canvas by reference and draws a square crate with both diagonals as
    // braces.
    auto crate = [&](int x, int y, int s) {
      Mask m = Rect(33, 29, x, y, s, s);
      c.Solid(m, Wood, Black);
      c.Line(x + 1, y + 1, x + s - 2, y + s - 2, Brown);
      c.Line(x + s - 2, y + 1, x + 1, y + s - 2, Brown);
    };
    // Two crates stand on the floor row and a third is centred on top across their meeting.
    crate(3, 15, 12);
    crate(16, 15, 12);
    crate(9, 3, 12);
  });
}

Canvas Sold() {
  return GlyphStrip(33, 28, [](Canvas& c) {
    // a balance
    c.Solid(Rect(33, 28, 15, 4, 3, 19), Gold, Brown);
    c.Solid(Rect(33, 28, 10, 23, 13, 3), Gold, Brown);
    c.Solid(Rect(33, 28, 4, 5, 25, 2), Gold, Brown);
    // For each beam end, two strings run down to the pan's rim at row 15.
    for (int side : {7, 25}) {
      c.Line(side, 7, side - 4, 15, Black);
      c.Line(side, 7, side + 4, 15, Black);
      // Removing everything above row 15 keeps only the lower half of the flat ellipse, which
      // forms a bowl.
      Mask pan = Ellipse(33, 28, side + 0.5, 15, 6, 3) - Rect(33, 28, 0, 0, 33, 15);
      c.Solid(pan, Gold, Brown);
    }
    c.Paint(Ellipse(33, 28, 16.5, 3, 2, 2), Gold);
  });
}

Canvas BIntr() { return CrateAndArrow(41, 29, 17, 9, 20, 17, {1, 16}, {22, 16}, Lime); }

Canvas BIes() { return CrateAndArrow(38, 25, 2, 5, 19, 17, {14, 13}, {37, 13}, Red); }

Canvas BSediu() {
  return GlyphStrip(35, 27, [](Canvas& c) {
    // the firm's seat: an office block
    Mask block = Rect(35, 27, 8, 2, 19, 24);
    c.Solid(block, QColor(216, 200, 168), Black);
    // Windows sit at rows 5, 9, 13 and 17 and columns 11, 16 and 21, a grid of 12. The door and
    // ground line come after.
    for (int y = 5; y < 20; y += 4)
      for (int x = 11; x < 25; x += 5) c.FillRect(x, y, 3, 2, SkyBlue);
    c.FillRect(15, 20, 5, 5, Brown);
    c.HLine(2, 32, 25, Black);
  });
}

Canvas BBani() {
  return GlyphStrip(37, 28, [](Canvas& c) {
    // a banknote and a pile of coins
    Mask note = Rect(37, 28, 2, 5, 24, 13);
    c.Solid(note, QColor(144, 208, 144), Green);
    c.Paint(Ellipse(37, 28, 14, 11.5, 3.5, 3.5), Green);
    c.Paint(Ellipse(37, 28, 14, 11.5, 2, 2), QColor(144, 208, 144));
    // Coins rise 3 pixels each (rows 23, 20, 17, 14). Each later coin is drawn over the one below,
    // so the top coin is whole.
    for (int i = 0; i < 4; ++i) {
      Mask coin = Ellipse(37, 28, 27, 23 - 3 * i, 7, 3);
      c.Solid(coin, Gold, Brown);
    }
  });
}

Canvas Nav(int w, int h, int cells, int arrows, bool toEnd, bool left) {
  // Record and page navigation: one or two triangles, with a bar at the end.
  const int cw = w / cells;
  Canvas one(cw, h);
  // tri is both a triangle's width and its half-height. It is capped by the height and by the
  // width left after 4 pixels, with half a triangle's room reserved for the end bar. Examples:
  // nFirst (h 20, cw 23) gives min(11, 12.67) = 11, nPrev gives min(11, 8) = 8, and FirstPag (h
  // 18, cw 22) gives min(9.9, 7.2) = 7.2.
  double tri = std::min(h * 0.55, (cw - 4.0) / (arrows + (toEnd ? 0.5 : 0)));
  double total = tri * arrows + (toEnd ? 3 : 0);
  // The group is centred horizontally. For nFirst, total is 11 + 3 = 14, so x starts at 4.5 and cy
  // is 10.
  double x = (cw - total) / 2, cy = h / 2.0;
  Mask m(cw, h);
  // Pointing left, the 2-pixel bar comes first and the triangles start 3 pixels after it.
  if (toEnd && left) {
    m = m | Rect(cw, h, int(x), int(cy - tri), 2, int(2 * tri));
    x += 3;
  }
  for (int i = 0; i < arrows; ++i, x += tri) {
    if (left)
      m = m | Polygon(cw, h, {{x, cy}, {x + tri, cy - tri}, {x + tri, cy + tri}});
    else
      m = m | Polygon(cw, h, {{x + tri, cy}, {x, cy - tri}, {x, cy + tri}});
  }
  // Pointing right, x has already advanced past the last triangle, so the bar stands one pixel
  // beyond it.
  if (toEnd && !left) m = m | Rect(cw, h, int(x + 1), int(cy - tri), 2, int(2 * tri));
  one.Paint(m.Shift(1, 1) - m, Gray);
  one.Paint(m, Navy);
  Canvas strip(w, h);
  // Cells are laid out left to right: the muted copy, then the Disabled copy, then the unaltered
  // drawing. Without enough cells, the later ones are simply not drawn.
  strip.Blit(Muted(one), 0, 0);
  if (cells > 1) strip.Blit(Disabled(one), cw, 0);
  if (cells > 2) strip.Blit(one, 2 * cw, 0);
  return strip;
}

Canvas SmallSign(int w, int h, int cells, char sign) {
  const int cw = w / cells;
  Canvas one(cw, h);
  // The sign is a square of side s, 4 pixels smaller than the cell, centred, with a bar thickness
  // of s / 4 but at least 2. For Plus (cw 14, h 14), s is 10, x and y are 2, and t is 2. For
  // PlusAdd (cw 15, h 15), s is 11 and t is 2.
  int s = std::min(cw, h) - 4, x = (cw - s) / 2, y = (h - s) / 2, t = std::max(2, s / 4);
  // The horizontal bar is centred vertically: for Plus it covers rows 6 and 7 across x 2 to 11.
  Mask m = Rect(cw, h, x, y + (s - t) / 2, s, t);
  if (sign == '+') m = m | Rect(cw, h, x + (s - t) / 2, y, t, s);
  // Any sign other than '+' or '-' is Navy, including '<' and '>'. A character outside these four
  // keeps the lone horizontal bar.
  QColor colour = sign == '+' ? Lime : sign == '-' ? Red : Navy;
  if (sign == '<' || sign == '>') {
    // An arrow replaces the bar with a triangle s tall and 0.7 s wide. For s 10 it spans x 2 to 9.
    double cy = h / 2.0, a = x, b = x + s * 0.7;
    m = sign == '<' ? Polygon(cw, h, {{a, cy}, {b, cy - s / 2.0}, {b, cy + s / 2.0}})
                    : Polygon(cw, h, {{b, cy}, {a, cy - s / 2.0}, {a, cy + s / 2.0}});
  }
  one.Solid(m, colour, Darker(colour, 0.6));
  Canvas strip(w, h);
  strip.Blit(Muted(one), 0, 0);
  if (cells > 1) strip.Blit(Disabled(one), cw, 0);
  if (cells > 2) strip.Blit(one, 2 * cw, 0);
  return strip;
}

}  // namespace pics
