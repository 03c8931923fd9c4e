// Reading the demo's command line. Numbers are taken strictly, digits only, so "12abc", "+3",
// " 4" and "1e3" are refused rather than half-read, and a value too large to hold is refused
// rather than wrapped.
#include "app/options.h"

#include "app/common/program_io.h"
#include "field/field_threads.h"  // kMaxFieldThreads

#include <climits>
#include <cstdio>
#include <cstring>

#ifndef TESSALOON_VERSION
#error "TESSALOON_VERSION must name the project version"
#endif

namespace {

// The X window options exist only where there is an X server to name a window on, and the
// choice of window system only where there is more than one.
#ifdef _WIN32
constexpr bool kHasXWindowOptions = false;
#else
constexpr bool kHasXWindowOptions = true;
#endif

// X window ids are 32-bit on the wire (29 bits used); an HWND comes from the Windows forms.
constexpr std::uint64_t kMaxWindowId = 0xFFFFFFFFu;

int digitValue(char ch, int base) {
    int value = 36;
    if (ch >= '0' && ch <= '9') value = ch - '0';
    else if (ch >= 'a' && ch <= 'z') value = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'Z') value = ch - 'A' + 10;
    return value < base ? value : -1;
}

// A whole number from 1 to maximum in the given base, every character a digit of it.
bool parseWhole(const std::string& digits, int base, std::uint64_t maximum, std::uint64_t& value) {
    if (digits.empty()) return false;
    std::uint64_t accumulated = 0;
    for (char ch : digits) {
        const int digit = digitValue(ch, base);
        if (digit < 0) return false;
        accumulated = accumulated * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        if (accumulated > maximum) return false;  // stops long before any overflow
    }
    if (accumulated == 0) return false;
    value = accumulated;
    return true;
}

// Decimal, or hexadecimal after 0x or 0X, as XScreenSaver writes the id.
bool parseWindowId(const std::string& text, std::uint64_t& id) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        return parseWhole(text.substr(2), 16, kMaxWindowId, id);
    }
    return parseWhole(text, 10, kMaxWindowId, id);
}

constexpr char kWindowIdRule[] = "expected a window id, decimal or 0x hexadecimal, not 0";

std::string frameLimitRule() { return "expected a whole number of frames from 1 to " + std::to_string(INT_MAX); }

constexpr int kMostFramesPerSecond = 1000;

// "expected a whole number of what from 1 to most".
std::string wholeRule(const char* what, int most) {
    return std::string("expected a whole number of ") + what + " from 1 to " + std::to_string(most);
}

// One option as the table below knows it.
enum class Option { kHelp, kVersion, kFrames, kFps, kFullscreen, kWindowId, kRoot, kRenderer, kRealtime, kMaxFps,
                    kThreads, kPlatform };

struct OptionName {
    const char* name;  // without its dashes
    Option option;
    bool takesValue;
    bool linuxOnly;
};

constexpr OptionName kOptions[] = {
    {"help", Option::kHelp, false, false},
    {"version", Option::kVersion, false, false},
    {"frames", Option::kFrames, true, false},
    {"fps", Option::kFps, false, false},
    {"fullscreen", Option::kFullscreen, false, false},
    {"window-id", Option::kWindowId, true, true},
    {"root", Option::kRoot, false, true},
    {"renderer", Option::kRenderer, true, false},
    {"realtime", Option::kRealtime, false, false},
    {"max-fps", Option::kMaxFps, true, false},
    {"threads", Option::kThreads, true, false},
    {"platform", Option::kPlatform, true, true},
};

constexpr char kRendererRule[] = "expected fixed or shaders";
constexpr char kPlatformRule[] = "expected wayland or x11";

const OptionName* findOption(const std::string& name) {
    for (const OptionName& entry : kOptions) {
        if ((kHasXWindowOptions || !entry.linuxOnly) && name == entry.name) return &entry;
    }
    return nullptr;
}

