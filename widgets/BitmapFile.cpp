#include "widgets/BitmapFile.h"

#include <cstdint>

namespace {

constexpr uint32_t FileHeaderSize = 14;
constexpr uint32_t InfoHeaderSize = 40;
// 96 dots per inch in the header's unit, pixels per metre.
constexpr int32_t PixelsPerMetre = 3780;

void PutLE(std::string& Out, uint32_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i)
        Out += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

} // namespace

std::string EncodeBitmap24(const QImage& Image) {
    const QImage rgb = Image.isNull() ? QImage() : Image.convertToFormat(QImage::Format_RGB888);
    const uint32_t width = static_cast<uint32_t>(rgb.width());
    const uint32_t height = static_cast<uint32_t>(rgb.height());
    const uint32_t stride = (width * 3 + 3) & ~3u;
    const uint32_t imageSize = stride * height;
    const uint32_t offset = FileHeaderSize + InfoHeaderSize;

    std::string out;
    out.reserve(offset + imageSize);
    // BITMAPFILEHEADER
    out += "BM";
    PutLE(out, offset + imageSize, 4);
    PutLE(out, 0, 4); // reserved
    PutLE(out, offset, 4);
    // BITMAPINFOHEADER; a positive height means the bottom row comes first.
    PutLE(out, InfoHeaderSize, 4);
    PutLE(out, width, 4);
    PutLE(out, height, 4);
    PutLE(out, 1, 2);  // planes
    PutLE(out, 24, 2); // bits per pixel
    PutLE(out, 0, 4);  // BI_RGB, no compression
    PutLE(out, imageSize, 4);
    PutLE(out, PixelsPerMetre, 4);
    PutLE(out, PixelsPerMetre, 4);
    PutLE(out, 0, 4); // colours used
    PutLE(out, 0, 4); // important colours

    std::string row(stride, '\0');
    for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
        const uchar* line = rgb.constScanLine(y);
        for (uint32_t x = 0; x < width; ++x) {
            // BMP stores blue, green, red.
            row[3 * x] = static_cast<char>(line[3 * x + 2]);
            row[3 * x + 1] = static_cast<char>(line[3 * x + 1]);
            row[3 * x + 2] = static_cast<char>(line[3 * x]);
        }
        out += row;
    }
    return out;
}
