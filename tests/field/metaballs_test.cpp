// Metaballs: the sine table, start-up, the animation step and the field sums, each held
// against double evaluations written here from the tables' entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "field/field_evaluation.h"
#include "field/metaballs.h"
#include "tests/field/ball_scene.h"
#include "tests/math/float_bits.h"
#include "tests/support/allocation_interposer.h"

namespace {

// The six coordinates the paths move, in the order ball 0 x, z; ball 1 x, y; ball 2 x, z.
struct PathCoordinates {
    float c[6];
};

PathCoordinates pathCoordinates(const Metaball (&balls)[kMetaballCount]) {
    return {{balls[0].position.x, balls[0].position.z, balls[1].position.x, balls[1].position.y,
             balls[2].position.x, balls[2].position.z}};
}

// The paths as the description of the first step writes them, in double from the table.
PathCoordinates pathsInDouble(const SineTable& table, int a, int b) {
    const double sA = table.entries[a];
    const double cA = table.entries[a + 90];
    const double sB = table.entries[b];
    const double cB = table.entries[b + 90];
    const double fifth = static_cast<double>(0.2f);
    return {{static_cast<float>(-6.0 * cA), static_cast<float>(4.0 * sA - 2.0 * cA),
             static_cast<float>(5.0 * sB + 2.0 * cA), static_cast<float>(5.0 * cB - 2.0 * cA),
             static_cast<float>(-5.0 * cB - fifth * sA), static_cast<float>(5.0 * sB - fifth * sB)}};
}

// The same paths with every operation rounded to float: what the text warns against.
PathCoordinates pathsInSingle(const SineTable& table, int a, int b) {
    const float sA = table.entries[a];
    const float cA = table.entries[a + 90];
    const float sB = table.entries[b];
    const float cB = table.entries[b + 90];
    const float c = 2.0f * cA;
    return {{-4.0f * cA - c, 4.0f * sA - c, 5.0f * sB + c, 5.0f * cB - c, -5.0f * cB - 0.2f * sA,
             5.0f * sB - 0.2f * sB}};
}

bool sameBits(const PathCoordinates& p, const PathCoordinates& q) {
    for (int i = 0; i < 6; ++i) {
        if (floatBits(p.c[i]) != floatBits(q.c[i])) {
            return false;
        }
    }
    return true;
}

class SineTableBuilt : public ::testing::Test {
protected:
    void SetUp() override { buildSineTable(sines); }
    SineTable sines;
};

TEST_F(SineTableBuilt, EntriesUseTheTablesOwnPi) {
    for (int i = 0; i < kSineTableSize; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(floatBits(sines.entries[i]), floatBits(static_cast<float>(std::sin(i * 3.14159 / 180.0))));
    }
    // With 3.14159 the sine of "180 degrees" is 2.65e-6, far from what an exact pi gives.
    EXPECT_NE(sines.entries[180], static_cast<float>(std::sin(3.141592653589793)));
    EXPECT_GT(sines.entries[180], 2.6e-6f);
    EXPECT_EQ(sines.entries[0], 0.0f);
    EXPECT_EQ(sines.entries[90], 1.0f);
    EXPECT_EQ(sines.entries[270], -1.0f);
}

TEST_F(SineTableBuilt, EntryNinetyOnIsTheCosine) {
    for (int a = 0; a < 360; ++a) {
        EXPECT_NEAR(sines.entries[a + 90], std::cos(a * 3.141592653589793 / 180.0), 1e-5) << a;
    }
}

TEST_F(SineTableBuilt, FirstStepPlacesEveryBallBitForBit) {
    BallScene scene;
    scene.step();
    EXPECT_EQ(scene.animation.angleA, 1);
    EXPECT_EQ(scene.animation.angleB, 2);
    const PathCoordinates expected = pathsInDouble(sines, 1, 2);
    const PathCoordinates actual = pathCoordinates(scene.balls);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(floatBits(actual.c[i]), floatBits(expected.c[i])) << "coordinate " << i;
    }
}

TEST_F(SineTableBuilt, StepMovesOnlyThePathCoordinates) {
    BallScene scene;
    scene.balls[0].position.y = 1.5f;
    scene.balls[1].position.z = -2.5f;
    scene.balls[2].position.y = 3.5f;
    scene.step();
    EXPECT_EQ(scene.balls[0].position.y, 1.5f);
    EXPECT_EQ(scene.balls[1].position.z, -2.5f);
    EXPECT_EQ(scene.balls[2].position.y, 3.5f);
    for (int i = 0; i < kMetaballCount; ++i) {
        EXPECT_EQ(scene.balls[i].squaredRadius, static_cast<float>(5 + i)) << "ball " << i;
    }
}

