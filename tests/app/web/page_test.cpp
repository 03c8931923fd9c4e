// The web page in both engines (headless Chromium, and Firefox on an Xvfb), served from
// 127.0.0.1: clean and titled, the toon surface animated; frames that agree with the native
// snapshot tool's; the native digest's lines; a missing ramp, one that is no file and ones of
// any size; screens from a phone's to a desktop's and their densities; pause, reduced motion
// and full screen; every failure shown on the page; a lost and restored WebGL context.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/demo_identity.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/app/web/browser_session.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;

const std::string kRunning =
    "wait=document.body.dataset.state === 'running' && Module._tessaloonStepsTaken() >= 2";
const std::string kSteps = "eval=Module._tessaloonStepsTaken()";
// The steps so far, marked; then the wait until the animation has gone on from the mark.
const std::string kMarkSteps = "wait=(window.stepsMark = Module._tessaloonStepsTaken()) >= 0";
const std::string kStepsGoneOn = "wait=Module._tessaloonStepsTaken() >= stepsMark + 6";
// The canvas laid out in the page's box (600 CSS pixels at most, the body's padding aside)
// and its drawing buffer sized to it at the density: the page has followed a new viewport.
const std::string kFollowedTheViewport =
    "wait=(() => { const c = document.getElementById('tessaloon'); return c.clientWidth ==="
    " Math.min(600, document.body.clientWidth - 32) && c.width === Math.round(c.clientWidth * devicePixelRatio); })()";
const std::string kDrawn = "wait=document.body.dataset.state === 'drawn'";
const std::string kFailed = "wait=document.body.dataset.state === 'failed'";
// The canvas's CSS size, its drawing buffer (the canvas's and WebGL's own word), the density,
// and the device pixels per CSS pixel the program was given.
const std::string kCanvasSize =
    "eval=(() => { const c = document.getElementById('tessaloon'); const g = c.getContext('webgl2');"
    " return [c.clientWidth, c.clientHeight, c.width, c.height, g.drawingBufferWidth, g.drawingBufferHeight,"
    " devicePixelRatio, Module._tessaloonPixelRatio()].join(' '); })()";

std::set<int> rampLevels() {
    return visibleBandLevels(std::string(TESSALOON_SOURCE_DIR) + "/data/shader.txt");
}

int outlinePixels(const Screenshot& shot) {
    int count = 0;
    for (const Rgb& p : shot.pixels) count += isOutline(p);
    return count;
}

// A native program run from the source tree (where data/shader.txt is); its output.
std::string runNative(const std::vector<std::string>& argv) {
    ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    const ChildRun run = runToEnd(argv, options, std::chrono::seconds(120));
    if (!run.exited || run.exitCode != 0) return "failed: " + run.output;
    return run.output;
}

// The bytes of a base64 data URL.
std::string decodeDataUrl(const std::string& url) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned int bits = 0;
    int count = 0;
    for (std::size_t i = url.find(',') + 1; i < url.size() && url[i] != '='; ++i) {
        const std::size_t d = digits.find(url[i]);
        if (d == std::string::npos) continue;
        bits = (bits << 6) | static_cast<unsigned int>(d);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The numbers of a space-separated value.
std::vector<double> numbersOf(const std::string& json) {
    std::vector<double> numbers;
    std::istringstream in(textOf(json));
    for (double n; in >> n;) numbers.push_back(n);
    return numbers;
}

// The one-thread page's own files, the ramp aside.
const std::vector<std::string> kPageFiles = {"index.html", "page.js", "controls.js", "page.css", "tessaloon.js",
                                             "tessaloon.wasm"};

// A copy of the built site in folder, without the files left out.
void copySite(const fs::path& folder, const std::set<std::string>& leftOut = {}) {
    fs::create_directories(folder / "data");
    std::vector<std::string> names = kPageFiles;
    names.push_back("data/shader.txt");
    for (const std::string& name : names) {
        if (leftOut.count(name) == 0) fs::copy_file(fs::path(TESSALOON_SITE_DIR) / name, folder / name);
    }
}

// Every test runs in both engines.
class WebPageTest : public ::testing::TestWithParam<Engine> {
protected:
    void serve(const fs::path& site, bool isolated = false) {
        ASSERT_TRUE(server_.start(site, isolated)) << server_.error();
    }
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        if (!fs::exists(fs::path(TESSALOON_SITE_DIR) / "tessaloon.wasm")) {
            GTEST_SKIP() << "no site at " << TESSALOON_SITE_DIR;
        }
        if (!engineInstalled(GetParam())) GTEST_SKIP() << engineName(GetParam()) << " is not installed";
    }
    std::string url(const std::string& pathAndQuery) const { return "open=" + server_.url(pathAndQuery); }
    fs::path file(const std::string& name) const { return scratch_.path() / name; }
    BrowserRun run(const std::vector<std::string>& steps, const BrowserOptions& options = {}) const {
        return runBrowser(GetParam(), steps, options);
    }

    SiteServer server_;
    ScratchDirectory scratch_{"tess-web"};
};

// --- The page, and the native program's frames and digests ------------------------------------

TEST_P(WebPageTest, AnimatesTheToonSurfaceCleanlyUnderTheDemosTitle) {
    serve(TESSALOON_SITE_DIR);
    // A desktop's window: the page's heading, its line, the canvas at the demo's size, the
    // controls; the canvas named and described for those who cannot see it.
    const BrowserRun run = this->run({"viewport=1280,800", url("/index.html"), kRunning, "eval=document.title",
                                       "eval=document.querySelector('h1').textContent",
                                       "eval=document.getElementById('about').textContent.trim().length > 40",
                                       "eval=(() => { const c = document.getElementById('tessaloon'); return"
                                       " c.getAttribute('role') + ' ' + (c.getAttribute('aria-label').length > 20) + ' ' +"
                                       " (c.textContent.trim().length > 40); })()",
                                       "eval=[...document.querySelectorAll('#controls button')].filter((b) =>"
                                       " b.getClientRects().length > 0).map((b) => b.textContent).join(',')",
                                       kCanvasSize, "clip=#tessaloon", kMarkSteps, "shot=" + file("first.png").string(),
                                       kStepsGoneOn, "shot=" + file("later.png").string()});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 6u);
    EXPECT_EQ(textOf(run.values[0]), kDemoTitle);
    EXPECT_EQ(textOf(run.values[1]), kDemoTitle);
    EXPECT_EQ(run.values[2], "true");
    EXPECT_EQ(textOf(run.values[3]), "img true true");
    EXPECT_EQ(textOf(run.values[4]), "Pause,Full screen");
    EXPECT_EQ(textOf(run.values[5]), "600 300 600 300 600 300 1 1");

    const Screenshot first = readPng(file("first.png"));
    const Screenshot later = readPng(file("later.png"));
    ASSERT_EQ(first.width, 600);
    ASSERT_EQ(first.height, 300);
    EXPECT_TRUE(showsToonSurface(first, rampLevels()));
    EXPECT_TRUE(showsToonSurface(later, rampLevels()));
    EXPECT_FALSE(samePicture(first, later)) << "the animation did not move";

    // Nothing asked for beyond the page's own files, and each of them found.
    std::set<std::string> ownFiles = {"/data/shader.txt"};
    for (const std::string& name : kPageFiles) ownFiles.insert("/" + name);
    const std::vector<std::string> requests = server_.requests();
    EXPECT_EQ(requests.size(), ownFiles.size()) << joined(requests);
    for (const std::string& request : requests) {
        const auto start = request.find("\"GET ") + 5;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        EXPECT_TRUE(ownFiles.count(path) == 1 && request.find("\" 200 ") != std::string::npos) << request;
    }
}

