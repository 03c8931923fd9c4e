// tessaloon-field-digest: FNV-1a digests of the raw float bits of a whole animation cycle and of
// shading ramps as parsed, so that two builds (Linux, Windows, the page) can be compared bit for
// bit; kUsage below says what it takes.
// - the field's lines (cycle_digest.h) at the settings its options give, on the threads asked;
// - a ramp line for each file named (data/shader.txt without one; the null device reads empty);
// - options read by the demo's rules (app/common/command_line.h), anywhere among the files.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/common/command_line.h"
#include "app/common/cycle_digest.h"
#include "app/common/program_io.h"
#include "app/scene_settings.h"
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
    "Usage: tessaloon-field-digest [--verbose] [--no-field] [--threads N] [--cells N]\n"
    "                              [--balls N] [--threshold X] [RAMP-FILE]...\n"
    "Prints FNV-1a digests of the raw float bits of one whole animation cycle (360 frames of\n"
    "ball positions, field values and normals) and of shading ramps as read from their files,\n"
    "so that two builds of Tessaloon can be compared bit for bit. Without ramp files it reads\n"
    "data/shader.txt in the current directory; the null device reads as an empty file.\n"
    "\n"
    "  --verbose    add a digest for every frame and the bits of every texel\n"
    "  --no-field   digest the ramps alone\n"
    "  --threads N  run the field update on N threads, 1 to 64 (by default as the demo\n"
    "               does): any count gives the same digests\n"
    "  --cells N    cells a side, 8 to 256 (40)\n"
    "  --balls N    balls, 1 to 64 (3)\n"
    "  --threshold X  the surface's field value, 0.25 to 4 (1)\n"
    "  --help       print this and exit\n"
    "  --version    print the version and exit\n";

// Help and version: printed, and checked to have arrived.
int answer(const char* text) {
    std::fputs(text, stdout);
    return finishStandardOutput(kProgram) ? 0 : kFailedCode;
}

int refuse(const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    return kBadCommandLineCode;
}

// The null device reads as an empty file; the ramp reader takes only regular files, so that
// nothing it opens can make it wait, and the null device never does.
bool isNullDevice(const char* path) {
#ifdef _WIN32
    return _stricmp(path, "NUL") == 0;
#else
    struct stat given {}, null {};
    return stat(path, &given) == 0 && S_ISCHR(given.st_mode) && stat("/dev/null", &null) == 0 &&
           given.st_rdev == null.st_rdev;
#endif
}

bool printRampFileDigest(const char* path, bool verbose) {
    // Opened as the demo opens its ramp, so a FIFO or a directory is refused, never waited on.
    std::FILE* file = openShadingRampFile(path);
    if (file == nullptr && !isNullDevice(path)) {
        std::fprintf(stderr, "%s: cannot open %s as a ramp file\n", kProgram, quotedValue(path).c_str());
        return false;
    }
    const ShadingRamp ramp = readShadingRamp(file);  // a null stream is an empty file
    if (file != nullptr) std::fclose(file);
    printRampDigest(stdout, path, ramp, verbose);
    return true;
}

enum class Option { kHelp, kVersion, kVerbose, kNoField, kThreads, kCells, kBalls, kThreshold };
constexpr CommandOption kOptions[] = {
    {"help", false},    {"version", false}, {"verbose", false},  {"no-field", false},
    {"threads", true},  {"cells", true},    {"balls", true},     {"threshold", true},
};

}  // namespace

int main(int argc, char** argv) {
    if (!keepStandardDescriptorsOpen()) return kFailedCode;
    bool verbose = false;
    bool withField = true;
    int threads = 0;
    SceneSettings scene;  // its field's settings alone
    const char* answerText = nullptr;
    const std::string versionText = std::string(kProgram) + " " + TESSALOON_VERSION + "\n";
    std::vector<std::string> ramps;
    CommandLineReader reader(argc, argv, kOptions, sizeof kOptions / sizeof kOptions[0], true);
    for (CommandArgument argument; reader.next(argument);) {
        if (argument.option < 0) {
            ramps.push_back(argument.written);
            continue;
        }
        switch (static_cast<Option>(argument.option)) {
        case Option::kHelp:
        case Option::kVersion:
            if (answerText == nullptr) {
                answerText = argument.option == static_cast<int>(Option::kHelp) ? kUsage : versionText.c_str();
            }
            break;
        case Option::kVerbose:
            verbose = true;
            break;
        case Option::kNoField:
            withField = false;
            break;
        case Option::kThreads: {
            std::uint64_t count = 0;
            if (!parseWholeNumber(argument.value, 10, static_cast<std::uint64_t>(kMaxFieldThreads), count)) {
                return refuse("bad value " + quotedValue(argument.value) + " for " + argument.written +
                              ": expected a whole number from 1 to " + std::to_string(kMaxFieldThreads));
            }
            threads = static_cast<int>(count);
            break;
        }
        case Option::kCells:
        case Option::kBalls:
        case Option::kThreshold: {
            SceneParameter parameter = SceneParameter::kBalls;
            findSceneParameter(kOptions[argument.option].name, parameter);
            if (const char* refusal = readSceneParameter(parameter, argument.value, scene)) {
                return refuse("bad value " + quotedValue(argument.value) + " for " + argument.written + ": " + refusal);
            }
            break;
        }
        }
    }
    if (!reader.error().empty()) return refuse(reader.error());
    if (answerText != nullptr) return answer(answerText);

    startMetaballThreads(threads, kProgram);
    if (withField && !printFieldDigests(stdout, verbose, scene.field)) {
        reportNoGridStorage(kProgram);
        return kFailedCode;
    }

    if (ramps.empty()) ramps.push_back(kShadingRampPath);
    bool rampsRead = true;
    for (const std::string& ramp : ramps) {
        rampsRead = printRampFileDigest(ramp.c_str(), verbose) && rampsRead;
    }
    // The comparison of two builds reads these lines: digests that did not arrive are a failure.
    const bool written = finishStandardOutput(kProgram);
    return rampsRead && written ? 0 : kFailedCode;
}
