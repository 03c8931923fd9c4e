// The metaballs: the whole-degree sine table, their start-up, their fixed paths and the
// per-frame update that moves them and sums their field on the grid.
#include "field/metaballs.h"

#include <cmath>
#include <cstdio>

#include "field/field_evaluation.h"
#include "field/field_threads.h"

namespace {

// The animation is defined by this approximation of pi; a more exact one would move the
// balls along slightly different paths.
constexpr double kTablePi = 3.14159;
// The path constant 0.2 is meant at single precision.
constexpr double kPathFifth = static_cast<double>(0.2f);

}  // namespace

void buildSineTable(SineTable& table) {
    for (int i = 0; i < kSineTableSize; ++i) {
        table.entries[i] = static_cast<float>(std::sin((static_cast<double>(i) * kTablePi) / 180.0));
    }
}

int defaultFieldThreadCount() {
    const int processors = availableProcessorCount();
    return processors < kMostFieldThreads ? processors : kMostFieldThreads;
}

bool initMetaballs(MetaballField& field, const FieldSettings& settings) {
    if (settings.balls != kMetaballCount || settings.cells < 1 || settings.cells > CubeGrid::kMaxGridSize) {
        return false;
    }
    if (!field.grid.createStorage() || !field.grid.build(settings.cells)) {
        return false;
    }
    for (int i = 0; i < kMetaballCount; ++i) {
        field.balls[i].position = Vector3();
        field.balls[i].squaredRadius = static_cast<float>(5 + i);
    }
    return true;
}

void startMetaballThreads(int count, const char* program) {
    if (!startFieldThreads(count == 0 ? defaultFieldThreadCount() : count)) {
        std::fprintf(stderr, "%s: cannot start the field update's worker threads; updating on one thread\n", program);
    }
}

void stepMetaballs(MetaballAnimation& animation, Metaball (&balls)[kMetaballCount], const SineTable& sines) {
    animation.angleA += 1;
    if (animation.angleA == 360) {
        animation.angleA = 0;
    }
    animation.angleB += 2;
    if (animation.angleB == 360) {
        animation.angleB = 0;
    }

    // Cosines are the sines 90 degrees on.
    const double sA = sines.entries[animation.angleA];
    const double cA = sines.entries[animation.angleA + 90];
    const double sB = sines.entries[animation.angleB];
    const double cB = sines.entries[animation.angleB + 90];
    const double c = 2.0 * cA;

    // Each coordinate is one double expression rounded once; the others stay where they are.
    balls[0].position.x = static_cast<float>(-4.0 * cA - c);
    balls[0].position.z = static_cast<float>(4.0 * sA - c);
    balls[1].position.x = static_cast<float>(5.0 * sB + c);
    balls[1].position.y = static_cast<float>(5.0 * cB - c);
    balls[2].position.x = static_cast<float>(-5.0 * cB - kPathFifth * sA);
    balls[2].position.z = static_cast<float>(5.0 * sB - kPathFifth * sB);
}

void releaseMetaballs(MetaballField& field) {
    stopFieldThreads();
    field.classification.points = 0;
    field.grid.releaseStorage();
}

void updateMetaballField(MetaballField& field, int steps, FieldDetail detail) {
    for (int i = 0; i < steps; ++i) stepMetaballs(field.animation, field.balls, field.sines);
    FieldEvaluation how;
    how.below = &field.classification;
    how.detail = detail;
    evaluateField(field.grid, field.balls, how);
}
