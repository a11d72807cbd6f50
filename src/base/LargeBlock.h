#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace brenvik {

// Memory for large blocks that are written right after they are allocated: pixel blocks,
// whole files, encoded datastreams. A block of kLargeBlockBytes or more starts on a huge-page
// boundary, is rounded up to whole huge pages and asks for them (MADV_HUGEPAGE): where the
// system hands out transparent huge pages only on request, each first touch of a 4 KiB page
// is otherwise a page fault of its own, and on a virtual machine those cost more than the
// work done on the block (bench/ImagingBench.cpp; figures in the README). Smaller blocks come
// from malloc as usual.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
inline constexpr std::size_t kLargeBlockBytes = kHugePageBytes / 2;

// An uninitialised block of at least one byte; nullptr when the system refuses.
void* AllocateLargeBlock(std::size_t bytes) noexcept;
void FreeLargeBlock(void* block) noexcept;

struct LargeBlockDeleter {
    void operator()(std::uint8_t* block) const noexcept { FreeLargeBlock(block); }
};
using LargeBlockPtr = std::unique_ptr<std::uint8_t[], LargeBlockDeleter>;

}  // namespace brenvik
