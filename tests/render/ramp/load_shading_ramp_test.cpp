// The ramp as OpenGL holds it after start-up: read from data/shader.txt in the current
// directory, uploaded as a nearest-filtered 1D texture; and the ramp file the program ships.
#include "app/egl/egl_context.h"
#include "render/fixed/fixed_renderer.h"
#include "render/shading_ramp.h"
#include "tests/support/scratch_directory.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The texture coordinate of the filled pass runs from 0 to 0.45 (the single-precision value),
// so nearest filtering over 32 texels shows texels 0 ... floor(32 * 0.45f) only.
constexpr int kLastVisibleTexel = 14;

class LoadedRamp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl_.open(4, 4)) << gl_.error();
        ASSERT_TRUE(dir_.ok());
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        if (!previous_.empty()) std::filesystem::current_path(previous_);
    }

    // The program's ramp read in the scratch directory and uploaded, then the ramp as GL returns it.
    std::vector<float> loadAndReadBack() {
        texture_ = uploadShadingRamp(readShadingRampFile(kShadingRampPath));
        std::vector<float> levels(3 * kShadingRampSize, -1.0f);
        glGetTexImage(GL_TEXTURE_1D, 0, GL_RGB, GL_FLOAT, levels.data());
        return levels;
    }

    ShadingRamp parsed(const std::filesystem::path& file) const {
        std::FILE* in = std::fopen(file.string().c_str(), "r");
        if (in == nullptr) return ShadingRamp{};
        ShadingRamp ramp = readShadingRamp(in);
        std::fclose(in);
        return ramp;
    }

    EglContext gl_;
    tess_test::ScratchDirectory dir_{"tess-ramp"};
    std::filesystem::path previous_;
    unsigned int texture_ = 0;  // what the upload made
};

GLint levelParameter(GLint level, GLenum name) {
    GLint value = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, level, name, &value);
    return value;
}

// GL_RGB leaves the storage to the GL (llvmpipe keeps 8-bit normalised channels): a level
// comes back clamped into [0, 1] and as exact as the stored channel allows.
void expectTexture(const std::vector<float>& readBack, const ShadingRamp& ramp) {
    double tolerance = 0.0;
    if (levelParameter(0, GL_TEXTURE_RED_TYPE) != GL_FLOAT) {
        const int bits = levelParameter(0, GL_TEXTURE_RED_SIZE);
        ASSERT_GT(bits, 0);
        tolerance = 0.5 / (std::ldexp(1.0, bits) - 1.0) + 1e-6;
    }
    for (int i = 0; i < kShadingRampSize; ++i) {
        const RampTexel& t = ramp.texels[i];
        const float parsed[3] = {t.r, t.g, t.b};
        for (int c = 0; c < 3; ++c) {
            const double expected = std::clamp(static_cast<double>(parsed[c]), 0.0, 1.0);
            EXPECT_NEAR(readBack[3 * i + c], expected, tolerance) << "texel " << i << ", channel " << c;
        }
    }
}

GLint textureParameter(GLenum name) {
    GLint value = -1;
    glGetTexParameteriv(GL_TEXTURE_1D, name, &value);
    return value;
}

TEST_F(LoadedRamp, UploadsTheFileAsA32TexelNearestFilteredTexture) {
    // Texel i is i/32: a different level for every texel, far apart in any 8-bit storage.
    std::string text;
    for (int i = 0; i < kShadingRampSize; ++i) text += std::to_string(i * 0.03125) + "\n";
    const auto file = dir_.write("data/shader.txt", text);
    const std::vector<float> readBack = loadAndReadBack();

    ASSERT_NE(texture_, 0u);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_1D, &bound);
    EXPECT_EQ(static_cast<unsigned>(bound), texture_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_EQ(textureParameter(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(textureParameter(GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), kShadingRampSize);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_BORDER), 0);
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGB);
    EXPECT_EQ(levelParameter(1, GL_TEXTURE_WIDTH), 0) << "no mipmaps are made";

    const ShadingRamp ramp = parsed(file);
    for (int i = 0; i < kShadingRampSize; ++i) {
        EXPECT_EQ(ramp.texels[i].r, static_cast<float>(i) * 0.03125f) << "texel " << i;
    }
    expectTexture(readBack, ramp);
}

