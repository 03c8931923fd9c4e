// Prints FNV-1a digests of the raw float bits of one whole animation cycle (360 frames of
// ball positions, field values and normals) and of shading ramps as parsed from their files,
// so that the Linux and the Windows builds can be compared bit for bit.
//
//   tessaloon-field-digest [--verbose] [--no-field] [ramp file ...]
//
// Without ramp files it reads data/shader.txt. --verbose adds a digest per frame and the bits
// of every texel, to show where two builds part; --no-field digests the ramps alone.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "field/metaballs.h"
#include "render/shading_ramp.h"

namespace {

constexpr int kCycleFrames = 360;  // angle A returns to its start, and so does everything else

std::uint32_t bitsOf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

class Fnv1a64 {
public:
    void addFloat(float value) {
        const std::uint32_t bits = bitsOf(value);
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

void printDigest(const char* label, const Fnv1a64& digest) {
    std::printf("%s %016llx\n", label, digest.value());
}

bool printRampDigest(const char* path, bool verbose) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        std::fprintf(stderr, "tessaloon-field-digest: cannot open %s\n", path);
        return false;
    }
    const ShadingRamp ramp = readShadingRamp(file);
    std::fclose(file);

    Fnv1a64 digest;
    for (int i = 0; i < kShadingRampSize; ++i) {
        const RampTexel& texel = ramp.texels[i];
        digest.addFloat(texel.r);
        digest.addFloat(texel.g);
        digest.addFloat(texel.b);
        if (verbose) {
            // Bits only: the two C libraries spell infinities and NaNs differently.
            std::printf("texel %d %08lx %08lx %08lx\n", i, static_cast<unsigned long>(bitsOf(texel.r)),
                        static_cast<unsigned long>(bitsOf(texel.g)), static_cast<unsigned long>(bitsOf(texel.b)));
        }
    }
    std::printf("ramp %s %016llx\n", path, digest.value());
    return true;
}

// The sine table, the grid layout, and every ball position and vertex of one whole cycle.
bool printFieldDigests(bool verbose) {
    buildSineTable();
    Fnv1a64 sines;
    for (float entry : gSineTable.entries) sines.addFloat(entry);
    printDigest("sines", sines);

    if (!initMetaballs()) {
        std::fputs("tessaloon-field-digest: cannot allocate the cube grid storage\n", stderr);
        return false;
    }
    Fnv1a64 layout;
    for (int i = 0; i < gCubeGrid.vertexCount; ++i) layout.addVector(gCubeGrid.vertices[i].position);
    printDigest("grid", layout);

    Fnv1a64 balls;
    Fnv1a64 field;
    for (int frame = 1; frame <= kCycleFrames; ++frame) {
        updateMetaballField();
        Fnv1a64 frameBalls;
        Fnv1a64 frameField;
        for (const Metaball& ball : gMetaballs) {
            balls.addVector(ball.position);
            frameBalls.addVector(ball.position);
        }
        for (int i = 0; i < gCubeGrid.vertexCount; ++i) {
            const GridVertex& vertex = gCubeGrid.vertices[i];
            field.addFloat(vertex.value);
            field.addVector(vertex.normal);
            frameField.addFloat(vertex.value);
            frameField.addVector(vertex.normal);
        }
        if (verbose) {
            std::printf("frame %d balls %016llx field %016llx\n", frame, frameBalls.value(), frameField.value());
        }
    }
    printDigest("balls", balls);
    printDigest("field", field);
    gCubeGrid.releaseStorage();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    bool withField = true;
    int firstRamp = 1;
    for (; firstRamp < argc && argv[firstRamp][0] == '-' && argv[firstRamp][1] == '-'; ++firstRamp) {
        if (std::strcmp(argv[firstRamp], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[firstRamp], "--no-field") == 0) {
            withField = false;
        } else {
            std::fprintf(stderr, "tessaloon-field-digest: unknown option %s\n", argv[firstRamp]);
            return 2;
        }
    }

    if (withField && !printFieldDigests(verbose)) return 1;

    bool rampsRead = true;
    if (firstRamp >= argc) {
        rampsRead = printRampDigest("data/shader.txt", verbose);
    }
    for (int i = firstRamp; i < argc; ++i) {
        rampsRead = printRampDigest(argv[i], verbose) && rampsRead;
    }
    return rampsRead ? 0 : 1;
}
