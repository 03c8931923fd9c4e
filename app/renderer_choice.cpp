// The renderer a desktop front end draws with on the context it made (renderer_choice.h).
#include "app/renderer_choice.h"

#include <cstdio>
#include <string>

#include "app/common/program_io.h"
#include "render/fixed/fixed_renderer.h"

// Settles the renderer from the context that was really made; the request never changes the
// result, only whether the last message is printed. The checks run in order: shaders already had,
// then no fixed pipeline but 3.3 offered, then the fixed renderer for everything left.
RendererKind rendererToDrawWith(RendererKind asked, const GLContextMade& made, const char* program) {
    if (made.renderer == RendererKind::kShaders) return RendererKind::kShaders;
    const std::string offered = quotedValue(made.version);
    const bool fixedCanDraw = fixedFunctionPipelineOffered();
    if (!fixedCanDraw && glVersionAtLeast(made.version, 3, 3)) {
        std::fprintf(stderr,
                     "%s: --renderer fixed needs OpenGL's fixed-function pipeline (a compatibility profile, or a "
                     "version before 3.2), and the context offers %s; drawing with --renderer shaders\n",
                     program, offered.c_str());
        return RendererKind::kShaders;
    }
    if (asked == RendererKind::kShaders && fixedCanDraw) {
        std::fprintf(stderr,
                     "%s: --renderer shaders needs OpenGL 3.3, and the context offers %s; drawing with --renderer "
                     "fixed\n",
                     program, offered.c_str());
    }
    // Also reached without a message when neither renderer can draw: a core 3.2 context has no
    // fixed pipeline and is below 3.3, so both conditions above fail.
    return RendererKind::kFixedFunction;
}
