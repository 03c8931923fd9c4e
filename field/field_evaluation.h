// The field evaluation behind the program's update (updateMetaballField), with its
// interchangeable kernels. Every kernel gives the same bits as the plain baseline
// (field_reference.h); they differ only in speed, so tests and benchmarks can hold each one
// against it, on one thread or on many.
#pragma once

#include "field/cube_grid.h"
#include "field/field_types.h"
#include "field/surface_classification.h"

enum class FieldKernel {
    kScalar,     // one vertex at a time, from its own position, all balls per vertex
    kVector,     // two vertices of a lattice row at a time in SSE2 registers (every x86-64;
                 // WebAssembly SIMD through the SSE2 header)
    kVectorAvx,  // four vertices of a lattice row at a time, where the processor has AVX
    kVectorAvx512,  // eight at a time, where it has AVX-512 (rows shorter than 8: as kVectorAvx)
};

// The squared distance used instead of 0 when a vertex coincides with a ball centre.
constexpr double kCoincidentDistanceSquared = static_cast<double>(0.0001f);

// Whether this build and processor can run the kernel.
bool fieldKernelAvailable(FieldKernel kernel);
// The fastest kernel available here; the program's update uses it.
FieldKernel fastestFieldKernel();

// How evaluateField is to run: which kernel, on which threads, and whether it also makes
// the walk's below words. The default is the program's own update (updateMetaballField)
// without the words.
struct FieldEvaluation {
    FieldKernel kernel = fastestFieldKernel();  // an unavailable one gives way to the fastest
    // The lattice's x planes shared among the field threads (field_threads.h), the same bits
    // at any thread count; false: on the calling thread alone, the reference the threaded
    // update is held against. Without workers the two are one.
    bool onFieldThreads = true;
    // When given, also made at threshold for the values just computed, each plane's on the
    // thread that computed it; below then describes this grid (none when the grid is not a
    // layout). The field's bits are the same as without.
    SurfaceClassification* below = nullptr;
    float threshold = kSurfaceThreshold;
    // kNearSurface needs below (without it, every vertex is evaluated) and runs on the calling
    // thread whatever onFieldThreads says.
    FieldDetail detail = FieldDetail::kEveryVertex;
    // A lattice in slabs: leave the estimate's layers to the walk that follows, which makes them
    // on its threads beside the slabs it walks (FieldSlabs::estimatePending).
    bool estimateInWalk = false;
};

// The words of a row of the largest lattice (kMostCells + 1 vertices), 64 vertices a word.
constexpr int kSlabWords = (kMostCells + 1 + 63) / 64;

// The lattice of a grid too large to store whole (laid out beyond CubeGrid::kMaxGridSize):
// evaluateField makes only the float estimate's words of every row, with blocks that a bound
// shows wholly on one side of the threshold settled without a vertex of their own; the walk
// then has each plane's exact values near the surface and its words made as it comes to the
// plane (refinePlane), two planes kept at a time. Owned by the grid; one evaluation and walk
// at a time.
struct SlabTables;
class FieldSlabs {
public:
    // Null when the storage for a lattice of cells a side cannot be had.
    static FieldSlabs* make(int cells);
    ~FieldSlabs();
    FieldSlabs(const FieldSlabs&) = delete;
    FieldSlabs& operator=(const FieldSlabs&) = delete;

    int points() const { return points_; }
    float threshold() const { return threshold_; }
    // Lattice coordinate t, the same along every axis.
    // Plane i's exact value, normal and position at every vertex an edge the surface may
    // cross ends at, into plane (vertex (j, k) at j * points() + k; the others are not
    // written), and its rows' below words, kSlabWords a row (row j at words + j * kSlabWords),
    // then their AND and their OR: (points() + 2) * kSlabWords words. The same bits as the
    // stored lattice gives, on any thread.
    // The estimate's words of the planes refinePlane(i) reads (i - 1 ... i + 1) must have been
    // made. The estimate is made in layers of planes, by evaluateField or, where it left them
    // to the walk (estimatePending), by estimateLayer(l) for every layer l, each on any thread,
    // apart from the others' words.
    void refinePlane(int i, GridVertex* plane, RowBits* words) const;
    bool estimatePending() const { return estimatePending_; }
    int layers() const;
    int layerOf(int plane) const;
    void estimateLayer(int l) const;

private:
    friend void evaluateSlabs(FieldSlabs& slabs, const Metaball* balls, int ballCount, float threshold,
                              FieldKernel kernel, bool onFieldThreads, bool estimateInWalk);
    FieldSlabs() = default;

    bool estimatePending_ = false;
    int points_ = 0;
    float threshold_ = 0.0f;
    float coordinates_[kMostCells + 1] = {};
    SlabTables* tables_ = nullptr;
};

// The field value and normal at every vertex in use of a grid laid out by build (positions
// untouched since), or near the surface alone (FieldDetail); allocates nothing. The vector kernels take the lattice coordinates from
// the vertices along the three edges through vertex 0 and rely on every other position being
// what build made of them; a grid whose counts are not those of a layout is evaluated vertex
// by vertex.
// The field of balls[0 ... ballCount - 1] (1 ... kMostMetaballs of them), each vertex's sum
// taken from the last ball down to the first.
void evaluateField(CubeGrid& grid, const Metaball* balls, int ballCount,
                   const FieldEvaluation& how = FieldEvaluation{});
template <int kCount>
void evaluateField(CubeGrid& grid, const Metaball (&balls)[kCount], const FieldEvaluation& how = FieldEvaluation{}) {
    evaluateField(grid, balls, kCount, how);
}
