// The walk's slabs on the field threads (render/walk/surface_walk.h). For a stored lattice,
// each worker interpolates the crossed cubes of the slabs it takes into that slab's own
// store, so the cubes' corners are read by threads whose caches hold many of them; values
// computed on one thread are walked there. For a lattice in slabs, each worker walks a range
// of slabs, making its planes' exact values as it goes. The caller then only hands the
// results on in order. Every crossing point is interpolateEdge's, whichever thread computes it.
#include "render/walk/surface_walk.h"

#include "field/field_threads.h"
#include "field/metaballs.h"

namespace surface_detail {

namespace {

SlabOutput slabs[CubeGrid::kMaxGridSize];

struct SlabJob {
    const CubeGrid* grid;
    const Lattice<1>* lattice;
    const SurfaceClassification* below;

    static void run(void* context, int i) {
        const SlabJob& job = *static_cast<const SlabJob*>(context);
        const Lattice<1>& lattice = *job.lattice;
        const float threshold = job.below->threshold;
        const int g = lattice.g;
        const SlabFaces faces = facesOf(*job.grid, i);
        SlabOutput& slab = slabs[i];
        int cubeCount = 0;
        int edgeCount = 0;
        slab.complete = forEachCrossedInSlab(
            lattice, faces, wordsOf(job.below->planes[i]), wordsOf(job.below->planes[i + 1]),
            [&](int j, int k, int cubeIndex, int mask) {
                const int crossedEdges = __builtin_popcount(static_cast<unsigned>(mask));
                if (cubeCount == SlabOutput::kCubes || edgeCount + crossedEdges > SlabOutput::kEdges) return false;
                forEachEdge(mask, [&](int e) { lattice.interpolate(faces, j, k, e, threshold, slab.edges[edgeCount++]); });
                slab.cubes[cubeCount++] = SlabCube{(i * g + j) * g + k, cubeIndex};
                return true;
            });
        slab.cubeCount = cubeCount;
    }
};

// The ranges of a lattice in slabs: at most one a field thread, each of at least
// kSlabsPerRange slabs, whose walk outweighs handing a part to a thread.
constexpr int kSlabsPerRange = 16;
SlabRangeOutput ranges[kMostFieldThreads];

// A crossed cube kept with its crossed edges.
struct KeepCubes {
    SlabRangeOutput& out;
    void operator()(const CrossedCube& cube) {
        out.cubes.push_back(SlabCube{cube.cube, cube.cubeIndex});
        forEachEdge(kEdgeTable[static_cast<std::size_t>(cube.cubeIndex)], [&](int e) { out.edges.push_back(cube.edges[e]); });
    }
};

struct RangeJob {
    const FieldSlabs* slabs;
    int count;

    // Range r's slabs: an even share of the g slabs.
    static void run(void* context, int r) {
        const RangeJob& job = *static_cast<const RangeJob*>(context);
        const int g = job.slabs->points() - 1;
        SlabRangeOutput& out = ranges[r];
        out.cubes.clear();
        out.edges.clear();
        KeepCubes keep{out};
        EdgeVertex edges[kCubeEdgeCount] = {};
        walkSlabRange(*job.slabs, g * r / job.count, g * (r + 1) / job.count, out.planes, edges, keep);
    }
};

}  // namespace

bool interpolateSlabsThreaded(const CubeGrid& grid, const Lattice<1>& lattice, const SurfaceClassification& below) {
    if (fieldThreadCount() == 1 || below.computedOnOneThread) return false;
    SlabJob job{&grid, &lattice, &below};
    runFieldParts(SlabJob::run, &job, lattice.g);
    return true;
}

const SlabOutput& slabOutput(int i) { return slabs[i]; }

int walkSlabRangesThreaded(const FieldSlabs& fieldSlabs) {
    const int g = fieldSlabs.points() - 1;
    int count = fieldThreadCount();
    if (count > kMostFieldThreads) count = kMostFieldThreads;
    if (count > g / kSlabsPerRange) count = g / kSlabsPerRange;
    if (count <= 1) return 0;
    RangeJob job{&fieldSlabs, count};
    runFieldParts(RangeJob::run, &job, count);
    return count;
}

const SlabRangeOutput& slabRangeOutput(int range) { return ranges[range]; }

}  // namespace surface_detail