CommandLine refused(std::string error) {
    CommandLine result;
    result.action = CommandAction::kRefuse;
    result.error = std::move(error);
    return result;
}

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv, const char* screensaverWindow) {
    CommandLine result;
    DemoOptions& options = result.options;
    bool seen[sizeof kOptions / sizeof kOptions[0]] = {};
    std::string targetOption;  // the option that chose the target, as written
    std::string platformOption;  // --platform, as written
    bool rendererGiven = false;

    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const std::size_t dashes = argument.compare(0, 2, "--") == 0 ? 2 : argument.compare(0, 1, "-") == 0 ? 1 : 0;
        if (dashes == 0) {
            return refused("unexpected argument " + quotedValue(argument) + " (see --help)");
        }
        std::string name = argument.substr(dashes);
        std::string value;
        const std::size_t equals = name.find('=');
        const bool valueAttached = equals != std::string::npos;
        if (valueAttached) {
            value = name.substr(equals + 1);
            name.erase(equals);
        }
        const OptionName* entry = findOption(name);
        if (entry == nullptr) {
            return refused("unknown option " + quotedValue(argument) + " (see --help)");
        }
        const std::string written = argument.substr(0, dashes) + name;  // -root or --root
        bool& given = seen[entry - kOptions];
        if (given) {
            return refused(written + " given twice");
        }
        given = true;
        if (entry->takesValue && !valueAttached) {
            if (i + 1 == argc) {
                return refused(written + " needs a value");
            }
            value = argv[++i];
        } else if (!entry->takesValue && valueAttached) {
            return refused(written + " takes no value");
        }

        switch (entry->option) {
        case Option::kHelp:
            result.action = CommandAction::kHelp;
            return result;
        case Option::kVersion:
            result.action = CommandAction::kVersion;
            return result;
        case Option::kFrames: {
            std::uint64_t frames = 0;
            if (!parseWhole(value, 10, INT_MAX, frames)) {
                return refused("bad value " + quotedValue(value) + " for " + written + ": " + frameLimitRule());
            }
            options.frameLimit = static_cast<int>(frames);
            break;
        }
        case Option::kFps:
            options.reportFrameRate = true;
            break;
        case Option::kRenderer:
            rendererGiven = true;
            if (value == "fixed") {
                options.renderer = RendererKind::kFixedFunction;
            } else if (value == "shaders") {
                options.renderer = RendererKind::kShaders;
            } else {
                return refused("bad value " + quotedValue(value) + " for " + written + ": " + kRendererRule);
            }
            break;
        case Option::kPlatform:
            if (value == "wayland") {
                options.windowSystem = WindowSystem::kWayland;
            } else if (value == "x11") {
                options.windowSystem = WindowSystem::kX11;
            } else {
                return refused("bad value " + quotedValue(value) + " for " + written + ": " + kPlatformRule);
            }
            platformOption = written;
            break;
        case Option::kRealtime:
            options.realtime = true;
            break;
        case Option::kMaxFps:
        case Option::kThreads: {
            const bool fps = entry->option == Option::kMaxFps;
            const int most = fps ? kMostFramesPerSecond : kMaxFieldThreads;
            std::uint64_t number = 0;
            if (!parseWhole(value, 10, static_cast<std::uint64_t>(most), number)) {
                return refused("bad value " + quotedValue(value) + " for " + written + ": " +
                               wholeRule(fps ? "frames a second" : "threads", most));
            }
            (fps ? options.maxFps : options.fieldThreads) = static_cast<int>(number);
            break;
        }
        case Option::kFullscreen:
        case Option::kWindowId:
        case Option::kRoot:
            if (!targetOption.empty()) {
                return refused(targetOption + " and " + written + " exclude each other");
            }
            targetOption = written;
            if (entry->option == Option::kFullscreen) {
                options.target = WindowTarget::kFullscreen;
            } else if (entry->option == Option::kRoot) {
                options.target = WindowTarget::kRootWindow;
            } else {
                if (!parseWindowId(value, options.windowId)) {
                    return refused("bad value " + quotedValue(value) + " for " + written + ": " + kWindowIdRule);
                }
                options.target = WindowTarget::kExistingWindow;
            }
            break;
        }
    }

    // Another program's window and the root are X windows: Wayland has no way to draw into a
    // window another client made.
    const bool drawsIntoXWindow = options.target == WindowTarget::kExistingWindow || options.target == WindowTarget::kRootWindow;
    if (options.windowSystem == WindowSystem::kWayland && drawsIntoXWindow) {
        return refused(targetOption + " and " + platformOption + " wayland exclude each other");
    }

    // XScreenSaver starts its hacks with the window named in the environment; an explicit
    // --window-id, --fullscreen or --platform wayland goes before it.
    const bool environmentApplies = (options.target == WindowTarget::kWindow || options.target == WindowTarget::kRootWindow) &&
                                    options.windowSystem != WindowSystem::kWayland;
    if (kHasXWindowOptions && environmentApplies && screensaverWindow != nullptr && screensaverWindow[0] != '\0') {
        if (!parseWindowId(screensaverWindow, options.windowId)) {
            return refused(std::string("bad value ") + quotedValue(screensaverWindow) + " in " + kScreensaverWindowVariable +
                           ": " + kWindowIdRule);
        }
        options.target = WindowTarget::kExistingWindow;
    }
    if (!rendererGiven) {
        options.renderer = defaultRendererFor(options.target);
    }
    // A hack keeps the animation's own pace and sleeps between frames, as XScreenSaver's do.
    if (options.target == WindowTarget::kExistingWindow || options.target == WindowTarget::kRootWindow) {
        options.realtime = true;
        if (options.maxFps == 0) options.maxFps = kScreensaverFramesPerSecond;
    }
    return result;
}

