// The walk's slabs on the field threads (render/walk/surface_walk.h), for a lattice in slabs:
// each worker walks a range of slabs, making its planes' exact values as it goes, into a store
// of its own; the caller then only hands the results on in order. Every crossing point is
// interpolateEdge's, whichever thread computes it.
#include "render/walk/surface_walk.h"

#include "field/field_threads.h"
#include "field/metaballs.h"

namespace surface_detail {

namespace {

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
