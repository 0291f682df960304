#pragma once
// Windows BMP encoding for the chart export: 24 bits per pixel, rows stored bottom-up and
// padded to four bytes, a BITMAPFILEHEADER followed by a BITMAPINFOHEADER (96 dpi).

#include <QImage>

#include <string>

// The bytes of a BMP file holding Image; an image without pixels gives a 0 × 0 bitmap.
std::string EncodeBitmap24(const QImage& Image);
