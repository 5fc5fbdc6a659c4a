#pragma once
// Private to platform/ui: what the drawing code (the canvas, DrawText,
// bitmaps) asks of the backend. A device context says where drawing goes and
// what is selected into it; a TPainter draws one operation onto it; fonts are
// faces the backend resolves. The backend implements all of it
// (backend_painter.cpp, uiqt.cpp); no window-system type appears here.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/ui/graphics.h"
#include "platform/ui/pixelbuffer.h"

// The backend's painter of one paint pass over a surface.
struct TPaintPass;
// A font as the backend resolved it: substituted face, pixel size, no antialiasing.
struct TFontFace;

struct TBitmapImage {
  TPixelBuffer Pixels;  // empty for an empty bitmap
};

// A device context: where drawing goes and the state selected into it.
struct TDeviceContext {
  TPixelBuffer* Target = nullptr;  // nullptr: a measuring context that draws nothing
  TPaintPass* Shared = nullptr;    // the painter of a paint pass over Target
  TPoint Origin;                   // where the context's (0, 0) is on Target
  // On Target. A rectangle of zero width and height (the default) stands for
  // all of Target; any other empty rectangle lets nothing through.
  TRect Clip;
  const TFontFace* Font = nullptr;  // nullptr: the window system's default font
  TColor TextColor = clBlack;
  int BkMode = OPAQUE;
  TColor BkColor = clWhite;
  // Canvas state for shapes.
  TBrushStyle BrushStyle = bsSolid;
  TColor BrushColor = clWhite;
  TPixelBuffer BrushPattern;  // bitmap brush (empty when none)
  TColor PenColor = clBlack;
  int PenWidth = 1;
  TPenStyle PenStyle = psSolid;
  TPenMode PenMode = pmCopy;
  int Depth = 0;  // BITSPIXEL of a screen context (0: the screen's)
  // Told the Target area drawn outside a paint pass (form surfaces flush it).
  std::function<void(const TRect&)> OnDraw;
};

// A clip that stands for all of its target.
inline bool ClipsNothing(const TRect& Clip) { return Clip.Width() == 0 && Clip.Height() == 0; }
// The common part of two clips; a clip that stands for everything, or no
// common part, gives the zero rectangle.
inline TRect ClipIntersect(const TRect& A, const TRect& B) {
  if (ClipsNothing(A) || ClipsNothing(B)) return {};
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return {};
  return r;
}

// ---------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------

struct TFontInfo {
  int Ascent = 0;
  int Descent = 0;
  int Leading = 0;
  int AverageCharWidth = 0;
  int MaxCharWidth = 0;
  int PixelSize = 0;  // -1 when the font's size is not in pixels
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
};

namespace uipaint {

// The face of a class-library font (kept for the life of the process).
const TFontFace* FaceOf(const TFont& Font);
// The same face underlined.
const TFontFace* UnderlinedFace(const TFontFace* Face);
const TFontInfo& FontInfo(const TFontFace* Face);
// The advance of UTF-8 Text in Face.
int TextWidth(const TFontFace* Face, std::string_view Text);

// ---------------------------------------------------------------------------
// Pictures
// ---------------------------------------------------------------------------

// A picture file's bytes (BMP, PNG, any format the backend reads); false
// when they are not one.
bool DecodePicture(std::string_view Bytes, TPixelBuffer& Out);
// Writes Pixels as a BMP or PNG file.
void SavePicture(const TPixelBuffer& Pixels, const std::string& FileName, bool Png);
// The bytes of a BMP file of Pixels.
std::string EncodeBmp(const TPixelBuffer& Pixels);
// Source resized to Width x Height by taking the nearest pixel.
TPixelBuffer Scaled(const TPixelBuffer& Source, int Width, int Height);
// Out covered with DC's brush (white when the brush is clear), its pattern
// tiled from BrushOrigin in Out's coordinates.
void FillWithBrush(TPixelBuffer& Out, const TDeviceContext& DC, TPoint BrushOrigin);

}  // namespace uipaint

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

// Raster operations other than plain drawing: the source XOR, AND or OR the destination.
enum class TRasterOp { Xor, And, Or };

// One drawing operation on a context: clipped to the context's clip, in the
// context's coordinates. Invalid (draws nothing) for a measuring context.
// When it ends outside a paint pass, the context hears of the area touched.
class TPainter {
 public:
  explicit TPainter(TDeviceContext* DC);
  ~TPainter();
  TPainter(const TPainter&) = delete;
  TPainter& operator=(const TPainter&) = delete;
  bool Valid() const { return p_ != nullptr; }

  void IntersectClip(const TRect& R);
  // How later drawing combines with what is there (the pen mode sets its own).
  void SetRasterOp(TRasterOp Op);
  void FillRect(const TRect& R, TColor Color);
  // Fills R with the context's brush, its pattern tiled from the device origin.
  void FillRectWithBrush(const TRect& R);
  // A line from (X0, Y0) to (X1, Y1) with the context's pen and pen mode.
  void Line(int X0, int Y0, int X1, int Y1);
  // Outlined with the context's pen and filled with its brush.
  void Polygon(std::span<const TPoint> Points);
  void Ellipse(const TRect& Bounds);
  void Point(int X, int Y, TColor Color);
  // UTF-8 Text with its base line at Baseline.
  void Text(int X, int Baseline, const TFontFace* Face, TColor Color, std::string_view Text);
  // Source scaled to Dest (nearest pixel), or at its size from At.
  void DrawPicture(const TRect& Dest, const TPixelBuffer& Source);
  void DrawPicture(TPoint At, const TPixelBuffer& Source);
  // Marks a rectangle (context coordinates) as drawn.
  void Touched(const TRect& R);

 private:
  TDeviceContext* dc_;
  void* p_ = nullptr;  // the backend's painter
  bool own_ = false;   // made for this operation (not a paint pass's)
  TRect touched_;
};
