// A field scene of a test's own, so the program-wide balls and angles stay untouched: the
// three balls with the program's radii, stepped along their paths on the sine table.
#pragma once

#include "field/metaballs.h"

struct Scene {
    MetaballAnimation animation;
    Metaball balls[kMetaballCount];

    Scene() {
        for (int i = 0; i < kMetaballCount; ++i) {
            balls[i].squaredRadius = static_cast<float>(5 + i);
        }
    }
    // Needs buildSineTable to have run.
    void step() { stepMetaballs(animation, balls, gSineTable); }
};
