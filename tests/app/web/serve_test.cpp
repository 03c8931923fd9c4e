// tools/web/serve.py as a client meets it, over a socket of 127.0.0.1 with requests written
// byte for byte: only regular files inside its folder, links followed only where they stay
// inside, no folder listed, a bad path answered with 400 and the page's policy on every answer;
// and a port or folder it cannot have said in one line.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/app/web/site_server.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace tess_test {
namespace {

namespace fs = std::filesystem;

// A bound on a server that never answers, far beyond any answer; never a measure of speed.
constexpr int kPatienceMs = 30000;

// When a header name comes more than once, the later line overwrites the earlier one in the map.
struct Reply {
    int status = 0;  // 0: the connection closed without an answer
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char holds for bytes above 127.
std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// One HTTP/1.0 request for target, sent as given (a NUL included), and the whole answer.
Reply request(int port, const std::string& target) {
    Reply reply;
    // Close-on-exec keeps this socket out of any child process started while it is open.
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection gives the same status 0 as a server that hangs up without a word, so a
    // test sees both as a wrong status.
    if (connection < 0 || connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (connection >= 0) close(connection);
        return reply;
    }
    // Joining std::string objects keeps a NUL inside target, and send below goes by size(), so the
    // byte reaches the server instead of ending the request early.
    const std::string message = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string answer;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program. A short send skips the reading and leaves status 0.
    if (send(connection, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size())) {
        // No length is parsed: in HTTP/1.0 the server closes the connection after its answer, and
        // that close (recv returning 0) marks the end of the body.
        for (;;) {
            pollfd ready{connection, POLLIN, 0};
            // The bound holds for each wait, not for the whole answer. On a timeout, what has
            // arrived so far is still parsed below.
            if (poll(&ready, 1, kPatienceMs) <= 0) break;
            char buffer[4096];
            const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            answer.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(connection);
    const std::size_t headEnd = answer.find("\r\n\r\n");
    // An answer cut off before the blank line that ends its head counts as no answer.
    if (answer.rfind("HTTP/1.", 0) != 0 || headEnd == std::string::npos) return reply;
    // The number after the first space is the status: "HTTP/1.0 404 Not Found" gives 404, as atoi
    // stops at the next space.
    reply.status = std::atoi(answer.c_str() + answer.find(' ') + 1);
    // Headers start after the status line. headEnd points at the line break ending the last
    // header, so for that header end equals headEnd, at becomes headEnd + 2 and the loop stops.
    std::size_t at = answer.find("\r\n") + 2;
    while (at < headEnd) {
        const std::size_t end = answer.find("\r\n", at);
        const std::string line = answer.substr(at, end - at);
        const std::size_t colon = line.find(':');
        // "Location: /sub/" is stored as "location" with "/sub/": the name is lowered for lookup,
        // the value keeps its case and loses its leading spaces.
        if (colon != std::string::npos) reply.headers[lowered(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = end + 2;
    }
    reply.body = answer.substr(headEnd + 4);
    return reply;
}

struct ServeCase {
    const char* name;
    std::string target;
    int status;
    std::string body;  // the whole body of a 200; for others, what must not be in it
};

// googletest finds this by argument-dependent lookup and shows the case's name in messages, rather
// than a dump of the struct's bytes.
void PrintTo(const ServeCase& c, std::ostream* out) { *out << c.name; }

const std::string kIndex = "<!doctype html><title>inside</title>\n";
const std::string kSecret = "secret outside the folder\n";

// One folder and one server are shared by all the cases, which only send GET requests, so no case
// depends on another having run.
class ServedFolder : public testing::TestWithParam<ServeCase> {
protected:
    // site/ to serve, and beside it outside/, which links in site/ lead to.
    static void SetUpTestSuite() {
        scratch_ = new ScratchDirectory("tess-serve");
        const fs::path site = scratch_->path() / "site";
        scratch_->write("site/index.html", kIndex);
        scratch_->write("site/sub/listed.txt", "a name a listing would show\n");
        scratch_->write("outside/secret.txt", kSecret);
        // A relative link resolves from the folder that holds it, so this one leads to
        // site/index.html, and "../outside/secret.txt" below leads out of site/.
        fs::create_symlink("index.html", site / "inside-link");
        fs::create_symlink(scratch_->path() / "outside/secret.txt", site / "out");
        fs::create_symlink("../outside/secret.txt", site / "relative-out");
        fs::create_directory_symlink(scratch_->path() / "outside", site / "outdir");
        // Opening a fifo to read blocks until a writer comes, and none ever does here. A server
        // that opened it before checking its kind would hang, and the request would end with
        // status 0 after the wait.
        mkfifo((site / "fifo").c_str(), 0600);
        server_ = new SiteServer;
        // The result is kept for SetUp, which stops each case with the server's own error before
        // it uses the port.
        serverStarted_ = server_->start(site);
    }
    static void TearDownTestSuite() {
        // The server goes first, while the folder it serves still exists.
        delete server_;
        delete scratch_;
    }
    void SetUp() override { ASSERT_TRUE(serverStarted_) << server_->error(); }

    static ScratchDirectory* scratch_;
    static SiteServer* server_;
    static bool serverStarted_;
};

ScratchDirectory* ServedFolder::scratch_ = nullptr;
SiteServer* ServedFolder::server_ = nullptr;
bool ServedFolder::serverStarted_ = false;

TEST_P(ServedFolder, AnswersAsItsKindWants) {
    const ServeCase& c = GetParam();
    // Not const, because operator[] on the map inserts an empty string for a missing header; the
    // search in it then fails as an expectation.
    Reply reply = request(server_->port(), c.target);
    ASSERT_EQ(reply.status, c.status) << "answer: " << reply.body;
    EXPECT_NE(reply.headers["content-security-policy"].find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos)
        << "no page policy on the answer";
    if (c.status == 200) {
        EXPECT_EQ(reply.body, c.body);
    } else if (!c.body.empty()) {
        // Only a case that names a forbidden text is checked, since an empty string would be found
        // at position 0 of every body.
        EXPECT_EQ(reply.body.find(c.body), std::string::npos) << reply.body;
    }
    if (c.status == 301) {
        EXPECT_EQ(reply.headers["location"], c.target + "/");
    }
}

// The explicit length 16 (11 for "/index.html", 1 for the NUL, 4 for ".txt") keeps the raw NUL; a
// plain literal would stop there and ask for the real index. Paths that climb with ".." are wanted
// as 400, links that lead out as 404. The names become part of the test names, so they must be
// unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServedFolder,
    testing::Values(ServeCase{"AFileInside", "/index.html", 200, kIndex},
                    ServeCase{"AFoldersIndex", "/", 200, kIndex},
                    ServeCase{"ALinkInside", "/inside-link", 200, kIndex},
                    ServeCase{"AFolderWithoutItsSlash", "/sub", 301, ""},
                    ServeCase{"AFolderWithoutAnIndexIsNotListed", "/sub/", 404, "listed.txt"},
                    ServeCase{"ALinkOut", "/out", 404, "secret"},
                    ServeCase{"ARelativeLinkOut", "/relative-out", 404, "secret"},
                    ServeCase{"AFolderLinkOut", "/outdir/secret.txt", 404, "secret"},
                    ServeCase{"AFifoIsNoFile", "/fifo", 404, ""},
                    ServeCase{"AFileAsAFolder", "/index.html/", 404, ""},
                    ServeCase{"AnEscapedNul", "/index.html%00.txt", 400, ""},
                    ServeCase{"ARawNul", std::string("/index.html\0.txt", 16), 400, ""},
                    ServeCase{"AnEscapedDotDot", "/%2e%2e/outside/secret.txt", 400, "secret"},
                    ServeCase{"ARawDotDot", "/../outside/secret.txt", 400, "secret"},
                    ServeCase{"AnEscapeThatIsNoUtf8", "/%ff", 400, ""},
                    ServeCase{"NoPathAtAll", "index.html", 400, ""}),
    [](const testing::TestParamInfo<ServeCase>& p) { return std::string(p.param.name); });

// What it cannot have is said in one line (its name first), and it ends with 2.
TEST(ServeStart, APortOrFolderItCannotHaveIsOneLineAndExitTwo) {
    ScratchDirectory scratch("tess-serve-start");
    // This server holds its port until the test ends, which is what makes the first case's port
    // busy.
    SiteServer taken;
    ASSERT_TRUE(taken.start(scratch.path())) << taken.error();
    const std::string busy = std::to_string(taken.port());
    struct Case {
        std::vector<std::string> arguments;
        std::string line;
    };
    // 65536 is the first value past the range. In the last case the folder's name holds a raw
    // escape byte, and the message must show it as the four printable characters \x1b, so that a
    // name cannot send control codes to a terminal.
    const std::vector<Case> cases = {
        {{"--directory", scratch.path().string(), busy},
         "serve.py: cannot listen on '127.0.0.1' port " + busy + ": Address already in use\n"},
        {{"--directory", scratch.path().string(), "65536"}, "serve.py: port 65536 is out of range (0 to 65535)\n"},
        {{"--directory", scratch.path().string(), "-1"},
         "serve.py: the port must be a number from 0 to 65535, not '-1'\n"},
        {{"--directory", (scratch.path() / "missing\x1b[2J").string(), "0"},
         "serve.py: cannot serve '" + (scratch.path() / "missing\\x1b[2J").string() + "': there is no such folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ChildOptions options;
        // With the error stream kept apart, the checks can demand nothing on standard output and
        // exactly one line, newline included, on standard error.
        options.separateErrors = true;
        const ChildRun run = runToEnd(serveCommand(c.arguments), options, std::chrono::seconds(60));
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, c.line);
    }
}

}  // namespace
}  // namespace tess_test
