// The pixel classes of the demo's picture and the counts over its regions that tell what it
// shows.
#include "tests/support/demo_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "render/shading_ramp.h"

namespace tess_test {

namespace {

// A pixel is the outline's when all three channels are below this: 39 still counts, 40 does not.
constexpr int kOutlineBelow = 40;
// Each channel may be this or one more, so (178, 179, 178) is still background.
constexpr int kBackgroundLevel = 178;
// Far more than the smoothed outline's edge leaves of any grey.
constexpr int kBandPixels = 100;

// Columns left to right - 1 of rows top to bottom - 1.
struct Region {
    int left;
    int top;
    int right;
    int bottom;
};

Region wholeOf(const Screenshot& shot) {
    return {0, 0, shot.width, shot.height};
}

// The bounds are rounded down by integer division: in a picture of 800 by 600 the region is
// columns 200 to 599 and rows 150 to 449.
Region middleHalfOf(const Screenshot& shot) {
    return {shot.width / 4, shot.height / 4, 3 * shot.width / 4, 3 * shot.height / 4};
}

template <typename Counts>
int countIn(const Screenshot& shot, const Region& region, Counts counts) {
    int count = 0;
    for (int y = region.top; y < region.bottom; ++y) {
        for (int x = region.left; x < region.right; ++x) {
            count += counts(shot.at(x, y)) ? 1 : 0;
        }
    }
    return count;
}

// How many of levels cover kBandPixels or more grey pixels of the region, each within one
// step of its level.
int bandsIn(const Screenshot& shot, const Region& region, const std::set<int>& levels) {
    std::map<int, int> pixelsOfLevel;
    for (int y = region.top; y < region.bottom; ++y) {
        for (int x = region.left; x < region.right; ++x) {
            const Rgb p = shot.at(x, y);
            // Only red is compared with the levels below, so a coloured pixel whose red happened
            // to match would count if it were not skipped here.
            if (!isGrey(p)) {
                continue;
            }
            for (int level : levels) {
                // A pixel counts for every level within one step of it: with levels 100 and 102, a
                // grey of 101 adds to both.
                pixelsOfLevel[level] += std::abs(p.r - level) <= 1 ? 1 : 0;
            }
        }
    }
    int bands = 0;
    for (const auto& [level, count] : pixelsOfLevel) {
        bands += count >= kBandPixels ? 1 : 0;
    }
    return bands;
}

// True for a picture without pixels, so a caller needs another check that there is one;
// showsToonSurface looks at the corners first.
bool allGrey(const Screenshot& shot) {
    for (const Rgb& p : shot.pixels) {
        if (!isGrey(p)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool isBackground(const Rgb& p) {
    auto level = [](std::uint8_t v) { return v == kBackgroundLevel || v == kBackgroundLevel + 1; };
    return level(p.r) && level(p.g) && level(p.b);
}

bool isOutline(const Rgb& p) {
    return p.r < kOutlineBelow && p.g < kOutlineBelow && p.b < kOutlineBelow;
}

bool isGrey(const Rgb& p) {
    return p.r == p.g && p.g == p.b;
}

// Pixels are paired by their index, which matches them by place only when both pictures have the
// same width. The first share is of drawn pixels: if each picture draws 100 and 80 of them
// coincide, it is 80 / 120, about 0.67. The second looks only at pixels that are neither
// background nor outline in both.
Agreement agreementOf(const Screenshot& a, const Screenshot& b) {
    long long both = 0, either = 0, banded = 0, sameBand = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        const Rgb& p = a.pixels[i];
        const Rgb& q = b.pixels[i];
        both += !isBackground(p) && !isBackground(q);
        either += !isBackground(p) || !isBackground(q);
        const bool pBand = !isBackground(p) && !isOutline(p);
        const bool qBand = !isBackground(q) && !isOutline(q);
        if (pBand && qBand) {
            ++banded;
            sameBand += std::abs(int(p.r) - int(q.r)) <= 1 && p.r == p.g && p.g == p.b;
        }
    }
    // With nothing to compare, a share is 0 and not a division by zero, so two blank pictures do
    // not pass for agreeing ones.
    return {either > 0 ? double(both) / double(either) : 0.0, banded > 0 ? double(sameBand) / double(banded) : 0.0};
}

bool samePicture(const Screenshot& a, const Screenshot& b) {
    // The sizes are compared first because 2 by 3 and 3 by 2 hold the same number of pixels, and
    // because the loop indexes b by the length of a.
    if (a.width != b.width || a.height != b.height) {
        return false;
    }
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i].r != b.pixels[i].r || a.pixels[i].g != b.pixels[i].g || a.pixels[i].b != b.pixels[i].b) {
            return false;
        }
    }
    return true;
}

bool cornersAreBackground(const Screenshot& shot) {
    // Also turns away an empty picture, whose corners could not be read.
    if (shot.width < 8 || shot.height < 8) {
        return false;
    }
    const int right = shot.width - 1;
    const int bottom = shot.height - 1;
    return isBackground(shot.at(0, 0)) && isBackground(shot.at(right, 0)) && isBackground(shot.at(0, bottom)) &&
           isBackground(shot.at(right, bottom));
}

std::set<int> visibleBandLevels(const std::string& rampPath) {
    std::set<int> levels;
    std::FILE* file = std::fopen(rampPath.c_str(), "r");
    if (file == nullptr) {
        // A ramp that cannot be opened gives no levels, and with no levels the band checks below
        // are false for any picture.
        return levels;
    }
    const ShadingRamp ramp = readShadingRamp(file);
    std::fclose(file);
    for (int i = 0; i <= 14; ++i) {
        const double v = static_cast<double>(ramp.texels[i].r);
        // The value is held to 0 to 1 before it is scaled: 0.5 gives 127.5, which rounds to 128,
        // and anything above 1 gives 255.
        const int level = static_cast<int>(std::lround(255.0 * (v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v)));
        // A band counts the pixels within one step of its level: none of those may be the
        // outline's (below 40) or the background's (178 or 179).
        if (level - 1 >= kOutlineBelow && std::abs(level - kBackgroundLevel) > 2) {
            // Levels 41 to 175 and 181 to 255 get here; 180, for one, does not, since a pixel of
            // 179 would count for it. Texels that round to the same level make one entry, so they
            // can never pass for two bands.
            levels.insert(level);
        }
    }
    return levels;
}

// The loosest of the checks: it tells a drawn frame from none and says nothing of a surface.
// Emptiness is tested first, as the corner needs a pixel to read.
bool showsAFrame(const Screenshot& shot) {
    return !shot.empty() && isBackground(shot.at(0, 0));
}

bool showsOutlinedSurface(const Screenshot& shot) {
    if (!cornersAreBackground(shot)) {
        return false;
    }
    const Region middle = middleHalfOf(shot);
    const int outline = countIn(shot, middle, isOutline);
    // Any colour counts as fill, so this holds for a coloured surface as well as a grey one.
    const int fill = countIn(shot, middle, [](const Rgb& p) { return !isOutline(p) && !isBackground(p); });
    return outline > 100 && fill > 1000;
}

bool showsToonSurface(const Screenshot& shot, const std::set<int>& levels) {
    // Grey is asked of the whole picture, the outline and bands only of its middle half, so one
    // coloured pixel at an edge is enough to fail.
    if (!cornersAreBackground(shot) || !allGrey(shot)) {
        return false;
    }
    const Region middle = middleHalfOf(shot);
    return countIn(shot, middle, isOutline) > 100 && bandsIn(shot, middle, levels) >= 2;
}

bool showsBands(const Screenshot& shot, const std::set<int>& levels) {
    // Unlike showsToonSurface this needs no outline and allows colour elsewhere, since bandsIn
    // passes over pixels that are not grey.
    return cornersAreBackground(shot) && bandsIn(shot, wholeOf(shot), levels) >= 2;
}

bool drawsAboveRow(const Screenshot& shot, int row) {
    // The smaller of the two keeps the region inside a picture shorter than row. A row of 0 or
    // less leaves no rows to count, and the answer is false.
    const Region above = {0, 0, shot.width, std::min(row, shot.height)};
    return countIn(shot, above, [](const Rgb& p) { return !isBackground(p); }) > 0;
}

bool showsBlackSurface(const Screenshot& shot) {
    // The whole picture is counted and the corners are not asked to be background, so the surface
    // may reach the edges.
    return countIn(shot, wholeOf(shot), isOutline) >= 1000;
}

}  // namespace tess_test
