// The contour marks against the surface's own edges: over frames of the animation, every edge a
// face towards the eye shares with a face away from it runs between two points marked on the
// contour, and the points marked lie on the contour.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "render/walk/surface_walk.h"
#include "render/walk/surface_contour.h"
#include "tests/render/animated_field.h"

namespace {

struct Face {
    std::uint32_t ids[3];
    bool front;
};

// Every triangle of a frame as sent (t0, t2, t1), with its corners' lattice edges, marked.
struct RecordingSink {
    ContourMarks& marks;
    std::vector<Face>& faces;

    void operator()(const CrossedCube& cube) {
        const std::uint32_t key = marks.cubeKey(cube.cube);
        for (const int* t = cube.triangles; *t != -1; t += 3) {
            const int corners[3] = {t[0], t[2], t[1]};
            Face face{{}, facesTheEye(cube.edges[corners[0]].position, cube.edges[corners[1]].position,
                                      cube.edges[corners[2]].position)};
            for (int c = 0; c < 3; ++c) {
                face.ids[c] = marks.edgeId(key, corners[c]);
                if (face.front) {
                    marks.markFront(face.ids[c]);
                } else {
                    marks.markBack(face.ids[c]);
                }
            }
            faces.push_back(face);
        }
    }
};

TEST(ContourMarks, HoldEveryEdgeBetweenAFrontAndABackFace) {
    AnimatedField field;
    ContourMarks marks;
    std::vector<Face> faces;
    EdgeVertex edges[kCubeEdgeCount] = {};
    for (int frame = 1; frame <= 250; ++frame) {
        field.step();
        if (frame % 45 != 1 && frame != 250) continue;
        SCOPED_TRACE("frame " + std::to_string(frame));
        marks.beginFrame(field.grid().gridSize());
        faces.clear();
        RecordingSink sink{marks, faces};
        extractSurface(field.grid(), kSurfaceThreshold, edges, sink);
        ASSERT_GT(faces.size(), 1000u);

        // Each directed edge of a face, and whether that face is towards the eye.
        std::map<std::pair<std::uint32_t, std::uint32_t>, bool> sides;
        for (const Face& f : faces) {
            for (int c = 0; c < 3; ++c) sides[{f.ids[c], f.ids[(c + 1) % 3]}] = f.front;
        }
        int contourEdges = 0;
        std::map<std::uint32_t, bool> onContour;
        for (const auto& [edge, front] : sides) {
            // The closed surface: every edge is walked once each way.
            const auto twin = sides.find({edge.second, edge.first});
            ASSERT_NE(twin, sides.end()) << "edge " << edge.first << "-" << edge.second;
            if (front == twin->second) continue;
            ++contourEdges;
            EXPECT_TRUE(marks.onContour(edge.first) && marks.onContour(edge.second))
                << "edge " << edge.first << "-" << edge.second;
            onContour[edge.first] = onContour[edge.second] = true;
        }
        EXPECT_GT(contourEdges, 100);
        // Marked points are on the contour, and nothing but the frame's faces is marked.
        for (const Face& f : faces) {
            for (const std::uint32_t id : f.ids) EXPECT_EQ(marks.onContour(id), onContour.count(id) == 1) << id;
        }
    }
}

// A frame's marks are its own: the point marked from both sides last frame is not on this
// frame's contour until this frame marks it so.
TEST(ContourMarks, AreTheFramesOwn) {
    ContourMarks marks;
    marks.beginFrame(4);
    const std::uint32_t id = marks.edgeId(marks.cubeKey(0), 0);
    marks.markFront(id);
    marks.markBack(id);
    EXPECT_TRUE(marks.onContour(id));
    marks.beginFrame(4);
    EXPECT_FALSE(marks.onContour(id));
    marks.markBack(id);
    EXPECT_FALSE(marks.onContour(id));
    marks.markFront(id);
    EXPECT_TRUE(marks.onContour(id));
}

// Neighbouring cubes name the lattice edge between them alike, and distinct edges apart.
TEST(ContourMarks, NameALatticeEdgeAlikeFromEveryCubeAroundIt) {
    ContourMarks marks;
    const int g = 3;
    marks.beginFrame(g);
    auto cube = [&](int i, int j, int k) { return marks.cubeKey((i * g + j) * g + k); };
    // Edge 6 (corners 6 to 7, the edge along z at x + 1, y + 1) of cube (0, 0, 0) is edge 4
    // (corners 4 to 5, at x + 1, y) of cube (0, 1, 0), edge 2 (corners 2 to 3, at x, y + 1) of
    // cube (1, 0, 0) and edge 0 of cube (1, 1, 0).
    const std::uint32_t id = marks.edgeId(cube(0, 0, 0), 6);
    EXPECT_EQ(marks.edgeId(cube(0, 1, 0), 4), id);
    EXPECT_EQ(marks.edgeId(cube(1, 0, 0), 2), id);
    EXPECT_EQ(marks.edgeId(cube(1, 1, 0), 0), id);
    std::map<std::uint32_t, int> seen;
    for (int e = 0; e < kCubeEdgeCount; ++e) ++seen[marks.edgeId(cube(1, 1, 1), e)];
    EXPECT_EQ(seen.size(), 12u);
}

}  // namespace
