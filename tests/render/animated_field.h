// The program's field on a grid of a test's own: the three balls with their radii on a
// size-40 lattice, advanced one animation step at a time.
#pragma once

#include <stdexcept>

#include "field/cube_grid.h"
#include "field/metaballs.h"

class AnimatedField {
public:
    AnimatedField() {
        buildSineTable();
        if (!grid_.createStorage() || !grid_.build(kGridSize)) throw std::runtime_error("no grid storage");
        for (int b = 0; b < kMetaballCount; ++b) balls_[b].squaredRadius = static_cast<float>(5 + b);
    }

    // One frame's update: the balls move, then every vertex gets its value and normal.
    void step() {
        stepMetaballs(animation_, balls_, gSineTable);
        evaluateField(grid_, balls_);
    }

    CubeGrid& grid() { return grid_; }

private:
    CubeGrid grid_;
    Metaball balls_[kMetaballCount];
    MetaballAnimation animation_;
};