// The page states its own Content-Security-Policy (its meta tag; serve.py sends it as a header,
// with frame-ancestors, which only a header may carry): no inline script or style, no eval
// beyond compiling WebAssembly. It runs under it with nothing refused, and the policy is in
// force: a script and a style written into the page are refused.
TEST_P(WebPageTest, RunsUnderItsOwnContentSecurityPolicy) {
    serve(TESSALOON_SITE_DIR);
    const BrowserRun run = this->run(
        {"preload=window.refused = []; document.addEventListener('securitypolicyviolation',"
         " (e) => refused.push(e.effectiveDirective || e.violatedDirective));",
         url("/index.html"), kRunning, "eval=refused.join(',')",
         "eval=document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content",
         "eval=fetch(location.href).then((r) => r.headers.get('content-security-policy'))",
         "eval=(() => { const s = document.createElement('script'); s.textContent = 'window.inlineRan = true;';"
         " document.body.append(s); const d = document.createElement('div'); d.setAttribute('style', 'width: 123px');"
         " document.body.append(d); return [window.inlineRan === true, d.offsetWidth === 123].join(' '); })()",
         "wait=refused.length >= 2", "eval=refused.join(',')"});
    ASSERT_TRUE(run.finished) << run.output;
    ASSERT_EQ(run.values.size(), 5u);
    EXPECT_EQ(textOf(run.values[0]), "") << "refused while running";
    const std::string meta = textOf(run.values[1]);
    const std::string header = textOf(run.values[2]);
    EXPECT_EQ(header, meta + "; frame-ancestors 'none'");
    EXPECT_NE(meta.find("script-src 'self' 'wasm-unsafe-eval';"), std::string::npos) << meta;
    EXPECT_NE(meta.find("style-src 'self';"), std::string::npos) << meta;
    EXPECT_EQ(meta.find("unsafe-inline"), std::string::npos) << meta;
    EXPECT_EQ(meta.find("'unsafe-eval'"), std::string::npos) << meta;
    EXPECT_EQ(textOf(run.values[3]), "false false") << "an inline script or style ran";
    const std::string refused = textOf(run.values[4]);
    EXPECT_EQ(refused.rfind("script-src", 0), 0u) << refused;
    EXPECT_NE(refused.find(",style-src"), std::string::npos) << refused;
    // The refusals are all the browser said.
    for (const std::string& line : troubleIn(run)) {
        EXPECT_NE(line.find("ecurity"), std::string::npos) << line;
    }
}

TEST_P(WebPageTest, FramesAgreeWithTheNativeSnapshots) {
    serve(TESSALOON_SITE_DIR);
    const std::vector<int> frames = {1, 46, 91, 136, 250, 451};
    std::vector<std::string> steps;
    for (int n : frames) {
        steps.push_back(url("/index.html?frame=" + std::to_string(n)));
        steps.push_back("wait=document.body.dataset.state === 'drawn'");
        steps.push_back("shot=" + file("web-" + std::to_string(n) + ".png").string());
    }
    // The canvas alone, at the top left, at its size.
    steps.push_back(
        "eval=(() => { const r = document.getElementById('tessaloon').getBoundingClientRect();"
        " const others = [...document.body.children].filter((e) => e.tagName !== 'SCRIPT' &&"
        " e.id !== 'tessaloon' && !e.hidden).length; return [r.left, r.top, r.width, r.height, others].join(' '); })()");
    const BrowserRun run = this->run(steps);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 1u);
    EXPECT_EQ(textOf(run.values[0]), "0 0 600 300 0");

    for (int n : frames) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const fs::path native = file("native-" + std::to_string(n) + ".png");
        runNative({TESSALOON_SNAPSHOT_BINARY, "--frame", std::to_string(n), "--output", native.string()});
        const Screenshot web = readPng(file("web-" + std::to_string(n) + ".png"));
        const Screenshot desktop = readPng(native);
        ASSERT_EQ(web.width, desktop.width);
        ASSERT_EQ(web.height, desktop.height);
        EXPECT_TRUE(showsToonSurface(web, rampLevels()));
        const Agreement agreement = agreementOf(web, desktop);
        EXPECT_GE(agreement.silhouette, 0.95);
        EXPECT_GE(agreement.bands, 0.97);
    }
}

TEST_P(WebPageTest, RefusesFrameNumbersOutsideTheAnimation) {
    serve(TESSALOON_SITE_DIR);
    const std::vector<std::string> refused = {"0", "3601", "-1", "abc", "1.5", "", "1e2"};
    std::vector<std::string> steps;
    for (const std::string& n : refused) {
        steps.push_back(url("/index.html?frame=" + n));
        steps.push_back("wait=document.body.dataset.state === 'failed'");
    }
    const BrowserRun run = this->run(steps);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(troubleIn(run).size(), refused.size()) << joined(run.messages);
    for (const std::string& m : troubleIn(run)) {
        EXPECT_NE(m.find("tessaloon: ?frame= takes a frame number from 1 to 3600"), std::string::npos) << m;
    }
}

