// The field's small value types and constants: a ball, the sine table, the animation's
// angles, the program's sizes and how much of the field an update makes. Both the update
// (metaballs.h) and its kernels (field_evaluation.h) take them from here.
#pragma once

#include "math/vector3.h"

struct Metaball {
    Vector3 position;
    float squaredRadius = 0.0f;
};

constexpr int kMetaballCount = 3;
constexpr int kGridSize = 40;         // cells per axis of the program's grid
constexpr float kSurfaceThreshold = 1.0f;  // field value at which the program's surface lies
// The sizes and threshold a field may be given instead (FieldSettings, metaballs.h).
constexpr int kFewestMetaballs = 1;
constexpr int kMostMetaballs = 64;
constexpr int kFewestCells = 8;
constexpr int kMostCells = 256;
constexpr float kLowestThreshold = 0.25f;
constexpr float kHighestThreshold = 4.0f;
constexpr int kSineTableSize = 450;   // whole degrees 0 ... 449, so cos a = entry a + 90

struct SineTable {
    float entries[kSineTableSize] = {};
};

struct MetaballAnimation {
    int angleA = 0;  // steps by 1 degree
    int angleB = 0;  // steps by 2 degrees
};
// Steps after which the animation is where it began: n steps and n + 360 reach one state.
constexpr int kAnimationCycleSteps = 360;

// How much of the field an update makes, besides the classification's words.
enum class FieldDetail {
    kEveryVertex,  // the value and normal of every vertex in use
    // The value and normal of each vertex at an end of a lattice edge the surface crosses
    // (the two ends' words differ), the same bits as kEveryVertex gives them; every other
    // vertex keeps what it held. That is all the surface walk (render/walk/surface_walk.h) reads, and
    // about a tenth of the vertices: for a renderer that draws from the walk alone.
    kNearSurface,
};
