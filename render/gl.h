// The system OpenGL header for every file that draws. On Windows <GL/gl.h> relies on the
// calling-convention and export macros of <windows.h>, so that must come first there.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX  // keep std::min and std::max usable next to <windows.h>
#endif
#include <windows.h>
#endif
#include <GL/gl.h>
