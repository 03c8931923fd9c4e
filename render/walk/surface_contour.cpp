// ContourMarks: a lattice edge's id is three times its lower vertex's position in the lattice
// (x slowest, z fastest, as CubeGrid::build lays the vertices out) plus its axis; the marks are
// kept in a table of open addressing by id.
#include "render/walk/surface_contour.h"

#include <algorithm>

#include "render/camera.h"
#include "render/walk/surface_walk.h"

void ContourMarks::beginFrame(int gridSize) {
    const std::uint32_t n = static_cast<std::uint32_t>(gridSize) + 1;
    if (slots_.empty()) {
        slotBits_ = kFirstSlotBits;
        slots_.assign(std::size_t{1} << slotBits_, Slot{0, 0});
    }
    if (gridSize != gridSize_) {
        gridSize_ = gridSize;
        const int step = static_cast<int>(n);
        for (int e = 0; e < kCubeEdgeCount; ++e) {
            const int a = surface_detail::cornerOffsetOf(kEdgeCorners[e][0], step);
            const int b = surface_detail::cornerOffsetOf(kEdgeCorners[e][1], step);
            const int along = a > b ? a - b : b - a;  // n * n along x, n along y, 1 along z
            const std::uint32_t axis = along == step * step ? 0 : (along == step ? 1 : 2);
            edgeKeys_[e] = 3 * static_cast<std::uint32_t>(std::min(a, b)) + axis;
        }
    }
    marked_ = 0;
    // The stamp keeps two bits below it; when it would run out, every mark is cleared instead.
    if (++stamp_ > (UINT32_MAX >> 2)) {
        std::fill(slots_.begin(), slots_.end(), Slot{0, 0});
        stamp_ = 1;
    }
}

void ContourMarks::mark(std::uint32_t id, std::uint32_t side) {
    const std::uint32_t now = stamp_ << 2;
    const std::size_t last = slots_.size() - 1;
    for (std::size_t s = home(id);; s = (s + 1) & last) {
        Slot& slot = slots_[s];
        if ((slot.mark & ~std::uint32_t{3}) != now) {
            slot = Slot{id, now | side};
            // Kept at most half full, so searches stay short.
            if (++marked_ * 2 > slots_.size()) grow();
            return;
        }
        if (slot.id == id) {
            slot.mark |= side;
            return;
        }
    }
}

bool ContourMarks::onContour(std::uint32_t id) const {
    const std::uint32_t now = stamp_ << 2;
    const std::size_t last = slots_.size() - 1;
    for (std::size_t s = home(id);; s = (s + 1) & last) {
        const Slot& slot = slots_[s];
        if ((slot.mark & ~std::uint32_t{3}) != now) return false;
        if (slot.id == id) return slot.mark == (now | kFront | kBack);
    }
}

// Twice the slots, this frame's marks moved over.
void ContourMarks::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    ++slotBits_;
    slots_.assign(std::size_t{1} << slotBits_, Slot{0, 0});
    const std::uint32_t now = stamp_ << 2;
    const std::size_t last = slots_.size() - 1;
    for (const Slot& slot : old) {
        if ((slot.mark & ~std::uint32_t{3}) != now) continue;
        std::size_t s = home(slot.id);
        while ((slots_[s].mark & ~std::uint32_t{3}) == now) s = (s + 1) & last;
        slots_[s] = slot;
    }
}

std::uint32_t ContourMarks::cubeKey(int cube) const {
    const std::uint32_t g = static_cast<std::uint32_t>(gridSize_);
    const std::uint32_t n = g + 1;
    const std::uint32_t c = static_cast<std::uint32_t>(cube);
    const std::uint32_t i = c / (g * g);
    const std::uint32_t j = c / g % g;
    const std::uint32_t k = c % g;
    return 3 * ((i * n + j) * n + k);
}

bool facesTheEye(const Vector3& p0, const Vector3& p1, const Vector3& p2, const CameraVector& eye) {
    const double ux = double(p1.x) - double(p0.x), uy = double(p1.y) - double(p0.y), uz = double(p1.z) - double(p0.z);
    const double vx = double(p2.x) - double(p0.x), vy = double(p2.y) - double(p0.y), vz = double(p2.z) - double(p0.z);
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    return nx * (eye.x - double(p0.x)) + ny * (eye.y - double(p0.y)) + nz * (eye.z - double(p0.z)) > 0.0;
}
