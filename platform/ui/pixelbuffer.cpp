// TPixelBuffer: pixels in memory (see pixelbuffer.h).
#include "platform/ui/pixelbuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/ui/graphics.h"

namespace {
constexpr uint32_t kOpaque = 0xFF000000u;
}

TPixelBuffer::TPixelBuffer(int Width, int Height, uint32_t Fill) {
  if (Width <= 0 || Height <= 0) return;
  width_ = Width;
  height_ = Height;
  pixels_.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), Fill);
}

TPixelBuffer::TPixelBuffer(const TPixelBuffer& Other)
    : width_(Other.width_), height_(Other.height_), pixels_(Other.pixels_) {}

TPixelBuffer& TPixelBuffer::operator=(const TPixelBuffer& Other) {
  if (this == &Other) return *this;
  view_.reset();
  width_ = Other.width_;
  height_ = Other.height_;
  pixels_ = Other.pixels_;
  return *this;
}

TPixelBuffer::TPixelBuffer(TPixelBuffer&& Other) noexcept
    : width_(std::exchange(Other.width_, 0)),
      height_(std::exchange(Other.height_, 0)),
      pixels_(std::move(Other.pixels_)),
      view_(std::move(Other.view_)) {}

TPixelBuffer& TPixelBuffer::operator=(TPixelBuffer&& Other) noexcept {
  if (this == &Other) return *this;
  view_ = std::move(Other.view_);
  width_ = std::exchange(Other.width_, 0);
  height_ = std::exchange(Other.height_, 0);
  pixels_ = std::move(Other.pixels_);
  Other.pixels_.clear();
  return *this;
}

void TPixelBuffer::Fill(uint32_t Value) { std::fill(pixels_.begin(), pixels_.end(), Value); }

TPixelBuffer TPixelBuffer::Copy(const TRect& R) const {
  TPixelBuffer out(R.Width(), R.Height(), kOpaque);
  if (out.IsNull()) return out;
  const int x0 = std::max(R.Left, 0), x1 = std::min(R.Right, width_);
  if (x1 <= x0) return out;
  for (int y = std::max(R.Top, 0); y < std::min(R.Bottom, height_); ++y)
    std::memcpy(out.Row(y - R.Top) + (x0 - R.Left), Row(y) + x0, static_cast<size_t>(x1 - x0) * sizeof(uint32_t));
  return out;
}

void TPixelBuffer::Blit(const TPixelBuffer& Source) {
  const int w = std::min(width_, Source.width_), h = std::min(height_, Source.height_);
  for (int y = 0; y < h; ++y) std::memcpy(Row(y), Source.Row(y), static_cast<size_t>(std::max(w, 0)) * sizeof(uint32_t));
}

uint32_t PixelOf(TColor Color) {
  TColor c = ColorToRGB(Color);
  if (c == clNone || c == clDefault) c = clBlack;
  return kOpaque | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
         static_cast<uint32_t>(GetBValue(c));
}
