#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace brenvik {

// A block for a buffer of `bytes` bytes (see BufferAllocator); throws std::bad_alloc.
void* AllocateBuffer(std::size_t bytes);
void FreeBuffer(void* block) noexcept;

// Allocates byte buffers the way whole files and encoded datastreams want them. A large
// buffer starts on a huge-page boundary and asks for huge pages: on a virtual machine every
// first touch of a small page is an expensive trap, and a file of a few megabytes would
// otherwise take thousands. Growing a vector leaves the new bytes uninitialised, since they
// are read or encoded into at once.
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
        return static_cast<T*>(AllocateBuffer(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t) noexcept { FreeBuffer(block); }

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