TEST_P(WebPageTest, PrintsTheNativeFieldDigests) {
    serve(TESSALOON_SITE_DIR);
    const BrowserRun run = this->run({url("/index.html?digest"), "wait=document.body.dataset.state === 'done'",
                                       "eval=document.getElementById('output').textContent"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 1u);
    const std::string native = runNative({TESSALOON_DIGEST_BINARY});
    EXPECT_NE(native.find("field "), std::string::npos) << native;
    EXPECT_EQ(textOf(run.values[0]), native);
}

// Served with the isolating headers, the page loads its threaded build: the field update on
// Web Workers, with the native digests and the picture of the one-thread page.
TEST_P(WebPageTest, IsolatedRunsTheFieldOnWorkersWithTheSameBits) {
    const std::string drawn = "wait=document.body.dataset.state === 'drawn'";
    const std::string threads =
        "eval=[crossOriginIsolated, Module._tessaloonFieldThreads(), Math.min(navigator.hardwareConcurrency, 8)]"
        ".join(' ')";
    serve(TESSALOON_SITE_DIR, true);
    const BrowserRun isolated = this->run({url("/index.html?digest"), "wait=document.body.dataset.state === 'done'",
                                            "eval=document.getElementById('output').textContent",
                                            url("/index.html?frame=91"), drawn, threads,
                                            "shot=" + file("threaded.png").string(),
                                            // The panel reads the program's text from shared memory.
                                            url("/index.html?balls=5"), kRunning, "key=B",
                                            "eval=location.search + ' ' + document.querySelector("
                                            "'#panel input[name=balls]').value"});
    SiteServer plainServer;
    ASSERT_TRUE(plainServer.start(TESSALOON_SITE_DIR)) << plainServer.error();
    const BrowserRun plain = this->run(
        {"open=" + plainServer.url("/index.html?frame=91"), drawn, threads, "shot=" + file("single.png").string()});
    ASSERT_TRUE(isolated.finished) << isolated.output;
    ASSERT_TRUE(plain.finished) << plain.output;
    EXPECT_EQ(joined(troubleIn(isolated)), "");
    EXPECT_EQ(joined(troubleIn(plain)), "");
    ASSERT_EQ(isolated.values.size(), 3u);
    EXPECT_EQ(textOf(isolated.values[2]), "?balls=6 6");
    ASSERT_EQ(plain.values.size(), 1u);

    EXPECT_EQ(textOf(isolated.values[0]), runNative({TESSALOON_DIGEST_BINARY}));
    // "isolated, threads, the processors the browser reports (at most 8)"
    std::istringstream words(textOf(isolated.values[1]));
    std::string isolation;
    int threadCount = 0, processors = 0;
    words >> isolation >> threadCount >> processors;
    EXPECT_EQ(isolation, "true");
    EXPECT_EQ(threadCount, processors);
    EXPECT_EQ(textOf(plain.values[0]).substr(0, 8), "false 1 ");
    EXPECT_TRUE(samePicture(readPng(file("threaded.png")), readPng(file("single.png"))));

    // The threaded module and its worker script, never the other build, and nothing refused.
    bool workerLoaded = false;
    for (const std::string& request : server_.requests()) {
        workerLoaded |= request.find("GET /tessaloon-threads.worker.js ") != std::string::npos;
        EXPECT_EQ(request.find("GET /tessaloon.wasm "), std::string::npos) << request;
        EXPECT_EQ(request.find("\" 4"), std::string::npos) << request;
    }
    EXPECT_TRUE(workerLoaded) << joined(server_.requests());
}

// --- The ramp ---------------------------------------------------------------------------------

// Ramps that part C libraries and readers that cut corners: line endings, long lines and
// pieces, signs, infinities, hex, words, no final newline, too many lines, none at all.
TEST_P(WebPageTest, ReadsEveryRampAsTheNativeReaderDoes) {
    const fs::path source = TESSALOON_SOURCE_DIR;
    const std::vector<fs::path> ramps = {
        source / "tests/app/win32/ramps/crlf.txt",         source / "tests/app/win32/ramps/long_lines.txt",
        source / "tests/app/win32/ramps/no_final_newline.txt", source / "tests/app/win32/ramps/numbers.txt",
        source / "tests/app/win32/ramps/signs.txt",        source / "tests/app/win32/ramps/words.txt",
        source / "tests/robust/ramp-corpus/empty.txt",   source / "tests/robust/ramp-corpus/piece-boundary.txt",
        source / "tests/robust/ramp-corpus/forty-lines.txt", source / "tests/robust/ramp-corpus/junk.txt"};
    // One site a ramp, side by side under one server.
    ScratchDirectory root("tess-web-ramps");
    serve(root.path());
    std::vector<std::string> steps;
    for (std::size_t i = 0; i < ramps.size(); ++i) {
        const fs::path site = root.path() / std::to_string(i);
        copySite(site, {"data/shader.txt"});
        fs::copy_file(ramps[i], site / "data/shader.txt");
        steps.push_back(url("/" + std::to_string(i) + "/index.html?digest"));
        steps.push_back("wait=document.body.dataset.state === 'done'");
        steps.push_back("eval=document.getElementById('output').textContent.match(/^ramp .*$/m)[0]");
    }
    const BrowserRun run = this->run(steps);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), ramps.size());
    for (std::size_t i = 0; i < ramps.size(); ++i) {
        // "ramp PATH DIGEST": the path differs, the digest may not.
        const std::string native = runNative({TESSALOON_DIGEST_BINARY, "--no-field", ramps[i].string()});
        const std::string web = textOf(run.values[i]);
        EXPECT_EQ(web.substr(web.rfind(' ') + 1), native.substr(native.rfind(' ', native.size() - 2) + 1, 16))
            << ramps[i] << "\n" << web << "\n" << native;
    }
}

TEST_P(WebPageTest, AMissingRampGivesABlackSurfaceThatStillAnimates) {
    ScratchDirectory site("tess-web-site");
    copySite(site.path(), {"data/shader.txt"});
    serve(site.path());
    const BrowserRun run = this->run({"viewport=1280,800", url("/index.html"), kRunning, kSteps, "clip=#tessaloon",
                                       kMarkSteps, "shot=" + file("first.png").string(), kStepsGoneOn, kSteps,
                                       "shot=" + file("later.png").string()});
    ASSERT_TRUE(run.finished) << run.output;

    int rampLines = 0;
    for (const std::string& m : run.messages) {
        rampLines += m.find("tessaloon: cannot read data/shader.txt (HTTP 404)") != std::string::npos;
    }
    EXPECT_EQ(rampLines, 1) << joined(run.messages);
    ASSERT_EQ(run.values.size(), 2u);
    EXPECT_LT(std::stod(run.values[0]), std::stod(run.values[1])) << "no steps taken";

    const Screenshot first = readPng(file("first.png"));
    const Screenshot later = readPng(file("later.png"));
    for (const Screenshot* shot : {&first, &later}) {
        SCOPED_TRACE(shot == &first ? "the first picture" : "the later picture");
        EXPECT_TRUE(cornersAreBackground(*shot));
        EXPECT_TRUE(showsBlackSurface(*shot));
        EXPECT_FALSE(showsBands(*shot, rampLevels()));
    }
    EXPECT_FALSE(samePicture(first, later));
}

