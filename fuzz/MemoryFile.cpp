/*
 * Keeps one memfd open for the object's lifetime and swaps its contents on each Hold, while the
 * /proc path built from the descriptor stays the same. Failed system calls abort the process, so
 * callers have no error to handle.
 */
#include "MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace brenvik::fuzz {

namespace {

[[noreturn]] void Fail(const char* what) {
    std::perror(what);
    std::abort();
}

}  // namespace

MemoryFile::MemoryFile() : fd_(memfd_create("brenvik-fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) {
        Fail("memfd_create");
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
    close(fd_);
}

const std::string& MemoryFile::Hold(const std::uint8_t* data, std::size_t size) {
    // Emptying first keeps a shorter input from being followed by the previous one's tail.
    if (ftruncate(fd_, 0) != 0) {
        Fail("ftruncate");
    }
    std::size_t written = 0;
    while (written < size) {
        // pwrite may write less than asked, so the loop continues from the offset reached.
        const ssize_t n = pwrite(fd_, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0) {
            Fail("pwrite");
        }
        written += static_cast<std::size_t>(n);
    }
    return path_;
}

}  // namespace brenvik::fuzz
