// TBitmap: an image in memory, loaded from the resources, bytes or a file.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/rtl/layout.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/painter.h"
#include "resources/resources.h"

// ---------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------

namespace {
// Canvas whose device context draws into the owning bitmap's pixel buffer. CreateHandle makes a
// context the canvas owns on first use. PrepareHandle re-points Target at the bitmap's buffer on
// every Ready call.
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* Owner) : owner_(Owner) {}

 protected:
  void CreateHandle() override {
    auto* dc = new TDeviceContext;
    dc->Target = &owner_->Image()->Pixels;
    AdoptHandle(dc);
  }
  void PrepareHandle() override { RawHandle()->Target = &owner_->Image()->Pixels; }

 private:
  TBitmap* owner_;
};
}  // namespace

TBitmap::TBitmap() : image_(new TBitmapImage) {}
TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return image_->Pixels.Width(); }
int TBitmap::Height() const { return image_->Pixels.Height(); }
void TBitmap::SetWidth(int Value) { SetSize(Value, Height()); }
void TBitmap::SetHeight(int Value) { SetSize(Width(), Value); }

// Negative sizes clamp to 0. Any zero dimension leaves a null buffer, so Empty() becomes true; for
// example, SetSize(-3, 8) clears the image. Otherwise the old pixels are blitted into a new white
// buffer of the new size.
void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(0, AWidth);
  AHeight = std::max(0, AHeight);
  // An unchanged size returns early, so OnChange does not fire.
  if (AWidth == Width() && AHeight == Height()) return;
  if (AWidth == 0 || AHeight == 0) {
    image_->Pixels = TPixelBuffer();
    ImageChanged();
    return;
  }
  TPixelBuffer next(AWidth, AHeight, PixelOf(clWhite));
  next.Blit(image_->Pixels);
  image_->Pixels = std::move(next);
  ImageChanged();
}

bool TBitmap::Empty() const { return image_->Pixels.IsNull(); }

TCanvas* TBitmap::Canvas() {
  if (!canvas_) canvas_.reset(new TBitmapCanvas(this));
  return canvas_.get();
}

// Coordinates outside the buffer, including any coordinate on an empty bitmap, read as clNone.
TColor TBitmap::Pixel(int X, int Y) const {
  const TPixelBuffer& im = image_->Pixels;
  if (!im.Contains(X, Y)) return clNone;
  return ColorOfPixel(im.Pixel(X, Y));
}

void TBitmap::SetPixel(int X, int Y, TColor Color) {
  TPixelBuffer& im = image_->Pixels;
  if (!im.Contains(X, Y)) return;
  im.SetPixel(X, Y, PixelOf(Color));
}

// A null source clears the image and resets the format to pfDevice. Another TBitmap gives its
// pixels and format. Self-assignment is a no-op with no OnChange. Any other source goes to
// TPersistent::Assign.
void TBitmap::Assign(TPersistent* Source) {
  if (!Source) {
    image_->Pixels = TPixelBuffer();
    pixel_format_ = pfDevice;
    ImageChanged();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    if (b == this) return;
    image_->Pixels = b->image_->Pixels;
    pixel_format_ = b->pixel_format_;
    ImageChanged();
    return;
  }
  TPersistent::Assign(Source);
}

void TBitmap::LoadFromResourceName(std::string_view ResName) {
  // An empty resource is treated the same as a missing one.
  std::string_view bytes = FindResource(ResName);
  if (bytes.empty()) throw EResNotFound(Format("Resource %s not found", std::string(ResName)));
  LoadFromBytes(bytes);
}

void TBitmap::LoadFromBytes(std::string_view Bytes) {
  TPixelBuffer pixels;
  // Pixels are decoded into a local buffer first, so a decode failure throws and leaves the bitmap
  // unchanged.
  if (!uipaint::DecodePicture(Bytes, pixels)) throw EInvalidGraphic("Bitmap image is not valid");
  TPixelFormat pf = pf24bit;
  // For BMP data, bytes 28–29 hold the bits per pixel as a little-endian 16-bit value. For
  // example, bytes 08 00 give 8, which maps to pf8bit. Non-BMP data and unlisted counts keep
  // pf24bit.
  if (Bytes.size() >= 30 && Bytes[0] == 'B' && Bytes[1] == 'M') {
    int bpp = static_cast<unsigned char>(Bytes[28]) | (static_cast<unsigned char>(Bytes[29]) << 8);
    switch (bpp) {
      case 1: pf = pf1bit; break;
      case 4: pf = pf4bit; break;
      case 8: pf = pf8bit; break;
      case 16: pf = pf16bit; break;
      case 32: pf = pf32bit; break;
      default: pf = pf24bit; break;
    }
  }
  image_->Pixels = std::move(pixels);
  pixel_format_ = pf;
  ImageChanged();
}

void TBitmap::LoadFromFile(const std::string& FileName) {
  std::ifstream f(FileName, std::ios::binary);
  // A file that cannot be opened raises the same error as undecodable data.
  if (!f) throw EInvalidGraphic("Bitmap image is not valid");
  std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  LoadFromBytes(data);
}

void TBitmap::SaveToFile(const std::string& FileName) const {
  // PNG is chosen only for an all-lowercase or all-uppercase ".png" with at least one character
  // before it. "a.Png" is saved in the other format.
  bool png = FileName.size() > 4 && (FileName.ends_with(".png") || FileName.ends_with(".PNG"));
  uipaint::SavePicture(image_->Pixels, FileName, png);
}

std::string TBitmap::SaveToBytes() const { return uipaint::EncodeBmp(image_->Pixels); }

// Every successful change to the image ends here, so OnChange subscribers see each change.
void TBitmap::ImageChanged() {
  if (OnChange) OnChange(this);
}
