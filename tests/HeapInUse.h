// The bytes allocated on the heap now, for tests of what code keeps
// allocated: from the sanitizer's allocator where one replaces malloc.
#pragma once

#include <cstddef>

#ifdef QUILLSWAP_SANITIZED
// From the sanitizer's runtime (sanitizer/allocator_interface.h, which not
// every compiler installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace quillswap::test {

inline std::size_t HeapInUse() {
#ifdef QUILLSWAP_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    // Small blocks in every arena, and the large ones mapped apart.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace quillswap::test
