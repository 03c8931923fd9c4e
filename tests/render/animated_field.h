// The program's field on a grid of a test's own: the three balls with their radii on a
// size-40 lattice, advanced one animation step at a time.
#pragma once

#include <stdexcept>

#include "field/cube_grid.h"
#include "field/field_evaluation.h"
#include "field/metaballs.h"
#include "tests/field/ball_scene.h"

class AnimatedField {
public:
    AnimatedField() {
        if (!grid_.createStorage() || !grid_.build(kGridSize)) throw std::runtime_error("no grid storage");
    }

    // One frame's update: the balls move, then every vertex gets its value and normal.
    void step() {
        scene_.step();
        evaluateField(grid_, scene_.balls);
    }

    CubeGrid& grid() { return grid_; }

private:
    CubeGrid grid_;
    BallScene scene_;
};
