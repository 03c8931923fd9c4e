// The three metaballs, their whole-degree animation and the field they sum on the grid.
#pragma once

#include "field/cube_grid.h"
#include "field/field_types.h"
#include "field/surface_classification.h"

// Program-wide state of the field: one writer each (buildSineTable, initMetaballs,
// updateMetaballField); the grid is laid out once and released by releaseMetaballs.
extern CubeGrid gCubeGrid;
extern Metaball gMetaballs[kMetaballCount];
extern SineTable gSineTable;
// The below words of gCubeGrid at kSurfaceThreshold, made by updateMetaballField.
extern SurfaceClassification gSurfaceClassification;
extern MetaballAnimation gAnimation;

void buildSineTable();
// The threads the program gives the field update unless told otherwise: one per processor,
// at most kMostFieldThreads. The update is bound by division, and on the machines measured
// it gets no faster beyond 8 threads while every further thread is one more to wait for.
constexpr int kMostFieldThreads = 8;
int defaultFieldThreadCount();
// Storage, layout at kGridSize and the radii; false when the grid storage cannot be had.
// Starts no thread: the update runs on the caller until startMetaballThreads.
bool initMetaballs();
// Makes count threads (clamped to 1 ... kMaxFieldThreads of field_threads.h; 0 for
// defaultFieldThreadCount()) share the field update from now on. Without its workers the update is the same, on one thread: when they
// cannot be started that is said in one line on standard error and the program goes on.
void startMetaballThreads(int count);
// Stops the field update's threads and gives the grid storage back; safe after a failed
// initMetaballs, and twice.
void releaseMetaballs();
// The program's field update: steps animation steps (1 ... kAnimationCycleSteps), then the
// field at every vertex in use (or near the surface alone) and gSurfaceClassification for
// it, on the field threads. Only the last step's field is evaluated: it is all a frame shows.
void updateMetaballField(int steps = 1, FieldDetail detail = FieldDetail::kEveryVertex);

// One animation step on explicit state; the field on it is evaluateField's
// (field_evaluation.h).
void stepMetaballs(MetaballAnimation& animation, Metaball (&balls)[kMetaballCount], const SineTable& sines);
