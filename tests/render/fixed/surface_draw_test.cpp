// drawSurface on the real Mesa OpenGL, headless: what it sends (through feedback mode),
// the state it leaves behind, and the pixels of a whole frame.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "render/walk/surface_walk.h"
#include "tests/render/animated_field.h"
#include "tests/render/feedback.h"
#include "tests/render/shell_gl.h"
#include "tests/render/small_grid.h"

namespace {

// The window position of an object-space point under the current matrices.
std::array<double, 3> project(const Vector3& p) {
    GLdouble modelView[16];
    GLdouble projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::array<double, 3> w{};
    gluProject(p.x, p.y, p.z, modelView, projection, viewport, &w[0], &w[1], &w[2]);
    return w;
}

// True when v lies (within a hundredth of a pixel) at the projection of one of points.
bool atOneOf(const FeedbackVertex& v, const std::vector<Vector3>& points) {
    for (const Vector3& p : points) {
        const auto w = project(p);
        if (std::fabs(v.x - w[0]) < 0.01 && std::fabs(v.y - w[1]) < 0.01) return true;
    }
    return false;
}

using SurfaceDraw = ShellGLTest;

// A size-1 cube shrunk to [-1, 1]^3, whose values make cube index cubeIndex: the crossing
// points are the edge midpoints.
struct AlternatingCase {
    int cubeIndex;
    float rotationAboutX;                // applied after the camera
    std::vector<Vector3> filledSheet;    // the crossing points of the sheet facing the viewer
    std::vector<Vector3> outlinedSheet;  // those of the sheet turned away
};

TEST_F(SurfaceDraw, AlternatingCubesFillTheSheetFacingTheViewerAndOutlineTheOther) {
    // Corners alternate around both rings, so the four triangles form two sheets along x,
    // each facing its own below corners: one faces the camera, the other turns away.
    const std::vector<Vector3> upperFront = {{-1, 0, 1}, {1, 0, 1}, {-1, 1, 0}, {1, 1, 0}};
    const std::vector<Vector3> lowerBack = {{-1, -1, 0}, {1, -1, 0}, {-1, 0, -1}, {1, 0, -1}};
    const std::vector<Vector3> lowerFront = {{-1, -1, 0}, {1, -1, 0}, {-1, 0, 1}, {1, 0, 1}};
    const std::vector<Vector3> upperBack = {{-1, 1, 0}, {1, 1, 0}, {-1, 0, -1}, {1, 0, -1}};
    const AlternatingCase cases[] = {
        {85, 0.0f, upperFront, lowerBack},
        {85, 180.0f, lowerBack, upperFront},  // seen from behind, the sheets swap parts
        {170, 0.0f, lowerFront, upperBack},
        {170, 180.0f, upperBack, lowerFront},
    };
    SmallGrid grid(1);
    grid.scalePositions(0.1f);
    for (const AlternatingCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "cube index " << c.cubeIndex << " turned " << c.rotationAboutX);
        grid.setCubeIndex(c.cubeIndex);
        loadCamera();
        glRotatef(c.rotationAboutX, 1.0f, 0.0f, 0.0f);
        const FeedbackResult fed = drawInFeedback([&] { grid.grid().drawSurface(kThreshold); });

        ASSERT_EQ(fed.polygons.size(), 2u);
        for (const auto& polygon : fed.polygons) {
            ASSERT_EQ(polygon.size(), 3u);
            for (const FeedbackVertex& v : polygon) {
                EXPECT_TRUE(atOneOf(v, c.filledSheet)) << "filled vertex at " << v.x << ", " << v.y;
                EXPECT_EQ(v.color[0], 1.0f);
                EXPECT_EQ(v.color[1], 1.0f);
                EXPECT_EQ(v.color[2], 1.0f);
            }
        }
        // Each back face comes back as its three edges, the first after a line reset.
        EXPECT_EQ(fed.lines.size(), 6u);
        EXPECT_EQ(fed.lineResets, 2);
        for (const auto& line : fed.lines) {
            for (const FeedbackVertex& v : line) {
                EXPECT_TRUE(atOneOf(v, c.outlinedSheet)) << "outline vertex at " << v.x << ", " << v.y;
                EXPECT_EQ(v.color[0], 0.0f);
                EXPECT_EQ(v.color[1], 0.0f);
                EXPECT_EQ(v.color[2], 0.0f);
            }
        }
        EXPECT_EQ(fed.otherTokens, 0);
    }
}