// Ramps of 100 MB and of 2 GB (sparse) start as a small one does, with the picture their
// first 32 lines give and no more of the program's memory; a directory in the ramp's place
// (the server redirects to its listing) and an HTML page are no ramp.
TEST_P(WebPageTest, ReadsOnlyAsMuchOfTheRampAsTheReaderTakes) {
    ScratchDirectory root("tess-web-big");
    // A ramp of its own (two bands the default has not), then lines the reader never takes.
    std::string lines;
    for (int i = 0; i < 32; ++i) lines += i < 6 ? "0.2\n" : i < 12 ? "0.6\n" : "1.0\n";
    const std::vector<std::pair<std::string, std::uintmax_t>> sizes = {
        {"small", 0}, {"big", 100'000'000}, {"huge", 2'000'000'000}};
    for (const auto& [name, size] : sizes) {
        copySite(root.path() / name, {"data/shader.txt"});
        std::ofstream(root.path() / name / "data/shader.txt") << lines << (size > 0 ? "0.0\n0.0\n" : "");
        if (size > 0) fs::resize_file(root.path() / name / "data/shader.txt", size);
    }
    copySite(root.path() / "directory", {"data/shader.txt"});
    fs::create_directories(root.path() / "directory/data/shader.txt");
    std::ofstream(root.path() / "directory/data/shader.txt/index.txt") << lines;
    serve(root.path());

    const std::string memory = "eval=Module.HEAPU8.length";
    std::vector<std::string> steps;
    for (const auto& [name, size] : sizes) {
        steps.insert(steps.end(), {url("/" + name + "/index.html?frame=91"), kDrawn, memory,
                                   "shot=" + file(name + ".png").string()});
    }
    steps.insert(steps.end(), {url("/directory/index.html"), kRunning, "clip=#tessaloon",
                               "shot=" + file("directory.png").string(),
                               "preload=const f = window.fetch; window.fetch = (what, ...rest) =>"
                               " String(what).endsWith('shader.txt') ? Promise.resolve(new Response("
                               "'<!doctype html><p>No such file</p>', { headers: { 'content-type': 'text/html' } }))"
                               " : f(what, ...rest);",
                               url("/small/index.html"), kRunning, "shot=" + file("html.png").string()});
    const BrowserRun run = this->run(steps);
    ASSERT_TRUE(run.finished) << run.output;
    ASSERT_EQ(run.values.size(), 3u);
    EXPECT_EQ(run.values[1], run.values[0]) << "the 100 MB ramp grew the program's memory";
    EXPECT_EQ(run.values[2], run.values[0]) << "the 2 GB ramp grew the program's memory";
    const Screenshot small = readPng(file("small.png"));
    const std::set<int> levels = {153, 255};  // 0.6 and 1.0; 0.2 is too near the outline to tell
    EXPECT_TRUE(showsBands(small, levels));
    EXPECT_TRUE(samePicture(small, readPng(file("big.png"))));
    EXPECT_TRUE(samePicture(small, readPng(file("huge.png"))));

    // Chromium also logs the 404 its folder address gets: the server lists no folder.
    std::vector<std::string> trouble;
    for (const std::string& line : troubleIn(run)) {
        if (line.find("404") == std::string::npos || line.find("/directory/data/shader.txt/") == std::string::npos) {
            trouble.push_back(line);
        }
    }
    ASSERT_EQ(trouble.size(), 2u) << joined(run.messages);
    EXPECT_NE(trouble[0].find("tessaloon: cannot read data/shader.txt (it is a directory"), std::string::npos)
        << trouble[0];
    EXPECT_NE(trouble[1].find("tessaloon: cannot read data/shader.txt (the server sent an HTML page"),
              std::string::npos)
        << trouble[1];
    for (const char* name : {"directory.png", "html.png"}) {
        const Screenshot shot = readPng(file(name));
        EXPECT_TRUE(showsBlackSurface(shot)) << name;
        EXPECT_FALSE(showsBands(shot, levels)) << name;
    }
}

// --- Screens and their densities --------------------------------------------------------------

TEST_P(WebPageTest, AHighDensityScreenGetsItsOwnPixelsAndAWiderOutline) {
    serve(TESSALOON_SITE_DIR);
    const std::string frame = url("/index.html?frame=91");
    const std::string drawn = "wait=document.body.dataset.state === 'drawn'";
    const BrowserRun single = this->run({frame, drawn, "shot=" + file("single.png").string()});
    const BrowserRun dense = this->run({frame, drawn, "shot=" + file("dense.png").string(),
                                         "eval=(() => { const c = document.getElementById('tessaloon');"
                                         " return [c.width, c.height, c.clientWidth, c.clientHeight,"
                                         " Module._tessaloonPixelRatio()].join(' '); })()"},
                                        {2.0});
    ASSERT_TRUE(single.finished) << single.output;
    ASSERT_TRUE(dense.finished) << dense.output;
    ASSERT_EQ(dense.values.size(), 1u);
    EXPECT_EQ(textOf(dense.values[0]), "1200 600 600 300 2") << "the drawing was given another pixel ratio";

    const Screenshot one = readPng(file("single.png"));
    const Screenshot two = readPng(file("dense.png"));
    ASSERT_EQ(two.width, 1200);
    EXPECT_TRUE(showsToonSurface(two, rampLevels()));
    // Twice the length and twice the width: about four times the outline's pixels, where an
    // unscaled width would give about two.
    const double ratio = double(outlinePixels(two)) / double(outlinePixels(one));
    EXPECT_GT(ratio, 3.2);
    EXPECT_LT(ratio, 4.8);
}

// A phone held upright at density 3, the narrowest phone, a desktop: never a sideways scroll,
// always the demo's 2:1, a drawing buffer of the shown size times the density.
TEST_P(WebPageTest, FitsAPhoneAndADesktop) {
    serve(TESSALOON_SITE_DIR);
    const std::string scroll = "eval=[document.documentElement.scrollWidth, innerWidth].join(' ')";
    const BrowserRun run = this->run({"viewport=360,640,3", url("/index.html"), kRunning, scroll, kCanvasSize,
                                      "viewport=320,568,1", kFollowedTheViewport, scroll, kCanvasSize,
                                      "viewport=1280,800,1", kFollowedTheViewport, scroll, kCanvasSize});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 6u);
    for (int density : {3, 1}) {
        SCOPED_TRACE("density " + std::to_string(density));
        const std::size_t at = density == 3 ? 0 : 2;
        const std::vector<double> page = numbersOf(run.values[at]);
        ASSERT_EQ(page.size(), 2u);
        EXPECT_LE(page[0], page[1]) << "sideways scroll";
        const std::vector<double> c = numbersOf(run.values[at + 1]);
        ASSERT_EQ(c.size(), 8u);
        EXPECT_LT(c[0], page[1]);
        EXPECT_NEAR(c[0], 2 * c[1], 1.0);
        EXPECT_EQ(c[2], density * c[0]);
        EXPECT_EQ(c[3], density * c[1]);
        EXPECT_EQ(c[4], c[2]);
        EXPECT_EQ(c[5], c[3]);
        EXPECT_EQ(c[6], density);
        EXPECT_EQ(c[7], density) << "the drawing was given another pixel ratio";
    }
    EXPECT_EQ(textOf(run.values[5]), "600 300 600 300 600 300 1 1");
}

// Moving the window to a screen of another density changes no size, only the resolution the
// page's media query follows. Chromium's emulated density does not tell media queries that
// it changed, so only Firefox can show it here: the test runs in Firefox alone.
class WebPageInFirefox : public WebPageTest {};

TEST_P(WebPageInFirefox, FollowsADensityChangeWithoutAResize) {
    serve(TESSALOON_SITE_DIR);
    const BrowserRun run = this->run({"viewport=1280,800,1", url("/index.html"), kRunning, kCanvasSize,
                                      "viewport=1280,800,2", kFollowedTheViewport, kCanvasSize});
    ASSERT_TRUE(run.finished) << run.output;
    ASSERT_EQ(run.values.size(), 2u);
    EXPECT_EQ(textOf(run.values[0]), "600 300 600 300 600 300 1 1");
    EXPECT_EQ(textOf(run.values[1]), "600 300 1200 600 1200 600 2 2");
}

// At density 16 the browser gives a smaller buffer than asked for; the picture is framed in
// what it gives, as at density 1.
TEST_P(WebPageTest, AScreenDenserThanTheBufferAllowsFramesThePictureAsDensityOne) {
    serve(TESSALOON_SITE_DIR);
    // The drawn buffer, scaled to the canvas's CSS size, as a PNG data URL.
    const std::string picture =
        "eval=(() => { const c = document.getElementById('tessaloon'); const o = document.createElement('canvas');"
        " o.width = 600; o.height = 300; const x = o.getContext('2d'); x.imageSmoothingEnabled = false;"
        " x.drawImage(c, 0, 0, 600, 300); return o.toDataURL('image/png'); })()";
    const std::vector<std::string> steps = {url("/index.html?frame=91"), kDrawn, kCanvasSize, picture};
    const BrowserRun one = this->run(steps);
    const BrowserRun dense = this->run(steps, {16.0});
    ASSERT_TRUE(one.finished) << one.output;
    ASSERT_TRUE(dense.finished) << dense.output;
    ASSERT_EQ(dense.values.size(), 2u);
    const std::vector<double> c = numbersOf(dense.values[0]);
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[2], c[4]);
    EXPECT_EQ(c[3], c[5]);
    EXPECT_NEAR(c[4] / c[5], 2.0, 0.01);
    EXPECT_LE(c[4], 9600);
    // The device pixels per CSS pixel the buffer really has, not the screen's 16.
    EXPECT_DOUBLE_EQ(c[7], c[4] / c[0]) << "the drawing was given another pixel ratio";
    for (const auto& [browser, name] : {std::pair{&one, "one.png"}, std::pair{&dense, "dense.png"}}) {
        std::ofstream out(file(name), std::ios::binary);
        out << decodeDataUrl(textOf(browser->values.back()));
    }
    const Agreement agreement = agreementOf(readPng(file("one.png")), readPng(file("dense.png")));
    EXPECT_GE(agreement.silhouette, 0.95);
    EXPECT_GE(agreement.bands, 0.95);
}

