// The GL libraries the Windows demo delay-loads, from the system folder only
// (system_libraries.cpp; cmake/SystemFolderGL.cmake makes them delay-loaded).
#pragma once

// Loads OPENGL32.dll and GLU32.dll from the system folder now and binds every function of theirs
// the program calls. Windows' own calls load OPENGL32.dll by its bare name when they need it
// (gdi32's pixel-format functions do), a search that looks in the program's folder first;
// loaded already, it is what such a load then gives. To be called before any window or pixel
// format is made. A DLL that cannot be loaded so ends the program with one line.
void loadSystemGlLibraries();
