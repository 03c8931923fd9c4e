// Whether rectangles cover a screen (see screen_cover.h): the screen cut into column strips at
// every rectangle's left and right edge, and each strip's rows covered by the rectangles that
// span it, without a gap.
#include "app/x11/screen_cover.h"

#include <algorithm>

bool ScreenCover::covers(int width, int height, const std::vector<CoverRectangle>& rectangles) {
    if (width <= 0 || height <= 0) return true;
    const auto clamp = [](long long value, int most) {
        return static_cast<int>(std::min<long long>(std::max<long long>(value, 0), most));
    };
    edges_.assign({0, width});
    for (const CoverRectangle& r : rectangles) {
        edges_.push_back(clamp(r.x, width));
        edges_.push_back(clamp(static_cast<long long>(r.x) + r.width, width));
    }
    std::sort(edges_.begin(), edges_.end());
    edges_.erase(std::unique(edges_.begin(), edges_.end()), edges_.end());

    for (std::size_t strip = 0; strip + 1 < edges_.size(); ++strip) {
        const int left = edges_[strip];
        const int right = edges_[strip + 1];
        spans_.clear();
        for (const CoverRectangle& r : rectangles) {
            const long long rectRight = static_cast<long long>(r.x) + r.width;
            if (r.width <= 0 || r.height <= 0 || r.x > left || rectRight < right) continue;
            spans_.push_back({clamp(r.y, height), clamp(static_cast<long long>(r.y) + r.height, height)});
        }
        std::sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
        int coveredTo = 0;  // rows [0, coveredTo) of the strip are covered
        for (const Span& span : spans_) {
            if (span.from > coveredTo) break;
            coveredTo = std::max(coveredTo, span.to);
        }
        if (coveredTo < height) return false;
    }
    return true;
}