TEST_F(SurfaceDraw, ShadingCoordinateFollowsTheInterpolatedNormal) {
    struct Case {
        Vector3 belowNormal;
        Vector3 aboveNormal;
        float coordinate;
    };
    const Case cases[] = {
        {Vector3(0, 0, 1), Vector3(0, 0, 1), kLightZ},   // facing the viewer
        {Vector3(0, 0, 2), Vector3(0, 0, 2), kLightZ},   // normalised before the dot product
        {Vector3(0, 0, 1), Vector3(0, 0, -1), 0.0f},     // interpolates to (0, 0, 0)
        {Vector3(0, 0, -1), Vector3(0, 0, -1), 0.0f},    // facing away: clamped at 0
        {Vector3(0, 1, 0), Vector3(0, 1, 0), 0.0f},      // at right angles to the light
    };
    SmallGrid grid(1);
    grid.scalePositions(0.1f);
    grid.setCubeIndex(85);
    for (const Case& c : cases) {
        for (int corner = 0; corner < 8; ++corner) {
            grid.corner(corner).normal = (85 >> corner) & 1 ? c.belowNormal : c.aboveNormal;
        }
        const FeedbackResult fed = drawInFeedback([&] { grid.grid().drawSurface(kThreshold); });
        ASSERT_EQ(fed.polygons.size(), 2u);
        for (const auto& polygon : fed.polygons) {
            for (const FeedbackVertex& v : polygon) {
                EXPECT_EQ(v.texture[0], c.coordinate)
                    << "normals (" << c.belowNormal.z << ") and (" << c.aboveNormal.z << ")";
            }
        }
    }
}

