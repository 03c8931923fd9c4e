// The web page in headless Chromium, served from 127.0.0.1: clean and titled, the toon surface
// animated; frames that agree with the native snapshot tool's; the native digest's lines; a
// missing ramp; a high-density screen; frame numbers the page refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/demo_identity.h"
#include "tests/support/child_process.h"
#include "tests/support/demo_picture.h"
#include "tests/support/scratch_directory.h"
#include "tests/web/browser_session.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;

// Strings like this one are steps for runBrowser: the word before the first "=" names the action
// and the rest is its argument. Waiting for two steps means the animation has gone past the single
// step that the clock gives a first frame.
const std::string kRunning =
    "wait=document.body.dataset.state === 'running' && Module._tessaloonStepsTaken() >= 2";
// The count comes back in BrowserRun::values as a bare JSON number, so it is read with std::stod
// and not with textOf.
const std::string kSteps = "eval=Module._tessaloonStepsTaken()";

// Reads the ramp of the source tree, not the one in a served site. That lets the missing-ramp test
// ask whether the usual bands are absent.
std::set<int> rampLevels() {
    return visibleBandLevels(std::string(TESSALOON_SOURCE_DIR) + "/data/shader.txt");
}

// Each true from isOutline adds one. The count means little alone, as it grows with the picture's
// size; the high-density test uses it as a ratio of two shots of the same frame.
int outlinePixels(const Screenshot& shot) {
    int count = 0;
    for (const Rgb& p : shot.pixels) count += isOutline(p);
    return count;
}

// A native program run from the source tree (where data/shader.txt is); its output.
std::string runNative(const std::vector<std::string>& argv) {
    // A failed run raises no test failure here. It returns text starting with "failed: ", so a
    // comparison with the page's output fails and prints what the program said.
    ChildOptions options;
    options.workingDirectory = TESSALOON_SOURCE_DIR;
    const ChildRun run = runToEnd(argv, options, std::chrono::seconds(120));
    if (!run.exited || run.exitCode != 0) return "failed: " + run.output;
    return run.output;
}

// An empty list gives an empty string, so comparing joined(troubleIn(run)) with "" passes only
// when there is no trouble, and otherwise prints the messages themselves.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Each test calls serve() first, since url() needs the port of a started server, then hands a list
// of steps to runBrowser. The browser writes its screenshots into the scratch directory, and the
// test reads them back from there with readPng.
class WebPageTest : public ::testing::Test {
protected:
    void serve(const fs::path& site, bool isolated = false) {
        ASSERT_TRUE(server_.start(site, isolated)) << server_.error();
    }
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        // The wasm file stands for the whole web build: where it is absent the tests are skipped,
        // not failed, and the skip in SetUp keeps the test body from running.
        if (!fs::exists(fs::path(TESSALOON_SITE_DIR) / "tessaloon.wasm")) {
            GTEST_SKIP() << "no site at " << TESSALOON_SITE_DIR;
        }
    }
    // Returns a complete "open=" step, not a bare address. A test with a second server has to
    // build that step itself from that server's url().
    std::string url(const std::string& pathAndQuery) const { return "open=" + server_.url(pathAndQuery); }
    fs::path file(const std::string& name) const { return scratch_.path() / name; }

    SiteServer server_;
    ScratchDirectory scratch_{"tess-web"};
};