WindowSystemOrder windowSystemsToTry(const DemoOptions& options, const char* waylandDisplay) {
    switch (options.windowSystem) {
    case WindowSystem::kX11:
        return WindowSystemOrder::kX11;
    case WindowSystem::kWayland:
        return WindowSystemOrder::kWayland;
    case WindowSystem::kAutomatic:
        break;
    }
    const bool ownWindow = options.target == WindowTarget::kWindow || options.target == WindowTarget::kFullscreen;
    const bool namesCompositor = waylandDisplay != nullptr && waylandDisplay[0] != '\0';
    return ownWindow && namesCompositor ? WindowSystemOrder::kWaylandThenX11 : WindowSystemOrder::kX11;
}

RendererKind defaultRendererFor(WindowTarget target) {
    switch (target) {
    case WindowTarget::kExistingWindow:
    case WindowTarget::kRootWindow:
    case WindowTarget::kScreensaver:
        return RendererKind::kShaders;
    case WindowTarget::kWindow:
    case WindowTarget::kFullscreen:
    case WindowTarget::kScreensaverSettings:
        break;
    }
    return RendererKind::kFixedFunction;
}

std::string usageText() {
    std::string text =
        "Usage: tessaloon [OPTION]...\n"
        "Three metaballs drawn as one toon-shaded, outlined surface, until the window is\n"
        "closed or Escape is held. The shading ramp is read from data/shader.txt in the\n"
        "current directory.\n"
        "\n"
        "  --fullscreen    start covering the whole screen; F11 switches between that and\n"
        "                  the 600 x 300 window at any time\n"
        "  --frames N      draw N frames, then exit with 0\n"
        "  --fps           every 5 seconds print the frame rate on standard output (with\n"
        "                  --realtime or --max-fps also the animation steps taken, and\n"
        "                  the last period's at the end)\n"
        "  --renderer R    draw with R: fixed (OpenGL 1.1's fixed-function pipeline, the\n"
        "                  default in the demo's own window) or shaders (OpenGL 3.3, the\n"
        "                  default in a screensaver's window); where OpenGL 3.3 cannot be\n"
        "                  had, shaders says so and draws with fixed\n"
        "  --realtime      one animation step per 1/60 s whatever the display, drawing a\n"
        "                  frame only when a step is due and sleeping in between\n"
        "  --max-fps N     draw at most N frames a second (1 to 1000), sleeping in between\n"
        "  --threads N     share the field update among N threads (1 to 64; by default\n"
        "                  one per processor this process may use, at most 8)\n";
    if (kHasXWindowOptions) {
        text +=
            "  --window-id ID  draw into the existing X window ID (decimal, or hexadecimal\n"
            "                  after 0x), as an XScreenSaver hack does; the XSCREENSAVER_WINDOW\n"
            "                  environment variable names it too\n"
            "  --root          draw on the root window (XScreenSaver's window when\n"
            "                  XSCREENSAVER_WINDOW is set)\n"
            "                  Both run as --realtime --max-fps " +
            std::to_string(kScreensaverFramesPerSecond) +
            " unless --max-fps is\n"
            "                  given; in another program's window Escape is that\n"
            "                  program's, and the hack ends with a signal\n"
            "  --platform P    open the window on P: wayland or x11 (by default Wayland\n"
            "                  where WAYLAND_DISPLAY names a compositor that answers, else\n"
            "                  X11); --window-id, --root and XScreenSaver are X11's\n";
    }
    text +=
        "  --help          print this and exit\n"
        "  --version       print the version and exit\n"
        "\n"
        "Options may also be written with one dash (-root), and values after '='\n"
        "(--frames=100). A bad option or value ends the program with 2.\n";
    return text;
}

