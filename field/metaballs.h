// The metaballs: their field's whole state as one value, its start-up, their whole-degree
// animation and the update that sums their field on the grid.
// - MetaballField: the grid, the balls, the sine table, the animation and the update's words;
// - initMetaballs, releaseMetaballs: storage and layout, and their end;
// - updateMetaballField: animation steps, then the field, on the field threads;
// - FieldSettings and its refusals: the cells, balls and threshold a field may be given.
#pragma once

#include "field/cube_grid.h"
#include "field/field_types.h"
#include "field/surface_classification.h"

// The sizes a field is laid out at and the threshold its surface lies at. Without changes,
// the program's own: every bit as it always was.
struct FieldSettings {
    int cells = kGridSize;                // cells a side of the grid over [-10, 10]^3
    int balls = kMetaballCount;           // balls in the field
    float threshold = kSurfaceThreshold;  // field value at which the surface lies
};

// Why a value is refused, in one line without the value itself (the caller names the option
// and quotes the value), or null when it is accepted:
//   balls      a whole number from kFewestMetaballs to kMostMetaballs
//   cells      a whole number from kFewestCells to kMostCells
//   threshold  a number from kLowestThreshold to kHighestThreshold: the surface's size goes
//              as 1 / sqrt(threshold), so that is from twice to half the default's; beyond,
//              the default scene's blob fills the box, or shrinks to a few cells and less
const char* fieldBallsRefusal(long long balls);
const char* fieldCellsRefusal(long long cells);
const char* fieldThresholdRefusal(double threshold);
// The first refusal of the three, or null.
const char* fieldSettingsRefusal(const FieldSettings& settings);

// What an update reads and writes, one writer each: buildSineTable the sines, initMetaballs
// the grid's layout and the radii, updateMetaballField the rest. Not copyable (the grid owns
// its storage); a scene holds one.
struct MetaballField {
    CubeGrid grid;
    Metaball balls[kMostMetaballs];
    int ballCount = 0;  // those in use: balls[0 ... ballCount - 1]
    FieldSettings settings;
    SineTable sines;
    MetaballAnimation animation;
    // The below words of the grid at settings.threshold, made by updateMetaballField.
    SurfaceClassification classification;
};

void buildSineTable(SineTable& table);
// The threads the program gives the field update unless told otherwise: one per processor,
// at most kMostFieldThreads. The update is bound by division, and on the machines measured
// it gets no faster beyond 8 threads while every further thread is one more to wait for.
constexpr int kMostFieldThreads = 8;
int defaultFieldThreadCount();
// Storage, the layout at settings.cells, the balls and their radii (ballSquaredRadius), the
// threshold; false when the grid storage cannot be had or fieldSettingsRefusal refuses the
// settings. Starts no thread: the update runs on
// the caller until startMetaballThreads.
bool initMetaballs(MetaballField& field, const FieldSettings& settings = FieldSettings{});
// Makes count threads (clamped to 1 ... kMaxFieldThreads of field_threads.h; 0 for
// defaultFieldThreadCount()) share the field update from now on. Without its workers the
// update is the same, on one thread: when they cannot be started that is said in one line on
// standard error (program's name first) and the program goes on. The threads are the process's, whichever field runs.
void startMetaballThreads(int count, const char* program);
// Stops the field update's threads and gives the grid storage back; safe after a failed
// initMetaballs, and twice.
void releaseMetaballs(MetaballField& field);
// The field update: steps animation steps (1 ... kAnimationCycleSteps), then the field at every
// vertex in use (or near the surface alone) and the classification for it, on the field
// threads. Only the last step's field is evaluated: it is all a frame shows.
void updateMetaballField(MetaballField& field, int steps = 1, FieldDetail detail = FieldDetail::kEveryVertex);

// The squared radius of ball index of count: the program's 5, 6 and 7 for the first three,
// 5, 6, 7, 5, ... beyond, all scaled by sqrt(3 / count) (computed in double, rounded once):
// the blob's reach grows with the balls' total, so many balls neither fill the box nor
// vanish, and three keep exactly their radii.
float ballSquaredRadius(int index, int count);

// One animation step on explicit state: the first three balls on the program's paths, the
// others on paths derived from their index (docs/architecture.md); the field on it is
// evaluateField's (field_evaluation.h).
void stepMetaballs(MetaballAnimation& animation, Metaball* balls, int count, const SineTable& sines);
template <int kCount>
void stepMetaballs(MetaballAnimation& animation, Metaball (&balls)[kCount], const SineTable& sines) {
    stepMetaballs(animation, balls, kCount, sines);
}
