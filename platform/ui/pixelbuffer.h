#pragma once
// A picture in memory: what bitmaps hold and what a form's window surface
// is. Pixels are 32-bit 0xFFRRGGBB values, rows top to bottom with no gap
// between them. The backend paints into a buffer through a view of its own
// that it keeps with the buffer while the pixels stay where they are.
#include <cstdint>
#include <memory>

#include "platform/ui/types.h"

// The backend's view of a buffer (see backend_painter.cpp).
struct TPixelView;
struct TPixelViewDeleter {
  void operator()(TPixelView* View) const;
};

class TPixelBuffer {
 public:
  TPixelBuffer() = default;
  // Width x Height pixels of Fill; either size 0 or less gives an empty buffer.
  TPixelBuffer(int Width, int Height, uint32_t Fill);
  TPixelBuffer(const TPixelBuffer& Other);
  TPixelBuffer& operator=(const TPixelBuffer& Other);
  // A move keeps the pixels where they are, and so the view with them.
  TPixelBuffer(TPixelBuffer&& Other) noexcept;
  TPixelBuffer& operator=(TPixelBuffer&& Other) noexcept;
  ~TPixelBuffer() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool IsNull() const { return width_ == 0; }
  TRect Bounds() const { return {0, 0, width_, height_}; }
  bool Contains(int X, int Y) const { return X >= 0 && Y >= 0 && X < width_ && Y < height_; }

  uint32_t* Row(int Y) { return pixels_.get() + static_cast<size_t>(Y) * static_cast<size_t>(width_); }
  const uint32_t* Row(int Y) const { return pixels_.get() + static_cast<size_t>(Y) * static_cast<size_t>(width_); }
  uint32_t Pixel(int X, int Y) const { return Row(Y)[X]; }
  void SetPixel(int X, int Y, uint32_t Value) { Row(Y)[X] = Value; }
  void Fill(uint32_t Value);
  // The pixels of R; where R reaches outside the buffer, black.
  TPixelBuffer Copy(const TRect& R) const;
  // Copies Source's pixels onto this buffer with Source's top left at (0, 0),
  // as far as both reach.
  void Blit(const TPixelBuffer& Source);

  // The backend's view of these pixels, made on its first use.
  std::unique_ptr<TPixelView, TPixelViewDeleter>& ViewSlot() const { return view_; }

 private:
  int width_ = 0;
  int height_ = 0;
  size_t Count() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_); }
  std::unique_ptr<uint32_t[]> pixels_;  // Count() pixels
  mutable std::unique_ptr<TPixelView, TPixelViewDeleter> view_;
};

// The pixel value of a colour (system colours looked up; clNone and
// clDefault are black), and the colour of a pixel.
uint32_t PixelOf(int32_t Color);
inline int32_t ColorOfPixel(uint32_t Pixel) {
  return static_cast<int32_t>(((Pixel & 0xFF) << 16) | (Pixel & 0xFF00) | ((Pixel >> 16) & 0xFF));
}
