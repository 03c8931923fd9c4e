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

// Ranges of at least so many slabs, whose walk outweighs handing a part to a thread (in slabs,
// a range makes its first plane twice); at most kRangesPerThread a thread, so that the threads
// that finish first take the next ones and the caller, whose handing on is most of a large
// frame, can start on the first early and hand each on while the last are walked.
constexpr int kSlabsPerRange = 4;
constexpr int kRangesPerThread = 8;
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

// The crossed cubes kept with their crossed edges, interpolated in place (KeepsInPlace), in
// stores that are never grown: a slab that does not fit is dropped whole, and its number kept.
struct KeepCubes {
    static constexpr bool kKeepsInPlace = true;
    explicit KeepCubes(SlabRangeOutput& output) : out(output) {}
    SlabRangeOutput& out;
    // The edges' store is only ever made longer, as far as a frame has reached (its entries
    // made once, not a cube at a time), its first edgeCount this frame's.
    std::size_t edgeCount = 0;
    int slabNow = 0;
    std::size_t cubesBefore = 0;  // of the slab now
    std::size_t edgesBefore = 0;

    void slab(int i) {
        slabNow = i;
        cubesBefore = out.cubes.size();
        edgesBefore = edgeCount;
    }
    EdgeVertex* begin(int cube, int cubeIndex) {
        const std::size_t room = out.edges.capacity();
        if (out.cubes.size() == out.cubes.capacity() || edgeCount + kCubeEdgeCount > room) {
            out.cubes.resize(cubesBefore);
            edgeCount = edgesBefore;
            out.rest = slabNow + 1;
            return nullptr;
        }
        out.cubes.push_back(SlabCube{cube, cubeIndex});
        if (out.edges.size() < edgeCount + kCubeEdgeCount) {
            out.edges.resize(edgeCount + 4096 < room ? edgeCount + 4096 : room);
        }
        return out.edges.data() + edgeCount;
    }
    void end(const EdgeVertex* past) { edgeCount = static_cast<std::size_t>(past - out.edges.data()); }
};

// What each range's stores hold at the most: so many crossed cubes a slab, a surface of a few
// times the largest the program's scenes make, and edges on average six a cube (at most 12).
constexpr int kStoredCubesPerSlabRow = 8;
constexpr int kStoredEdgesPerCube = 6;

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
        out.cubes.clear();
        out.first = first;
        out.rest = first;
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
        walk.done[r].store(true, std::memory_order_release);
    }
};

RangeWalk walk;

}  // namespace

int startRangeWalk(const CubeGrid& grid, const SurfaceClassification& below) {
    const int g = grid.gridSize();
    const int threads = fieldThreadCount();
    if (threads <= 1 || g <= 0 || (below.slabs == nullptr && !below.onFieldThreads)) return 0;
    int count = g / kSlabsPerRange;
    if (count > kRangesPerThread * threads) count = kRangesPerThread * threads;
    if (count > kMostRanges) count = kMostRanges;
    if (count <= 1) return 0;
    // The stores and planes, made as a layout is first walked (or at more threads).
    const std::size_t cubes = static_cast<std::size_t>(kStoredCubesPerSlabRow) * g * ((g + count - 1) / count);
    for (int r = 0; r < count; ++r) {
        if (walk.outputs[r].cubes.capacity() < cubes) walk.outputs[r].cubes.reserve(cubes);
        if (walk.outputs[r].edges.capacity() < cubes * kStoredEdgesPerCube + kCubeEdgeCount) {
            walk.outputs[r].edges.reserve(cubes * kStoredEdgesPerCube + kCubeEdgeCount);
        }
    }
    if (below.slabs != nullptr) {
        for (int set = 0; set < threads; ++set) planeSets[set].reserve(g + 1);
    }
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