// --- Pause, reduced motion and full screen ----------------------------------------------------

// The pause control stops the picture and the steps, by a click and by Space; resumed, it
// goes on.
TEST_P(WebPageTest, PausesAndResumes) {
    serve(TESSALOON_SITE_DIR);
    const std::string paused = "eval=[document.body.dataset.paused, document.getElementById('pause').textContent,"
                               " Module._tessaloonStepsTaken()].join(' ')";
    // A second and a little less of looking while paused; a pause or a resume waited for.
    const std::string pausedNow = "wait=document.body.dataset.paused === 'true'";
    const BrowserRun run = this->run({"viewport=1280,800", url("/index.html"), kRunning, "clip=#tessaloon",
                                      "click=#pause", pausedNow, paused, "shot=" + file("a.png").string(),
                                      "sleep=1000", paused, "shot=" + file("b.png").string(), kMarkSteps,
                                      "click=#pause", kStepsGoneOn, paused, "shot=" + file("c.png").string(),
                                      // Space with the focus on the page, not on a button.
                                      "eval=document.activeElement.blur()", "key=Space", pausedNow, paused,
                                      "sleep=600", paused, kMarkSteps, "key=Space", kStepsGoneOn, paused});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 7u);
    auto steps = [&](std::size_t i) { return std::stod(textOf(run.values[i]).substr(textOf(run.values[i]).rfind(' '))); };
    EXPECT_EQ(textOf(run.values[0]).substr(0, 12), "true Resume ");
    EXPECT_EQ(steps(0), steps(1)) << "steps taken while paused";
    EXPECT_TRUE(samePicture(readPng(file("a.png")), readPng(file("b.png")))) << "the picture moved while paused";
    EXPECT_EQ(textOf(run.values[2]).substr(0, 12), "false Pause ");
    EXPECT_GT(steps(2), steps(1));
    EXPECT_FALSE(samePicture(readPng(file("b.png")), readPng(file("c.png")))) << "not resumed";
    // values[3] is the blur's.
    EXPECT_EQ(textOf(run.values[4]).substr(0, 5), "true ");
    EXPECT_EQ(steps(4), steps(5));
    EXPECT_EQ(textOf(run.values[6]).substr(0, 6), "false ");
    EXPECT_GT(steps(6), steps(5));
}

