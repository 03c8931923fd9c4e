// The marching-cubes tables against their defining rules, published rows and orientation.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "render/walk/surface_tables.h"

namespace {

// The triangles of a row, up to its -1.
std::vector<int> rowEdges(int cubeIndex) {
    std::vector<int> edges;
    for (int e : kTriangleTable[cubeIndex]) {
        if (e == -1) break;
        edges.push_back(e);
    }
    return edges;
}

TEST(EdgeTable, KnownEntries) {
    struct Case {
        int cubeIndex;
        int mask;
    };
    // Uniform cubes, a single corner below (its three edges), a ring, alternating corners.
    const Case cases[] = {{0, 0x000},   {255, 0x000}, {1, 0x109},   {2, 0x203},   {4, 0x406},
                          {8, 0x80C},   {16, 0x190},  {128, 0x8C0}, {15, 0xF00},  {240, 0xF00},
                          {85, 0x0FF},  {170, 0x0FF}, {254, 0x109}, {51, 0x0AA}};
    for (const Case& c : cases) {
        EXPECT_EQ(kEdgeTable[static_cast<std::size_t>(c.cubeIndex)], c.mask) << "cube index " << c.cubeIndex;
    }
}

TEST(EdgeTable, ComplementCrossesTheSameEdges) {
    for (int i = 0; i < kCubeIndexCount; ++i) {
        EXPECT_EQ(kEdgeTable[static_cast<std::size_t>(i)], kEdgeTable[static_cast<std::size_t>(255 - i)]) << i;
    }
}

TEST(EdgeCorners, EveryEdgeJoinsNeighbouringCorners) {
    // Corner c sits at x = bit 2, y = (c is 2, 3, 6 or 7), z = (c is 1, 2, 5 or 6).
    auto at = [](int c) {
        const int ring = c & 3;
        return std::array<int, 3>{c >> 2, ring >= 2 ? 1 : 0, (ring == 1 || ring == 2) ? 1 : 0};
    };
    std::array<int, 8> degree{};
    for (const auto& edge : kEdgeCorners) {
        const auto a = at(edge[0]);
        const auto b = at(edge[1]);
        int differing = 0;
        for (int axis = 0; axis < 3; ++axis) differing += a[static_cast<std::size_t>(axis)] != b[static_cast<std::size_t>(axis)];
        EXPECT_EQ(differing, 1) << edge[0] << "-" << edge[1];
        ++degree[static_cast<std::size_t>(edge[0])];
        ++degree[static_cast<std::size_t>(edge[1])];
    }
    for (std::size_t corner = 0; corner < degree.size(); ++corner) EXPECT_EQ(degree[corner], 3) << "corner " << corner;
}

TEST(TriangleTable, RowsUseExactlyTheCrossedEdges) {
    for (int i = 0; i < kCubeIndexCount; ++i) {
        const std::vector<int> edges = rowEdges(i);
        ASSERT_EQ(edges.size() % 3, 0u) << "cube index " << i;
        ASSERT_LE(edges.size(), 15u) << "cube index " << i;
        // Everything after the first -1 is -1 as well, so a row of five triangles still ends.
        for (std::size_t p = edges.size(); p < kTriangleRowLength; ++p) {
            EXPECT_EQ(kTriangleTable[i][p], -1) << "cube index " << i << " place " << p;
        }
        int used = 0;
        for (int e : edges) {
            ASSERT_GE(e, 0) << "cube index " << i;
            ASSERT_LT(e, kCubeEdgeCount) << "cube index " << i;
            used |= 1 << e;
        }
        EXPECT_EQ(used, kEdgeTable[static_cast<std::size_t>(i)]) << "cube index " << i;
    }
}

TEST(TriangleTable, PublishedRows) {
    struct Case {
        int cubeIndex;
        std::vector<int> edges;
    };
    const Case cases[] = {
        {0, {}},
        {1, {0, 8, 3}},
        {2, {0, 1, 9}},
        {3, {1, 8, 3, 9, 8, 1}},
        {4, {1, 2, 10}},
        {7, {2, 8, 3, 2, 10, 8, 10, 9, 8}},
        {8, {3, 11, 2}},
        {15, {9, 8, 10, 10, 8, 11}},
        {30, {4, 7, 8, 9, 0, 11, 9, 11, 10, 11, 0, 3}},
        {60, {9, 5, 8, 8, 5, 7, 10, 1, 3, 10, 3, 11}},
        {85, {1, 2, 5, 5, 2, 6, 3, 0, 4, 3, 4, 7}},
        {105, {0, 8, 2, 2, 8, 11, 4, 9, 10, 4, 10, 6}},
        {150, {4, 11, 8, 4, 6, 11, 0, 2, 9, 2, 10, 9}},
        {170, {3, 6, 2, 3, 7, 6, 1, 5, 0, 5, 4, 0}},
        {250, {2, 3, 8, 2, 8, 10, 0, 1, 8, 1, 10, 8}},
        {254, {0, 3, 8}},
        {255, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(rowEdges(c.cubeIndex), c.edges) << "cube index " << c.cubeIndex;
}

TEST(TriangleTable, SomeRowsHoldFiveTriangles) {
    // The longest rows fill fifteen places and keep their -1 in the sixteenth.
    int fiveTriangleRows = 0;
    for (int i = 0; i < kCubeIndexCount; ++i) fiveTriangleRows += rowEdges(i).size() == 15;
    EXPECT_GT(fiveTriangleRows, 0);
}

// Each triangle, sent as t0, t2, t1, must turn counter-clockwise seen from the corners
// below the threshold. With below corners at 0, the others at 2 and threshold 1, the
// crossing points are the edge midpoints, and the winding normal (p2 - p0) x (p1 - p0)
// of the sent order must point down the trilinear field, against its gradient.
TEST(TriangleTable, SentTrianglesFaceTheLowSide) {
    using V = std::array<double, 3>;
    auto cornerAt = [](int c) {
        const int ring = c & 3;
        return V{double(c >> 2), ring >= 2 ? 1.0 : 0.0, (ring == 1 || ring == 2) ? 1.0 : 0.0};
    };
    auto sub = [](const V& a, const V& b) { return V{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    auto crossProduct = [](const V& a, const V& b) {
        return V{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };

    for (int cubeIndex = 1; cubeIndex < 255; ++cubeIndex) {
        double value[8];
        for (int c = 0; c < 8; ++c) value[c] = (cubeIndex >> c) & 1 ? 0.0 : 2.0;
        auto gradient = [&](const V& p) {
            V g{0.0, 0.0, 0.0};
            for (int c = 0; c < 8; ++c) {
                const V q = cornerAt(c);
                // Trilinear weight of corner c and its derivative along each axis.
                double w[3];
                double dw[3];
                for (int a = 0; a < 3; ++a) {
                    w[a] = q[static_cast<std::size_t>(a)] == 1.0 ? p[static_cast<std::size_t>(a)] : 1.0 - p[static_cast<std::size_t>(a)];
                    dw[a] = q[static_cast<std::size_t>(a)] == 1.0 ? 1.0 : -1.0;
                }
                g[0] += value[c] * dw[0] * w[1] * w[2];
                g[1] += value[c] * w[0] * dw[1] * w[2];
                g[2] += value[c] * w[0] * w[1] * dw[2];
            }
            return g;
        };
        auto midpoint = [&](int edge) {
            const V a = cornerAt(kEdgeCorners[edge][0]);
            const V b = cornerAt(kEdgeCorners[edge][1]);
            return V{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
        };

        const std::vector<int> edges = rowEdges(cubeIndex);
        for (std::size_t t = 0; t < edges.size(); t += 3) {
            const V p0 = midpoint(edges[t]);
            const V p1 = midpoint(edges[t + 1]);
            const V p2 = midpoint(edges[t + 2]);
            const V winding = crossProduct(sub(p2, p0), sub(p1, p0));
            const V centroid{(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3, (p0[2] + p1[2] + p2[2]) / 3};
            const V g = gradient(centroid);
            const double facing = winding[0] * g[0] + winding[1] * g[1] + winding[2] * g[2];
            EXPECT_LT(facing, 0.0) << "cube index " << cubeIndex << " triangle " << t / 3;
        }
    }
}

}  // namespace
