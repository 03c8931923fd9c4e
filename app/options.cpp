// Reading the demo's command line. Numbers are taken strictly, digits only, so "12abc", "+3",
// " 4" and "1e3" are refused rather than half-read, and a value too large to hold is refused
// rather than wrapped.
#include "app/options.h"

#include "app/common/command_line.h"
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
// Read in three places that must agree: which rows offeredOptions keeps, whether parseCommandLine
// looks at the screensaver's variable, and whether usageText describes the X options.
constexpr bool kHasXWindowOptions = true;
#endif

// X window ids are 32-bit on the wire (29 bits used); an HWND comes from the Windows forms.
constexpr std::uint64_t kMaxWindowId = 0xFFFFFFFFu;

// Decimal, or hexadecimal after 0x or 0X, as XScreenSaver writes the id.
bool parseWindowId(const std::string& text, std::uint64_t& id) {
    // A bare "0x" is too short for this branch; it falls to the decimal reading, which refuses the
    // x as not a digit.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // The prefix is cut off first, as only digits may reach the number reader: "0x1A" is read
        // as "1A" in base 16 and gives 26.
        return parseWholeNumber(text.substr(2), 16, kMaxWindowId, id);
    }
    return parseWholeNumber(text, 10, kMaxWindowId, id);
}

// Shared by --window-id and the environment variable, so that both refusals state the same rule.
constexpr char kWindowIdRule[] = "expected a window id, decimal or 0x hexadecimal, not 0";

// The limit quoted is the one readValue passes to the parser; the two have to change together.
std::string frameLimitRule() { return "expected a whole number of frames from 1 to " + std::to_string(INT_MAX); }

// Both the limit and the refusal's text come from this constant, but usageText spells out "1 to
// 1000" by hand.
constexpr int kMostFramesPerSecond = 1000;

// "expected a whole number of what from 1 to most".
std::string wholeRule(const char* what, int most) {
    // For "frames a second" and 1000 this gives "expected a whole number of frames a second from 1
    // to 1000".
    return std::string("expected a whole number of ") + what + " from 1 to " + std::to_string(most);
}

// One option as the table below knows it.
enum class Option { kHelp, kVersion, kFrames, kFps, kFullscreen, kWindowId, kRoot, kRenderer, kRealtime, kMaxFps,
                    kThreads, kPlatform, kSceneParameter, kRamp };

// Ties what the reader matches on the command line to what the switches here act on. Several
// spellings may share one Option; the spelling's name then tells them apart.
struct OptionName {
    CommandOption spelling;  // a scene parameter's name is its own (scene_settings.h)
    Option option;
    bool xWindowOnly;  // the X11 build's alone: the hack's targets and the window system
};

// Names stand without dashes, and the flag beside each says whether it takes a value. A new option
// needs a row here, a case in parseCommandLine's switch, a case in readValue if it is read there,
// and its lines in usageText. The five scene parameters share one Option, so another of that kind
// needs no new case.
constexpr OptionName kOptions[] = {
    {{"help", false}, Option::kHelp, false},
    {{"version", false}, Option::kVersion, false},
    {{"frames", true}, Option::kFrames, false},
    {{"fps", false}, Option::kFps, false},
    {{"fullscreen", false}, Option::kFullscreen, false},
    {{"window-id", true}, Option::kWindowId, true},
    {{"root", false}, Option::kRoot, true},
    {{"renderer", true}, Option::kRenderer, false},
    {{"realtime", false}, Option::kRealtime, false},
    {{"max-fps", true}, Option::kMaxFps, false},
    {{"threads", true}, Option::kThreads, false},
    {{"platform", true}, Option::kPlatform, true},
    {{"balls", true}, Option::kSceneParameter, false},
    {{"cells", true}, Option::kSceneParameter, false},
    {{"threshold", true}, Option::kSceneParameter, false},
    {{"speed", true}, Option::kSceneParameter, false},
    {{"camera", true}, Option::kSceneParameter, false},
    {{"ramp", true}, Option::kRamp, false},
};
// The size of the largest possible offer, so OfferedOptions can use plain arrays however many rows
// a build leaves out.
constexpr std::size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];

// These two rules list the accepted words by hand; the comparisons are in readValue for the
// renderer and in parseCommandLine for the platform.
constexpr char kRendererRule[] = "expected fixed or shaders";
constexpr char kPlatformRule[] = "expected wayland or x11";

// The options this build offers, in the reader's table, and what each of its entries is.
struct OfferedOptions {
    // Parallel arrays: the same index in both means the same option, and only the first count
    // slots are filled.
    CommandOption table[kOptionCount];
    const OptionName* entry[kOptionCount];
    std::size_t count = 0;
};

