#include "imaging/FileIo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/Bitmap.h"
#include "imaging/Error.h"

namespace brenvik {

namespace {

std::string OpenFailure(const char* what, const std::string& path, int error) {
    return std::string(what) + " \"" + path + "\". " + std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void* AllocateBuffer(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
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
    return block;
}

void FreeBuffer(void* block) noexcept {
    std::free(block);
}

ByteBuffer ReadWholeFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        throw Error(OpenFailure("Cannot open file", path, errno));
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw Error(OpenFailure("Cannot open file", path, errno));
    }
    if (S_ISDIR(info.st_mode)) {
        throw Error(OpenFailure("Cannot open file", path, EISDIR));
    }
    // No image this program reads can need more than the largest pixel block plus its
    // headers; a larger file (or one that keeps growing) is refused instead of read.
    constexpr std::size_t kMaxFileBytes = kMaxPixelBlockBytes + (std::size_t{64} << 20);
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
        throw Error(OpenFailure("Cannot open file", path, EFBIG));
    }
    ByteBuffer bytes;
    std::size_t used = 0;
    try {
        // Read straight into the result; the size from fstat is only a first guess, since
        // pipes and growing files have none.
        const std::size_t expected = S_ISREG(info.st_mode) && info.st_size > 0
                                         ? static_cast<std::size_t>(info.st_size) + 1
                                         : 65536;
        bytes.reserve(expected);
        bytes.resize(expected);
        for (;;) {
            if (used == bytes.size()) {
                if (bytes.size() > kMaxFileBytes) {
                    throw Error(OpenFailure("Cannot open file", path, EFBIG));
                }
                bytes.resize(bytes.size() * 2);
            }
            const ssize_t got = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw Error(OpenFailure("Cannot open file", path, errno));
            }
            if (got == 0) {
                break;
            }
            used += static_cast<std::size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        throw Error(OpenFailure("Cannot open file", path, ENOMEM));
    }
    bytes.resize(used);
    return bytes;
}

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) {
    // A hidden name beside the target keeps the rename on one file system; mkstemp makes
    // it unique, so two writers never share a temporary.
    // The name part is shortened so that a target name near the file system's limit still
    // leaves room for the prefix and the random suffix.
    constexpr std::size_t kMaxTempStem = 200;
    tempPath_ = FolderOf(path) + "/." + NameOf(path).substr(0, kMaxTempStem) + ".XXXXXX";
    std::vector<char> pattern(tempPath_.begin(), tempPath_.end());
    pattern.push_back('\0');
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw Error(OpenFailure("Cannot create file", path, errno));
    }
    tempPath_.assign(pattern.data());
    // Files get the usual permissions (mkstemp creates them 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_) {
        ::unlink(tempPath_.c_str());
    }
}

void AtomicFileWriter::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw Error("Stream write error");
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void AtomicFileWriter::Commit() {
    const int fd = fd_;
    fd_ = -1;
    // The data must be on disk before the new name can replace an existing file, or a crash
    // could leave an empty file where the old one was. Some file systems cannot sync at all.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        ::close(fd);
        throw Error("Stream write error");
    }
    // close() reports delayed write errors (a full disk on some file systems).
    if (::close(fd) != 0) {
        throw Error("Stream write error");
    }
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        throw Error(OpenFailure("Cannot create file", path_, errno));
    }
    committed_ = true;
}

void WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
    AtomicFileWriter writer(path);
    writer.Write(data, size);
    writer.Commit();
}

}  // namespace brenvik
