// How much memory the machine can give without swapping, as the kernel
// estimates it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillswap {

// MemAvailable of a /proc/meminfo text, in bytes; none when it is missing
// (kernels before 3.14) or unreadable.
std::optional<std::uint64_t> MemAvailableOf(std::string_view meminfo);

// MemAvailable of this machine now; none when /proc/meminfo cannot tell.
std::optional<std::uint64_t> AvailableMemory();

} // namespace quillswap