TEST_F(LoadedRamp, MissingFileStillGivesAnAllZeroTexture) {
    const std::vector<float> readBack = loadAndReadBack();
    EXPECT_NE(texture_, 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(levelParameter(0, GL_TEXTURE_WIDTH), kShadingRampSize);
    EXPECT_EQ(readBack, std::vector<float>(3 * kShadingRampSize, 0.0f));
}

TEST_F(LoadedRamp, ShortFileLeavesTheRestOfTheTextureZero) {
    const auto file = dir_.write("data/shader.txt", "1\n0.6\n0.2");
    const std::vector<float> readBack = loadAndReadBack();
    expectTexture(readBack, parsed(file));
    // Zero is exact in any storage: the texels the file did not supply are 0, not left over.
    EXPECT_EQ(std::count(readBack.begin() + 9, readBack.end(), 0.0f), 3 * kShadingRampSize - 9);
}

TEST_F(LoadedRamp, UnvalidatedLevelsReachGLWithoutAnError) {
    const auto file = dir_.write("data/shader.txt", "-1\n2\n1e999\n-inf\nnonsense\n");
    const std::vector<float> readBack = loadAndReadBack();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    expectTexture(readBack, parsed(file));
}

// The ramp file the program ships, as the demo reads it from the top of the source tree.
class ShippedRamp : public LoadedRamp {
protected:
    void SetUp() override {
        LoadedRamp::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::current_path(TESSALOON_SOURCE_DIR);
        ramp_ = parsed("data/shader.txt");
    }

    float level(int i) const { return ramp_.texels[i].r; }

    ShadingRamp ramp_;
};

TEST_F(ShippedRamp, HasThirtyTwoGreyLevelsEvery8BitStorageAgreesOn) {
    std::FILE* in = std::fopen("data/shader.txt", "r");
    ASSERT_NE(in, nullptr);
    int lineCount = 0;
    for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) lineCount += c == '\n';
    std::fclose(in);
    EXPECT_EQ(lineCount, kShadingRampSize);

    for (int i = 0; i < kShadingRampSize; ++i) {
        const RampTexel& t = ramp_.texels[i];
        EXPECT_TRUE(t.r == t.g && t.g == t.b) << "texel " << i;
        EXPECT_GE(t.r, 0.0f) << "texel " << i;
        EXPECT_LE(t.r, 1.0f) << "texel " << i;
        // Whole multiples of 1/255, far from a rounding tie, so every 8-bit storage agrees.
        const double scaled = static_cast<double>(t.r) * 255.0;
        EXPECT_LT(std::fabs(scaled - std::round(scaled)), 1e-4) << "texel " << i;
    }
    expectTexture(loadAndReadBack(), ramp_);
}

TEST_F(ShippedRamp, VisibleTexelsFormAtLeastThreeWideWellSeparatedBands) {
    struct Band {
        int first, last;
        float level;
    };
    std::vector<Band> bands;
    for (int i = 0; i <= kLastVisibleTexel; ++i) {
        if (bands.empty() || level(i) != bands.back().level) bands.push_back({i, i, level(i)});
        bands.back().last = i;
    }
    ASSERT_GE(bands.size(), 3u);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        SCOPED_TRACE("band " + std::to_string(b));
        // A one-texel band is a sliver of the surface and flickers as the blobs move.
        EXPECT_GE(bands[b].last - bands[b].first + 1, 2);
        if (b > 0) {
            EXPECT_GE(bands[b].level - bands[b - 1].level, 0.15f) << "brighter towards the viewer";
        }
    }
    // Texel 14 alone would be the cap n_z >= 0.972, a dot; the brightest band must be a disc.
    EXPECT_GE(bands.back().last - bands.back().first + 1, 3);
    // The silhouette band must read as surface: clearly lighter than the black outline.
    EXPECT_GE(bands.front().level, 0.25f);
    // The outermost bands stand apart from the 0.7 grey background.
    EXPECT_GE(std::fabs(bands.front().level - 0.7f), 0.1f);
    EXPECT_GE(std::fabs(bands.back().level - 0.7f), 0.1f);
}

TEST_F(ShippedRamp, HiddenTexelsRepeatTheBrightestLevel) {
    // Should rounding carry a coordinate past 0.45, it still lands on the brightest band.
    for (int i = kLastVisibleTexel + 1; i < kShadingRampSize; ++i) {
        EXPECT_EQ(level(i), level(kLastVisibleTexel)) << "texel " << i;
    }
}

}  // namespace