// The result can be returned by value because its entry pointers lead into kOptions, which lasts
// as long as the program, and not into the struct itself.
OfferedOptions offeredOptions() {
    OfferedOptions offered{};
    for (const OptionName& entry : kOptions) {
        // A row left out here is unknown to the reader, so the option is refused like any misspelt
        // one. Without the X options 15 of the 18 rows remain.
        if (!kHasXWindowOptions && entry.xWindowOnly) continue;
        offered.table[offered.count] = entry.spelling;
        offered.entry[offered.count] = &entry;
        ++offered.count;
    }
    return offered;
}

// Starts from a fresh CommandLine, so whatever options were read before the fault are dropped and
// only the action and the message reach the caller.
CommandLine refused(std::string error) {
    CommandLine result;
    result.action = CommandAction::kRefuse;
    result.error = std::move(error);
    return result;
}

std::string badValue(const std::string& value, const std::string& what, const std::string& rule) {
    return "bad value " + quotedValue(value) + " for " + what + ": " + rule;
}

// An option that takes a value and chooses neither the target nor the window system, read into
// options; the refusal's line naming the value's source as what, or the empty string.
std::string readValue(const OptionName& entry, const std::string& value, const std::string& what,
                      DemoOptions& options) {
    // An empty string means the value was taken; the first fault returns its message instead.
    // Repeating an option is no fault here: the later value overwrites the earlier one.
    switch (entry.option) {
    case Option::kFrames: {
        std::uint64_t frames = 0;
        // INT_MAX as the limit is what makes the narrowing to int below lossless.
        if (!parseWholeNumber(value, 10, INT_MAX, frames)) return badValue(value, what, frameLimitRule());
        options.frameLimit = static_cast<int>(frames);
        return {};
    }
    case Option::kRenderer:
        if (value == "fixed") {
            options.renderer = RendererKind::kFixedFunction;
        } else if (value == "shaders") {
            options.renderer = RendererKind::kShaders;
        } else {
            return badValue(value, what, kRendererRule);
        }
        return {};
    case Option::kMaxFps:
    case Option::kThreads: {
        // The two options differ only in their limit, the noun in the message and the field
        // written, each picked by this flag.
        const bool fps = entry.option == Option::kMaxFps;
        const int most = fps ? kMostFramesPerSecond : kMaxFieldThreads;
        std::uint64_t number = 0;
        if (!parseWholeNumber(value, 10, static_cast<std::uint64_t>(most), number)) {
            return badValue(value, what, wholeRule(fps ? "frames a second" : "threads", most));
        }
        (fps ? options.maxFps : options.fieldThreads) = static_cast<int>(number);
        return {};
    }
    case Option::kSceneParameter: {
        // The row's own name says which of the scene parameters is meant, since their Option is
        // the same for all five.
        SceneParameter parameter = SceneParameter::kBalls;
        findSceneParameter(entry.spelling.name, parameter);
        // A null pointer means the value was accepted; otherwise the text is the rule the value
        // broke, and it goes into the message.
        if (const char* refusal = readSceneParameter(parameter, value, options.scene)) {
            return badValue(value, what, refusal);
        }
        return {};
    }
    case Option::kRamp:
        // Only an empty name is refused here. The path is stored as written and the file is not
        // opened, so a missing one does not show up at this point.
        if (value.empty()) return what + " needs a file name";
        options.scene.rampPath = value;
        return {};
    // Neither caller gets here with the rows as they are: parseCommandLine passes on only the
    // options handled above, and readOptionValue filters out the rest.
    default:
        return what + " takes no value here";
    }
}

}  // namespace

// Lets a setting that comes by name, without the command line's dashes, go through the same checks
// as an option. The caller supplies what, the words that name the value's source in the message.
std::string readOptionValue(const std::string& name, const std::string& value, const std::string& what,
                            DemoOptions& options) {
    for (const OptionName& entry : kOptions) {
        // Walking all of kOptions instead of the offered rows makes no difference: the X-only rows
        // that take a value are the two excluded here, and --root takes none.
        const bool readHere = entry.spelling.takesValue && entry.option != Option::kWindowId &&
                              entry.option != Option::kPlatform;
        if (readHere && name == entry.spelling.name) return readValue(entry, value, what, options);
    }
    // Names that exist but are not read here, such as "fps" or "window-id", end up here too.
    return "unknown setting " + quotedValue(name);
}

