// Prints FNV-1a digests of the raw float bits of one whole animation cycle (360 frames of
// ball positions, field values and normals) and of shading ramps as parsed from their files,
// so that the Linux and the Windows builds can be compared bit for bit.
//
//   tessaloon-field-digest [--verbose] [--no-field] [--threads=N] [--cells=N] [--balls=N]
//                          [--threshold=X] [ramp file ...]
//
// Without ramp files it reads data/shader.txt. --verbose adds a digest per frame and the bits
// of every texel, to show where two builds part; --no-field digests the ramps alone;
// --threads=N runs the field update on N threads (1 to 64; by default as the demo does), which
// must give the same digests at any count; --cells, --balls and --threshold digest the field
// at those settings (beyond 60 cells a side, its surface: see cycle_digest.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/common/cycle_digest.h"
#include "app/common/program_io.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "render/shading_ramp.h"

#ifndef TESSALOON_VERSION
#error "TESSALOON_VERSION must name the project version"
#endif

namespace {

constexpr char kProgram[] = "tessaloon-field-digest";
// What a failed write of the digests (or of the answer to --help) ends with; a bad option 2.
constexpr int kFailedCode = 1;
constexpr int kBadCommandLineCode = 2;

constexpr char kUsage[] =
    "Usage: tessaloon-field-digest [--verbose] [--no-field] [--threads=N] [--cells=N]\n"
    "                              [--balls=N] [--threshold=X] [RAMP-FILE]...\n"
    "Prints FNV-1a digests of the raw float bits of one whole animation cycle (360 frames of\n"
    "ball positions, field values and normals) and of shading ramps as read from their files,\n"
    "so that two builds of Tessaloon can be compared bit for bit. Without ramp files it reads\n"
    "data/shader.txt in the current directory.\n"
    "\n"
    "  --verbose    add a digest for every frame and the bits of every texel\n"
    "  --no-field   digest the ramps alone\n"
    "  --threads=N  run the field update on N threads, 1 to 64 (by default as the demo\n"
    "               does): any count gives the same digests\n"
    "  --cells=N    cells a side, 8 to 256 (40)\n"
    "  --balls=N    balls, 1 to 64 (3)\n"
    "  --threshold=X  the surface's field value, 0.25 to 4 (1)\n"
    "  --help       print this and exit\n"
    "  --version    print the version and exit\n";

// Help and version: printed, and checked to have arrived.
int answer(const char* text) {
    std::fputs(text, stdout);
    return finishStandardOutput(kProgram) ? 0 : kFailedCode;
}

constexpr char kNotAFieldSetting[] = "";

// --cells=N, --balls=N or --threshold=X into settings: null when read, kNotAFieldSetting when
// the argument is none of them, else why its value is refused.
const char* readFieldSetting(const char* argument, FieldSettings& settings) {
    const bool cells = std::strncmp(argument, "--cells=", 8) == 0;
    const bool balls = std::strncmp(argument, "--balls=", 8) == 0;
    if (cells || balls) {
        const char* const digits = argument + 8;
        char* end = nullptr;
        const long long count = std::strtoll(digits, &end, 10);
        const bool whole = digits[0] >= '0' && digits[0] <= '9' && *end == '\0';
        const char* const refusal = cells ? fieldCellsRefusal(whole ? count : -1) : fieldBallsRefusal(whole ? count : -1);
        if (refusal == nullptr) (cells ? settings.cells : settings.balls) = static_cast<int>(count);
        return refusal;
    }
    if (std::strncmp(argument, "--threshold=", 12) == 0) {
        const char* const number = argument + 12;
        char* end = nullptr;
        const double threshold = std::strtod(number, &end);
        const char* const refusal = fieldThresholdRefusal(end != number && *end == '\0' ? threshold : -1.0);
        if (refusal == nullptr) settings.threshold = static_cast<float>(threshold);
        return refusal;
    }
    return kNotAFieldSetting;
}

bool printRampFileDigest(const char* path, bool verbose) {
    // Opened as the demo opens its ramp, so a FIFO or a directory is refused, never waited on.
    std::FILE* file = openShadingRampFile(path);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot open %s as a ramp file\n", kProgram, quotedValue(path).c_str());
        return false;
    }
    const ShadingRamp ramp = readShadingRamp(file);
    std::fclose(file);
    printRampDigest(stdout, path, ramp, verbose);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!keepStandardDescriptorsOpen()) return kFailedCode;
    bool verbose = false;
    bool withField = true;
    int threads = 0;
    FieldSettings settings;
    int firstRamp = 1;
    for (; firstRamp < argc && argv[firstRamp][0] == '-' && argv[firstRamp][1] == '-'; ++firstRamp) {
        if (std::strcmp(argv[firstRamp], "--help") == 0) {
            return answer(kUsage);
        } else if (std::strcmp(argv[firstRamp], "--version") == 0) {
            return answer((std::string(kProgram) + " " + TESSALOON_VERSION + "\n").c_str());
        } else if (std::strcmp(argv[firstRamp], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[firstRamp], "--no-field") == 0) {
            withField = false;
        } else if (std::strncmp(argv[firstRamp], "--threads=", 10) == 0) {
            const char* digits = argv[firstRamp] + 10;
            char* end = nullptr;
            const long count = std::strtol(digits, &end, 10);
            if (digits[0] < '0' || digits[0] > '9' || *end != '\0' || count < 1 || count > kMaxFieldThreads) {
                std::fprintf(stderr, "%s: bad value %s for --threads: expected a whole number from 1 to %d\n", kProgram,
                             quotedValue(digits).c_str(), kMaxFieldThreads);
                return kBadCommandLineCode;
            }
            threads = static_cast<int>(count);
        } else if (const char* refusal = readFieldSetting(argv[firstRamp], settings)) {
            if (refusal == kNotAFieldSetting) {
                std::fprintf(stderr, "%s: unknown option %s (see --help)\n", kProgram,
                             quotedValue(argv[firstRamp]).c_str());
                return kBadCommandLineCode;
            }
            const char* const value = std::strchr(argv[firstRamp], '=') + 1;
            const std::string option(argv[firstRamp], static_cast<std::size_t>(value - 1 - argv[firstRamp]));
            std::fprintf(stderr, "%s: bad value %s for %s: %s\n", kProgram, quotedValue(value).c_str(), option.c_str(),
                         refusal);
            return kBadCommandLineCode;
        }
    }

    startMetaballThreads(threads);
    if (withField && !printFieldDigests(stdout, verbose, settings)) {
        reportNoGridStorage(kProgram);
        return kFailedCode;
    }

    bool rampsRead = true;
    if (firstRamp >= argc) {
        rampsRead = printRampFileDigest("data/shader.txt", verbose);
    }
    for (int i = firstRamp; i < argc; ++i) {
        rampsRead = printRampFileDigest(argv[i], verbose) && rampsRead;
    }
    // The comparison of two builds reads these lines: digests that did not arrive are a failure.
    const bool written = finishStandardOutput(kProgram);
    return rampsRead && written ? 0 : kFailedCode;
}
