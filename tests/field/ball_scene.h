// The program's three balls with their radii, on a sine table of their own, stepped along their
// paths: a field scene of a test's own, apart from any scene a front end starts.
#pragma once

#include "field/metaballs.h"

struct BallScene {
    MetaballAnimation animation;
    Metaball balls[kMetaballCount];
    SineTable sines;

    BallScene() {
        for (int i = 0; i < kMetaballCount; ++i) {
            balls[i].squaredRadius = static_cast<float>(5 + i);
        }
        buildSineTable(sines);
    }
    void step() { stepMetaballs(animation, balls, sines); }
};
