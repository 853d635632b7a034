#include "platform/HugePages.h"

#include <cstdint>
#include <sys/mman.h>

namespace quillswap {

void PreferHugePages(void* data, std::size_t size) noexcept {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    // Smaller buffers come from the heap's own pages; not worth a system call.
    if (size < 2 * kHugePage)
        return;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (at + size) & ~(kHugePage - 1);
    if (end > begin)
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace quillswap