// Works in two stages. The loop takes the arguments in order and returns at the first fault; what
// depends on the whole line, such as conflicts with the platform, the environment and the
// defaults, is settled after it, so the order of the options does not matter there.
CommandLine parseCommandLine(int argc, const char* const* argv, const char* screensaverWindow) {
    CommandLine result;
    DemoOptions& options = result.options;
    std::string targetOption;  // the option that chose the target, as written
    std::string platformOption;  // --platform, as written
    // The default renderer depends on the final target, which is known only after the loop, so the
    // loop just remembers whether one was asked for.
    bool rendererGiven = false;
    CommandAction answer = CommandAction::kRun;  // --help or --version, whichever came first

    const OfferedOptions offered = offeredOptions();
    CommandLineReader reader(argc, argv, offered.table, offered.count, false);
    // The loop ends both at the end of the line and at an argument the reader refuses; the error
    // check after it tells the two apart.
    for (CommandArgument argument; reader.next(argument);) {
        const std::string& written = argument.written;  // -root or --root
        const std::string& value = argument.value;
        // The index counts the offered rows, not those of kOptions. Where the X options are left
        // out, "renderer" is 5 here but 7 in kOptions.
        const OptionName& entry = *offered.entry[static_cast<std::size_t>(argument.option)];
        const Option option = entry.option;
        switch (option) {
        case Option::kHelp:
            // Reading goes on after --help, so a fault later in the line still refuses it: "--help
            // --frames x" is an error, not the help text.
            if (answer == CommandAction::kRun) answer = CommandAction::kHelp;
            break;
        case Option::kVersion:
            if (answer == CommandAction::kRun) answer = CommandAction::kVersion;
            break;
        case Option::kFrames:
        case Option::kMaxFps:
        case Option::kThreads:
        case Option::kSceneParameter:
        case Option::kRamp:
        case Option::kRenderer: {
            rendererGiven = rendererGiven || option == Option::kRenderer;
            // Passing the option as typed makes the message say -frames or --frames, whichever the
            // user wrote.
            std::string error = readValue(entry, value, written, options);
            if (!error.empty()) return refused(std::move(error));
            break;
        }
        case Option::kFps:
            options.reportFrameRate = true;
            break;
        case Option::kPlatform:
            if (value == "wayland") {
                options.windowSystem = WindowSystem::kWayland;
            } else if (value == "x11") {
                options.windowSystem = WindowSystem::kX11;
            } else {
                return refused(badValue(value, written, kPlatformRule));
            }
            platformOption = written;
            break;
        case Option::kRealtime:
            options.realtime = true;
            break;
        case Option::kFullscreen:
        case Option::kWindowId:
        case Option::kRoot: {
            // XScreenSaver's settings app previews a hack by adding --window-id to the hack's
            // own command line (--root): the two go together, and the window id wins.
            const bool previewPair =
                option != Option::kFullscreen && !targetOption.empty() && options.target != WindowTarget::kFullscreen;
            // With "--root --window-id 5" the second option finds the root as target and passes as
            // a pair. With "--fullscreen --root" the target is already the full screen, so the
            // line is refused, and --fullscreen after any target option is refused as well, itself
            // included.
            if (!targetOption.empty() && !previewPair) {
                return refused(targetOption + " and " + written + " exclude each other");
            }
            targetOption = written;
            if (option == Option::kFullscreen) {
                options.target = WindowTarget::kFullscreen;
            } else if (option == Option::kRoot) {
                // Keeps a window id given earlier, so "--window-id 5 --root" and "--root
                // --window-id 5" both end with window 5 as the target.
                if (options.target != WindowTarget::kExistingWindow) options.target = WindowTarget::kRootWindow;
            } else {
                if (!parseWindowId(value, options.windowId)) return refused(badValue(value, written, kWindowIdRule));
                options.target = WindowTarget::kExistingWindow;
            }
            break;
        }
        }
    }
    // Comes before the answer is given, so an argument the reader refuses wins over --help and
    // --version.
    if (!reader.error().empty()) {
        return refused(reader.error());
    }
    // A line without a fault that asks for an answer gets it, before the environment is read.
    if (answer != CommandAction::kRun) {
        result.action = answer;
        return result;
    }

    // Another program's window and the root are X windows: Wayland has no way to draw into a
    // window another client made.
    const bool drawsIntoXWindow =
        options.target == WindowTarget::kExistingWindow || options.target == WindowTarget::kRootWindow;
    // Only an explicit --platform wayland can conflict. The word wayland is added to the message
    // because platformOption holds just the option: "--root and --platform wayland exclude each
    // other".
    if (options.windowSystem == WindowSystem::kWayland && drawsIntoXWindow) {
        return refused(targetOption + " and " + platformOption + " wayland exclude each other");
    }

    // XScreenSaver starts a hack with --root and names the window it is to draw on in the
    // environment; the variable means nothing to any other run, the plain window above all.
    if (kHasXWindowOptions && options.target == WindowTarget::kRootWindow && screensaverWindow != nullptr &&
        screensaverWindow[0] != '\0') {
        // A value that cannot be read ends the run instead of falling back to the root window; an
        // unset or empty variable leaves the root as target. With --window-id beside --root the
        // target is no longer the root, so the variable is not consulted.
        if (!parseWindowId(screensaverWindow, options.windowId)) {
            return refused(std::string("bad value ") + quotedValue(screensaverWindow) + " in " + kScreensaverWindowVariable +
                           ": " + kWindowIdRule);
        }
        options.target = WindowTarget::kExistingWindow;
    }
    // Has to follow the last change of the target, as the default is chosen by it.
    if (!rendererGiven) {
        options.renderer = defaultRendererFor(options.target);
    }
    // A hack keeps the animation's own pace and sleeps between frames, as XScreenSaver's do.
    if (options.target == WindowTarget::kExistingWindow || options.target == WindowTarget::kRootWindow) {
        options.realtime = true;
        // 0 stands for no --max-fps, since the option's own range starts at 1; a rate the user
        // gave is kept.
        if (options.maxFps == 0) options.maxFps = kScreensaverFramesPerSecond;
    }
    return result;
}

