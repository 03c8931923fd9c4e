// The GIF encoder alone, on made-up grey frames chosen for the cases the demo's own
// frames may never reach: still frames, a change in one corner, a change back to an
// earlier picture, changed pixels that use every level (no level is left to mean
// "unchanged"), and a pixel that is not grey.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "gif_reader.h"
#include "tests/support/scratch_directory.h"
#include "tools/snapshot/animation_file.h"

namespace {

using Grey = std::vector<unsigned char>;  // rows top first, one level a pixel

// The frame as GL reads it back: RGB, rows bottom first.
std::vector<unsigned char> asReadback(const Grey& grey, int width, int height) {
    std::vector<unsigned char> rgb;
    for (int row = height - 1; row >= 0; --row)
        for (int x = 0; x < width; ++x)
            for (int channel = 0; channel < 3; ++channel)
                rgb.push_back(grey[static_cast<std::size_t>(row * width + x)]);
    return rgb;
}

Grey filled(int width, int height, const std::function<int(int, int)>& level) {
    Grey grey;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) grey.push_back(static_cast<unsigned char>(level(x, y)));
    return grey;
}

struct Sequence {
    const char* name;
    int width;
    int height;
    std::vector<Grey> frames;
};

void PrintTo(const Sequence& s, std::ostream* out) { *out << s.name; }

std::vector<Sequence> sequences() {
    constexpr int w = 23, h = 17;  // odd sides, no row is a multiple of anything
    const Grey background = filled(w, h, [](int, int) { return 178; });
    const Grey ramp = filled(w, h, [](int x, int y) { return (x + y * w) % 256; });
    const Grey corner = filled(w, h, [](int x, int y) { return x == w - 1 && y == h - 1 ? 0 : 178; });
    // Black on every other pixel: the unchanged ones between must not read as black.
    const Grey checker = filled(w, h, [](int x, int y) { return (x + y) % 2 == 0 ? 0 : 178; });
    // All 256 levels among the changed pixels, unchanged ones in between.
    const Grey everyLevel = filled(32, 17, [](int x, int y) {
        if (y >= 16) return 178;
        const int level = y * 16 + x / 2;
        return x % 2 == 0 && level != 178 ? level : 178;
    });
    const Grey everyLevelBase = filled(32, 17, [](int x, int y) { return x == 1 && y == 16 ? 5 : 178; });
    return {
        {"OneFrame", w, h, {ramp}},
        {"StillFrames", w, h, {background, background, background}},
        {"OneCornerPixel", w, h, {background, corner, background}},
        {"BackToAnEarlierPicture", w, h, {ramp, background, ramp}},
        {"EveryOtherPixelBlack", w, h, {background, checker, ramp, checker}},
        {"EveryLevelChanged", 32, 17, {everyLevelBase, everyLevel, everyLevelBase}},
        {"OnePixel", 1, 1, {filled(1, 1, [](int, int) { return 0; }), filled(1, 1, [](int, int) { return 255; })}},
    };
}

class GifAnimationEncoding : public ::testing::TestWithParam<Sequence> {
protected:
    tess_test::ScratchDirectory scratch_{"tessaloon-gif-test"};
};

TEST_P(GifAnimationEncoding, ShowsEveryFrameExactly) {
    const Sequence& s = GetParam();
    GifAnimation animation(s.width, s.height);
    std::string error;
    for (const Grey& frame : s.frames) ASSERT_TRUE(animation.addFrame(asReadback(frame, s.width, s.height).data(), error)) << error;
    ASSERT_TRUE(animation.finish(error)) << error;

    const std::string path = (scratch_.path() / "animation.gif").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(animation.bytes().data()), static_cast<std::streamsize>(animation.bytes().size()));
    DecodedAnimation decoded;
    ASSERT_TRUE(readGifAnimation(path, decoded, error)) << error;
    ASSERT_EQ(s.width, decoded.width);
    ASSERT_EQ(s.height, decoded.height);
    ASSERT_EQ(s.frames.size(), decoded.frames.size());
    for (std::size_t index = 0; index < s.frames.size(); ++index) {
        int wrong = 0;
        for (std::size_t pixel = 0; pixel < s.frames[index].size(); ++pixel)
            for (std::size_t channel = 0; channel < 3; ++channel)
                if (decoded.frames[index].rgb[pixel * 3 + channel] != s.frames[index][pixel]) ++wrong;
        EXPECT_EQ(0, wrong) << "frame " << index + 1;
    }
    EXPECT_TRUE(decoded.restart.rgb == decoded.frames.front().rgb) << "play does not start over cleanly";
}

INSTANTIATE_TEST_SUITE_P(Sequences, GifAnimationEncoding, ::testing::ValuesIn(sequences()),
                         [](const ::testing::TestParamInfo<Sequence>& param) { return param.param.name; });

TEST(GifAnimationRefusal, AColouredPixelOrNoFrameIsRefused) {
    GifAnimation animation(4, 3);
    std::string error;
    std::vector<unsigned char> frame(4 * 3 * 3, 90);
    ASSERT_TRUE(animation.addFrame(frame.data(), error)) << error;
    frame[(0 * 4 + 2) * 3 + 1] = 91;  // x 2 of the bottom row, which is row 2 from the top
    EXPECT_FALSE(animation.addFrame(frame.data(), error));
    EXPECT_EQ("frame 2 has a pixel that is not grey at 2,2: the grey palette cannot hold it", error);

    GifAnimation empty(4, 3);
    EXPECT_FALSE(empty.finish(error));
    EXPECT_EQ("no frame to write", error);
}

}  // namespace
