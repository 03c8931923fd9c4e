// The shading ramp: 32 grey levels read from "data/shader.txt", which each renderer uploads as
// its nearest-filtered texture. Reading needs no GL, so every front end reads by the same rules.
#pragma once

#include <cstdio>
#include <string>

constexpr int kShadingRampSize = 32;

struct RampTexel {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

struct ShadingRamp {
    RampTexel texels[kShadingRampSize];  // texels the file does not supply stay 0
};

// Reads at most 32 lines (pieces of at most 254 characters) of an open text stream,
// taking each line's leading number by atof rules. Texels no line supplied (a short
// file, a failed read, a null stream) are 0.
ShadingRamp readShadingRamp(std::FILE* file);

// Opens the ramp file at path for reading in text mode without ever waiting on what is there:
// it must be a regular file, and anything else is never opened at all (a terminal never becomes
// the process's). Null when it is missing, cannot be opened, or is something else (a
// directory, a FIFO, a device), which a reader takes as a missing ramp; errno is then stat's or
// open's when looking or opening failed. Close it with fclose.
std::FILE* openShadingRampFile(const char* path);

// Where the program reads its ramp, relative to the current directory.
constexpr char kShadingRampPath[] = "data/shader.txt";

// The ramp at path as the program reads it: a missing file, or anything there that is not a
// regular file, gives the all-zero ramp.
ShadingRamp readShadingRampFile(const char* path);

// The ramp at a path the user named (--ramp), read as safely as the program's own: never
// waiting on what is there. What cannot be read is refused rather than taken as no ramp: false,
// with why in one line ("No such file or directory", "not a regular file").
bool readNamedShadingRampFile(const char* path, ShadingRamp& ramp, std::string& why);
