// The CPU quota the field threads honour, read from a cgroup v2 tree laid out in a scratch
// directory as the kernel lays out its own (this machine's cgroups have the cpu controller on
// version 1, so no real quota can be set here), and the processors the field threads count
// with a known affinity and such a quota.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "field/cpu_quota.h"
#include "field/field_threads.h"
#include "field/metaballs.h"
#include "tests/support/scratch_directory.h"

namespace {

TEST(CpuMax, IsReadAsWholeProcessorsRoundedUp) {
    struct Case {
        const char* text;
        int processors;
    };
    const Case cases[] = {
        {"max 100000", 0},     {"100000 100000", 1}, {"150000 100000", 2}, {"50000 100000", 1},
        {"800000 100000", 8},  {"1 100000", 1},      {"250000 50000", 5},  {"max", 0},
        {"", 0},               {"junk", 0},          {"0 100000", 0},      {"-5 100000", 0},
        {"100000 0", 0},       {"100000", 0},        {"100000 x", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(processorsInCpuMax(c.text), c.processors) << "'" << c.text << "'";
}

// A mount table with the unified hierarchy at root/cgroup (after a version-1 line that must
// not be taken for it), and a process in /a/b/c of it.
class CgroupTree : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ok());
        const std::string mount = (scratch_.path() / "my cgroup").string();
        mountinfo_ = scratch_.write("mountinfo",
                                    "25 30 0:23 / /sys/fs/cgroup/cpu rw,relatime shared:9 - cgroup cgroup rw,cpu\n"
                                    "26 30 0:24 / " + escapedSpaces(mount) + " rw,nosuid shared:10 - cgroup2 cgroup2 rw\n")
                         .string();
        cgroup_ = scratch_.write("cgroup", "1:cpu:/\n0::/a/b/c\n").string();
        mount_ = "my cgroup";
    }
    static std::string escapedSpaces(const std::string& path) {
        std::string text;
        for (char ch : path) text += ch == ' ' ? std::string("\\040") : std::string(1, ch);
        return text;
    }
    void limit(const std::string& cgroup, const std::string& cpuMax) {
        scratch_.write(mount_ + cgroup + "/cpu.max", cpuMax + "\n");
    }
    int quota() const { return cgroupQuotaProcessors(mountinfo_.c_str(), cgroup_.c_str()); }

    tess_test::ScratchDirectory scratch_{"tess-cgroup"};
    std::string mountinfo_;
    std::string cgroup_;
    std::string mount_;
};

TEST_F(CgroupTree, TheTightestQuotaOnTheWayUpCounts) {
    EXPECT_EQ(quota(), 0) << "no cpu.max anywhere";
    limit("/a/b/c", "max 100000");
    limit("/a/b", "max 100000");
    EXPECT_EQ(quota(), 0) << "no quota set";
    limit("/a", "300000 100000");
    EXPECT_EQ(quota(), 3) << "a parent's quota binds its children";
    limit("/a/b/c", "150000 100000");
    EXPECT_EQ(quota(), 2);
    limit("/a/b", "50000 100000");
    EXPECT_EQ(quota(), 1);
}

TEST_F(CgroupTree, WithoutAUnifiedHierarchyOrACgroupInItThereIsNoQuota) {
    limit("/a/b/c", "100000 100000");
    ASSERT_EQ(quota(), 1);
    const std::string versionOneOnly =
        scratch_.write("v1", "25 30 0:23 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n").string();
    EXPECT_EQ(cgroupQuotaProcessors(versionOneOnly.c_str(), cgroup_.c_str()), 0);
    const std::string noUnifiedLine = scratch_.write("cgroup1", "1:cpu:/a/b/c\n").string();
    EXPECT_EQ(cgroupQuotaProcessors(mountinfo_.c_str(), noUnifiedLine.c_str()), 0);
    EXPECT_EQ(cgroupQuotaProcessors("/nonexistent/mountinfo", cgroup_.c_str()), 0);
    const std::string climbing = scratch_.write("cgroup2", "0::/a/b/c/../../../..\n").string();
    EXPECT_EQ(cgroupQuotaProcessors(mountinfo_.c_str(), climbing.c_str()), 0);
}