// A wraps on the 360th step and B on the 180th; the positions follow the wrapped angles.
TEST_F(SineTableBuilt, AnglesWrapAtAFullTurn) {
    struct Case {
        int step, angleA, angleB;
    };
    const Case cases[] = {{1, 1, 2},     {179, 179, 358}, {180, 180, 0}, {181, 181, 2},
                          {359, 359, 358}, {360, 0, 0},   {361, 1, 2},   {540, 180, 0}};
    BallScene scene;
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        while (step < c.step) {
            scene.step();
            ++step;
        }
        EXPECT_EQ(scene.animation.angleA, c.angleA);
        EXPECT_EQ(scene.animation.angleB, c.angleB);
        EXPECT_TRUE(sameBits(pathCoordinates(scene.balls), pathsInDouble(sines, c.angleA, c.angleB)));
    }
}

// Single precision moves a ball to a different float in some states; in every state the
// step must agree with double evaluation.
TEST_F(SineTableBuilt, EveryStateMatchesDoubleWhereSingleWouldNot) {
    BallScene scene;
    int statesWhereSingleDiffers = 0;
    for (int step = 1; step <= 360; ++step) {
        scene.step();
        const int a = scene.animation.angleA;
        const int b = scene.animation.angleB;
        const PathCoordinates expected = pathsInDouble(sines, a, b);
        ASSERT_TRUE(sameBits(pathCoordinates(scene.balls), expected)) << "step " << step;
        if (!sameBits(pathsInSingle(sines, a, b), expected)) {
            ++statesWhereSingleDiffers;
        }
    }
    EXPECT_GT(statesWhereSingleDiffers, 0);
}

// The field's start-up, as a scene makes it; the grid is given back with the field.
class ProgramField : public SineTableBuilt {
protected:
    void SetUp() override {
        SineTableBuilt::SetUp();
        field = std::make_unique<MetaballField>();
    }
    std::unique_ptr<MetaballField> field;
};

TEST_F(ProgramField, InitLaysOutTheGridAndGivesTheRadii) {
    ASSERT_TRUE(initMetaballs(*field));
    const CubeGrid& grid = field->grid;
    EXPECT_EQ(grid.gridSize(), kGridSize);
    EXPECT_EQ(grid.vertexCount, 68921);
    EXPECT_EQ(grid.cubeCount, 64000);
    const float radii[kMetaballCount] = {5.0f, 6.0f, 7.0f};
    for (int i = 0; i < kMetaballCount; ++i) {
        SCOPED_TRACE("ball " + std::to_string(i));
        EXPECT_EQ(field->balls[i].squaredRadius, radii[i]);
        EXPECT_EQ(field->balls[i].position.x, 0.0f);
        EXPECT_EQ(field->balls[i].position.y, 0.0f);
        EXPECT_EQ(field->balls[i].position.z, 0.0f);
    }
}

TEST_F(ProgramField, InitFailsWhenTheStorageCannotBeHad) {
    const long before = tess_test::liveBlocks();
    tess_test::refuseRequestOfAtLeast(sizeof(GridVertex) * CubeGrid::kVertexCapacity);
    EXPECT_FALSE(initMetaballs(*field));
    tess_test::withdrawRefusal();
    EXPECT_EQ(field->grid.vertices, nullptr);
    EXPECT_EQ(field->grid.vertexCount, 0);
    EXPECT_EQ(tess_test::liveBlocks(), before);
}

struct FieldSample {
    float value;
    float normal[3];
};

bool sameBits(const FieldSample& s, const GridVertex& v) {
    return floatBits(s.value) == floatBits(v.value) && floatBits(s.normal[0]) == floatBits(v.normal.x) &&
           floatBits(s.normal[1]) == floatBits(v.normal.y) && floatBits(s.normal[2]) == floatBits(v.normal.z);
}

bool sameBits(const FieldSample& s, const FieldSample& t) {
    return std::memcmp(&s, &t, sizeof s) == 0;
}

// The sums at one point, ball 2 first, rounded to float after each ball.
FieldSample fieldInDouble(const Vector3& p, const Metaball (&balls)[kMetaballCount]) {
    FieldSample s{0.0f, {0.0f, 0.0f, 0.0f}};
    for (int b = 2; b >= 0; --b) {
        const double d[3] = {static_cast<double>(p.x) - balls[b].position.x,
                             static_cast<double>(p.y) - balls[b].position.y,
                             static_cast<double>(p.z) - balls[b].position.z};
        double q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (q == 0.0) {
            q = static_cast<double>(0.0001f);
        }
        const double r2 = balls[b].squaredRadius;
        s.value = static_cast<float>(s.value + r2 / q);
        for (int c = 0; c < 3; ++c) {
            s.normal[c] = static_cast<float>(s.normal[c] + (r2 / (q * q)) * static_cast<float>(d[c]));
        }
    }
    return s;
}

