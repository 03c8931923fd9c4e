// The interchangeable kernels behind evaluateField. Every kernel gives the same bits as the
// plain baseline (field_reference.h); they differ only in speed, so tests can hold each one
// against it.
#pragma once

#include "field/cube_grid.h"
#include "field/metaballs.h"
#include "field/surface_classification.h"

enum class FieldKernel {
    kScalar,     // one vertex at a time, from its own position, all balls per vertex
    kVector,     // two vertices of a lattice row at a time in SSE2 registers (every x86-64)
    kVectorAvx,  // four vertices of a lattice row at a time, where the processor has AVX
};

// The squared distance used instead of 0 when a vertex coincides with a ball centre.
constexpr double kCoincidentDistanceSquared = static_cast<double>(0.0001f);

// Whether this build and processor can run the kernel.
bool fieldKernelAvailable(FieldKernel kernel);
// The fastest kernel available here; evaluateField uses it.
FieldKernel fastestFieldKernel();
// evaluateField with a chosen kernel; an unavailable one gives way to the fastest.
// The vector kernels take the lattice coordinates from the vertices along the three edges
// through vertex 0 and rely on every other position being what build made of them; a grid
// whose counts are not those of a layout is evaluated vertex by vertex.
// Runs on the calling thread alone: the reference the threaded update is held against.
void evaluateFieldWith(FieldKernel kernel, CubeGrid& grid, const Metaball (&balls)[kMetaballCount]);
// evaluateFieldWith with the lattice's x planes shared among the field threads
// (field_threads.h); the same bits at any thread count. Without workers it is
// evaluateFieldWith.
void evaluateFieldThreaded(FieldKernel kernel, CubeGrid& grid, const Metaball (&balls)[kMetaballCount]);
// Either of the two, which also makes below's words at threshold for the values just
// computed, each plane's on the thread that computed it; below then describes this grid
// (none when the grid is not a layout). The field's bits are the same as without.
void evaluateFieldWith(FieldKernel kernel, CubeGrid& grid, const Metaball (&balls)[kMetaballCount], float threshold,
                       SurfaceClassification& below);
void evaluateFieldThreaded(FieldKernel kernel, CubeGrid& grid, const Metaball (&balls)[kMetaballCount],
                           float threshold, SurfaceClassification& below);