std::string versionText() { return std::string("tessaloon ") + TESSALOON_VERSION + "\n"; }

int answerCommandLine(const CommandLine& commandLine) {
    switch (commandLine.action) {
    case CommandAction::kHelp:
    case CommandAction::kVersion: {
        const std::string text = commandLine.action == CommandAction::kHelp ? usageText() : versionText();
        std::fputs(text.c_str(), stdout);
        return finishStandardOutput("tessaloon") ? 0 : kWriteFailedCode;
    }
    case CommandAction::kRefuse:
        std::fprintf(stderr, "tessaloon: %s\n", commandLine.error.c_str());
        return kBadCommandLineCode;
    case CommandAction::kRun:
        break;
    }
    return kBadCommandLineCode;  // a run is not an answer; the caller has a fault
}

bool parseScreensaverArguments(int argc, const char* const* argv, bool screensaverFile, CommandLine& commandLine) {
    if (argc < 2) {
        if (!screensaverFile) return false;
        commandLine = CommandLine{};
        commandLine.options.target = WindowTarget::kScreensaverSettings;
        return true;
    }
    const std::string first = argv[1];
    if (first.size() < 2 || (first[0] != '/' && first[0] != '-')) return false;
    const char letter = static_cast<char>(first[1] | 0x20);  // ASCII lower case
    const bool attached = first.size() > 2 && first[2] == ':';
    if ((letter != 's' && letter != 'p' && letter != 'c') || (first.size() > 2 && !(attached && letter != 's'))) {
        return false;
    }

    // The handle: after the colon, or the next argument.
    std::string handle;
    int next = 2;
    if (attached) {
        handle = first.substr(3);
    } else if (letter != 's' && argc > 2) {
        handle = argv[2];
        next = 3;
    }
    const std::string form = first.substr(0, 2);
    if (next < argc) {
        commandLine = refused("unexpected argument " + quotedValue(argv[next]) + " after " + form);
        return true;
    }

    commandLine = CommandLine{};
    DemoOptions& options = commandLine.options;
    // The screensaver and its preview keep the animation's own pace, and sleep.
    options.realtime = letter != 'c';
    if (letter == 's') {
        options.target = WindowTarget::kScreensaver;
        options.renderer = defaultRendererFor(options.target);
        return true;
    }
    if (letter == 'p' && handle.empty()) {
        commandLine = refused(form + " needs the preview window's handle");
        return true;
    }
    if (!handle.empty() && !parseWhole(handle, 10, kMaxWindowId, options.windowId)) {
        commandLine = refused("bad window handle " + quotedValue(handle) + " for " + form +
                              ": expected a decimal number, not 0");
        return true;
    }
    options.target = letter == 'p' ? WindowTarget::kExistingWindow : WindowTarget::kScreensaverSettings;
    options.renderer = defaultRendererFor(options.target);
    return true;
}

bool isScreensaverFileName(const std::string& path) {
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    for (char& ch : extension) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch | 0x20 : ch);
    return extension == ".scr";
}
