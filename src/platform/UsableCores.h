// How many cores this process may run on: those of its affinity mask, and
// no more than the CPU quota of its cgroup grants. A worker per host core
// under `taskset`, in a container or under a quota only contends for the
// few cores there are.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillswap {

// The cores a cgroup v2 cpu.max text ("max 100000", "200000 100000")
// grants: the quota over the period, rounded up; none when there is no
// quota or the text is not one.
std::optional<unsigned> CoresOfCpuMax(std::string_view cpuMax);

// The fewest cores that the cpu.max files grant along the cgroup v2 path of
// a /proc/self/cgroup text ("0::/path"), from that cgroup up to `root`;
// none when no file there sets a quota.
std::optional<unsigned> CgroupCores(const std::filesystem::path& root, std::string_view selfCgroup);

// The cores of the calling thread's affinity mask; none when it cannot be read.
std::optional<unsigned> AffinityCores();

// The cores this process may use now, at least 1.
unsigned UsableCores();

} // namespace quillswap