// The same sums with every operation in single precision.
FieldSample fieldInSingle(const Vector3& p, const Metaball (&balls)[kMetaballCount]) {
    FieldSample s{0.0f, {0.0f, 0.0f, 0.0f}};
    for (int b = 2; b >= 0; --b) {
        const float d[3] = {p.x - balls[b].position.x, p.y - balls[b].position.y, p.z - balls[b].position.z};
        float q = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (q == 0.0f) {
            q = 0.0001f;
        }
        const float r2 = balls[b].squaredRadius;
        s.value += r2 / q;
        for (int c = 0; c < 3; ++c) {
            s.normal[c] += (r2 / (q * q)) * d[c];
        }
    }
    return s;
}

class FieldOnGrid : public SineTableBuilt {
protected:
    void SetUp() override {
        SineTableBuilt::SetUp();
        ASSERT_TRUE(grid.createStorage());
        ASSERT_TRUE(grid.build(kGridSize));
    }
    CubeGrid grid;
    BallScene scene;
};

// Before the first step all three balls sit on the centre vertex: each contributes
// r2 / 0.0001f there, and the normal stays exactly zero.
TEST_F(FieldOnGrid, VertexOnABallCentreUsesTheSmallestDistance) {
    const int centre = (20 * 41 + 20) * 41 + 20;
    evaluateField(grid, scene.balls);
    float expected = 0.0f;
    for (double r2 : {7.0, 6.0, 5.0}) {
        expected = static_cast<float>(expected + r2 / static_cast<double>(0.0001f));
    }
    const GridVertex& v = grid.vertices[centre];
    EXPECT_EQ(floatBits(v.value), floatBits(expected));
    EXPECT_EQ(floatBits(v.normal.x), floatBits(0.0f));
    EXPECT_EQ(floatBits(v.normal.y), floatBits(0.0f));
    EXPECT_EQ(floatBits(v.normal.z), floatBits(0.0f));

    // The capped distance is the float 0.0001f, not the double 0.0001. With the program's
    // radii the two round alike, so a lone ball of squared radius 1.1 tells them apart.
    scene.balls[0].squaredRadius = 1.1f;
    scene.balls[1].squaredRadius = 0.0f;
    scene.balls[2].squaredRadius = 0.0f;
    evaluateField(grid, scene.balls);
    const double r2 = 1.1f;
    const float alone = static_cast<float>(r2 / static_cast<double>(0.0001f));
    ASSERT_NE(alone, static_cast<float>(r2 / 0.0001));
    EXPECT_EQ(floatBits(grid.vertices[centre].value), floatBits(alone));
}

// One ball on a vertex while the others are elsewhere: that ball adds its capped value
// and nothing to the normal.
TEST_F(FieldOnGrid, OneBallOnAVertexAmongOthers) {
    scene.step();
    const int index = (21 * 41 + 18) * 41 + 25;  // (0.5, -1, 2.5)
    scene.balls[1].position = grid.vertices[index].position;
    evaluateField(grid, scene.balls);
    const FieldSample expected = fieldInDouble(grid.vertices[index].position, scene.balls);
    EXPECT_TRUE(sameBits(expected, grid.vertices[index]));
    Metaball withoutBall1[kMetaballCount] = {scene.balls[0], scene.balls[1], scene.balls[2]};
    withoutBall1[1].squaredRadius = 0.0f;
    const FieldSample others = fieldInDouble(grid.vertices[index].position, withoutBall1);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(floatBits(expected.normal[c]), floatBits(others.normal[c])) << "component " << c;
    }
    EXPECT_GT(expected.value, static_cast<float>(6.0 / static_cast<double>(0.0001f)));
}

// After the first step: a few chosen vertices, then every vertex where single precision
// would round the sums differently.
TEST_F(FieldOnGrid, SumsMatchDoubleWhereSingleWouldNot) {
    scene.step();
    evaluateField(grid, scene.balls);
    for (int index : {0, 1, 41, 1681, 34460, 35000, 68920}) {
        SCOPED_TRACE(index);
        const FieldSample expected = fieldInDouble(grid.vertices[index].position, scene.balls);
        EXPECT_TRUE(sameBits(expected, grid.vertices[index]));
    }
    int verticesWhereSingleDiffers = 0;
    for (int i = 0; i < grid.vertexCount; ++i) {
        const Vector3& p = grid.vertices[i].position;
        const FieldSample expected = fieldInDouble(p, scene.balls);
        if (!sameBits(fieldInSingle(p, scene.balls), expected)) {
            ++verticesWhereSingleDiffers;
            ASSERT_TRUE(sameBits(expected, grid.vertices[i])) << "vertex " << i;
        }
    }
    EXPECT_GT(verticesWhereSingleDiffers, 0);
}

}  // namespace