TEST_F(WebPageTest, AnimatesTheToonSurfaceCleanlyUnderTheDemosTitle) {
    serve(TESSALOON_SITE_DIR);
    const BrowserRun run = runBrowser({url("/index.html"), kRunning, "eval=document.title",
                                       "shot=" + file("first.png").string(), "sleep=400",
                                       "shot=" + file("later.png").string()});
    ASSERT_TRUE(run.finished) << run.output;
    // Checked after finished, because a run that stopped early could have an empty trouble list
    // merely for not getting far enough.
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 1u);
    EXPECT_EQ(textOf(run.values[0]), kDemoTitle);

    const Screenshot first = readPng(file("first.png"));
    const Screenshot later = readPng(file("later.png"));
    ASSERT_EQ(first.width, 600);
    ASSERT_EQ(first.height, 300);
    // Both shots must show the full surface before they are compared, so that a difference between
    // them means movement and not a page still blank in one of them.
    EXPECT_TRUE(showsToonSurface(first, rampLevels()));
    EXPECT_TRUE(showsToonSurface(later, rampLevels()));
    EXPECT_FALSE(samePicture(first, later)) << "the animation did not move";

    // Nothing asked for beyond the page's own four files, and each of them found.
    const std::set<std::string> ownFiles = {"/index.html", "/tessaloon.js", "/tessaloon.wasm", "/data/shader.txt"};
    const std::vector<std::string> requests = server_.requests();
    // The count catches repeats, which the set lookup below would let through: a second fetch of
    // /tessaloon.js makes five requests against four files.
    EXPECT_EQ(requests.size(), ownFiles.size()) << joined(requests);
    for (const std::string& request : requests) {
        // A logged line holds "GET /index.html HTTP/1.1" 200, with the quotes around the request.
        // Skipping the five characters of the quote, GET and space leaves /index.html up to the
        // next space. A query string would stay in the path and fail the lookup.
        const auto start = request.find("\"GET ") + 5;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        EXPECT_TRUE(ownFiles.count(path) == 1 && request.find("\" 200 ") != std::string::npos) << request;
    }
}

TEST_F(WebPageTest, FramesAgreeWithTheNativeSnapshots) {
    serve(TESSALOON_SITE_DIR);
    const std::vector<int> frames = {1, 46, 91, 136, 250, 451};
    std::vector<std::string> steps;
    for (int n : frames) {
        // Each frame is a fresh page load, and the shot waits for 'drawn' so that it cannot catch
        // an unfinished picture. None of these steps is an eval, so the layout check after the
        // loop yields the run's only value.
        steps.push_back(url("/index.html?frame=" + std::to_string(n)));
        steps.push_back("wait=document.body.dataset.state === 'drawn'");
        steps.push_back("shot=" + file("web-" + std::to_string(n) + ".png").string());
    }
    // The canvas alone, at the top left, at its size.
    steps.push_back(
        "eval=(() => { const r = document.getElementById('tessaloon').getBoundingClientRect();"
        " const others = [...document.body.children].filter((e) => e.tagName !== 'SCRIPT' &&"
        " e.id !== 'tessaloon' && !e.hidden).length; return [r.left, r.top, r.width, r.height, others].join(' '); })()");
    const BrowserRun run = runBrowser(steps);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 1u);
    // Left, top, width and height of the canvas, then the number of other visible elements in the
    // body, scripts aside.
    EXPECT_EQ(textOf(run.values[0]), "0 0 600 300 0");

    for (int n : frames) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const fs::path native = file("native-" + std::to_string(n) + ".png");
        // The returned text is dropped because the PNG is what counts: it is read back and
        // compared below.
        runNative({TESSALOON_SNAPSHOT_BINARY, "--frame", std::to_string(n), "--output", native.string()});
        const Screenshot web = readPng(file("web-" + std::to_string(n) + ".png"));
        const Screenshot desktop = readPng(native);
        ASSERT_EQ(web.width, desktop.width);
        ASSERT_EQ(web.height, desktop.height);
        EXPECT_TRUE(showsToonSurface(web, rampLevels()));
        // Two renderers need not colour every edge pixel alike, so the pictures are compared by
        // the share that agrees, separately for silhouette and bands, and not with samePicture.
        const Agreement agreement = agreementOf(web, desktop);
        EXPECT_GE(agreement.silhouette, 0.95);
        EXPECT_GE(agreement.bands, 0.97);
    }
}

