// The digests of one animation cycle and of a parsed ramp, byte order independent.
#include "app/common/cycle_digest.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "app/common/program_io.h"
#include "field/metaballs.h"
#include "render/walk/surface_walk.h"

namespace {

std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class Fnv1a64 {
public:
    void addFloat(float value) { addWord(bitsOf(value)); }
    void addWord(std::uint32_t bits) {
        // Byte by byte from the least significant, so the digest does not depend on byte order.
        for (int shift = 0; shift < 32; shift += 8) {
            state_ ^= (bits >> shift) & 0xffu;
            state_ *= kPrime;
        }
    }
    void addVector(const Vector3& v) {
        addFloat(v.x);
        addFloat(v.y);
        addFloat(v.z);
    }
    unsigned long long value() const { return state_; }

private:
    static constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull;
    static constexpr std::uint64_t kPrime = 1099511628211ull;
    std::uint64_t state_ = kOffsetBasis;
};

void printDigest(std::FILE* out, const char* label, const Fnv1a64& digest) {
    std::fprintf(out, "%s %016llx\n", label, digest.value());
}

// The walk's output of a frame: every crossed cube's position and index and its triangles'
// corners, positions and normals, as they are sent.
struct SurfaceDigest {
    Fnv1a64* digests[2];

    void operator()(const CrossedCube& cube) {
        for (Fnv1a64* digest : digests) {
            digest->addWord(static_cast<std::uint32_t>(cube.cube));
            digest->addWord(static_cast<std::uint32_t>(cube.cubeIndex));
            for (const int* t = cube.triangles; *t != -1; t += 3) {
                for (int corner : {t[0], t[2], t[1]}) {
                    digest->addVector(cube.edges[corner].position);
                    digest->addVector(cube.edges[corner].normal);
                }
            }
        }
    }
};

}  // namespace

bool printFieldDigests(std::FILE* out, bool verbose, const FieldSettings& settings) {
    // The field a scene starts with, by the same calls.
    const auto state = std::make_unique<MetaballField>();
    MetaballField& metaballs = *state;
    const CubeGrid& grid = metaballs.grid;
    buildSineTable(metaballs.sines);
    Fnv1a64 sines;
    for (float entry : metaballs.sines.entries) sines.addFloat(entry);
    printDigest(out, "sines", sines);

    if (!initMetaballs(metaballs, settings)) return false;
    // Every lattice point's position, x slowest, z fastest, as a stored grid lays them out.
    const int cells = grid.gridSize();
    Fnv1a64 layout;
    for (int i = 0; i <= cells; ++i) {
        for (int j = 0; j <= cells; ++j) {
            for (int k = 0; k <= cells; ++k) {
                layout.addVector(Vector3(CubeGrid::coordinate(i, cells), CubeGrid::coordinate(j, cells),
                                         CubeGrid::coordinate(k, cells)));
            }
        }
    }
    printDigest(out, "grid", layout);

    // A stored grid's whole field; a grid in slabs stores no field, and its surface is digested.
    const bool inSlabs = grid.slabs != nullptr;
    const char* const fieldLabel = inSlabs ? "surface" : "field";
    Fnv1a64 balls;
    Fnv1a64 field;
    EdgeVertex edges[kCubeEdgeCount] = {};
    for (int frame = 1; frame <= kCycleFrames; ++frame) {
        updateMetaballField(metaballs);
        Fnv1a64 frameBalls;
        Fnv1a64 frameField;
        for (int b = 0; b < metaballs.ballCount; ++b) {
            balls.addVector(metaballs.balls[b].position);
            frameBalls.addVector(metaballs.balls[b].position);
        }
        if (inSlabs) {
            SurfaceDigest surface{{&field, &frameField}};
            extractSurface(grid, metaballs.classification, edges, surface);
        }
        for (int i = 0; i < grid.vertexCount; ++i) {
            const GridVertex& vertex = grid.vertices[i];
            field.addFloat(vertex.value);
            field.addVector(vertex.normal);
            frameField.addFloat(vertex.value);
            frameField.addVector(vertex.normal);
        }
        if (verbose) {
            std::fprintf(out, "frame %d balls %016llx %s %016llx\n", frame, frameBalls.value(), fieldLabel,
                         frameField.value());
        }
    }
    printDigest(out, "balls", balls);
    printDigest(out, fieldLabel, field);
    releaseMetaballs(metaballs);
    return true;
}

void printRampDigest(std::FILE* out, const char* label, const ShadingRamp& ramp, bool verbose) {
    Fnv1a64 digest;
    for (int i = 0; i < kShadingRampSize; ++i) {
        const RampTexel& texel = ramp.texels[i];
        digest.addFloat(texel.r);
        digest.addFloat(texel.g);
        digest.addFloat(texel.b);
        if (verbose) {
            // Bits only: the C libraries spell infinities and NaNs differently.
            std::fprintf(out, "texel %d %08lx %08lx %08lx\n", i, static_cast<unsigned long>(bitsOf(texel.r)),
                         static_cast<unsigned long>(bitsOf(texel.g)), static_cast<unsigned long>(bitsOf(texel.b)));
        }
    }
    // The label is a file name: quoted as every echoed value is, so that no name can make the
    // line two or write another program's digest.
    std::fprintf(out, "ramp %s %016llx\n", quotedValue(label).c_str(), digest.value());
}
