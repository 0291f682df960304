// The core-to-core map: the fastest and the slowest pair in the ends of the scale, the pairs
// without a figure in grey, one map beside the other, and a file that cannot be written.

#include "widgets/CoreMap.h"

#include "common/Errors.h"

#include "tests/support/QtApplicationEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const double None = std::nan("");

// Four processors, the threads of a core together (0 with 2, 1 with 3): fast within a core,
// slow across; 1-3 not measured.
TCoreMapData Fixture() {
    return {"Core-to-core latency, handoff",
            {0, 2, 1, 3},
            {None, 10, 50, 60, 10, None, 55, 52, 50, 55, None, None, 60, 52, None, None},
            {0, 0, 1, 0},
            {"core"}};
}

size_t Count(const QImage& Image, QRgb Colour) {
    size_t n = 0;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Image.width(); ++x)
            n += (Image.pixel(x, y) & 0xffffff) == (Colour & 0xffffff);
    return n;
}

TEST(CoreMap, ScaleEndsForTheExtremesAndGreyForNone) {
    const QImage image = RenderCoreMaps({Fixture()}, QSize(400, 360), 1);
    ASSERT_EQ(image.size(), QSize(400, 360));
    const size_t fast = Count(image, qRgb(68, 1, 84));    // 0-2 twice, and the scale's foot
    const size_t slow = Count(image, qRgb(253, 231, 37)); // 0-3 twice, and the scale's top
    const size_t grey = Count(image, qRgb(225, 225, 225));
    // A cell is some 70 pixels square: two cells each, more than the scale's ends.
    EXPECT_GT(fast, 2 * 60u * 60u);
    EXPECT_GT(slow, 2 * 60u * 60u);
    // The diagonal and 1-3 both ways: six cells.
    EXPECT_GT(grey, 6 * 60u * 60u);
    EXPECT_LT(grey, 6 * 80u * 80u);

    TCoreMapData empty = Fixture();
    for (double& v : empty.Ns)
        v = None;
    const QImage blank = RenderCoreMaps({empty}, QSize(400, 360), 1);
    EXPECT_EQ(Count(blank, qRgb(68, 1, 84)), 0u);
    EXPECT_LT(Count(blank, qRgb(225, 225, 225)), 100u) << "no matrix drawn without figures";
}

TEST(CoreMap, KindsSideBySideAndTheWidgetKeepsItsData) {
    EXPECT_EQ(RenderCoreMaps({Fixture(), Fixture()}, QSize(300, 250), 2).size(), QSize(1200, 500));
    TCoreMap map;
    map.SetData(Fixture());
    EXPECT_EQ(map.Data().Processors, (std::vector<unsigned>{0, 2, 1, 3}));
    map.resize(500, 400);
    const QImage grabbed = map.grab().toImage();
    EXPECT_GT(Count(grabbed, qRgb(253, 231, 37)), 0u);
}

TEST(CoreMap, AFileThatCannotBeWrittenKeepsTheEarlierOne) {
    const fs::path dir = fs::temp_directory_path() / ("coremap-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "map.png";
    SaveCoreMapPng(file.string(), {Fixture()}, QSize(300, 250), 1);
    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString(file.string()), "PNG"));
    EXPECT_EQ(saved.size(), QSize(300, 250));
    EXPECT_THROW(SaveCoreMapPng((dir / "missing" / "x.png").string(), {Fixture()}), EFCreateError);
    if (geteuid() != 0) {
        { std::ofstream(file) << "earlier"; }
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(SaveCoreMapPng(file.string(), {Fixture()}), EFCreateError);
        fs::permissions(dir, fs::perms::owner_all);
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
    }
    fs::remove_all(dir);
}

} // namespace

// The scale's labels say what the map holds: no label repeats another, and a span of a
// fraction of a nanosecond gets the decimals that show it.
TEST(CoreMap, ScaleLabelsTellTheirEndsApart) {
    using Labels = std::vector<std::pair<double, std::string>>;
    const struct {
        double low, high;
        Labels labels;
    } cases[] = {
        {10, 60, {{0, "10.0 ns"}, {0.5, "35.0 ns"}, {1, "60.0 ns"}}},
        {150, 400, {{0, "150 ns"}, {0.5, "275 ns"}, {1, "400 ns"}}},
        {240.3, 240.9, {{0, "240.30 ns"}, {0.5, "240.60 ns"}, {1, "240.90 ns"}}},
        {240, 240, {{0.5, "240 ns"}}},
        {240.001, 240.002, {{0.5, "240.00 ns"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CoreMapScaleLabels(c.low, c.high), c.labels) << c.low << " to " << c.high;
}
