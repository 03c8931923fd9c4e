// The metaballs: the whole-degree sine table, their start-up, their paths (the program's three
// and those derived from a ball's index), the settings' refusals and the per-frame update that
// moves them and sums their field on the grid.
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

const char* fieldBallsRefusal(long long balls) {
    return balls >= kFewestMetaballs && balls <= kMostMetaballs ? nullptr : "expected a whole number from 1 to 64";
}

const char* fieldCellsRefusal(long long cells) {
    return cells >= kFewestCells && cells <= kMostCells ? nullptr : "expected a whole number from 8 to 256";
}

const char* fieldThresholdRefusal(double threshold) {
    // Written so that a NaN is refused too.
    return threshold >= kLowestThreshold && threshold <= kHighestThreshold ? nullptr
                                                                           : "expected a number from 0.25 to 4";
}

const char* fieldSettingsRefusal(const FieldSettings& settings) {
    if (const char* why = fieldBallsRefusal(settings.balls)) return why;
    if (const char* why = fieldCellsRefusal(settings.cells)) return why;
    return fieldThresholdRefusal(settings.threshold);
}

float ballSquaredRadius(int index, int count) {
    return static_cast<float>(static_cast<double>(5 + index % 3) * std::sqrt(3.0 / static_cast<double>(count)));
}

bool initMetaballs(MetaballField& field, const FieldSettings& settings) {
    if (fieldSettingsRefusal(settings) != nullptr) return false;
    // A grid laid out in slabs stores no vertex.
    if (settings.cells <= CubeGrid::kMaxGridSize && !field.grid.createStorage()) return false;
    if (!field.grid.build(settings.cells)) return false;
    field.settings = settings;
    field.ballCount = settings.balls;
    for (int i = 0; i < kMostMetaballs; ++i) {
        field.balls[i].position = Vector3();
        field.balls[i].squaredRadius = i < settings.balls ? ballSquaredRadius(i, settings.balls) : 0.0f;
    }
    field.animation = MetaballAnimation{};
    return true;
}

void startMetaballThreads(int count, const char* program) {
    if (!startFieldThreads(count == 0 ? defaultFieldThreadCount() : count)) {
        std::fprintf(stderr, "%s: cannot start the field update's worker threads; updating on one thread\n", program);
    }
}

void stepMetaballs(MetaballAnimation& animation, Metaball* balls, int count, const SineTable& sines) {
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
    if (count > 0) {
        balls[0].position.x = static_cast<float>(-4.0 * cA - c);
        balls[0].position.z = static_cast<float>(4.0 * sA - c);
    }
    if (count > 1) {
        balls[1].position.x = static_cast<float>(5.0 * sB + c);
        balls[1].position.y = static_cast<float>(5.0 * cB - c);
    }
    if (count > 2) {
        balls[2].position.x = static_cast<float>(-5.0 * cB - kPathFifth * sA);
        balls[2].position.z = static_cast<float>(5.0 * sB - kPathFifth * sB);
    }
    // Every further ball moves on a Lissajous path of angle A alone, so the cycle stays 360
    // steps: along each axis a whole multiple 1 to 3 of A with a phase, from the index.
    const int a = animation.angleA;
    for (int b = 3; b < count; ++b) {
        const int h = b - 3;
        const double reach = 6.0 - 0.5 * static_cast<double>(h % 5);
        const int alongX = (a * (1 + h % 3) + (47 * h + 30)) % 360;
        const int alongY = (a * (1 + h / 3 % 3) + (83 * h + 150)) % 360;
        const int alongZ = (a * (1 + h / 9 % 3) + (131 * h + 270)) % 360;
        balls[b].position = Vector3(static_cast<float>(reach * sines.entries[alongX]),
                                    static_cast<float>(reach * sines.entries[alongY]),
                                    static_cast<float>(reach * sines.entries[alongZ + 90]));
    }
}

void releaseMetaballs(MetaballField& field) {
    stopFieldThreads();
    field.classification.points = 0;
    field.grid.releaseStorage();
}

void updateMetaballField(MetaballField& field, int steps, FieldDetail detail) {
    for (int i = 0; i < steps; ++i) stepMetaballs(field.animation, field.balls, field.ballCount, field.sines);
    FieldEvaluation how;
    how.below = &field.classification;
    how.threshold = field.settings.threshold;
    how.detail = detail;
    // The frame's walk comes next and makes a lattice in slabs' estimate beside its slabs.
    how.estimateInWalk = true;
    evaluateField(field.grid, field.balls, field.ballCount, how);
}