// A system named by the user is the only one tried, with no fallback. The fallback order comes
// only from the automatic choice, and platformOpenWindowSystem in app/linux_main.cpp acts on it.
WindowSystemOrder windowSystemsToTry(const DemoOptions& options, const char* waylandDisplay) {
    switch (options.windowSystem) {
    case WindowSystem::kX11:
        return WindowSystemOrder::kX11;
    case WindowSystem::kWayland:
        return WindowSystemOrder::kWayland;
    case WindowSystem::kAutomatic:
        break;
    }
    const bool ownWindow = isOwnWindow(options.target);
    // The Linux main passes getenv's result straight in, so null must be accepted; a variable set
    // to nothing counts as unset.
    const bool namesCompositor = waylandDisplay != nullptr && waylandDisplay[0] != '\0';
    return ownWindow && namesCompositor ? WindowSystemOrder::kWaylandThenX11 : WindowSystemOrder::kX11;
}

// The switch has no default label, so a compiler that checks enum switches can point out a target
// added without a decision here.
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

// The ranges and defaults in this text are typed by hand, except the screensaver's frame rate, so
// changing a limit elsewhere means changing it here too.
std::string usageText() {
    std::string text =
        "Usage: tessaloon [OPTION]...\n"
        "Three metaballs drawn as one toon-shaded, outlined surface, until the window is\n"
        "closed, Escape is held, or SIGTERM or SIGINT comes. The shading ramp is read\n"
        "from data/shader.txt in the current directory.\n"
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
        "                  one per processor this process may use, at most 8)\n"
        "  --balls N       draw N balls, 1 to 64 (default 3)\n"
        "  --cells N       N cells a side of the grid, 8 to 256 (default 40); the same\n"
        "                  box, finer cells\n"
        "  --threshold X   the field's value on the surface, 0.25 to 4 (default 1)\n"
        "  --speed X       the animation's speed, 0.1 to 10 times its own (default 1)\n"
        "  --camera Y,P,Z  start with the camera turned Y degrees about the blob (0 to\n"
        "                  359), P over it (-80 to 80) and Z zoom steps out (-4 to 8)\n"
        "  --ramp FILE     read the shading ramp from FILE instead of data/shader.txt\n";
    // The same constant that filters the option table, so the help describes these options exactly
    // where they are accepted.
    if (kHasXWindowOptions) {
        text +=
            "  --window-id ID  draw into the existing X window ID (decimal, or hexadecimal\n"
            "                  after 0x), as an XScreenSaver hack does; given with --root\n"
            "                  (as XScreenSaver's preview does), ID is drawn into\n"
            "  --root          draw on the root window, or in XScreenSaver's window where the\n"
            "                  XSCREENSAVER_WINDOW environment variable names one (which\n"
            "                  nothing but --root reads)\n"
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
        "(--frames=100). A bad option or value ends the program with 2.\n"
        "\n"
        "In the demo's own window: b and B fewer and more balls, c and C coarser and\n"
        "finer cells, t and T a lower and higher threshold, s and S slower and faster,\n"
        "Space pauses, r brings back the defaults and h shows the keys in the title;\n"
        "drag to turn the camera and turn the wheel to bring it nearer or farther.\n";
    return text;
}

// Starting with a std::string is what lets the macro's text be joined on with +; the macro has to
// expand to a string, not a bare number.
std::string versionText() { return std::string("tessaloon ") + TESSALOON_VERSION + "\n"; }

int answerCommandLine(const CommandLine& commandLine) {
    switch (commandLine.action) {
    case CommandAction::kHelp:
    case CommandAction::kVersion: {
        const std::string text = commandLine.action == CommandAction::kHelp ? usageText() : versionText();
        std::fputs(text.c_str(), stdout);
        // Help that could not be written out ends with a failure code, so a script redirecting it
        // does not take a cut-off file for success.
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

// False means the arguments are not in a screensaver's form, and commandLine is then untouched, so
// the caller can read them another way. True means they were recognised, and commandLine holds
// either a run or a refusal.
bool parseScreensaverArguments(int argc, const char* const* argv, bool screensaverFile, CommandLine& commandLine) {
    if (argc < 2) {
        if (!screensaverFile) return false;
        commandLine = CommandLine{};
        commandLine.options.target = WindowTarget::kScreensaverSettings;
        return true;
    }
    const std::string first = argv[1];
    if (first.size() < 2 || (first[0] != '/' && first[0] != '-')) return false;
    // Setting this bit turns "S" into "s" and leaves "s" alone. Other characters can change too,
    // but only the letters themselves, in either case, come out as s, p or c.
    const char letter = static_cast<char>(first[1] | 0x20);  // ASCII lower case
    const bool attached = first.size() > 2 && first[2] == ':';
    // Accepts the bare letter, and a colon after p or c. Ordinary options with one dash fall
    // through: "-camera" starts with c, but its third character is no colon. "/s:1" is turned away
    // as well, since s has no handle.
    if ((letter != 's' && letter != 'p' && letter != 'c') || (first.size() > 2 && !(attached && letter != 's'))) {
        return false;
    }

    // The handle: after the colon, or the next argument.
    std::string handle;
    // Index of the first argument not yet used; anything from there on is refused below.
    int next = 2;
    if (attached) {
        // "/p:123" takes its handle from here and leaves next at 2, while "/p 123" takes it from
        // the next argument and moves next to 3. "/p:" gives an empty handle, which the check for
        // p refuses.
        handle = first.substr(3);
    } else if (letter != 's' && argc > 2) {
        handle = argv[2];
        next = 3;
    }
    // Cut from the text as typed, so messages show "/P" or "-p" as the user wrote it.
    const std::string form = first.substr(0, 2);
    // Returns true although the line is refused: the form was recognised, so the caller should
    // report this instead of trying another reading. "/s 5" ends here, as s does not take the next
    // argument.
    if (next < argc) {
        commandLine = refused("unexpected argument " + quotedValue(argv[next]) + " after " + form);
        return true;
    }

    // Clears whatever the caller's object held before, so only the settings made below differ from
    // the defaults.
    commandLine = CommandLine{};
    DemoOptions& options = commandLine.options;
    // The screensaver and its preview keep the animation's own pace, and sleep.
    options.realtime = letter != 'c';
    if (letter == 's') {
        options.target = WindowTarget::kScreensaver;
        options.renderer = defaultRendererFor(options.target);
        return true;
    }
    // Only the preview cannot do without a window; c with no handle goes on and leaves the window
    // id at its default.
    if (letter == 'p' && handle.empty()) {
        commandLine = refused(form + " needs the preview window's handle");
        return true;
    }
    // Handles are read as decimal only, without the 0x form --window-id allows, and within the
    // same 32-bit limit.
    if (!handle.empty() && !parseWholeNumber(handle, 10, kMaxWindowId, options.windowId)) {
        commandLine = refused("bad window handle " + quotedValue(handle) + " for " + form +
                              ": expected a decimal number, not 0");
        return true;
    }
    // The preview draws into a window that already exists, so it shares the target of --window-id
    // and gets the shader renderer by default; the settings get the fixed-function one.
    options.target = letter == 'p' ? WindowTarget::kExistingWindow : WindowTarget::kScreensaverSettings;
    options.renderer = defaultRendererFor(options.target);
    return true;
}

bool isScreensaverFileName(const std::string& path) {
    // Without this check the unsigned subtraction below would wrap round for a short path, and
    // substr would throw.
    if (path.size() < 4) return false;
    std::string extension = path.substr(path.size() - 4);
    // Folds only A to Z, so the dot and bytes outside ASCII stay as they are, whatever the locale:
    // "Demo.SCR" matches.
    for (char& ch : extension) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch | 0x20 : ch);
    return extension == ".scr";
}
