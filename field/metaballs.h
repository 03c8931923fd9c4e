// The metaballs: their field's whole state as one value, its start-up, their whole-degree
// animation and the update that sums their field on the grid.
// - MetaballField: the grid, the balls, the sine table, the animation and the update's words;
// - initMetaballs, releaseMetaballs: storage and layout, and their end;
// - updateMetaballField: animation steps, then the field, on the field threads.
#pragma once

#include "field/cube_grid.h"
#include "field/field_types.h"
#include "field/surface_classification.h"

// What an update reads and writes, one writer each: buildSineTable the sines, initMetaballs
// the grid's layout and the radii, updateMetaballField the rest. Not copyable (the grid owns
// its storage); a scene holds one.
struct MetaballField {
    CubeGrid grid;
    Metaball balls[kMetaballCount];
    SineTable sines;
    MetaballAnimation animation;
    // The below words of the grid at kSurfaceThreshold, made by updateMetaballField.
    SurfaceClassification classification;
};

// The sizes a field is laid out at: fixed today at the program's own.
struct FieldSettings {
    int cells = kGridSize;       // cells a side of the grid
    int balls = kMetaballCount;  // balls in the field
};

void buildSineTable(SineTable& table);
// The threads the program gives the field update unless told otherwise: one per processor,
// at most kMostFieldThreads. The update is bound by division, and on the machines measured
// it gets no faster beyond 8 threads while every further thread is one more to wait for.
constexpr int kMostFieldThreads = 8;
int defaultFieldThreadCount();
// Storage, the layout at settings.cells and the radii; false when the grid storage cannot be
// had or the settings are not sizes this field takes. Starts no thread: the update runs on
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

// One animation step on explicit state; the field on it is evaluateField's
// (field_evaluation.h).
void stepMetaballs(MetaballAnimation& animation, Metaball (&balls)[kMetaballCount], const SineTable& sines);
