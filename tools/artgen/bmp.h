#pragma once
// Writes Windows bitmap files by hand, so that the stored format (bit depth,
// palette, no alpha) is exactly the one the image bank expects.
#include <QImage>
#include <string>

// 24 bits per pixel, bottom-up, no compression.
bool WriteBmp24(const QImage& image, const std::string& path);
// 8 bits per pixel with a 256-entry palette built from the picture's colours
// (the picture must use 256 colours or fewer).
bool WriteBmp8(const QImage& image, const std::string& path);
