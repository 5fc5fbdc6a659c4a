// TPixelBuffer: pixels in memory (see pixelbuffer.h).
#include "platform/ui/pixelbuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ui/graphics.h"

namespace {
// The alpha bits every pixel made here carries.
constexpr uint32_t kOpaque = 0xFF000000u;

// Every pixel of Rows rows of Width pixels made Value: the first row by
// hand, the others copied from it (the library's copy is the fast one).
void FillRows(uint32_t* Pixels, int Width, int Rows, uint32_t Value) {
  // An empty size writes nothing.
  if (Width <= 0 || Rows <= 0) return;
  std::fill_n(Pixels, Width, Value);
  const size_t row = static_cast<size_t>(Width);
  // Rows after the first are copied from row 0.
  for (int y = 1; y < Rows; ++y) std::memcpy(Pixels + row * static_cast<size_t>(y), Pixels, row * sizeof(uint32_t));
}
}  // namespace

// A size of 0 or less keeps the default empty buffer with no pixel storage.
TPixelBuffer::TPixelBuffer(int Width, int Height, uint32_t Fill) {
  if (Width <= 0 || Height <= 0) return;
  width_ = Width;
  height_ = Height;
  pixels_.reset(new uint32_t[Count()]);
  FillRows(pixels_.get(), Width, Height, Fill);
}

// The view is not copied; the copy's backend view is made when it is first used.
TPixelBuffer::TPixelBuffer(const TPixelBuffer& Other) : width_(Other.width_), height_(Other.height_) {
  if (Other.pixels_) {
    pixels_.reset(new uint32_t[Count()]);
    std::copy_n(Other.pixels_.get(), Count(), pixels_.get());
  }
}

// Builds a full copy, then move-assigns it, so the old pixels and view are released the way a move
// releases them.
TPixelBuffer& TPixelBuffer::operator=(const TPixelBuffer& Other) {
  if (this == &Other) return *this;
  *this = TPixelBuffer(Other);
  return *this;
}

TPixelBuffer::TPixelBuffer(TPixelBuffer&& Other) noexcept
    : width_(std::exchange(Other.width_, 0)),
      height_(std::exchange(Other.height_, 0)),
      pixels_(std::move(Other.pixels_)),
      view_(std::move(Other.view_)) {}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& Other) noexcept {
  if (this == &Other) return *this;
  // The view is replaced first, so the old view is deleted while the pixels it refers to still
  // exist.
  view_ = std::move(Other.view_);
  width_ = std::exchange(Other.width_, 0);
  height_ = std::exchange(Other.height_, 0);
  pixels_ = std::move(Other.pixels_);
  return *this;
}

// Does nothing on an empty buffer.
void TPixelBuffer::Fill(uint32_t Value) { FillRows(pixels_.get(), width_, height_, Value); }

// Example: R = {-2, 0, 3, 1} on a 4-pixel-wide buffer gives a 5x1 result; source columns 0 to 2
// land in columns 2 to 4, and columns 0 and 1 stay opaque black.
TPixelBuffer TPixelBuffer::Copy(const TRect& R) const {
  TPixelBuffer out(R.Width(), R.Height(), kOpaque);
  // An empty R gives an empty buffer.
  if (out.IsNull()) return out;
  const int x0 = std::max(R.Left, 0), x1 = std::min(R.Right, width_);
  if (x1 <= x0) return out;
  for (int y = std::max(R.Top, 0); y < std::min(R.Bottom, height_); ++y)
    std::memcpy(out.Row(y - R.Top) + (x0 - R.Left), Row(y) + x0, static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
  return out;
}

void TPixelBuffer::Blit(const TPixelBuffer& Source) {
  // Only the overlap of the two sizes is copied; an empty source copies nothing.
  const int w = std::min(width_, Source.width_), h = std::min(height_, Source.height_);
  for (int y = 0; y < h; ++y) std::memcpy(Row(y), Source.Row(y), static_cast<size_t>(std::max(w, 0)) * sizeof(uint32_t));
}

uint32_t PixelOf(TColor Color) {
  TColor c = ColorToRGB(Color);
  // Colours with no RGB value are drawn as black.
  if (c == clNone || c == clDefault) c = clBlack;
  return kOpaque | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         static_cast<uint32_t>(GetBValue(c));
}