TEST_F(SurfaceDraw, SendsNothingWithoutACrossing) {
    struct Case {
        const char* name;
        float corner0;
        float others;
        std::size_t primitives;  // filled polygons plus outlined edges
    };
    const Case cases[] = {
        {"all below", 0.0f, 0.0f, 0},
        {"all above", 2.0f, 2.0f, 0},
        {"all at the threshold", kThreshold, kThreshold, 0},
        {"one corner at the threshold among above", kThreshold, 2.0f, 0},
        // The contrast: among values below, the corner at the threshold is the one not below.
        {"one corner at the threshold among below", kThreshold, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SmallGrid grid(2, c.others);
        grid.scalePositions(0.1f);
        grid.at(0, 0, 0).value = c.corner0;
        const FeedbackResult fed = drawInFeedback([&] { grid.grid().drawSurface(kThreshold); });
        EXPECT_EQ(fed.polygons.size() + fed.lines.size() / 3, c.primitives) << c.name;
    }
}

// The GL state drawSurface is responsible for, as it leaves it.
struct LeftState {
    float color[4];
    float lineWidth;
    GLint blendSource, blendDestination;
    GLboolean blend, texture1D, cullFaceEnabled;
    GLint depthFunc, cullFace, polygonModes[2];
};

LeftState queryState() {
    LeftState s{};
    glGetFloatv(GL_CURRENT_COLOR, s.color);
    glGetFloatv(GL_LINE_WIDTH, &s.lineWidth);
    glGetIntegerv(GL_BLEND_SRC, &s.blendSource);
    glGetIntegerv(GL_BLEND_DST, &s.blendDestination);
    s.blend = glIsEnabled(GL_BLEND);
    s.texture1D = glIsEnabled(GL_TEXTURE_1D);
    s.cullFaceEnabled = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
    glGetIntegerv(GL_CULL_FACE_MODE, &s.cullFace);
    glGetIntegerv(GL_POLYGON_MODE, s.polygonModes);
    return s;
}

TEST_F(SurfaceDraw, DrawingLeavesBlackLinesAndDisabledTexturingButRestoresTheRest) {
    SmallGrid grid(1);
    grid.scalePositions(0.1f);
    grid.setCubeIndex(85);
    grid.grid().drawSurface(kThreshold);
    const LeftState s = queryState();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    EXPECT_EQ(s.color[0], 0.0f);
    EXPECT_EQ(s.color[1], 0.0f);
    EXPECT_EQ(s.color[2], 0.0f);
    EXPECT_EQ(s.color[3], 1.0f);
    EXPECT_EQ(s.lineWidth, 10.1f);
    EXPECT_EQ(s.blendSource, GL_SRC_ALPHA);
    EXPECT_EQ(s.blendDestination, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_FALSE(s.blend);
    EXPECT_FALSE(s.texture1D);
    EXPECT_EQ(s.depthFunc, GL_LESS);
    EXPECT_TRUE(s.cullFaceEnabled);
    EXPECT_EQ(s.cullFace, GL_BACK);
    EXPECT_EQ(s.polygonModes[0], GL_FILL);
    EXPECT_EQ(s.polygonModes[1], GL_FILL);
}

TEST_F(SurfaceDraw, DrawingNothingLeavesWhiteAndTexturingAsItWas) {
    SmallGrid grid(1, 0.0f);
    for (bool texturing : {true, false}) {
        SCOPED_TRACE(texturing ? "texturing on" : "texturing off");
        if (texturing) glEnable(GL_TEXTURE_1D); else glDisable(GL_TEXTURE_1D);
        glColor3f(0.25f, 0.5f, 0.75f);
        grid.grid().drawSurface(kThreshold);
        const LeftState s = queryState();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        EXPECT_EQ(s.color[0], 1.0f);
        EXPECT_EQ(s.color[1], 1.0f);
        EXPECT_EQ(s.color[2], 1.0f);
        EXPECT_EQ(bool(s.texture1D), texturing);
        EXPECT_EQ(s.lineWidth, 1.0f);
        EXPECT_EQ(s.blendSource, GL_ONE);
        EXPECT_EQ(s.blendDestination, GL_ZERO);
        EXPECT_FALSE(s.blend);
        EXPECT_EQ(s.depthFunc, GL_LESS);
        EXPECT_EQ(s.cullFace, GL_BACK);
        EXPECT_EQ(s.polygonModes[0], GL_FILL);
        EXPECT_EQ(s.polygonModes[1], GL_FILL);
    }
}

// One frame as the shell draws it, after some steps of the animation.
class WholeFrame : public ShellGLTest {
protected:
    void drawFrame() { drawShellFrame(field_.grid()); }

    AnimatedField field_;
};

TEST_F(WholeFrame, ShowsTheVisibleGreysInsideABlackOutlineOnTheBackground) {
    for (int step = 0; step < 40; ++step) field_.step();
    drawFrame();
    glFinish();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kViewWidth * kViewHeight * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    auto pixel = [&](int x, int y) { return &rgba[static_cast<std::size_t>((y * kViewWidth + x) * 4)]; };

    // The clear colour 0.7 as the 8-bit framebuffer stores it, at all four corners.
    const int background = pixel(0, 0)[0];
    EXPECT_NEAR(background, 0.7 * 255, 1.0);
    for (auto corner : {pixel(kViewWidth - 1, 0), pixel(0, kViewHeight - 1), pixel(kViewWidth - 1, kViewHeight - 1)}) {
        EXPECT_EQ(corner[0], background);
    }

    std::set<int> rampLevels;
    for (int t = 0; t < kVisibleTexels; ++t) rampLevels.insert(rampGreyLevel(t));
    std::set<int> levelsSeen;
    int notGrey = 0, black = 0, ramp = 0, blended = 0;
    for (int y = 0; y < kViewHeight; ++y) {
        for (int x = 0; x < kViewWidth; ++x) {
            const std::uint8_t* p = pixel(x, y);
            if (p[0] != p[1] || p[1] != p[2]) {
                ++notGrey;
            } else if (p[0] == background) {
            } else if (p[0] == 0) {
                ++black;
            } else if (rampLevels.count(p[0]) != 0) {
                ++ramp;
                levelsSeen.insert(p[0]);
            } else {
                ++blended;
            }
        }
    }
    // A texel beyond 14 would tint the picture red.
    EXPECT_EQ(notGrey, 0);
    EXPECT_GT(ramp, 5000);
    EXPECT_GT(black, 1000);
    EXPECT_GE(levelsSeen.size(), 10u);
    EXPECT_EQ(levelsSeen.count(rampGreyLevel(14)), 1u) << "nothing faces the viewer";
    // Blends happen only where the smoothed lines meet what lies under them.
    EXPECT_LT(blended, (ramp + black) / 4);

    // Along every row and column the surface covers widely, the outermost pixels on either
    // side belong to the black outline, not to the shaded surface. The wide lines are drawn
    // segment by segment without joins, so a few ends fall into the gap between two.
    int endsChecked = 0;
    int endsOutlined = 0;
    auto checkLine = [&](int length, auto at) {
        int first = -1;
        int last = -1;
        for (int t = 0; t < length; ++t) {
            if (at(t)[0] != background) {
                if (first < 0) first = t;
                last = t;
            }
        }
        if (first < 0 || last - first < 40) return;
        auto blackWithin = [&](int from, int direction) {
            for (int d = 0; d < 8; ++d) {
                if (at(from + d * direction)[0] == 0) return true;
            }
            return false;
        };
        endsChecked += 2;
        endsOutlined += int(blackWithin(first, 1)) + int(blackWithin(last, -1));
    };
    for (int y = 0; y < kViewHeight; ++y) checkLine(kViewWidth, [&](int x) { return pixel(x, y); });
    for (int x = 0; x < kViewWidth; ++x) checkLine(kViewHeight, [&](int y) { return pixel(x, y); });
    EXPECT_GT(endsChecked, 400);
    EXPECT_GE(endsOutlined, endsChecked * 95 / 100) << endsOutlined << " of " << endsChecked << " ends outlined";
}

TEST_F(WholeFrame, SendsWhiteShadedTrianglesWithinTheRampAndBlackOutlines) {
    for (int step = 0; step < 3; ++step) {
        for (int skip = 0; skip < 30; ++skip) field_.step();
        const FeedbackResult fed = drawInFeedback([&] { drawFrame(); }, 1 << 24);
        ASSERT_GT(fed.polygons.size(), 100u);
        ASSERT_GT(fed.lines.size(), 100u);
        for (const auto& polygon : fed.polygons) {
            for (const FeedbackVertex& v : polygon) {
                ASSERT_EQ(v.color[0], 1.0f);
                ASSERT_GE(v.texture[0], 0.0f);
                ASSERT_LE(v.texture[0], std::nextafter(kLightZ, 1.0f));
            }
        }
        for (const auto& line : fed.lines) {
            ASSERT_EQ(line[0].color[0], 0.0f);
            ASSERT_EQ(line[1].color[0], 0.0f);
        }
    }
}

}  // namespace
