// Whether the windows above the root leave anything of a 100 x 80 screen to be seen: a table
// of arrangements, the gaps a pixel wide among them, each edge of the screen in turn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/x11/screen_cover.h"

namespace {

TEST(ScreenCover, IsWhollyCoveredOnlyWithoutAPixelLeft) {
    struct Case {
        const char* name;
        std::vector<CoverRectangle> rectangles;
        bool covered;
    };
    const Case cases[] = {
        {"NoWindow", {}, false},
        {"OneExactly", {{0, 0, 100, 80}}, true},
        {"OneReachingPastEveryEdge", {{-20, -10, 150, 120}}, true},
        {"OneAPixelShortOnTheLeft", {{1, 0, 99, 80}}, false},
        {"OneAPixelShortOnTheRight", {{0, 0, 99, 80}}, false},
        {"OneAPixelShortAtTheTop", {{0, 1, 100, 79}}, false},
        {"OneAPixelShortAtTheBottom", {{0, 0, 100, 79}}, false},
        {"TwoHalvesSideBySide", {{0, 0, 50, 80}, {50, 0, 50, 80}}, true},
        {"TwoHalvesAPixelApart", {{0, 0, 50, 80}, {51, 0, 49, 80}}, false},
        {"TwoHalvesOneAboveTheOther", {{0, 40, 100, 40}, {0, 0, 100, 40}}, true},
        {"TwoHalvesOverlapping", {{0, 0, 60, 80}, {40, 0, 60, 80}}, true},
        {"FourQuartersWithTheCentrePixelLeft", {{0, 0, 50, 40}, {51, 0, 49, 40}, {0, 40, 50, 40}, {50, 40, 50, 40}},
         false},
        {"FourQuarters", {{0, 0, 50, 40}, {50, 0, 50, 40}, {0, 40, 50, 40}, {50, 40, 50, 40}}, true},
        // A cross leaves the four corners; a frame of four bars leaves the middle.
        {"ACross", {{40, 0, 20, 80}, {0, 30, 100, 20}}, false},
        {"AFrame", {{0, 0, 100, 10}, {0, 70, 100, 10}, {0, 0, 10, 80}, {90, 0, 10, 80}}, false},
        {"AFrameAndItsMiddle", {{0, 0, 100, 10}, {0, 70, 100, 10}, {0, 0, 10, 80}, {90, 0, 10, 80}, {10, 10, 80, 60}},
         true},
        {"WindowsAllOffTheScreen", {{100, 0, 50, 80}, {-50, 0, 50, 80}, {0, 80, 100, 10}}, false},
        {"AnEmptyWindowCoversNothing", {{0, 0, 0, 80}, {0, 0, 100, 0}}, false},
        {"ACoveringWindowAmongEmptyOnes", {{30, 30, 0, 0}, {0, 0, 100, 80}, {5, 5, -3, 4}}, true},
    };
    ScreenCover cover;
    for (const Case& c : cases) {
        EXPECT_EQ(cover.covers(100, 80, c.rectangles), c.covered) << c.name;
    }
}

}  // namespace
