// stopOnGLErrors: any state mistake a frame leaves stops the program, so that no run drawing
// frames (a test that reads no output least of all) passes one by.
#include "render/gl_check.h"

#include "render/gl.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace {

const char* glErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION";  // newer than Windows' GL 1.1 header
    default: return "of an unknown kind";
    }
}

}  // namespace

// GL_OUT_OF_MEMORY is no state mistake: the driver raises it when the buffers of the window it
// draws into vanish under a frame (another program destroying the window a screensaver hack
// draws into, before its destruction reaches us), so it is taken and let pass.
void stopOnGLErrors(const char* program) {
    // With no context current (the frames after a window's close) there is nothing to ask.
    if (glGetString(GL_VERSION) == nullptr) return;
    char names[512] = "";
    std::size_t length = 0;
    // GL keeps one flag per kind of error, fewer than eight; the bound only guards against a
    // GL that never answers "no error".
    for (int kind = 0; kind < 8; ++kind) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        if (error == GL_OUT_OF_MEMORY) continue;
        const int written = std::snprintf(names + length, sizeof names - length, "%s%s (0x%04X)",
                                          length == 0 ? "" : ", ", glErrorName(error), error);
        length += static_cast<std::size_t>(written);
    }
    if (length == 0) return;
    std::fprintf(stderr, "%s: OpenGL error %s after drawing a frame\n", program, names);
    std::abort();
}
