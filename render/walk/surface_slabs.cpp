// The walk's slabs on the field threads (render/walk/surface_walk.h): each worker interpolates the
// crossed cubes of the slabs it takes into that slab's own store, so the cubes' corners are
// read by threads whose caches hold many of them, and in parallel; the caller then only
// copies the results out in order. Values computed on one thread are walked there. Every crossing point is interpolateEdge's, whichever
// thread computes it.
#include "render/walk/surface_walk.h"

#include "field/field_threads.h"

namespace surface_detail {

namespace {

SlabOutput slabs[CubeGrid::kMaxGridSize];

struct SlabJob {
    const Lattice* lattice;
    const SurfaceClassification* below;

    static void run(void* context, int i) {
        const SlabJob& job = *static_cast<const SlabJob*>(context);
        const Lattice& lattice = *job.lattice;
        const float threshold = job.below->threshold;
        const int g = lattice.g;
        SlabOutput& slab = slabs[i];
        int cubeCount = 0;
        int edgeCount = 0;
        slab.complete = forEachCrossedInSlab(
            lattice, i, job.below->planes[i], job.below->planes[i + 1], [&](int j, int k, int cubeIndex, int mask) {
                const int crossedEdges = __builtin_popcount(static_cast<unsigned>(mask));
                if (cubeCount == SlabOutput::kCubes || edgeCount + crossedEdges > SlabOutput::kEdges) return false;
                forEachEdge(mask, [&](int e) { lattice.interpolate(i, j, k, e, threshold, slab.edges[edgeCount++]); });
                slab.cubes[cubeCount++] = SlabCube{(i * g + j) * g + k, cubeIndex};
                return true;
            });
        slab.cubeCount = cubeCount;
    }
};

}  // namespace

bool interpolateSlabsThreaded(const Lattice& lattice, const SurfaceClassification& below) {
    if (fieldThreadCount() == 1 || below.computedOnOneThread) return false;
    SlabJob job{&lattice, &below};
    runFieldParts(SlabJob::run, &job, lattice.g);
    return true;
}

const SlabOutput& slabOutput(int i) { return slabs[i]; }

}  // namespace surface_detail