// What the field threads count, and so the demo's default number of them, in a child pinned
// to some of this machine's processors and, where a quota is given, under one of the test's
// own: in a private mount namespace the child's own /proc/self/mountinfo and cgroup show a
// cgroup v2 tree laid out in a scratch directory, so the real reading of the real files meets
// it (root only). The answers are the processors a person would count, written out.
struct CountCase {
    const char* name;
    int pinned;          // processors the child may run on
    const char* cpuMax;  // its cgroup's cpu.max; nullptr for none
    int available;
    int threads;         // the default count of field threads
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class ProcessorCount : public testing::TestWithParam<CountCase> {};

TEST_P(ProcessorCount, IsTheProcessorsTheProcessMayUse) {
    const CountCase& c = GetParam();
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    if (CPU_COUNT(&mine) < c.pinned) GTEST_SKIP() << "this process may use " << CPU_COUNT(&mine) << " processors";
    if (c.cpuMax != nullptr && geteuid() != 0) GTEST_SKIP() << "only root can show a process a cgroup of its own";
    tess_test::ScratchDirectory scratch("tess-quota");
    ASSERT_TRUE(scratch.ok());
    const std::string mountinfo =
        scratch.write("mountinfo", "26 30 0:24 / " + (scratch.path() / "cgroup2").string() + " rw - cgroup2 cgroup2 rw\n")
            .string();
    const std::string cgroup = scratch.write("cgroup", "0::/test\n").string();
    if (c.cpuMax != nullptr) scratch.write("cgroup2/test/cpu.max", std::string(c.cpuMax) + "\n");
    stopFieldThreads();  // the child is forked from one thread

    int answer[2] = {-1, -1};
    int fromChild[2];
    ASSERT_EQ(pipe(fromChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t pinned;
        CPU_ZERO(&pinned);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < c.pinned; ++cpu) {
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &pinned);
                ++taken;
            }
        }
        if (sched_setaffinity(0, sizeof pinned, &pinned) != 0) _exit(2);
        if (c.cpuMax != nullptr) {
            const std::string own = "/proc/" + std::to_string(getpid());
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(mountinfo.c_str(), (own + "/mountinfo").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                mount(cgroup.c_str(), (own + "/cgroup").c_str(), nullptr, MS_BIND, nullptr) != 0) {
                _exit(3);
            }
        }
        const int counts[2] = {availableProcessorCount(), defaultFieldThreadCount()};
        _exit(write(fromChild[1], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts) ? 0 : 4);
    }
    close(fromChild[1]);
    const ssize_t got = read(fromChild[0], answer, sizeof answer);
    close(fromChild[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not be set up: " << status;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof answer));
    EXPECT_EQ(answer[0], c.available);
    EXPECT_EQ(answer[1], c.threads);
}

INSTANTIATE_TEST_SUITE_P(
    Processes, ProcessorCount,
    testing::Values(CountCase{"PinnedToOne", 1, nullptr, 1, 1}, CountCase{"PinnedToTwo", 2, nullptr, 2, 2},
                    CountCase{"PinnedToTwoUnderAQuotaOfOne", 2, "100000 100000", 1, 1},
                    CountCase{"PinnedToTwoUnderAQuotaOfOneAndAHalf", 2, "150000 100000", 2, 2},
                    CountCase{"PinnedToTwoUnderNoQuota", 2, "max 100000", 2, 2},
                    CountCase{"PinnedToOneUnderAQuotaOfThree", 1, "300000 100000", 1, 1},
                    CountCase{"PinnedToTenUnderAQuotaOfNine", 10, "900000 100000", 9, 8},
                    CountCase{"PinnedToNine", 9, nullptr, 9, 8}),
    [](const testing::TestParamInfo<CountCase>& p) { return std::string(p.param.name); });

}  // namespace
