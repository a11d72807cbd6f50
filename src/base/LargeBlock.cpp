/*
 * Serves small requests from malloc and large ones from aligned_alloc; std::free takes back either
 * kind.
 */
#include "base/LargeBlock.h"

#include <sys/mman.h>

#include <cstdlib>

namespace brenvik {

void* AllocateLargeBlock(std::size_t bytes) noexcept {
    if (bytes < kLargeBlockBytes) {
        return std::malloc(bytes == 0 ? 1 : bytes);
    }
    // Without this test the rounding below could wrap round to a tiny size.
    if (bytes > static_cast<std::size_t>(-1) - kHugePageBytes) {
        return nullptr;
    }
    // A request of 3 MiB becomes 4 MiB.
    const std::size_t rounded = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* block = std::aligned_alloc(kHugePageBytes, rounded);
    if (block != nullptr) {
        // Only advice: where it is not taken, nothing changes.
        ::madvise(block, rounded, MADV_HUGEPAGE);
    }
    return block;
}

void FreeLargeBlock(void* block) noexcept {
    std::free(block);
}

}  // namespace brenvik
