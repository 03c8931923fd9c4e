// Who the demo is on screen, written once for both platforms, the page, the tools, the
// benchmarks and the tests. What it looks at is the renderers' camera (render/camera.h).
#pragma once

constexpr char kDemoTitle[] = "Tessaloon, Birthday 3 Jan 2004, by Marrowick";
// The registered window class on Windows and the WM_CLASS class on X11, so that one name
// finds the window under either.
constexpr char kDemoWindowClass[] = "QuillmoorClass";
constexpr char kDemoResourceName[] = "tessaloon";  // the WM_CLASS instance name on X11
constexpr char kDemoProgram[] = "tessaloon";       // the name every line of the demo's begins with
// The Wayland app id, which names the menu entry (its file is kDemoAppId + ".desktop") and the
// AppStream metadata; the packaging reads it from here.
constexpr char kDemoAppId[] = "org.example.tessaloon";

// Where the window first appears and how big it is. Windows takes the size as the outer
// rectangle, frame included; on X11 it is the client area and the window manager adds its frame.
constexpr int kDemoWindowX = 100;
constexpr int kDemoWindowY = 100;
constexpr int kDemoWindowWidth = 600;
constexpr int kDemoWindowHeight = 300;
