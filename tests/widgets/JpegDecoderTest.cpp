// Decoding JPEG pictures from memory: the chart's background picture, grey pictures, and
// broken input that must give our error instead of ending the program.

#include "widgets/JpegDecoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file that cannot be opened gives an empty vector, not an error, so a caller has to check the
// result for emptiness.
std::vector<unsigned char> ReadFile(const char* Path) {
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The picture is read on the first call and shared from then on. The table of broken cases at the
// end calls this too, outside any test body, so the bytes cannot live in a fixture.
const std::vector<unsigned char>& Background() {
    static const std::vector<unsigned char> bytes = ReadFile(VEMRA_CHART_BACKGROUND);
    return bytes;
}

// A grey picture made with libjpeg's compressor: the left half Left, the right half Right.
std::vector<unsigned char> MakeGreyJpeg(int Width, int Height, unsigned char Left,
                                        unsigned char Right) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the memory itself and grows it as needed.
    // Both variables hold their final values after jpeg_finish_compress, and the caller frees the
    // buffer.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = Width;
    info.image_height = Height;
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(Width);
    for (int x = 0; x < Width; ++x)
        row[x] = x < Width / 2 ? Left : Right;
    // jpeg_write_scanlines advances next_scanline, which ends the loop. The same row is sent every
    // time, as the picture varies from left to right alone.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Copied before the free: jpeg_destroy_compress does not release the output buffer, which came
    // from malloc.
    std::vector<unsigned char> result(buffer, buffer + size);
    std::free(buffer);
    return result;
}

// Each channel is checked on its own and without stopping, so a wrong pixel reports all its
// deviating channels. An expected 40 accepts 34 to 46.
void ExpectColourNear(const QImage& Image, int X, int Y, int Red, int Green, int Blue) {
    // JPEG loses a little; flat areas come back within a few steps.
    constexpr int Tolerance = 6;
    const QRgb pixel = Image.pixel(X, Y);
    EXPECT_NEAR(qRed(pixel), Red, Tolerance) << "at " << X << ", " << Y;
    EXPECT_NEAR(qGreen(pixel), Green, Tolerance) << "at " << X << ", " << Y;
    EXPECT_NEAR(qBlue(pixel), Blue, Tolerance) << "at " << X << ", " << Y;
}

TEST(JpegDecoder, DecodesTheChartBackground) {
    ASSERT_FALSE(Background().empty()) << VEMRA_CHART_BACKGROUND;
    const QImage image = DecodeJpeg(Background().data(), Background().size());
    // Fatal on a mismatch, because the pixel reads below rely on this size: the far corner is 456,
    // 128.
    ASSERT_EQ(image.size(), QSize(457, 129));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);

    // The flat frame round the edge, in all four corners.
    for (const QPoint corner : {QPoint(0, 0), QPoint(456, 0), QPoint(0, 128), QPoint(456, 128)})
        ExpectColourNear(image, corner.x(), corner.y(), 8, 12, 24);
    // The first memory chip.
    ExpectColourNear(image, 73, 52, 18, 32, 52);
    // The gradient runs from dark blue on the left to dark teal on the right.
    ExpectColourNear(image, 20, 64, 12, 18, 42);
    ExpectColourNear(image, 440, 64, 6, 33, 40);
}

TEST(JpegDecoder, DecodesFromAByteArray) {
    const QByteArray bytes(reinterpret_cast<const char*>(Background().data()),
                           static_cast<qsizetype>(Background().size()));
    EXPECT_EQ(DecodeJpeg(bytes).size(), QSize(457, 129));
}

TEST(JpegDecoder, GreyPictureComesOutAsRgb) {
    // The halves meet at x = 8, the border between two 8 by 8 JPEG blocks, so the step from 40 to
    // 200 does not blur into either half. The samples at x = 2 and x = 13 lie well inside them.
    const std::vector<unsigned char> bytes = MakeGreyJpeg(16, 8, 40, 200);
    const QImage image = DecodeJpeg(bytes.data(), bytes.size());
    ASSERT_EQ(image.size(), QSize(16, 8));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    ExpectColourNear(image, 2, 4, 40, 40, 40);
    ExpectColourNear(image, 13, 4, 200, 200, 200);
}

// Name becomes part of the test's name, and Reason has to occur somewhere in the error message.
struct BrokenCase {
    const char* Name;
    std::vector<unsigned char> Bytes;
    const char* Reason;
};

// GoogleTest finds this overload by the argument's type and prints the case by name instead of
// dumping its bytes.
void PrintTo(const BrokenCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

// Count is capped at the picture's size, so the end iterator cannot run past the data.
std::vector<unsigned char> FirstBytes(std::size_t Count) {
    const auto& all = Background();
    return {all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(Count, all.size()))};
}

class JpegDecoderBroken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(JpegDecoderBroken, RaisesOurErrorQuietly) {
    const auto& bytes = GetParam().Bytes;
    ::testing::internal::CaptureStderr();
    try {
        DecodeJpeg(bytes.data(), bytes.size());
        // Does not leave the test, so the capture of stderr is still ended below.
        ADD_FAILURE() << "decoded without an error";
    } catch (const EJpegError& error) {
        EXPECT_THAT(error.Message(), StartsWith("Cannot decode the picture: "));
        EXPECT_THAT(error.Message(), HasSubstr(GetParam().Reason));
    }
    // libjpeg's warnings would otherwise go to the terminal.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The cut cases take their lengths from the real picture, so they follow it if it is replaced. The
// two bytes named in the Garbage reason are the codes of 'G' and 'a'. The names must stay unique
// and free of spaces, since GoogleTest builds the test names from them.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegDecoderBroken,
    ::testing::Values(BrokenCase{"FirstHalf", FirstBytes(Background().size() / 2),
                                 "Premature end of JPEG file"},
                      BrokenCase{"AllButTheLastTenth", FirstBytes(Background().size() * 9 / 10),
                                 "Premature end of JPEG file"},
                      BrokenCase{"StartMarkerOnly", FirstBytes(2), "Premature end of JPEG file"},
                      BrokenCase{"Garbage",
                                 {'G', 'a', 'r', 'b', 'a', 'g', 'e', '!'},
                                 "Not a JPEG file: starts with 0x47 0x61"},
                      BrokenCase{"Empty", {}, "Empty input file"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
