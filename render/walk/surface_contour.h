// Where the surface turns away from the eye: the lattice edges whose crossing points belong both
// to a face towards the eye and to a face away from it. Only an edge between two such points can
// be an edge a front face and a back face share, the contour, along which the silhouettes and
// every place one part of the surface passes in front of another run. The shader renderer draws
// its outline there: a back face's edge anywhere else lies inside the surface's picture, where
// what it could show is already within the outline's width of a contour edge.
//
// Every cube that shares a lattice edge computes the same crossing point on it, so the edge's
// id names the point: the walk's cubes mark the points of their faces as they are sent, and once
// the walk is over, onContour answers for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/vector3.h"
#include "render/camera.h"
#include "render/walk/surface_tables.h"

// True when a triangle with these corners, in the order sent, turns counter-clockwise seen from
// the camera's eye: when the eye is on the side its normal (p1 - p0) x (p2 - p0) points to.
bool facesTheEye(const Vector3& p0, const Vector3& p1, const Vector3& p2, const CameraVector& eye = kCameraEye);

class ContourMarks {
public:
    // Ready for the marks of one frame of a grid of gridSize cubes a side.
    void beginFrame(int gridSize);

    // The id of the lattice edge under edge e of cube (its position in CubeGrid::cubes), the
    // same from every cube around it: cubeKey once a cube, then edgeId for each of its edges.
    std::uint32_t cubeKey(int cube) const;
    std::uint32_t edgeId(std::uint32_t cubeKey, int e) const { return cubeKey + edgeKeys_[e]; }

    void markFront(std::uint32_t id) { mark(id, kFront); }
    void markBack(std::uint32_t id) { mark(id, kBack); }
    // True when both a front face and a back face have the point on edge id this frame.
    bool onContour(std::uint32_t id) const;

private:
    static constexpr std::uint32_t kFront = 1;
    static constexpr std::uint32_t kBack = 2;
    static constexpr int kFirstSlotBits = 14;

    // A marked point: its edge's id, and the frame's stamp with its sides in the low two bits.
    struct Slot {
        std::uint32_t id;
        std::uint32_t mark;
    };

    std::size_t home(std::uint32_t id) const { return (id * 0x9e3779b1u) >> (32 - slotBits_); }
    void mark(std::uint32_t id, std::uint32_t side);
    void grow();

    // The points marked, in a table of open addressing that grows with the surface, never
    // with the lattice: a slot stamped with an earlier frame's number is free, so nothing is
    // cleared between frames (and no slot of this frame's is ever freed, so a search may stop
    // at the first free one).
    std::vector<Slot> slots_;
    int slotBits_ = 0;
    std::size_t marked_ = 0;  // slots of this frame's
    std::uint32_t stamp_ = 0;
    int gridSize_ = 0;
    std::uint32_t edgeKeys_[kCubeEdgeCount] = {};
};
