// The walk's ranges of slabs on the field threads (render/walk/surface_walk.h), for a stored
// lattice and a lattice in slabs alike: each part walks a range of slabs into a store of its
// own (in slabs making its planes' exact values as it goes, on planes its thread borrows),
// and the caller hands the ranges on in order as they are done. Where the update left a
// lattice in slabs' estimate to the walk, the job's first parts make its layers, highest
// first, and each range waits for the layers it reads. Every crossing point is
// interpolateEdge's, whichever thread computes it.
#include "render/walk/surface_walk.h"

#include <atomic>
#include <cstdint>

#include "field/field_threads.h"
#include "field/metaballs.h"

namespace surface_detail {

namespace {

// Ranges of at least so many slabs, whose walk outweighs handing a part to a thread: a stored
// lattice's slabs only read, a lattice in slabs also making its planes (and a range's first
// plane twice); at most kRangesPerThread a thread, so that the threads that finish first take
// the next ones and the caller can hand the first on while the last are walked.
constexpr int kStoredSlabsPerRange = 4;
constexpr int kSlabsPerRange = 8;
constexpr int kRangesPerThread = 4;
constexpr int kMostRanges = 64;
constexpr int kMostLayers = (kMostCells + 1 + 7) / 8 + 1;

// The two planes a part walking a lattice in slabs borrows, one set for each thread that can
// be walking at once; bit s of free says set s is free.
SlabPlanes planeSets[kMaxFieldThreads];
std::atomic<std::uint64_t> freePlaneSets{~std::uint64_t(0)};

int borrowPlanes() {
    std::uint64_t free = freePlaneSets.load(std::memory_order_acquire);
    for (;;) {
        // At most kMaxFieldThreads parts run at once, so a set is always free.
        const int set = __builtin_ctzll(free);
        if (freePlaneSets.compare_exchange_weak(free, free & ~(std::uint64_t(1) << set), std::memory_order_acq_rel,
                                                std::memory_order_acquire)) {
            return set;
        }
    }
}
void returnPlanes(int set) { freePlaneSets.fetch_or(std::uint64_t(1) << set, std::memory_order_release); }

// The crossed cubes kept with their crossed edges, interpolated in place (KeepsInPlace): the
// vectors grow only past the largest frame so far and are never shrunk.
struct KeepCubes {
    static constexpr bool kKeepsInPlace = true;
    SlabRangeOutput& out;
    std::size_t cubes = 0;
    std::size_t edges = 0;
    EdgeVertex* begin(int cube, int cubeIndex) {
        if (cubes == out.cubes.size()) out.cubes.resize(2 * cubes + 256);
        if (edges + kCubeEdgeCount > out.edges.size()) out.edges.resize(2 * edges + 1024);
        SlabCube& kept = out.cubes[cubes++];
        kept.cube = cube;
        kept.cubeIndex = cubeIndex;
        return out.edges.data() + edges;
    }
    void end(const EdgeVertex* past) { edges = static_cast<std::size_t>(past - out.edges.data()); }
};

inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The walk in hand (one at a time).
struct RangeWalk {
    const CubeGrid* grid = nullptr;
    const SurfaceClassification* below = nullptr;
    int g = 0;
    int count = 0;
    int layers = 0;  // the estimate's layers the job makes first, 0 when made already
    std::atomic<bool> layerDone[kMostLayers];
    SlabRangeOutput outputs[kMostRanges];
    std::atomic<bool> started[kMostRanges];
    std::atomic<bool> done[kMostRanges];

    // Part p walks range count - 1 - p, an even share of the g slabs: the highest first, as
    // the caller hands them on.
    static void run(void* context, int part) {
        RangeWalk& walk = *static_cast<RangeWalk*>(context);
        const FieldSlabs* const slabs = walk.below->slabs;
        if (part < walk.layers) {
            const int l = walk.layers - 1 - part;
            slabs->estimateLayer(l);
            walk.layerDone[l].store(true, std::memory_order_release);
            return;
        }
        part -= walk.layers;
        const int r = walk.count - 1 - part;
        walk.started[r].store(true, std::memory_order_relaxed);
        const int first = walk.g * r / walk.count;
        const int end = walk.g * (r + 1) / walk.count;
        SlabRangeOutput& out = walk.outputs[r];
        KeepCubes keep{out};
        EdgeVertex edges[kCubeEdgeCount] = {};
        const SurfaceClassification& below = *walk.below;
        if (below.slabs != nullptr) {
            // Planes first - 1 ... end + 1 of the estimate are read. Every layer was taken
            // before this part, so the wait is for threads already at work on them.
            if (walk.layers > 0) {
                const int last = slabs->layerOf(end + 1 < walk.g + 1 ? end + 1 : walk.g);
                for (int l = slabs->layerOf(first > 0 ? first - 1 : 0); l <= last; ++l) {
                    while (!walk.layerDone[l].load(std::memory_order_acquire)) pauseBriefly();
                }
            }
            const int set = borrowPlanes();
            walkSlabRange(*below.slabs, first, end, planeSets[set], edges, keep);
            returnPlanes(set);
        } else {
            const Lattice<1> lattice(walk.g);
            walkLattice(*walk.grid, lattice, below.threshold, first, end, edges, keep,
                        [&](int i) -> const PlaneBits& { return below.planes[i]; });
        }
        out.cubeCount = keep.cubes;
        walk.done[r].store(true, std::memory_order_release);
    }
};

RangeWalk walk;

}  // namespace

int startRangeWalk(const CubeGrid& grid, const SurfaceClassification& below) {
    const int g = grid.gridSize();
    const int threads = fieldThreadCount();
    if (threads <= 1 || g <= 0 || (below.slabs == nullptr && !below.onFieldThreads)) return 0;
    int count = g / (below.slabs != nullptr ? kSlabsPerRange : kStoredSlabsPerRange);
    if (count > kRangesPerThread * threads) count = kRangesPerThread * threads;
    if (count > kMostRanges) count = kMostRanges;
    if (count <= 1) return 0;
    walk.grid = &grid;
    walk.below = &below;
    walk.g = g;
    walk.count = count;
    walk.layers = below.slabs != nullptr && below.slabs->estimatePending() ? below.slabs->layers() : 0;
    for (int l = 0; l < walk.layers; ++l) walk.layerDone[l].store(false, std::memory_order_relaxed);
    for (int r = 0; r < count; ++r) {
        walk.started[r].store(false, std::memory_order_relaxed);
        walk.done[r].store(false, std::memory_order_relaxed);
    }
    startFieldParts(RangeWalk::run, &walk, walk.layers + count);
    return count;
}

// The caller walks a range itself only when no thread has started on the one it waits for
// (the next part to take is then that range's): taking a later one while a worker finishes
// this one would hold up the hand-over, the frame's one part no other thread can do.
const SlabRangeOutput& awaitRange(int range) {
    while (!walk.done[range].load(std::memory_order_acquire)) {
        if (walk.started[range].load(std::memory_order_relaxed) || !takeFieldPart()) pauseBriefly();
    }
    return walk.outputs[range];
}

void finishRangeWalk() { finishFieldParts(); }

}  // namespace surface_detail
