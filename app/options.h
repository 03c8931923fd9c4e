// The demo's command line, read once at start-up into a small value the shell is handed.
// The platform files see only the window target (where to draw) from it; the frame limit, the
// frame-rate report and the renderer are the shell's. Nothing here touches a window or the environment.
#pragma once

#include <cstdint>
#include <string>

#include "app/gl_context.h"  // RendererKind
#include "app/scene_settings.h"

// Where the frames go. The platform file of each system implements the ones that exist there
// (an X11 build has no screensaver modes, a Windows build no root window).
enum class WindowTarget {
    kWindow,               // the demo's own 600 x 300 window: no option given
    kFullscreen,           // the demo's own window covering the screen (--fullscreen); F11 toggles
    kExistingWindow,       // drawn into a window another program made, named by windowId: X11
                           // --window-id, or XSCREENSAVER_WINDOW with --root; Windows /p HWND (a child of it)
    kRootWindow,           // the X root window (--root)
    kScreensaver,          // Windows /s: covering the screen, no cursor, ended by input
    kScreensaverSettings,  // Windows /c: the settings dialog only, no GL; windowId is its owner or 0
};

// The window system the demo's own window opens on, on Linux (--platform).
enum class WindowSystem {
    kAutomatic,  // Wayland where WAYLAND_DISPLAY names a compositor that answers, else X11
    kWayland,
    kX11,
};

struct DemoOptions {
    WindowTarget target = WindowTarget::kWindow;
    WindowSystem windowSystem = WindowSystem::kAutomatic;  // --platform
    std::uint64_t windowId = 0;  // kExistingWindow (an X window id or an HWND), kScreensaverSettings
    int frameLimit = 0;          // presents before the demo ends with 0; 0 for no limit
    bool reportFrameRate = false;  // --fps
    // --renderer fixed|shaders; without it, shaders where the frames go to a screensaver's
    // window (kExistingWindow, kRootWindow, kScreensaver) and fixed in the demo's own window.
    RendererKind renderer = RendererKind::kFixedFunction;
    // --realtime: one animation step per 1/60 s, a frame only when a step is due. The
    // screensaver targets (--root, --window-id, /s, /p) run this way.
    bool realtime = false;
    // --max-fps: at most this many frames a second; 0 for no cap. XScreenSaver's targets
    // (--root, --window-id) draw at most kScreensaverFramesPerSecond unless it is given.
    int maxFps = 0;
    int fieldThreads = 0;  // --threads: the field update's threads; 0 for the program's default
    // --balls, --cells, --threshold, --speed, --camera and --ramp: what the scene starts from
    // (its fieldThreads is the shell's to fill in from the above).
    SceneSettings scene;
};

// An XScreenSaver hack's frames a second without --max-fps: about what XScreenSaver's own GL
// hacks draw by default (their 30,000 microsecond delay), at half the cost of 60, while the
// animation still takes its 60 steps a second.
constexpr int kScreensaverFramesPerSecond = 30;

// Whether the shell paces its frames (and sleeps between them) rather than drawing flat out
// as the window does by default.
inline bool pacesFrames(const DemoOptions& options) { return options.realtime || options.maxFps > 0; }
// Whether the target is the demo's own window (plain or full screen), the only one whose input
// is the viewer's: in the screensaver modes it belongs to the host.
inline bool isOwnWindow(WindowTarget target) {
    return target == WindowTarget::kWindow || target == WindowTarget::kFullscreen;
}

// Whether the target is a window another program made and owns the keyboard of (an
// XScreenSaver hack's window, a Windows preview): Escape does not end the program there.
inline bool drawsIntoAnotherProgramsWindow(const DemoOptions& options) {
    return options.target == WindowTarget::kExistingWindow;
}

// The window systems a Linux run tries, in order: X11 alone (--platform x11, a target only X11
// has, no WAYLAND_DISPLAY), Wayland alone (--platform wayland), or Wayland and, where it cannot
// be had, X11 without a word of why not.
enum class WindowSystemOrder { kX11, kWayland, kWaylandThenX11 };
// waylandDisplay is WAYLAND_DISPLAY's value, nullptr when unset.
WindowSystemOrder windowSystemsToTry(const DemoOptions& options, const char* waylandDisplay);

// The renderer a run draws with when --renderer is not given.
RendererKind defaultRendererFor(WindowTarget target);

// What the command line asks for: a run with options, or an answer without a window.
enum class CommandAction {
    kRun,
    kHelp,     // print usageText() on standard output, exit 0 (kWriteFailedCode if it did not get there)
    kVersion,  // print versionText() on standard output, exit 0 (likewise)
    kRefuse,   // print "tessaloon: " + error on standard error, exit kBadCommandLineCode
};

struct CommandLine {
    CommandAction action = CommandAction::kRun;
    DemoOptions options;
    std::string error;  // kRefuse: one line naming the argument, no program name, no newline
};

constexpr int kBadCommandLineCode = 2;
// What standard output was given did not reach it (closed, full, a broken device).
constexpr int kWriteFailedCode = 1;
// XScreenSaver names the window a hack draws into in this variable.
constexpr char kScreensaverWindowVariable[] = "XSCREENSAVER_WINDOW";

// Reads argv[1 ...] by the rules every program of the project shares (app/common/command_line.h):
// options take one or two dashes (-root as well as --root, the way XScreenSaver writes them), a
// value either as the next argument or after '='; the whole line is read, and --help or
// --version answers only a line without a fault. --root and --window-id go
// together, the window id winning (XScreenSaver's settings app previews a hack so); either
// with --fullscreen is refused. screensaverWindow is the value of XSCREENSAVER_WINDOW (nullptr
// when unset): read only with --root alone, where it names the window to draw on in the
// root's place, as XScreenSaver starts its hacks; every other run ignores it.
CommandLine parseCommandLine(int argc, const char* const* argv, const char* screensaverWindow);

// What the help and version answers print, each ending in a newline. The version line is
// "tessaloon X.Y.Z".
std::string usageText();
std::string versionText();

// For an answer without a window: prints it (help or version on standard output, a refusal
// on standard error) and returns the exit code. Not for kRun.
int answerCommandLine(const CommandLine& commandLine);

// The forms Windows starts a screensaver with, in either case and with '/' or '-':
//   /s          run as the screensaver (kScreensaver)
//   /p HWND     draw in the preview window HWND, decimal (kExistingWindow); also /p:HWND
//   /c, /c:HWND the settings: a dialog, owned by HWND when given (kScreensaverSettings)
// and a start with no argument at all when the program file is a .scr (screensaverFile),
// which Windows means as /c. True when argv is one of them: commandLine is then the run, or
// a refusal naming what is wrong with the form. False, commandLine untouched, otherwise;
// the ordinary options are then parseCommandLine's.
bool parseScreensaverArguments(int argc, const char* const* argv, bool screensaverFile, CommandLine& commandLine);

// One option that takes a value, read into options as the command line reads it: name is the
// option's name without dashes ("balls", "max-fps"). The empty string when it is taken, else
// the refusal's line, naming what as the value's source ("--balls", "balls in the registry").
// For the Windows screensaver's settings, which are the same options kept elsewhere.
std::string readOptionValue(const std::string& name, const std::string& value, const std::string& what,
                            DemoOptions& options);

// Whether a program's file name ends in ".scr", in any case.
bool isScreensaverFileName(const std::string& path);
