// The memory this process can take, read from /proc/meminfo, its cgroup and
// its address-space limit, and the run's memory budget made of it.
#include "platform/AvailableMemory.h"
#include "pipeline/Pipeline.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace quillswap {
namespace {

// Checks the readers of memory figures on fixed texts passed as arguments, so that those cases do
// not depend on the machine, and then the arithmetic that turns the figures into a budget.
// Throughout, nullopt stands for a figure that is unknown or a limit that is not set, while 0
// means that nothing is left; mixing them up would turn a full cgroup into an unlimited one. A few
// checks read the running process instead, and these can only test for presence or bounds.
TEST(AvailableMemory, ReadsMemAvailableInBytes) {
    // The name has to start its line, and the number has to fit and be followed by kB.
    // 99999999999999999999 is above the 64-bit maximum of about 1.8e19, so it gives nullopt and
    // not a wrapped value.
    const struct {
        const char* meminfo;
        std::optional<std::uint64_t> bytes;
    } cases[] = {
        {"MemTotal:       24568320 kB\nMemFree:         1024 kB\n"
         "MemAvailable:   16384000 kB\nBuffers:          2048 kB\n",
         std::uint64_t{16384000} * 1024},
        {"MemAvailable: 1 kB\n", 1024},
        {"MemAvailable:       0 kB", 0},
        {"MemTotal:       24568320 kB\nMemFree:         1024 kB\n", std::nullopt},
        {"XMemAvailable: 5 kB\n", std::nullopt},
        {"MemAvailable:   many kB\n", std::nullopt},
        {"MemAvailable:   12\n", std::nullopt},
        {"MemAvailable:   99999999999999999999 kB\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemAvailableOf(c.meminfo), c.bytes) << c.meminfo;
    // Linux has told it since 3.14.
    EXPECT_TRUE(AvailableMemory().has_value());
}

TEST(AvailableMemory, FindsTheUnifiedCgroupOfTheProcess) {
    // Only the line with hierarchy 0 and no controllers counts, wherever it stands and with or
    // without a final newline. The 0 must be the whole number, so "10::" does not match, and an
    // empty path is no path.
    const struct {
        const char* text;
        std::optional<std::string> path;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n",
         "/user.slice/user-1000.slice/session-2.scope"},
        {"0::/\n", "/"},
        {"12:memory:/docker/abc\n1:name=systemd:/x\n0::/system.slice/a.service",
         "/system.slice/a.service"},
        // Only the version 1 hierarchies: no memory.max to read.
        {"4:memory:/user.slice\n1:name=systemd:/user.slice\n", std::nullopt},
        {"10::/elsewhere\n", std::nullopt},
        {"0::\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CgroupPathOf(c.text), c.path) << c.text;
}

TEST(AvailableMemory, ACgroupLeavesItsLimitLessWhatItUses) {
    // 6442450944 - 1073741824 is 5 GiB. Use above the limit, 4096 against 1000, gives 0, where an
    // unsigned subtraction would wrap to a huge room. An empty usage counts as nothing used, but
    // an empty or malformed limit gives nullopt.
    const struct {
        const char* max;
        const char* current;
        std::optional<std::uint64_t> room;
    } cases[] = {
        {"6442450944\n", "1073741824\n", std::uint64_t{5} << 30},
        {"6442450944", "1073741824", std::uint64_t{5} << 30},
        {"1000\n", "1000\n", 0},
        {"1000\n", "4096\n", 0}, // reclaim lags behind the limit
        {"1000\n", "", 1000},
        {"max\n", "4096\n", std::nullopt},
        {"", "", std::nullopt}, // the root, or no cgroup file system
        {"12 kB\n", "0\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CgroupRoomOf(c.max, c.current), c.room) << c.max << " " << c.current;
}

TEST(AvailableMemory, TheAddressSpaceLeavesItsLimitLessWhatIsMapped) {
    // The first number of statm counts pages: 262144 * 4096 bytes is 1 GiB, which leaves 5 GiB of
    // a 6 GiB limit and 0 of a limit of 1 GiB or less. Unlike the cgroup's usage, an unreadable
    // statm gives nullopt even though the limit is known.
    const struct {
        std::uint64_t limit;
        const char* statm;
        std::optional<std::uint64_t> room;
    } cases[] = {
        {std::uint64_t{6} << 30, "262144 1000 500 10 0 2000 0\n",
         (std::uint64_t{6} << 30) - (1 << 30)},
        {std::uint64_t{1} << 30, "262144 1000 500 10 0 2000 0\n", 0},
        {std::uint64_t{1} << 20, "262144 1000 500 10 0 2000 0\n", 0},
        {RLIM_INFINITY, "262144 1000 500 10 0 2000 0\n", std::nullopt},
        {std::uint64_t{1} << 30, "", std::nullopt},
        {std::uint64_t{1} << 30, "many 1000\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressSpaceRoomOf(c.limit, c.statm, 4096), c.room) << c.limit << " " << c.statm;
}

TEST(AvailableMemory, ReadsTheAddressSpaceLimitOfThisProcess) {
#ifdef QUILLSWAP_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the test allows";
#endif
    constexpr std::uint64_t kHeadroom = 64 << 20;
    EXPECT_EQ(test::WithLittleMemory(kHeadroom,
                                     [] {
                                         // Whatever is mapped before the reading comes off the
                                         // headroom, so any room above 32 MiB and up to 64 MiB
                                         // passes. A missing limit counts as "not within".
                                         const auto room = MemoryRoomNow().addressSpace;
                                         return std::string(room && *room <= kHeadroom &&
                                                                    *room > kHeadroom / 2
                                                                ? "within"
                                                                : "not within");
                                     }),
              "within");
}

TEST(AvailableMemory, TheLimitIsTheLeastOfTheCgroupAndTheAddressSpace) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    // The first figure is available memory, which is no limit: it takes part in Least() but not in
    // Limit(). With 2 GiB available and 5 GiB of address space, the limit is 5 GiB and the least 2
    // GiB. Missing figures are passed over, but a 0 wins.
    const struct {
        MemoryRoom room;
        std::optional<std::uint64_t> limit;
        std::optional<std::uint64_t> least;
    } cases[] = {
        {{}, std::nullopt, std::nullopt},
        {{16 * kGiB, std::nullopt, std::nullopt}, std::nullopt, 16 * kGiB},
        {{16 * kGiB, 6 * kGiB, std::nullopt}, 6 * kGiB, 6 * kGiB},
        {{16 * kGiB, 6 * kGiB, 5 * kGiB}, 5 * kGiB, 5 * kGiB},
        {{2 * kGiB, std::nullopt, 5 * kGiB}, 5 * kGiB, 2 * kGiB},
        {{std::nullopt, 0, 5 * kGiB}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.room.Limit(), c.limit);
        EXPECT_EQ(c.room.Least(), c.least);
    }
}

TEST(AvailableMemory, TheBudgetIsAQuarterAndNeverBelow256MiB) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    // A quarter of 1028 MiB is 257 MiB, just above the floor; a quarter of 512 MiB is 128 MiB and
    // is raised to 256 MiB. An unknown amount gets the floor as well.
    const struct {
        std::optional<std::uint64_t> available;
        std::uint64_t budget;
    } cases[] = {
        {std::nullopt, 256 * kMiB}, {0, 256 * kMiB},           {512 * kMiB, 256 * kMiB},
        {1024 * kMiB, 256 * kMiB},  {1028 * kMiB, 257 * kMiB}, {24576 * kMiB, 6144 * kMiB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryBudgetFor(c.available), c.budget) << c.available.value_or(0);
    // The machine's own figures vary, so only a lower bound is checked. Without a limit,
    // UINT64_MAX leaves kLeastMemoryBudget as that bound.
    EXPECT_GE(DefaultMemoryBudget(),
              std::min(kLeastMemoryBudget, MemoryRoomNow().Limit().value_or(UINT64_MAX)));
}

TEST(AvailableMemory, TheBudgetNeverExceedsWhatTheLimitsAllow) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    // The limit is applied after the floor and can push the budget below it: for 100 MiB the
    // quarter is 25 MiB, raised to 256 MiB, then cut to 100 MiB.
    const struct {
        std::optional<std::uint64_t> available;
        std::optional<std::uint64_t> limit;
        std::uint64_t budget;
    } cases[] = {
        {6144 * kMiB, 6144 * kMiB, 1536 * kMiB}, {24576 * kMiB, std::nullopt, 6144 * kMiB},
        {512 * kMiB, 512 * kMiB, 256 * kMiB},    {100 * kMiB, 100 * kMiB, 100 * kMiB},
        {std::nullopt, 64 * kMiB, 64 * kMiB},    {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryBudgetFor(c.available, c.limit), c.budget) << c.limit.value_or(0);
}

} // namespace
} // namespace quillswap
