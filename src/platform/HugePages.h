// Large buffers backed by huge pages where the kernel offers them.
#pragma once

#include <cstddef>

namespace quillswap {

// Asks the kernel to back the whole 2 MiB pages within [data, data + size)
// with transparent huge pages, for a buffer of several megabytes that is
// about to be filled: one page fault for each 2 MiB instead of each 4 KiB.
// Only advice: where refused or not offered, nothing changes.
void PreferHugePages(void* data, std::size_t size) noexcept;

} // namespace quillswap
