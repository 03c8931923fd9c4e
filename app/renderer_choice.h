// Which renderer a front end on the desktop (the shell, the snapshot tool) draws with on the
// context it made for the renderer asked for: the one asked for where the context can draw
// with it, else the other where that one can, said in one line.
#pragma once

#include "app/gl_context.h"

// On the context current now, made (gl_context.h) for a request for asked: the shader
// renderer where OpenGL 3.3 was had; the fixed-function one where it was not; the shader
// renderer in its place where the context has no fixed-function pipeline (a core profile) but
// offers 3.3. A renderer other than the one asked for is said in one line on standard error,
// program's name first. Where neither can draw, the fixed-function one, whose start says why.
RendererKind rendererToDrawWith(RendererKind asked, const GLContextMade& made, const char* program);
