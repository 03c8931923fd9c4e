// loadShaderGL: the shader renderer's entry points, looked up once when it starts.
#include "render/shaders/shader_gl.h"

bool loadShaderGL(ShaderGL& gl, const GLFlavour& flavour, const char*& missing) {
    missing = nullptr;
#ifdef __EMSCRIPTEN__
    (void)flavour;
#define TESS_SHADER_GL_BIND(Name, NAME) gl.Name = ::gl##Name;
    TESS_SHADER_GL_FUNCTIONS(TESS_SHADER_GL_BIND)
#undef TESS_SHADER_GL_BIND
#else
    if (flavour.getProcAddress == nullptr) {
        missing = "a get-proc-address";
        return false;
    }
    // The pointer comes back as a plain function pointer, cast to its own type here.
#define TESS_SHADER_GL_LOOK_UP(Name, NAME)                                                         \
    gl.Name = reinterpret_cast<PFNGL##NAME##PROC>(flavour.getProcAddress("gl" #Name));             \
    if (gl.Name == nullptr && missing == nullptr) missing = "gl" #Name;
    TESS_SHADER_GL_FUNCTIONS(TESS_SHADER_GL_LOOK_UP)
#undef TESS_SHADER_GL_LOOK_UP
#endif
    return missing == nullptr;
}