// Asked for reduced motion, the page starts paused on the first frame and says so.
TEST_P(WebPageTest, ReducedMotionStartsPausedOnTheFirstFrame) {
    serve(TESSALOON_SITE_DIR);
    BrowserOptions options;
    options.reducedMotion = true;
    const BrowserRun run = this->run({"viewport=1280,800", url("/index.html"),
                                      "wait=document.body.dataset.state === 'running'", "sleep=1000", kSteps,
                                      "eval=document.body.dataset.paused + ' ' + /reduced motion/.test("
                                      "document.getElementById('status').textContent)",
                                      "clip=#tessaloon", "shot=" + file("first.png").string(), kMarkSteps,
                                      "click=#pause", kStepsGoneOn, kSteps},
                                     options);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 3u);
    EXPECT_EQ(run.values[0], "1");
    EXPECT_EQ(textOf(run.values[1]), "true true");
    EXPECT_TRUE(showsToonSurface(readPng(file("first.png")), rampLevels()));
    EXPECT_GT(std::stod(run.values[2]), 1.0) << "Resume did not play it";
}

// Full screen by the control, the F key and a double-click; the drawing buffer at the
// screen's size and density (not 2:1); left by Escape, the control in its corner, F again.
TEST_P(WebPageTest, GoesFullScreenAndBack) {
    serve(TESSALOON_SITE_DIR);
    const std::string full = "wait=document.fullscreenElement !== null && document.getElementById('tessaloon').width"
                             " === Math.round(innerWidth * devicePixelRatio)";
    const std::string back = "wait=document.fullscreenElement === null && document.getElementById('tessaloon').width"
                             " === Math.round(600 * devicePixelRatio)";
    const std::string fullSize = "eval=[screen.width, screen.height, innerWidth, innerHeight].join(' ')";
    const BrowserRun run = this->run({"viewport=1280,800", url("/index.html"), kRunning, "activate",
                                      "click=#fullscreen", full, fullSize, kCanvasSize, kMarkSteps, kStepsGoneOn,
                                      "shot=" + file("full.png").string(), "key=Escape", back, kCanvasSize,
                                      "key=F", full, "click=#leave", back, "dblclick=#tessaloon", full,
                                      "key=F", back, kSteps, kMarkSteps, kStepsGoneOn, kSteps});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 5u);
    const std::vector<double> screen = numbersOf(run.values[0]);
    const std::vector<double> c = numbersOf(run.values[1]);
    ASSERT_EQ(screen.size(), 4u);
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(screen[2], screen[0]);
    EXPECT_EQ(screen[3], screen[1]);
    EXPECT_EQ(c[4], screen[0] * c[6]);
    EXPECT_EQ(c[5], screen[1] * c[6]);
    EXPECT_EQ(c[7], c[6]) << "the drawing was given another pixel ratio";
    const Screenshot shot = readPng(file("full.png"));
    EXPECT_EQ(shot.width, int(c[4]));
    // The way out shows at the top: not all greys, but the picture is the demo's.
    EXPECT_TRUE(showsOutlinedSurface(shot));
    EXPECT_TRUE(showsBands(shot, rampLevels()));
    EXPECT_EQ(textOf(run.values[2]), "600 300 600 300 600 300 1 1");
    EXPECT_LT(std::stod(run.values[3]), std::stod(run.values[4])) << "no longer animating";
}

// --- Failures, and a lost context -------------------------------------------------------------

// Each failure the page can meet: one line in place of the canvas, the same on the console,
// state failed.
TEST_P(WebPageTest, ShowsEveryFailureOnThePage) {
    struct Case {
        std::string open;  // a path under the server, or file: for the site opened as a file
        std::string line;  // what the page's line starts with
    };
    ScratchDirectory root("tess-web-broken");
    copySite(root.path() / "ok");
    copySite(root.path() / "nowasm", {"tessaloon.wasm"});
    copySite(root.path() / "nojs", {"tessaloon.js"});
    copySite(root.path() / "htmlwasm", {"tessaloon.wasm"});
    std::ofstream(root.path() / "htmlwasm/tessaloon.wasm") << "<!doctype html><title>Not found</title><p>Not found</p>\n";
    serve(root.path());
    const std::vector<Case> cases = {
        {"/nowasm/index.html", "tessaloon: cannot load tessaloon.wasm (HTTP 404)"},
        {"/htmlwasm/index.html", "tessaloon: cannot load tessaloon.wasm (the server sent no WebAssembly"},
        {"/nojs/index.html", "tessaloon: cannot load tessaloon.js"},
        {"file:", "tessaloon: the page cannot run from a file (file://)"},
        {"/ok/index.html?frame=1&frame=2", "tessaloon: ?frame is given twice"},
        {"/ok/index.html?measure&frame=3", "tessaloon: ?measure and ?frame are different modes"},
        {"/ok/index.html?frame=5&digest", "tessaloon: ?frame and ?digest are different modes"},
        {"/ok/index.html?digest=yes", "tessaloon: ?digest takes no value, not \"yes\""},
        {"/ok/index.html?fram%0A=1", "tessaloon: unknown address parameter \"fram\\n\""},
        // Characters that would reorder or hide what the line shows: a right-to-left override,
        // then a zero-width space, a tag and the byte-order mark.
        {"/ok/index.html?fram%E2%80%AE=1", "tessaloon: unknown address parameter \"fram\\u202e\""},
        {"/ok/index.html?digest=%E2%80%8B%F3%A0%80%81%EF%BB%BFx",
         "tessaloon: ?digest takes no value, not \"\\u200b\\u{e0001}\\ufeffx\""},
        {"/ok/index.html?frame=abc", "tessaloon: ?frame= takes a frame number from 1 to 3600, not \"abc\""},
        {"/ok/index.html?balls=0", "tessaloon: bad value \"0\" for ?balls=: expected a whole number from 1 to 64"},
        {"/ok/index.html?frame=3&speed=fast", "tessaloon: bad value \"fast\" for ?speed=: expected a number from 0.1"},
        {"/ok/index.html?digest&cells=7", "tessaloon: bad value \"7\" for ?cells=: expected a whole number from 8"},
        {"/ok/index.html?balls=3&balls=4", "tessaloon: ?balls is given twice"},
        // A browser without WebGL 2 contexts (as Firefox is headless here), then one without
        // WebAssembly SIMD: each taken away before the page's own scripts run.
        {"preload=const get = HTMLCanvasElement.prototype.getContext; HTMLCanvasElement.prototype.getContext ="
         " function (kind, ...rest) { return kind === 'webgl2' ? null : get.call(this, kind, ...rest); };",
         ""},
        {"/ok/index.html", "tessaloon: cannot create a WebGL 2 context on the page's canvas"},
        {"preload=WebAssembly.validate = () => false;", ""},
        {"/ok/index.html", "tessaloon: this browser has no WebAssembly SIMD"},
    };
    const std::string shown =
        "eval=(() => { const f = document.getElementById('failure'); const c = document.getElementById('tessaloon');"
        " return [f.getClientRects().length > 0 && f.getBoundingClientRect().height > 0,"
        " c.getClientRects().length === 0, f.textContent].join(' '); })()";
    std::vector<std::string> steps = {"viewport=360,640"};
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (c.open.rfind("preload=", 0) == 0) {
            steps.push_back(c.open);
            continue;
        }
        steps.push_back(c.open == "file:" ? "open=file://" + (root.path() / "ok/index.html").string() : url(c.open));
        steps.push_back(kFailed);
        steps.push_back(shown);
        expected.push_back(c.line);
    }
    const BrowserRun run = this->run(steps);
    ASSERT_TRUE(run.finished) << run.output;
    ASSERT_EQ(run.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        const std::string value = textOf(run.values[i]);
        EXPECT_EQ(value.substr(0, 10 + expected[i].size()), "true true " + expected[i]) << value;
        EXPECT_EQ(value.find('\n'), std::string::npos);
        // The same line on the console.
        const std::string line = value.substr(10);
        bool logged = false;
        for (const std::string& m : run.messages) logged = logged || m.find(line) != std::string::npos;
        EXPECT_TRUE(logged) << line << "\n" << joined(run.messages);
    }
}

