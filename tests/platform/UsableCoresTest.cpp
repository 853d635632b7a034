// The cores a run counts its workers from: the affinity mask and the
// cgroup's CPU quota.
#include "platform/UsableCores.h"

#include "TestSupport.h"
#include "pipeline/Pipeline.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <thread>

namespace quillswap {
namespace {

using test::WriteBytes;

// The text is a quota and a period, and their quotient is rounded up: 150000 / 100000 gives 2
// cores, and 1 / 100000 still gives 1. A quota of "max", a zero in either place or a text of
// another form gives no value rather than a number.
TEST(UsableCores, ReadsTheCoresOfACpuMaxText) {
    const struct {
        const char* text;
        std::optional<unsigned> cores;
    } cases[] = {
        {"max 100000\n", std::nullopt},
        {"max 100000", std::nullopt},
        {"200000 100000\n", 2},
        {"150000 100000\n", 2},
        {"50000 100000\n", 1},
        {"1 100000\n", 1},
        {"100000 100000", 1},
        {"1600000 100000\n", 16},
        {"0 100000\n", std::nullopt},
        {"200000 0\n", std::nullopt},
        {"200000\n", std::nullopt},
        {"200000  100000\n", std::nullopt},
        {"-200000 100000\n", std::nullopt},
        {"two 100000\n", std::nullopt},
        {"200000 100000 7\n", std::nullopt},
        {"99999999999999999999 100000\n", std::nullopt},
        {"", std::nullopt},
    };
    // The quotes make an empty text or a trailing line break visible in a failure.
    for (const auto& c : cases)
        EXPECT_EQ(CoresOfCpuMax(c.text), c.cores) << '"' << c.text << '"';
}

// A cgroup tree whose cpu.max files say what each case gives, from the
// process's cgroup up to the root.
TEST(UsableCores, TakesTheFewestCoresAlongTheCgroupPath) {
    const struct {
        const char* name;
        // Pairs of a folder below the root and the text of its cpu.max; an empty folder name is
        // the root itself.
        std::vector<std::pair<const char*, const char*>> cpuMax;
        // Only the line that starts with "0::" names the path to follow; the numbered v1 lines
        // around it are passed over.
        const char* selfCgroup;
        std::optional<unsigned> cores;
    } cases[] = {
        {"no files", {}, "0::/a/b\n", std::nullopt},
        {"no quota", {{"a/b", "max 100000\n"}, {"a", "max 100000\n"}}, "0::/a/b\n", std::nullopt},
        {"own quota", {{"a/b", "300000 100000\n"}}, "0::/a/b\n", 3},
        {"a parent's", {{"a/b", "max 100000\n"}, {"a", "150000 100000\n"}}, "0::/a/b\n", 2},
        {"the smallest", {{"a/b", "800000 100000\n"}, {"a", "200000 100000\n"}}, "0::/a/b\n", 2},
        {"the root's", {{"", "400000 100000\n"}, {"a", "500000 100000\n"}}, "0::/a/b\n", 4},
        {"a container at the root", {{"", "200000 100000\n"}}, "0::/\n", 2},
        {"among v1 lines",
         {{"a", "100000 100000\n"}},
         "12:cpu,cpuacct:/x\n0::/a\n1:name=systemd:/y\n",
         1},
        {"a sibling's is not", {{"c", "100000 100000\n"}}, "0::/a/b\n", std::nullopt},
        {"v1 only", {{"a", "100000 100000\n"}}, "4:cpu:/a\n", std::nullopt},
        {"outside the namespace", {{"", "100000 100000\n"}}, "0::/../a\n", std::nullopt},
        {"no text", {{"", "100000 100000\n"}}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so that no cpu.max of an earlier case can limit a later one.
        test::TempDir dir;
        const std::filesystem::path root = dir.path();
        // These folders exist in every case, with or without a cpu.max: a folder that lacks the
        // file sets no limit.
        std::filesystem::create_directories(root / "a/b");
        std::filesystem::create_directories(root / "c");
        for (const auto& [folder, text] : c.cpuMax)
            WriteBytes((root / folder / "cpu.max").string(), text);
        // In "the smallest", a/b allows 8 cores and its parent 2, so the answer is 2: a quota
        // further up binds everything below it.
        EXPECT_EQ(CgroupCores(root, c.selfCgroup), c.cores);
    }
}

// On a thread of its own, so that the test's other threads keep their cores.
TEST(UsableCores, FollowsTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const unsigned before = UsableCores();
    // Not an equality, since a CPU quota may allow fewer cores than the mask holds.
    EXPECT_LE(before, static_cast<unsigned>(CPU_COUNT(&all)));
    int first = 0;
    // The mask need not include core 0, as in a container pinned to others. It holds at least one
    // core, so the search ends.
    while (!CPU_ISSET(first, &all))
        ++first;
    std::optional<unsigned> affinity;
    unsigned usable = 0;
    unsigned threads = 0;
    // Linux keeps the affinity mask per thread, and 0 means the calling one. The join comes before
    // the results are read, so they need no lock.
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // If the mask cannot be set, the results keep their initial values and the expectations
        // below fail.
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            return;
        affinity = AffinityCores();
        usable = UsableCores();
        threads = PipelineThreads(PipelineLimits{});
    }).join();
    EXPECT_EQ(affinity, 1u);
    EXPECT_EQ(usable, 1u);
    EXPECT_EQ(threads, 1u);
    // This thread's mask was never changed. With more than one core here, a count remembered for
    // the whole process would fail either here or in the thread above.
    EXPECT_EQ(UsableCores(), before);
}

} // namespace
} // namespace quillswap
