// TBitmap: an image in memory, loaded from the resources, bytes or a file.
#include <QBuffer>
#include <QFile>
#include <algorithm>
#include <cstring>

#include "platform/rtl/layout.h"
#include "platform/rtl/sysutils.h"
#include "platform/ui/uiqt.h"
#include "resources/resources.h"

using uiqt::PainterScope;
using uiqt::ToQColor;
using uiqt::ToQRect;

// ---------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------

namespace {
class TBitmapCanvas : public TCanvas {
 public:
  explicit TBitmapCanvas(TBitmap* Owner) : owner_(Owner) {}

 protected:
  void CreateHandle() override {
    auto* dc = new TDeviceContext;
    dc->Target = &owner_->Image()->Image;
    AdoptHandle(dc);
  }
  void PrepareHandle() override { RawHandle()->Target = &owner_->Image()->Image; }

 private:
  TBitmap* owner_;
};
}  // namespace

TBitmap::TBitmap() : image_(new TBitmapImage) {}
TBitmap::~TBitmap() = default;

int TBitmap::Width() const { return image_->Image.isNull() ? 0 : image_->Image.width(); }
int TBitmap::Height() const { return image_->Image.isNull() ? 0 : image_->Image.height(); }
void TBitmap::SetWidth(int Value) { SetSize(Value, Height()); }
void TBitmap::SetHeight(int Value) { SetSize(Width(), Value); }

void TBitmap::SetSize(int AWidth, int AHeight) {
  AWidth = std::max(0, AWidth);
  AHeight = std::max(0, AHeight);
  if (AWidth == Width() && AHeight == Height()) return;
  if (AWidth == 0 || AHeight == 0) {
    image_->Image = QImage();
    ImageChanged();
    return;
  }
  QImage next(AWidth, AHeight, QImage::Format_RGB32);
  next.fill(Qt::white);
  if (!image_->Image.isNull()) {
    QPainter p(&next);
    p.drawImage(0, 0, image_->Image);
  }
  image_->Image = next;
  ImageChanged();
}

bool TBitmap::Empty() const { return image_->Image.isNull() || Width() == 0 || Height() == 0; }

TCanvas* TBitmap::Canvas() {
  if (!canvas_) canvas_.reset(new TBitmapCanvas(this));
  return canvas_.get();
}

TColor TBitmap::Pixel(int X, int Y) const {
  const QImage& im = image_->Image;
  if (im.isNull() || X < 0 || Y < 0 || X >= im.width() || Y >= im.height()) return clNone;
  return uiqt::FromQColor(QColor(im.pixel(X, Y)));
}

void TBitmap::SetPixel(int X, int Y, TColor Color) {
  QImage& im = image_->Image;
  if (im.isNull() || X < 0 || Y < 0 || X >= im.width() || Y >= im.height()) return;
  im.setPixel(X, Y, ToQColor(Color).rgb());
}

void TBitmap::Assign(TPersistent* Source) {
  if (!Source) {
    image_->Image = QImage();
    pixel_format_ = pfDevice;
    ImageChanged();
    return;
  }
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    if (b == this) return;
    image_->Image = b->image_->Image;
    pixel_format_ = b->pixel_format_;
    ImageChanged();
    return;
  }
  TPersistent::Assign(Source);
}

void TBitmap::LoadFromResourceName(std::string_view ResName) {
  std::string_view bytes = FindResource(ResName);
  if (bytes.empty()) throw EResNotFound(Format("Resource %s not found", std::string(ResName)));
  LoadFromBytes(bytes);
}

void TBitmap::LoadFromBytes(std::string_view Bytes) {
  uiqt::EnsureGui();
  QImage im = QImage::fromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<int>(Bytes.size()));
  if (im.isNull()) throw EInvalidGraphic("Bitmap image is not valid");
  TPixelFormat pf = pf24bit;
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
  image_->Image = im.convertToFormat(QImage::Format_RGB32);
  pixel_format_ = pf;
  ImageChanged();
}

void TBitmap::LoadFromFile(const std::string& FileName) {
  QFile f(QString::fromStdString(FileName));
  if (!f.open(QIODevice::ReadOnly)) throw EInvalidGraphic("Bitmap image is not valid");
  QByteArray data = f.readAll();
  LoadFromBytes(std::string_view(data.constData(), static_cast<size_t>(data.size())));
}

void TBitmap::SaveToFile(const std::string& FileName) const {
  uiqt::EnsureGui();
  bool png = FileName.size() > 4 && (FileName.ends_with(".png") || FileName.ends_with(".PNG"));
  image_->Image.save(QString::fromStdString(FileName), png ? "PNG" : "BMP");
}

std::string TBitmap::SaveToBytes() const {
  uiqt::EnsureGui();
  QByteArray data;
  QBuffer buf(&data);
  buf.open(QIODevice::WriteOnly);
  image_->Image.save(&buf, "BMP");
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

void TBitmap::ImageChanged() {
  if (OnChange) OnChange(this);
}