TEST_F(WebPageTest, PrintsTheNativeFieldDigests) {
    serve(TESSALOON_SITE_DIR);
    const BrowserRun run = runBrowser({url("/index.html?digest"), "wait=document.body.dataset.state === 'done'",
                                       "eval=document.getElementById('output').textContent"});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), 1u);
    const std::string native = runNative({TESSALOON_DIGEST_BINARY});
    // Shows that the native run really printed digests. Without this, two empty outputs would
    // compare equal below and the test would pass on nothing.
    EXPECT_NE(native.find("field "), std::string::npos) << native;
    EXPECT_EQ(textOf(run.values[0]), native);
}

// Served with the isolating headers, the page loads its threaded build: the field update on
// Web Workers, with the native digests and the picture of the one-thread page.
TEST_F(WebPageTest, IsolatedRunsTheFieldOnWorkersWithTheSameBits) {
    const std::string drawn = "wait=document.body.dataset.state === 'drawn'";
    // The three values are joined into one string, such as "true 4 4", so that each page gives a
    // single eval value to take apart below.
    const std::string threads =
        "eval=[crossOriginIsolated, Module._tessaloonFieldThreads(), Math.min(navigator.hardwareConcurrency, 8)]"
        ".join(' ')";
    serve(TESSALOON_SITE_DIR, true);
    const BrowserRun isolated = runBrowser({url("/index.html?digest"), "wait=document.body.dataset.state === 'done'",
                                            "eval=document.getElementById('output').textContent",
                                            url("/index.html?frame=91"), drawn, threads,
                                            "shot=" + file("threaded.png").string()});
    // A second server at the same time, without the isolating headers. Its requests go to its own
    // log, so server_.requests() holds the isolated page's alone, which the loop at the end relies
    // on.
    SiteServer plainServer;
    ASSERT_TRUE(plainServer.start(TESSALOON_SITE_DIR)) << plainServer.error();
    const BrowserRun plain = runBrowser(
        {"open=" + plainServer.url("/index.html?frame=91"), drawn, threads, "shot=" + file("single.png").string()});
    ASSERT_TRUE(isolated.finished) << isolated.output;
    ASSERT_TRUE(plain.finished) << plain.output;
    EXPECT_EQ(joined(troubleIn(isolated)), "");
    EXPECT_EQ(joined(troubleIn(plain)), "");
    ASSERT_EQ(isolated.values.size(), 2u);
    ASSERT_EQ(plain.values.size(), 1u);

    EXPECT_EQ(textOf(isolated.values[0]), runNative({TESSALOON_DIGEST_BINARY}));
    // "isolated, threads, the processors the browser reports (at most 8)"
    std::istringstream words(textOf(isolated.values[1]));
    // With four processors the words are "true 4 4", with sixteen "true 8 8". Comparing the last
    // two with each other keeps the test independent of the machine it runs on.
    std::string isolation;
    int threadCount = 0, processors = 0;
    words >> isolation >> threadCount >> processors;
    EXPECT_EQ(isolation, "true");
    EXPECT_EQ(threadCount, processors);
    // The first eight characters of, say, "false 1 4". The closing space ends the thread count, so
    // "false 16 8" would not pass, and the processor count, which varies by machine, is left out.
    EXPECT_EQ(textOf(plain.values[0]).substr(0, 8), "false 1 ");
    // Both pictures come from the same browser and differ only in how the field was computed, so
    // they must be the same, not merely close as with the native snapshots.
    EXPECT_TRUE(samePicture(readPng(file("threaded.png")), readPng(file("single.png"))));

    // The threaded module and its worker script, never the other build, and nothing refused.
    bool workerLoaded = false;
    // The space after each file name marks the end of the path, so only that exact name matches. A
    // quote, a space and a 4 is where the log puts a status in the 400s, such as 404.
    for (const std::string& request : server_.requests()) {
        workerLoaded |= request.find("GET /tessaloon-threads.worker.js ") != std::string::npos;
        EXPECT_EQ(request.find("GET /tessaloon.wasm "), std::string::npos) << request;
        EXPECT_EQ(request.find("\" 4"), std::string::npos) << request;
    }
    EXPECT_TRUE(workerLoaded) << joined(server_.requests());
}

