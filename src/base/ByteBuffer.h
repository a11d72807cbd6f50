#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/LargeBlock.h"

namespace brenvik {

// Allocates byte buffers the way whole files and encoded datastreams want them: large ones as
// large blocks (LargeBlock.h), and growing a vector leaves the new bytes uninitialised, since
// they are read or encoded into at once.
template <typename T>
class BufferAllocator {
  public:
    using value_type = T;

    BufferAllocator() = default;
    template <typename U>
    BufferAllocator(const BufferAllocator<U>&) {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* block = AllocateLargeBlock(count * sizeof(T));
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { FreeLargeBlock(block); }

    // Default-initialises: for bytes, nothing is written.
    template <typename U>
    void construct(U* place) noexcept {
        ::new (static_cast<void*>(place)) U;
    }
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(static_cast<Args&&>(args)...);
    }

    template <typename U>
    bool operator==(const BufferAllocator<U>&) const {
        return true;
    }
};

using ByteBuffer = std::vector<std::uint8_t, BufferAllocator<std::uint8_t>>;

}  // namespace brenvik
