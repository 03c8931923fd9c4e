// The demo's scene as the shell starts it, for tests that draw frames in a context of their
// own: the renderer of a kind, the ramp from data/shader.txt, the program's field threads.
#pragma once

#include <memory>

#include "app/scene.h"
#include "field/metaballs.h"
#include "render/shading_ramp.h"

namespace tess_test {

inline std::unique_ptr<Scene> startDemoScene(SceneView& view, RendererKind kind = RendererKind::kFixedFunction,
                                             const GLFlavour& flavour = GLFlavour{},
                                             int fieldThreads = defaultFieldThreadCount()) {
    SceneSettings settings;
    settings.fieldThreads = fieldThreads;
    return Scene::start(view, kind, readShadingRampFile(kShadingRampPath), flavour, settings);
}

}  // namespace tess_test