// A lost WebGL context stops the drawing and says so; restored, the animation draws again.
TEST_P(WebPageTest, ALostContextSaysSoAndARestoredOneDrawsAgain) {
    serve(TESSALOON_SITE_DIR);
    const BrowserRun run = this->run({"viewport=1280,800", url("/index.html"), kRunning,
                                      "eval=(window.loser = document.getElementById('tessaloon').getContext('webgl2')"
                                      ".getExtension('WEBGL_lose_context')).loseContext()",
                                      kFailed, "eval=document.getElementById('failure').textContent", kSteps,
                                      "sleep=500", kSteps, "eval=loser.restoreContext()",
                                      "wait=document.body.dataset.state === 'running'", kSteps, kMarkSteps,
                                      kStepsGoneOn, kSteps,
                                      "clip=#tessaloon", "shot=" + file("restored.png").string()});
    ASSERT_TRUE(run.finished) << run.output;
    // values[0] and [4] are loseContext's and restoreContext's.
    ASSERT_EQ(run.values.size(), 7u);
    const std::string line = textOf(run.values[1]);
    EXPECT_EQ(line.rfind("tessaloon: the WebGL context was lost", 0), 0u) << line;
    EXPECT_EQ(joined(troubleIn(run)), "console error " + line + "\n");
    EXPECT_EQ(run.values[2], run.values[3]) << "steps taken without a context";
    EXPECT_LT(std::stod(run.values[5]), std::stod(run.values[6])) << "not drawing again";
    EXPECT_TRUE(showsToonSurface(readPng(file("restored.png")), rampLevels()));
}

// --- The scene's parameters -------------------------------------------------------------------

// The scene's parameters from the address, shown in the panel and kept in the address in the
// page's order as the keys, the panel's fields, the drag (a mouse's and a finger's) and the
// wheel change them; a field's bad value refused beside the panel in the options' words; the
// reset back to an address with none; the keys shown by h.
TEST_P(WebPageTest, ThePanelTheKeysTheDragAndTheWheelKeepTheSceneInTheAddress) {
    serve(TESSALOON_SITE_DIR);
    const std::string state =
        "eval=[location.search, ...['balls', 'cells', 'threshold', 'speed'].map((n) =>"
        " document.querySelector('#panel input[name=' + n + ']').value),"
        " document.getElementById('panel-status').textContent, document.getElementById('keys').hidden].join(' ')";
    const auto setField = [](const std::string& name, const std::string& value) {
        return "eval=(() => { const f = document.querySelector('#panel input[name=" + name + "]'); f.value = '" + value +
               "'; f.dispatchEvent(new Event('change')); return true; })()";
    };
    const BrowserRun run = this->run(
        {"viewport=1280,800", url("/index.html?speed=0.5&camera=30,10,1&balls=5"), kRunning, state, "key=B", "key=C",
         "key=T", state, setField("cells", "7"), state, setField("cells", "24"), "key=h", state, "key=h",
         "click=#reset", state, "drag=#tessaloon,60,20", state, "wheel=#tessaloon,-100", state,
         "drag=#tessaloon,-40,0,touch", state, "clip=#tessaloon", "shot=" + file("turned.png").string()});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    // Each field set is an eval of its own, whose value (true) comes between the states.
    ASSERT_EQ(run.values.size(), 10u);
    EXPECT_EQ(textOf(run.values[0]), "?balls=5&speed=0.5&camera=30,10,1 5 40 1 0.5  true");
    EXPECT_EQ(textOf(run.values[1]), "?balls=6&cells=48&threshold=1.125&speed=0.5&camera=30,10,1 6 48 1.125 0.5  true");
    EXPECT_EQ(textOf(run.values[3]), "?balls=6&cells=48&threshold=1.125&speed=0.5&camera=30,10,1 6 48 1.125 0.5"
                                     " cells: expected a whole number from 8 to 256 true");
    EXPECT_EQ(textOf(run.values[5]), "?balls=6&cells=24&threshold=1.125&speed=0.5&camera=30,10,1 6 24 1.125 0.5  false");
    EXPECT_EQ(textOf(run.values[6]), " 3 40 1 1  true");
    EXPECT_EQ(textOf(run.values[7]), "?camera=330,10,0 3 40 1 1  true");
    EXPECT_EQ(textOf(run.values[8]), "?camera=330,10,-1 3 40 1 1  true");
    EXPECT_EQ(textOf(run.values[9]), "?camera=350,10,-1 3 40 1 1  true");
    EXPECT_TRUE(showsToonSurface(readPng(file("turned.png")), rampLevels()));
}