// Ramps that part C libraries and readers that cut corners: line endings, long lines and
// pieces, signs, infinities, hex, words, no final newline, too many lines, none at all.
TEST_F(WebPageTest, ReadsEveryRampAsTheNativeReaderDoes) {
    const fs::path source = TESSALOON_SOURCE_DIR;
    const std::vector<fs::path> ramps = {
        source / "tests/windows/ramps/crlf.txt",         source / "tests/windows/ramps/long_lines.txt",
        source / "tests/windows/ramps/no_final_newline.txt", source / "tests/windows/ramps/numbers.txt",
        source / "tests/windows/ramps/signs.txt",        source / "tests/windows/ramps/words.txt",
        source / "tests/robust/ramp-corpus/empty.txt",   source / "tests/robust/ramp-corpus/piece-boundary.txt",
        source / "tests/robust/ramp-corpus/forty-lines.txt", source / "tests/robust/ramp-corpus/junk.txt"};
    // One site a ramp, side by side under one server.
    ScratchDirectory root("tess-web-ramps");
    // The server starts on an empty folder; the sites below only have to be in place before
    // runBrowser opens them.
    serve(root.path());
    std::vector<std::string> steps;
    for (std::size_t i = 0; i < ramps.size(); ++i) {
        // The folder's name is the ramp's index and each site gives one eval value, so values[i]
        // belongs to ramps[i].
        const fs::path site = root.path() / std::to_string(i);
        fs::create_directories(site / "data");
        for (const char* name : {"index.html", "tessaloon.js", "tessaloon.wasm"}) {
            fs::copy_file(fs::path(TESSALOON_SITE_DIR) / name, site / name);
        }
        // Whatever the ramp is called in the source tree, it takes the name that the page asks
        // for.
        fs::copy_file(ramps[i], site / "data/shader.txt");
        steps.push_back(url("/" + std::to_string(i) + "/index.html?digest"));
        steps.push_back("wait=document.body.dataset.state === 'done'");
        steps.push_back("eval=document.getElementById('output').textContent.match(/^ramp .*$/m)[0]");
    }
    const BrowserRun run = runBrowser(steps);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(joined(troubleIn(run)), "");
    ASSERT_EQ(run.values.size(), ramps.size());
    for (std::size_t i = 0; i < ramps.size(); ++i) {
        // "ramp PATH DIGEST": the path differs, the digest may not.
        const std::string native = runNative({TESSALOON_DIGEST_BINARY, "--no-field", ramps[i].string()});
        const std::string web = textOf(run.values[i]);
        // The web line has no newline, so its digest runs from the last space to the end. The
        // native output ends in one, so the search starts before it and 16 characters are taken.
        // In "ramp p 0123456789abcdef" plus newline, 24 characters, it starts at 22, finds the
        // space at 6 and takes 7 to 22.
        EXPECT_EQ(web.substr(web.rfind(' ') + 1), native.substr(native.rfind(' ', native.size() - 2) + 1, 16))
            << ramps[i] << "\n" << web << "\n" << native;
    }
}

TEST_F(WebPageTest, AMissingRampGivesABlackSurfaceThatStillAnimates) {
    ScratchDirectory site("tess-web-site");
    // The data folder is left out on purpose, so the page's request for its ramp is answered with
    // a 404.
    for (const char* name : {"index.html", "tessaloon.js", "tessaloon.wasm"}) {
        fs::copy_file(fs::path(TESSALOON_SITE_DIR) / name, site.path() / name);
    }
    serve(site.path());
    const BrowserRun run = runBrowser({url("/index.html"), kRunning, kSteps, "shot=" + file("first.png").string(),
                                       "sleep=400", kSteps, "shot=" + file("later.png").string()});
    ASSERT_TRUE(run.finished) << run.output;

    // The trouble list cannot be expected empty here, as the page reports the missing ramp. The
    // test asks for that message exactly once, so a page that repeated it on every frame would
    // fail.
    int rampLines = 0;
    for (const std::string& m : run.messages) {
        rampLines += m.find("tessaloon: cannot read data/shader.txt (HTTP 404)") != std::string::npos;
    }
    EXPECT_EQ(rampLines, 1) << joined(run.messages);
    ASSERT_EQ(run.values.size(), 2u);
    // The two counts were taken on either side of the sleep, so a rise shows that stepping goes on
    // without a ramp.
    EXPECT_LT(std::stod(run.values[0]), std::stod(run.values[1])) << "no steps taken";

    const Screenshot first = readPng(file("first.png"));
    const Screenshot later = readPng(file("later.png"));
    for (const Screenshot* shot : {&first, &later}) {
        EXPECT_TRUE(cornersAreBackground(*shot));
        EXPECT_TRUE(showsBlackSurface(*shot));
        // The levels are those of the ramp that was withheld: finding them would mean that the
        // surface was shaded from some other copy.
        EXPECT_FALSE(showsBands(*shot, rampLevels()));
    }
    EXPECT_FALSE(samePicture(first, later));
}

