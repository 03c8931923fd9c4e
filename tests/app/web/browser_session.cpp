// The site server and the browser runs of the web page's tests.
#include "tests/app/web/browser_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <sstream>

#include "tests/support/png_reader.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/wait_until.h"

namespace tess_test {

namespace {

constexpr std::chrono::seconds kServerStart{15};  // and the window manager's
// Passed to runToEnd for one whole driver run, so all the steps of a call share it.
constexpr std::chrono::seconds kBrowserRun{150};

bool startsWith(const std::string& s, const std::string& prefix) {
    // A string shorter than the prefix just compares unequal: compare clips the length to what s
    // has, and position 0 is valid even in an empty s.
    return s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string engineName(Engine engine) { return engine == Engine::Firefox ? "Firefox" : "Chromium"; }

// Chromium is taken as present without a check. The std::string makes the comparison one of
// contents, not of two literals' addresses.
bool engineInstalled(Engine engine) { return engine == Engine::Chromium || std::string(TESS_FIREFOX) != ""; }

BrowserDisplay& BrowserDisplay::shared() {
    static BrowserDisplay display;
    // A static's initializer runs once per process, so the first caller starts the display and a
    // failed start isn't tried again: later callers get the same error_.
    static const bool started = display.start();
    (void)started;
    return display;
}

const std::string& BrowserDisplay::name() { return shared().name_; }
const std::string& BrowserDisplay::error() { return shared().error_; }

// The X server comes first, since the window manager needs its display name. name_ is set only at
// the very end, so an empty name() is how runBrowser recognises a failed start.
bool BrowserDisplay::start() {
    if (!server_.start("1280x800x24")) {
        error_ = server_.error();
        return false;
    }
    ChildOptions options;
    options.setEnvironment = {{"DISPLAY", server_.displayName()}};
    if (!windowManager_.start({"openbox", "--sm-disable"}, options)) {
        error_ = windowManager_.error();
        return false;
    }
    // Ready once it has announced itself on the root window.
    Display* display = server_.display();
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool ready = waitUntil(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // Asks for one 32-bit item of type WINDOW. Xlib returns Success even when the property
            // is absent or of another type, with no items, so the count has to be tested too.
            const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                                  &type, &format, &count, &after, &data) == Success &&
                               count == 1;
            // Xlib allocates this buffer anew on each poll.
            if (data != nullptr) XFree(data);
            return found;
        },
        kServerStart, std::chrono::milliseconds(50));
    if (!ready) {
        error_ = "openbox never took the screen; it said:\n" + windowManager_.output();
        return false;
    }
    name_ = server_.displayName();
    return true;
}

BrowserRun runBrowser(Engine engine, const std::vector<std::string>& steps, const BrowserOptions& browserOptions) {
    BrowserRun run;
    // The driver is given this directory's path, so it must stay in scope until runToEnd returns.
    ScratchDirectory profile("tess-browser");
    std::vector<std::string> argv = {TESS_NODE, TESSALOON_BROWSER_DRIVER, "--profile", profile.path().string(), "--scale",
                                     std::to_string(browserOptions.pixelRatio)};
    ChildOptions options;
    if (engine == Engine::Firefox) {
        argv.insert(argv.end(), {"--engine", "firefox", "--browser", TESS_FIREFOX});
        // The first Firefox run starts the shared display here; the Chromium branch never touches
        // it.
        if (BrowserDisplay::name().empty()) {
            run.output = "no display for Firefox: " + BrowserDisplay::error();
            return run;
        }
        options.setEnvironment = {{"DISPLAY", BrowserDisplay::name()}};
    } else {
        argv.insert(argv.end(), {"--engine", "chromium", "--browser", TESS_CHROMIUM});
    }
    if (browserOptions.reducedMotion) argv.push_back("--reduced-motion");
    // The steps go last, after every option.
    argv.insert(argv.end(), steps.begin(), steps.end());
    const ChildRun driver = runToEnd(argv, options, kBrowserRun);
    run.output = driver.output;
    run.finished = driver.exited && driver.exitCode == 0;
    // Lines are sorted even when the driver failed, so values and messages printed before the
    // failure are kept. "value 42" is stored as "42", while messages keep their prefix because
    // troubleIn matches on it.
    for (const std::string& line : linesOf(run.output)) {
        if (startsWith(line, "value ")) {
            run.values.push_back(line.substr(6));
        } else if (startsWith(line, "console ") || startsWith(line, "exception ") || startsWith(line, "log ")) {
            run.messages.push_back(line);
        }
    }
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\n\nb\n" gives "a", "" and "b": blank lines count, but a final newline adds no extra one,
    // and empty text gives no lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Undoes JSON string quoting; anything not in double quotes, such as 42 or null, comes back as it
// is.
std::string textOf(const std::string& json) {
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return json;
    std::string text;
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        // A backslash directly before the closing quote has nothing to escape, so it is copied
        // literally.
        if (json[i] != '\\' || i + 2 >= json.size()) {
            text += json[i];
            continue;
        }
        const char e = json[++i];
        switch (e) {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case 'r': text += '\r'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            case 'u': {
                const unsigned long code = std::stoul(json.substr(i + 1, 4), nullptr, 16);
                text += code < 0x80 ? static_cast<char>(code) : '?';
                // i stands on the 'u'; this moves it to the last digit, and the loop's ++i steps
                // past it.
                i += 4;
                break;
            }
            default: text += e;  // \" \\ \/
        }
    }
    return text;
}

// Picks every exception, but console and log lines only at the levels named here, in the order
// printed; "console log hi" is passed over.
std::vector<std::string> troubleIn(const BrowserRun& run) {
    std::vector<std::string> trouble;
    for (const std::string& m : run.messages) {
        if (startsWith(m, "exception ") || startsWith(m, "console error ") || startsWith(m, "console warning ") ||
            startsWith(m, "console assert ") || startsWith(m, "log error ") || startsWith(m, "log warning ")) {
            trouble.push_back(m);
        }
    }
    return trouble;
}

Screenshot readPng(const std::filesystem::path& path) {
    // Browsers write RGBA (Firefox) or RGB (Chromium); the pictures are opaque either way.
    DecodedImage image;
    std::string why;
    // On failure the reason is dropped and the caller gets a default-constructed Screenshot.
    if (!readPngAsRgb(path.string(), image, why)) return Screenshot{};
    return screenshotOf(image);
}

}  // namespace tess_test