// A frame at the scene's parameters is the native shader renderer's at the same options, and
// the digest at the field's ones the native digest tool's.
TEST_P(WebPageTest, AFrameAndTheDigestAtTheParametersAreTheNativeOnes) {
    serve(TESSALOON_SITE_DIR);
    const std::string scene = "balls=7&cells=64&threshold=0.875&speed=2&camera=30,20,1";
    const BrowserRun run = this->run({url("/index.html?frame=91&" + scene), kDrawn,
                                      "eval=document.getElementById('panel').hidden",
                                      "shot=" + file("web.png").string(),
                                      url("/index.html?digest&cells=24&balls=5&threshold=1.25"),
                                      "wait=document.body.dataset.state === 'done'",
                                      "eval=document.getElementById('output').textContent + document.getElementById("
                                      "'panel').hidden"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 2u);
    EXPECT_EQ(run.values[0], "true");
    const fs::path native = file("native.png");
    runNative({TESSALOON_SNAPSHOT_BINARY, "--renderer", "shaders", "--frame", "91", "--balls", "7", "--cells", "64",
               "--threshold", "0.875", "--speed", "2", "--camera", "30,20,1", "--output", native.string()});
    const Screenshot web = readPng(file("web.png"));
    const Screenshot desktop = readPng(native);
    ASSERT_EQ(web.width, desktop.width);
    EXPECT_TRUE(showsToonSurface(web, rampLevels()));
    const Agreement agreement = agreementOf(web, desktop);
    EXPECT_GE(agreement.silhouette, 0.99);
    EXPECT_GE(agreement.bands, 0.99);
    EXPECT_EQ(textOf(run.values[1]),
              runNative({TESSALOON_DIGEST_BINARY, "--cells=24", "--balls=5", "--threshold=1.25"}) + "true");
}

// --- The site's README ----------------------------------------------------------------------

std::string siteFile(const std::string& name) { return tess_test::readFile(fs::path(TESSALOON_SITE_DIR) / name); }

std::string siteReadme() { return siteFile("README.md"); }

// The policy the page states in its meta tag, as a header carries it: with frame-ancestors,
// which only a header can.
std::string pagePolicyAsAHeader() {
    const std::string page = siteFile("index.html");
    const std::regex meta("http-equiv=\"Content-Security-Policy\"\\s+content=\"([^\"]+)\"");
    std::smatch match;
    return std::regex_search(page, match, meta) ? match[1].str() + "; frame-ancestors 'none'" : "";
}

// The lines of the README's fenced block for a language ("```nginx" to "```").
std::vector<std::string> fencedBlock(const std::string& readme, const std::string& language) {
    std::vector<std::string> lines;
    const std::string opening = "```" + language + "\n";
    const std::size_t start = readme.find(opening);
    if (start == std::string::npos) return lines;
    std::istringstream block(readme.substr(start + opening.size()));
    for (std::string line; std::getline(block, line) && line != "```";) lines.push_back(line);
    return lines;
}

using Headers = std::set<std::pair<std::string, std::string>>;

// Every line of lines that the pattern matches, as its header (the first group) and value (the
// first of the others that matched: a value may be written in either of two quotes).
Headers headersIn(const std::vector<std::string>& lines, const std::regex& pattern) {
    Headers headers;
    std::smatch match;
    for (const std::string& line : lines) {
        if (!std::regex_search(line, match, pattern)) continue;
        std::size_t value = 2;
        while (value + 1 < match.size() && !match[value].matched) ++value;
        headers.insert({match[1].str(), match[value].str()});
    }
    return headers;
}

// Each server's lines send the headers of the README's table, and those make the page
// cross-origin isolated under its own policy.
TEST(WebReadme, GivesEachServerTheHeadersOfItsTable) {
    const std::string readme = siteReadme();
    ASSERT_FALSE(readme.empty()) << "no README.md beside index.html in " << TESSALOON_SITE_DIR;
    const Headers table = headersIn(linesOf(readme), std::regex("^\\| `([A-Za-z-]+)` \\| `([^`]+)` \\|$"));
    EXPECT_EQ(table.count({"Cross-Origin-Opener-Policy", "same-origin"}), 1u);
    EXPECT_EQ(table.count({"Cross-Origin-Embedder-Policy", "require-corp"}), 1u);
    const std::string policy = pagePolicyAsAHeader();
    ASSERT_FALSE(policy.empty()) << "no Content-Security-Policy meta tag in index.html";
    EXPECT_EQ(table.count({"Content-Security-Policy", policy}), 1u) << policy;
    EXPECT_EQ(table.size(), 3u);

    const struct {
        const char* language;
        const char* line;
    } servers[] = {
        {"nginx", "^add_header ([A-Za-z-]+) (?:\"([^\"]+)\"|([^\" ]+)) always;$"},
        {"apache", "^Header always set ([A-Za-z-]+) \"([^\"]+)\"$"},
        {"caddy", "^header ([A-Za-z-]+) (?:\"([^\"]+)\"|([^\" ]+))$"},
        {"python", "self\\.send_header\\('([A-Za-z-]+)', (?:'([^']+)'|\"([^\"]+)\")\\)"},
    };
    for (const auto& server : servers) {
        EXPECT_EQ(headersIn(fencedBlock(readme, server.language), std::regex(server.line)), table) << server.language;
    }
}

// The README's Python server, saved and run as it says, serves the page cross-origin isolated
// and under its policy: the threaded build, with the native digests, nothing refused.
TEST_P(WebPageTest, ReadmesPythonServerServesTheThreadedBuild) {
    const std::vector<std::string> script = fencedBlock(siteReadme(), "python");
    ASSERT_FALSE(script.empty()) << "no Python server in the README";
    {
        std::ofstream file(this->file("serve.py"));
        for (const std::string& line : script) file << line << "\n";
    }
    ASSERT_TRUE(server_.startCommand({TESS_PYTHON, "-u", file("serve.py").string(), "0"}, TESSALOON_SITE_DIR))
        << server_.error();
    const BrowserRun run = this->run({url("/index.html?digest"), "wait=document.body.dataset.state === 'done'",
                                      "eval=document.getElementById('output').textContent",
                                      "eval=String(crossOriginIsolated)",
                                      "eval=fetch(location.href).then((r) => r.headers.get('content-security-policy'))"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 3u);
    EXPECT_EQ(textOf(run.values[0]), runNative({TESSALOON_DIGEST_BINARY}));
    EXPECT_EQ(textOf(run.values[1]), "true");
    EXPECT_EQ(textOf(run.values[2]), pagePolicyAsAHeader());
    bool threadedModule = false;
    for (const std::string& request : server_.requests()) {
        threadedModule |= request.find("GET /tessaloon-threads.wasm ") != std::string::npos;
    }
    EXPECT_TRUE(threadedModule);
}

INSTANTIATE_TEST_SUITE_P(Engines, WebPageTest, ::testing::Values(Engine::Chromium, Engine::Firefox),
                         [](const ::testing::TestParamInfo<Engine>& p) { return engineName(p.param); });
INSTANTIATE_TEST_SUITE_P(Engines, WebPageInFirefox, ::testing::Values(Engine::Firefox),
                         [](const ::testing::TestParamInfo<Engine>& p) { return engineName(p.param); });

}  // namespace
}  // namespace tess_test
