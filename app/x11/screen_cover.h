// Whether rectangles (the mapped windows above the root, as the X server places them) leave
// nothing of the screen to be seen: pure geometry, no X, so that it can be followed alone.
// x11_window.cpp asks it for --root, whose window no VisibilityNotify ever calls obscured (the
// server leaves a window's own children out of its visibility).
#pragma once

#include <vector>

struct CoverRectangle {
    int x = 0;  // the left and top edges; the rectangle may reach past the screen's
    int y = 0;
    int width = 0;
    int height = 0;
};

class ScreenCover {
public:
    // Whether the union of rectangles covers every pixel of the width x height screen at the
    // origin. A screen of no pixels is covered. Allocates only to grow the scratch it keeps,
    // so that asking again with as many rectangles allocates nothing.
    bool covers(int width, int height, const std::vector<CoverRectangle>& rectangles);

private:
    std::vector<int> edges_;  // the rectangles' left and right edges across the screen
    struct Span {
        int from, to;
    };
    std::vector<Span> spans_;  // the rows of one column strip that a rectangle covers
};
