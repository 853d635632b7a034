// How much memory this process can take: what the machine can give without
// swapping, as the kernel estimates it, and what the limits put on the
// process (its cgroup's memory.max, its RLIMIT_AS) still leave.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillswap {

// MemAvailable of a /proc/meminfo text, in bytes; none when it is missing
// (kernels before 3.14) or unreadable.
std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo);

// The cgroup v2 path ("/user.slice/…") of a /proc/self/cgroup text, from its
// "0::" line; none on a system without the unified hierarchy.
std::optional<std::string> CgroupPathOf(std::string_view procCgroup);

// The bytes a cgroup whose memory.max reads `max` and memory.current
// `current` can still take: 0 once it is full; none for "max" (no limit) or
// a text that is not a number.
std::optional<std::uint64_t> CgroupRoomOf(std::string_view max, std::string_view current);

// The bytes the address space can still grow by under RLIMIT_AS `limit`
// (RLIM_INFINITY: none), for a process whose /proc/self/statm reads `statm`
// (its size in pages of `pageSize` bytes first); none when it is unreadable.
std::optional<std::uint64_t> AddressSpaceRoomOf(std::uint64_t limit, std::string_view statm,
                                                std::uint64_t pageSize);

// What each of them leaves now; none where it cannot tell or puts no limit.
struct MemoryRoom {
    std::optional<std::uint64_t> machine;      // MemAvailable
    std::optional<std::uint64_t> cgroup;       // the least room of the cgroup and its parents
    std::optional<std::uint64_t> addressSpace; // under RLIMIT_AS

    // The least of cgroup and addressSpace: beyond it an allocation fails,
    // or the process is killed, whatever the machine has.
    std::optional<std::uint64_t> Limit() const;
    // The least of the three.
    std::optional<std::uint64_t> Least() const;
};

// The room of this process now.
MemoryRoom MemoryRoomNow();

// MemAvailable of this machine now; none when /proc/meminfo cannot tell.
std::optional<std::uint64_t> AvailableMemory();

} // namespace quillswap
