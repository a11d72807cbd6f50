#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace brenvik {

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
        const std::size_t bytes = count * sizeof(T);
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        void* block = nullptr;
        if (bytes >= kHugePage / 2) {
            const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
            block = std::aligned_alloc(kHugePage, rounded);
            if (block != nullptr) {
                ::madvise(block, rounded, MADV_HUGEPAGE);
            }
        } else {
            block = std::malloc(bytes == 0 ? 1 : bytes);
        }
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t) noexcept { std::free(block); }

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

  private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
};

using ByteBuffer = std::vector<std::uint8_t, BufferAllocator<std::uint8_t>>;

}  // namespace brenvik
