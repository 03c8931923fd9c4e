// makeRenderer: the renderer a kind names. The page's build has no fixed-function GL, so there
// every kind is the shader renderer.
#include "render/renderer.h"

#include "render/shaders/shader_renderer.h"
#ifndef __EMSCRIPTEN__
#include "render/fixed/fixed_renderer.h"
#endif

std::unique_ptr<Renderer> makeRenderer(RendererKind kind) {
#ifndef __EMSCRIPTEN__
    if (kind == RendererKind::kFixedFunction) return std::make_unique<FixedFunctionRenderer>();
#endif
    (void)kind;
    return std::make_unique<ShaderRenderer>();
}
