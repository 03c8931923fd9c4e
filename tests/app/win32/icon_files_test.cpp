// The committed icon files: exactly what the generator writes, one 32 x 32 image of 16
// colours, and the PNG the same picture as the icon; the larger PNGs frames of the demo as the
// generator draws them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"
#include "tests/app/win32/icon_picture.h"

namespace {

using namespace std::chrono_literals;
using tess_windows_test::BitmapHeader;
using tess_windows_test::IconEntry;
using tess_windows_test::Picture;
using tess_windows_test::Rgba;

const std::string kIconPath = TESSALOON_SOURCE_DIR "/app/icon/tessaloon.ico";
const std::string kPngPath = TESSALOON_SOURCE_DIR "/app/icon/tessaloon-32.png";

// The one image of an .ico file, decoded; a failure names what was wrong.
std::optional<Picture> iconPicture(const std::vector<std::uint8_t>& file, IconEntry& entry, BitmapHeader& header) {
    std::string error;
    const auto entries = tess_windows_test::parseIconDirectory(file, false, error);
    if (!entries || entries->size() != 1) {
        // ADD_FAILURE and not ASSERT_*, which returns without a value and so cannot stand in a
        // function that has a result. Callers stop by their own ASSERT_TRUE on the empty optional.
        ADD_FAILURE() << "expected one image in the icon file: " << error;
        return std::nullopt;
    }
    entry = entries->front();
    // Has to come before the copy below, whose iterators would otherwise leave the buffer. An
    // image of 744 bytes at offset 22, for example, needs a file of at least 766 bytes.
    if (static_cast<std::size_t>(entry.offsetOrId) + entry.bytes > file.size()) {
        ADD_FAILURE() << "the icon image runs past the end of the file";
        return std::nullopt;
    }
    const std::vector<std::uint8_t> image(file.begin() + entry.offsetOrId, file.begin() + entry.offsetOrId + entry.bytes);
    std::optional<Picture> picture = tess_windows_test::decodeIconImage(image, header, error);
    if (!picture) ADD_FAILURE() << error;
    return picture;
}

TEST(IconFiles, GeneratorWritesExactlyTheCommittedFiles) {
    const tess_test::ScratchDirectory scratch("tess-icon");
    ASSERT_TRUE(scratch.ok());
    const std::string icon = (scratch.path() / "tessaloon.ico").string();
    const std::string png = (scratch.path() / "tessaloon-32.png").string();

    const tess_test::ChildRun generator = tess_test::runToEnd({TESSALOON_MAKE_ICON, icon, png}, {}, 60s);
    ASSERT_EQ(generator.exitCode, 0) << generator.output;

    EXPECT_EQ(tess_windows_test::readFileBytes(icon), tess_windows_test::readFileBytes(kIconPath))
        << "app/icon/tessaloon.ico is not what the generator writes; rebuild the target tessaloon-icon";
    // The PNG's bytes depend on zlib; its pixels must not.
    std::string error;
    const std::optional<Picture> written = tess_windows_test::readPng(png, error);
    ASSERT_TRUE(written) << error;
    const std::optional<Picture> committed = tess_windows_test::readPng(kPngPath, error);
    ASSERT_TRUE(committed) << error;
    // The sizes are compared as well as the pixels, since 16 x 64 and 32 x 32 pictures both hold
    // 1024 pixels and could match as plain lists.
    EXPECT_TRUE(written->width == committed->width && written->height == committed->height &&
                written->pixels == committed->pixels)
        << "app/icon/tessaloon-32.png is not what the generator writes; rebuild the target tessaloon-icon";
}

TEST(IconFiles, IconIsOne32By32ImageOf16Colours) {
    IconEntry entry;
    BitmapHeader header;
    const std::optional<Picture> picture = iconPicture(tess_windows_test::readFileBytes(kIconPath), entry, header);
    ASSERT_TRUE(picture);

    EXPECT_EQ(entry.width, 32);
    EXPECT_EQ(entry.height, 32);
    EXPECT_EQ(entry.colourCount, 16);
    EXPECT_EQ(entry.planes, 1);
    EXPECT_EQ(entry.bitsPerPixel, 4);
    // The bitmap's height counts its colour rows and its mask rows.
    EXPECT_EQ(header.width, 32);
    EXPECT_EQ(header.height, 64);
    EXPECT_EQ(header.bitsPerPixel, 4);
    EXPECT_EQ(header.compression, 0u);

    // A toon picture: transparent surroundings, a black outline and several bands of grey.
    std::set<int> greys;
    bool transparent = false;
    bool black = false;
    for (const Rgba& p : picture->pixels) {
        // Noted before the skip below: a fully transparent pixel proves the surroundings, but its
        // colour is never seen and is not checked.
        transparent = transparent || p.a == 0;
        if (p.a == 0) continue;
        EXPECT_TRUE(p.r == p.g && p.g == p.b);
        black = black || p.r == 0;
        // Black is left out of the set, so the three greys asked for below are bands besides the
        // outline.
        if (p.r != 0) greys.insert(p.r);
    }
    EXPECT_TRUE(transparent);
    EXPECT_TRUE(black);
    EXPECT_GE(greys.size(), 3u);
    EXPECT_EQ(picture->at(0, 0).a, 0) << "the corners are outside the discs";
    EXPECT_EQ(picture->at(16, 16).a, 255) << "the middle is inside them";
}

TEST(IconFiles, PngShowsTheIconsPicture) {
    IconEntry entry;
    BitmapHeader header;
    const std::optional<Picture> icon = iconPicture(tess_windows_test::readFileBytes(kIconPath), entry, header);
    ASSERT_TRUE(icon);
    std::string error;
    const std::optional<Picture> png = tess_windows_test::readPng(kPngPath, error);
    ASSERT_TRUE(png) << error;

    ASSERT_EQ(png->width, 32);
    ASSERT_EQ(png->height, 32);
    int differing = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const Rgba a = icon->at(x, y);
            const Rgba b = png->at(x, y);
            // The count goes up only for a pixel that differs, and only the first five are
            // printed; the total is still checked after the loops, so a wholly different picture
            // does not flood the log.
            if (!(a == b) && differing++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): icon " << int(a.r) << "/" << int(a.a) << ", png "
                              << int(b.r) << "/" << int(b.a);
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// The desktop's larger icons, each a frame of the demo the generator draws off-screen: square at
// its size, the toon surface on a transparent ground, and what the generator draws now but for
// the GL driver's rounding (llvmpipe's arithmetic follows the processor it runs on), which
// moves a band's edge by a pixel here and there.
class FrameIcon : public testing::TestWithParam<int> {};

TEST_P(FrameIcon, IsTheFrameTheGeneratorDrawsAsAToonSurfaceOnNothing) {
    const int size = GetParam();
    const std::string name = "tessaloon-" + std::to_string(size) + ".png";
    std::string error;
    const std::optional<Picture> committed = tess_windows_test::readPng(TESSALOON_SOURCE_DIR "/app/icon/" + name, error);
    ASSERT_TRUE(committed) << error;
    ASSERT_EQ(committed->width, size);
    ASSERT_EQ(committed->height, size);

    int opaque = 0;
    int black = 0;
    std::set<int> greys;
    for (const Rgba& p : committed->pixels) {
        if (p.a == 0) continue;
        EXPECT_TRUE(p.r == p.g && p.g == p.b) << int(p.r) << " " << int(p.g) << " " << int(p.b);
        // A partly transparent pixel must be grey too, but counts neither as surface nor as a
        // band: its shade may come from smoothing at an edge.
        if (p.a < 255) continue;
        ++opaque;
        black += p.r < 32;
        // Shades are grouped in steps of 16, so 200 and 207 both fall in group 12 and slight
        // variations do not pass for bands. Outline pixels are included here, unlike in the .ico
        // test.
        greys.insert(p.r / 16);
    }
    // The limits scale with the area, in whole numbers. At size 64 the area is 4096: more than
    // 1638 opaque pixels and more than 136 black ones are needed, and at most 40 may differ from
    // the fresh drawing.
    const int area = size * size;
    EXPECT_GT(opaque, area * 2 / 5) << "the surface fills too little of the icon";
    EXPECT_GT(black, area / 30) << "no outline";
    EXPECT_GE(greys.size(), 4u) << "no bands";
    // The first pair is spelled out so that the list's element type can be deduced; the bare
    // braces after it take that type.
    for (const auto& [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}}) {
        EXPECT_EQ(committed->at(x, y).a, 0) << "corner " << x << ", " << y;
    }

    const tess_test::ScratchDirectory scratch("tess-icon");
    const std::string drawnPath = (scratch.path() / name).string();
    tess_test::ChildOptions inSource;
    inSource.workingDirectory = TESSALOON_SOURCE_DIR;  // where data/shader.txt is
    const tess_test::ChildRun generator =
        tess_test::runToEnd({TESSALOON_MAKE_ICON, "--frame", std::to_string(size), drawnPath}, inSource, 120s);
    ASSERT_EQ(generator.exitCode, 0) << generator.output;
    const std::optional<Picture> drawn = tess_windows_test::readPng(drawnPath, error);
    ASSERT_TRUE(drawn) << error;
    ASSERT_EQ(drawn->width, size);
    ASSERT_EQ(drawn->height, size);
    int differing = 0;
    // Both pictures were asserted to be size x size, so one index means the same place in each.
    for (std::size_t i = 0; i < drawn->pixels.size(); ++i) {
        const Rgba& a = drawn->pixels[i];
        const Rgba& b = committed->pixels[i];
        // Widened to int so that the difference can go below zero before abs. Values 24 apart
        // still pass, as 100 and 124 do; 100 and 125 do not.
        const auto apart = [](std::uint8_t u, std::uint8_t v) { return std::abs(int(u) - int(v)) > 24; };
        // Red stands for the whole colour, the committed picture's visible pixels having been
        // checked as grey above. A pixel off in both red and alpha counts once.
        differing += apart(a.r, b.r) || apart(a.a, b.a);
    }
    EXPECT_LE(differing, area / 100) << "app/icon/" << name
                                     << " is not what the generator draws; rebuild the target tessaloon-icon";
}

// Each size needs its committed tessaloon-N.png, which the test opens by that name. The suffix
// makes a failure readable, as in Of64 instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameIcon, testing::Values(64, 128, 256),
                         [](const testing::TestParamInfo<int>& size) { return "Of" + std::to_string(size.param); });

}  // namespace
