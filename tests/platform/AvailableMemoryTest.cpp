// MemAvailable read from /proc/meminfo, and the run's memory budget made of it.
#include "platform/AvailableMemory.h"
#include "pipeline/Pipeline.h"

#include <gtest/gtest.h>

namespace quillswap {
namespace {

// The name must start its line, and a number that fits 64 bits and the unit kB must follow;
// otherwise there is no value. Zero is a value of its own, not a missing one, and the last line
// may lack its line break.
TEST(AvailableMemory, ReadsMemAvailableInBytes) {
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

// 1028 MiB give 257, while 512 MiB would give 128 and are raised to 256. An unknown amount gets
// the same 256 as none at all.
TEST(AvailableMemory, TheBudgetIsAQuarterAndNeverBelow256MiB) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const struct {
        std::optional<std::uint64_t> available;
        std::uint64_t budget;
    } cases[] = {
        {std::nullopt, 256 * kMiB}, {0, 256 * kMiB},           {512 * kMiB, 256 * kMiB},
        {1024 * kMiB, 256 * kMiB},  {1028 * kMiB, 257 * kMiB}, {24576 * kMiB, 6144 * kMiB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryBudgetFor(c.available), c.budget) << c.available.value_or(0);
    // Depends on the machine the test runs on, so only the lower bound can be checked.
    EXPECT_GE(DefaultMemoryBudget(), kLeastMemoryBudget);
}

} // namespace
} // namespace quillswap
