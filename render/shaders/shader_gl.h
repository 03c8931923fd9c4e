// The GL entry points the shader renderer calls beyond GL 1.1, as one table: on the desktop
// filled from the context's get-proc-address (Windows' opengl32 exports nothing newer than
// GL 1.1, and Linux's libGL promises nothing newer), on the page from Emscripten's WebGL 2
// bindings. The renderer calls gl.Name(...) for these and GL 1.1's own functions directly.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include "render/gl.h"
#include <GL/glext.h>  // the types of the newer entry points: the system's, mingw-w64's on Windows
#endif

#include "render/renderer.h"

// X(Name, NAME) for each entry point glName, NAME its name in capitals as glext.h spells its type.
#define TESS_SHADER_GL_FUNCTIONS(X)                         \
    X(ActiveTexture, ACTIVETEXTURE)                         \
    X(AttachShader, ATTACHSHADER)                           \
    X(BindBuffer, BINDBUFFER)                               \
    X(BindVertexArray, BINDVERTEXARRAY)                     \
    X(CompileShader, COMPILESHADER)                         \
    X(CreateProgram, CREATEPROGRAM)                         \
    X(BufferData, BUFFERDATA)                               \
    X(CreateShader, CREATESHADER)                           \
    X(DeleteBuffers, DELETEBUFFERS)                         \
    X(DeleteProgram, DELETEPROGRAM)                         \
    X(DeleteShader, DELETESHADER)                           \
    X(DeleteVertexArrays, DELETEVERTEXARRAYS)               \
    X(GenBuffers, GENBUFFERS)                               \
    X(GenVertexArrays, GENVERTEXARRAYS)                     \
    X(GetProgramInfoLog, GETPROGRAMINFOLOG)                 \
    X(GetProgramiv, GETPROGRAMIV)                           \
    X(GetShaderInfoLog, GETSHADERINFOLOG)                   \
    X(GetShaderiv, GETSHADERIV)                             \
    X(GetUniformLocation, GETUNIFORMLOCATION)               \
    X(LinkProgram, LINKPROGRAM)                             \
    X(ShaderSource, SHADERSOURCE)                           \
    X(Uniform1f, UNIFORM1F)                                 \
    X(Uniform1i, UNIFORM1I)                                 \
    X(Uniform2f, UNIFORM2F)                                 \
    X(UniformMatrix4fv, UNIFORMMATRIX4FV)                   \
    X(UseProgram, USEPROGRAM)

#ifdef __EMSCRIPTEN__
#define TESS_SHADER_GL_TYPE(Name, NAME) decltype(&::gl##Name)
#else
#define TESS_SHADER_GL_TYPE(Name, NAME) PFNGL##NAME##PROC
#endif

struct ShaderGL {
#define TESS_SHADER_GL_MEMBER(Name, NAME) TESS_SHADER_GL_TYPE(Name, NAME) Name = nullptr;
    TESS_SHADER_GL_FUNCTIONS(TESS_SHADER_GL_MEMBER)
#undef TESS_SHADER_GL_MEMBER
};

// Fills gl for the flavour's GL: on the page from the bindings; on the desktop through
// flavour.getProcAddress. False, with missing naming the first entry point not found (or
// "a get-proc-address" when there is none to ask), when any is missing.
bool loadShaderGL(ShaderGL& gl, const GLFlavour& flavour, const char*& missing);
