// The CPU quota the field threads honour, read from a cgroup v2 tree laid out in a scratch
// directory as the kernel lays out its own (this machine's cgroups have the cpu controller on
// version 1, so no real quota can be set here), and the processor count on this machine.
#include <gtest/gtest.h>

#include <string>

#include "field/cpu_quota.h"
#include "field/field_threads.h"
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

TEST(ProcessorCount, IsAtLeastOneAndNoMoreThanThisProcessMayUse) {
    const int quota = cgroupQuotaProcessors("/proc/self/mountinfo", "/proc/self/cgroup");
    EXPECT_GE(availableProcessorCount(), 1);
    if (quota > 0) {
        EXPECT_LE(availableProcessorCount(), quota);
    }
}

}  // namespace