TEST_F(WebPageTest, AHighDensityScreenGetsItsOwnPixelsAndAWiderOutline) {
    serve(TESSALOON_SITE_DIR);
    const std::string frame = url("/index.html?frame=91");
    const std::string drawn = "wait=document.body.dataset.state === 'drawn'";
    const BrowserRun single = runBrowser({frame, drawn, "shot=" + file("single.png").string()});
    // Same frame as the single-density run, so only the density can change the outline. The eval
    // sets the canvas's own pixels beside its size on the page: 1200 by 600 drawn, still 600 by
    // 300 laid out.
    const BrowserRun dense = runBrowser({frame, drawn, "shot=" + file("dense.png").string(),
                                         "eval=(() => { const c = document.getElementById('tessaloon');"
                                         " return [c.width, c.height, c.clientWidth, c.clientHeight].join(' '); })()"},
                                        2.0);
    ASSERT_TRUE(single.finished) << single.output;
    ASSERT_TRUE(dense.finished) << dense.output;
    ASSERT_EQ(dense.values.size(), 1u);
    EXPECT_EQ(textOf(dense.values[0]), "1200 600 600 300");

    const Screenshot one = readPng(file("single.png"));
    const Screenshot two = readPng(file("dense.png"));
    ASSERT_EQ(two.width, 1200);
    EXPECT_TRUE(showsToonSurface(two, rampLevels()));
    // Twice the length and twice the width: about four times the outline's pixels, where an
    // unscaled width would give about two.
    const double ratio = double(outlinePixels(two)) / double(outlinePixels(one));
    // The bounds are 20 percent either side of four, which keeps the two of an unscaled outline
    // well outside.
    EXPECT_GT(ratio, 3.2);
    EXPECT_LT(ratio, 4.8);
}

TEST_F(WebPageTest, RefusesFrameNumbersOutsideTheAnimation) {
    serve(TESSALOON_SITE_DIR);
    // 0 and 3601 lie just past either end of the range. "1e2" and "1.5" are numbers to a lenient
    // parser but not plain whole ones, and the empty entry makes "?frame=", which must be refused
    // and not treated as if no frame had been asked for.
    const std::vector<std::string> refused = {"0", "3601", "-1", "abc", "1.5", "", "1e2"};
    std::vector<std::string> steps;
    for (const std::string& n : refused) {
        steps.push_back(url("/index.html?frame=" + n));
        steps.push_back("wait=document.body.dataset.state === 'failed'");
    }
    const BrowserRun run = runBrowser(steps);
    ASSERT_TRUE(run.finished) << run.output;
    // One message for each refused page and nothing besides. The loop then checks the wording of
    // each, so an unrelated error cannot make up the number.
    EXPECT_EQ(troubleIn(run).size(), refused.size()) << joined(run.messages);
    for (const std::string& m : troubleIn(run)) {
        EXPECT_NE(m.find("tessaloon: ?frame= takes a frame number from 1 to 3600"), std::string::npos) << m;
    }
}

}  // namespace
}  // namespace tess_test