namespace {

// The settings the front ends take, refused and accepted, each refusal one line.
TEST(FieldSettingsRefusals, AcceptTheRangesAndRefuseTheRest) {
    struct Case {
        long long balls;
        long long cells;
        double threshold;
        bool accepted;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {3, 40, 1.0, true},      {1, 8, 0.25, true},     {64, 256, 4.0, true},  {16, 128, 0.6, true},
        {0, 40, 1.0, false},     {65, 40, 1.0, false},   {-3, 40, 1.0, false},  {3, 7, 1.0, false},
        {3, 257, 1.0, false},    {3, 0, 1.0, false},     {3, 40, 0.2499, false}, {3, 40, 4.0001, false},
        {3, 40, 0.0, false},     {3, 40, -1.0, false},   {3, 40, nan, false},    {3, 40, HUGE_VAL, false},
        {1LL << 40, 40, 1.0, false}, {3, -(1LL << 40), 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.balls << " balls, " << c.cells << " cells, threshold " << c.threshold);
        const char* refusals[3] = {fieldBallsRefusal(c.balls), fieldCellsRefusal(c.cells),
                                   fieldThresholdRefusal(c.threshold)};
        bool accepted = true;
        for (const char* why : refusals) {
            if (why == nullptr) continue;
            accepted = false;
            EXPECT_EQ(std::strchr(why, '\n'), nullptr);
            EXPECT_GT(std::strlen(why), 10u);
        }
        EXPECT_EQ(accepted, c.accepted);
        if (c.balls >= 0 && c.balls <= 1000 && c.cells >= 0 && c.cells <= 1000) {
            FieldSettings settings;
            settings.balls = static_cast<int>(c.balls);
            settings.cells = static_cast<int>(c.cells);
            settings.threshold = static_cast<float>(c.threshold);
            EXPECT_EQ(fieldSettingsRefusal(settings) == nullptr, c.accepted);
            if (!c.accepted) {
                auto field = std::make_unique<MetaballField>();
                EXPECT_FALSE(initMetaballs(*field, settings));
            }
        }
    }
    EXPECT_EQ(fieldSettingsRefusal(FieldSettings{}), nullptr);
}

// Three balls keep the program's radii exactly; more make each smaller, their total larger.
TEST(BallRadii, ThreeKeepTheirsAndMoreShareTheReach) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ballSquaredRadius(i, 3), static_cast<float>(5 + i));
    double previousTotal = 0.0;
    for (int count : {1, 2, 3, 4, 16, 64}) {
        double total = 0.0;
        for (int i = 0; i < count; ++i) {
            const float r2 = ballSquaredRadius(i, count);
            EXPECT_EQ(r2, static_cast<float>((5 + i % 3) * std::sqrt(3.0 / count)));
            total += r2;
        }
        EXPECT_GT(total, previousTotal) << count;
        previousTotal = total;
    }
}

// Beyond the first three, each ball's path is one of angle A: the same state 360 steps on,
// no farther from the centre than the first three go (7.5), no two balls alike; the first
// three unchanged.
TEST(DerivedPaths, CycleStayInsideAndDifferFromEachOther) {
    SineTable sines;
    buildSineTable(sines);
    MetaballAnimation animation;
    MetaballAnimation three;
    Metaball balls[kMostMetaballs] = {};
    Metaball program[kMetaballCount] = {};
    Metaball firstCycle[kAnimationCycleSteps][kMostMetaballs];
    for (int step = 0; step < 2 * kAnimationCycleSteps; ++step) {
        stepMetaballs(animation, balls, kMostMetaballs, sines);
        stepMetaballs(three, program, sines);
        ASSERT_EQ(std::memcmp(balls, program, sizeof program), 0) << "step " << step;
        if (step < kAnimationCycleSteps) {
            std::memcpy(firstCycle[step], balls, sizeof balls);
            for (const Metaball& ball : balls) {
                for (float c : {ball.position.x, ball.position.y, ball.position.z}) ASSERT_LE(std::fabs(c), 7.5f);
            }
        } else {
            ASSERT_EQ(std::memcmp(firstCycle[step - kAnimationCycleSteps], balls, sizeof balls), 0) << "step " << step;
        }
    }
    for (int a = 3; a < kMostMetaballs; ++a) {
        for (int b = a + 1; b < kMostMetaballs; ++b) {
            bool apart = false;
            for (int step = 0; step < kAnimationCycleSteps && !apart; step += 7) {
                apart = std::memcmp(&firstCycle[step][a].position, &firstCycle[step][b].position, sizeof(Vector3)) != 0;
            }
            EXPECT_TRUE(apart) << "balls " << a << " and " << b;
        }
    }
}

}  // namespace
