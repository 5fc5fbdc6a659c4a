/*
 * Writes a QImage as an uncompressed BMP, either 24-bit or 8-bit with a 256-entry palette. Each
 * writer sizes its rows, asks Headers for the 14-byte file header and the 40-byte info header,
 * then appends the pixel rows bottom-up, each padded to four bytes. Save writes the finished
 * buffer in one go.
 */
#include "bmp.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Fields are stored little-endian, low byte first.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

void Headers(std::vector<uint8_t>& b, int w, int h, int bits, uint32_t paletteSize, uint32_t dataSize) {
  // Pixel data starts after both headers and four bytes per palette entry. With 256 entries that
  // is 14 + 40 + 1024 = 1078.
  uint32_t offset = 14 + 40 + paletteSize * 4;
  b.push_back('B');
  b.push_back('M');
  Put32(b, offset + dataSize);
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, w);
  // A positive height means the rows are stored bottom-up, which is why the writers loop from h -
  // 1 down to 0.
  Put32(b, h);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);  // BI_RGB
  Put32(b, dataSize);
  Put32(b, 3780);  // 96 dpi
  Put32(b, 3780);
  Put32(b, paletteSize);
  Put32(b, 0);
}

bool Save(const std::vector<uint8_t>& b, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // The file is closed even after a short write. The call succeeds only if both the write and the
  // close do.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

bool WriteBmp24(const QImage& image, const std::string& path) {
  const int w = image.width(), h = image.height();
  // Rows round up to a multiple of four bytes. A width of 5 needs 15 bytes and is padded to 16.
  const int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> b;
  Headers(b, w, h, 24, 0, stride * h);
  for (int y = h - 1; y >= 0; --y) {
    int n = 0;
    for (int x = 0; x < w; ++x, n += 3) {
      QRgb p = image.pixel(x, y);
      // Pixels are stored in blue, green, red order.
      b.push_back(qBlue(p));
      b.push_back(qGreen(p));
      b.push_back(qRed(p));
    }
    for (; n < stride; ++n) b.push_back(0);
  }
  return Save(b, path);
}

bool WriteBmp8(const QImage& image, const std::string& path) {
  const int w = image.width(), h = image.height();
  std::map<QRgb, int> index;
  std::vector<QRgb> palette;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Alpha is forced to opaque, so pixels that differ only in alpha share one palette entry.
      QRgb p = image.pixel(x, y) | 0xFF000000u;
      if (!index.count(p)) {
        // A 257th distinct colour ends the write before any file is opened.
        if (palette.size() == 256) return false;
        index[p] = static_cast<int>(palette.size());
        palette.push_back(p);
      }
    }
  // Unused entries are filled with black so the table always has the 256 entries the header
  // declares.
  palette.resize(256, qRgb(0, 0, 0));
  const int stride = (w + 3) & ~3;
  std::vector<uint8_t> b;
  Headers(b, w, h, 8, 256, stride * h);
  for (QRgb p : palette) {
    b.push_back(qBlue(p));
    b.push_back(qGreen(p));
    b.push_back(qRed(p));
    b.push_back(0);
  }
  for (int y = h - 1; y >= 0; --y) {
    int n = 0;
    for (int x = 0; x < w; ++x, ++n) b.push_back(index[image.pixel(x, y) | 0xFF000000u]);
    for (; n < stride; ++n) b.push_back(0);
  }
  return Save(b, path);
}
