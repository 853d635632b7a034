/*
 * Works out how many cores can be put to use from two limits, and takes the smaller. The affinity
 * mask gives the CPUs the calling thread may be placed on; the cgroup files give a share of CPU
 * time, turned into whole cores. Each source answers with nothing when it cannot be read or yields
 * no count, and UsableCores then goes on with what is left.
 */
#include "platform/UsableCores.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <thread>

namespace quillswap {

namespace {

// A file that cannot be opened gives an empty text, which CoresOfCpuMax takes as no quota.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool ParseNumber(std::string_view text, std::uint64_t& number) {
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, number);
    // The whole text must be digits: "max" and "100 " are refused.
    return error == std::errc() && next == end && !text.empty();
}

} // namespace

std::optional<unsigned> CoresOfCpuMax(std::string_view cpuMax) {
    if (!cpuMax.empty() && cpuMax.back() == '\n')
        cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::uint64_t quota = 0;
    std::uint64_t period = 0;
    if (!ParseNumber(cpuMax.substr(space + 1), period) || period == 0 ||
        !ParseNumber(cpuMax.substr(0, space), quota) || quota == 0)
        return std::nullopt;
    // 150000 over 100000 is 1 with 50000 left, so 2 cores. Adding period - 1 before dividing could
    // overflow for a huge quota.
    const std::uint64_t cores = quota / period + (quota % period != 0 ? 1 : 0);
    return static_cast<unsigned>(std::min<std::uint64_t>(cores, UINT32_MAX));
}

std::optional<unsigned> CgroupCores(const std::filesystem::path& root,
                                    std::string_view selfCgroup) {
    // The v2 line is the one of hierarchy 0 with no controllers named.
    constexpr std::string_view kV2 = "0::";
    std::size_t at = 0;
    // The position stays at the start of a line, so a "0::" further along in one is not taken for
    // the prefix.
    while (at < selfCgroup.size() && selfCgroup.compare(at, kV2.size(), kV2) != 0) {
        at = selfCgroup.find('\n', at);
        if (at == std::string_view::npos)
            return std::nullopt;
        ++at;
    }
    if (at >= selfCgroup.size())
        return std::nullopt;
    at += kV2.size();
    std::string_view path = selfCgroup.substr(at, selfCgroup.find('\n', at) - at);
    if (path.empty() || path.front() != '/')
        return std::nullopt;
    // Outside the namespace's root (the kernel writes "/.."): nothing to
    // read there.
    std::filesystem::path relative = std::filesystem::path(path).relative_path().lexically_normal();
    for (const std::filesystem::path& part : relative)
        if (part == "..")
            return std::nullopt;
    std::optional<unsigned> fewest;
    // A parent's quota binds its children too, so for "/a/b" the files of a/b, a and the root are
    // read in turn and the smallest grant counts.
    for (;;) {
        if (const std::optional<unsigned> cores =
                CoresOfCpuMax(ReadText(root / relative / "cpu.max")))
            fewest = std::min(fewest.value_or(*cores), *cores);
        if (relative.empty())
            break;
        relative = relative.parent_path();
    }
    return fewest;
}

std::optional<unsigned> AffinityCores() {
    // A mask as large as the kernel's: the fixed cpu_set_t holds 1024
    // CPUs, and sched_getaffinity refuses a mask smaller than the kernel's.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr)
            return std::nullopt;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int got = sched_getaffinity(0, size, set);
        // Kept before CPU_FREE, which may change errno.
        const int error = errno;
        const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (got == 0)
            return count > 0 ? std::optional<unsigned>(static_cast<unsigned>(count)) : std::nullopt;
        // EINVAL is the answer to a mask that is too small, so only then is a doubled one worth
        // trying.
        if (error != EINVAL)
            return std::nullopt;
    }
    return std::nullopt;
}

unsigned UsableCores() {
    // hardware_concurrency may not know, and answers 0.
    unsigned cores = AffinityCores().value_or(std::thread::hardware_concurrency());
    // A count of 0 means unknown and must not win the minimum, so the quota stands alone then.
    if (const std::optional<unsigned> granted =
            CgroupCores("/sys/fs/cgroup", ReadText("/proc/self/cgroup")))
        cores = std::min(cores == 0 ? *granted : cores, *granted);
    return std::max(1u, cores);
}

} // namespace quillswap
