#include "base/FileIo.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/Error.h"
#include "base/PathText.h"
#include "base/Translate.h"

namespace brenvik {

namespace {

Error CannotOpen(const std::string& path, const std::string& reason) {
    return Error(Fill(Tr("Cannot open file \"%1\". %2"), {path, reason}));
}

Error CannotOpen(const std::string& path, int error) {
    return CannotOpen(path, std::strerror(error));
}

Error CannotCreate(const std::string& path, int error) {
    return Error(Fill(Tr("Cannot create file \"%1\". %2"), {path, std::strerror(error)}));
}

// The text stays the one the user knows; the detail says which file and why.
Error WriteFailure(const std::string& path, int error) {
    return Error(Tr("Stream write error"),
                 Fill(Tr("Cannot write file \"%1\". %2"), {path, std::strerror(error)}));
}

// ---- The temporary files a signal removes ----

// The paths of the temporary files being written, where a signal handler can read them:
// fixed slots of plain characters, each free, being filled, or listed. A writer beyond the
// last slot is not listed (no program writes that many files at once).
struct TemporarySlot {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
enum : int { kSlotFree = 0, kSlotFilling = 1, kSlotListed = 2 };
constexpr std::size_t kTemporarySlots = 64;
std::array<TemporarySlot, kTemporarySlots> temporaries;

int ListTemporary(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        int expected = kSlotFree;
        if (temporaries[i].state.compare_exchange_strong(expected, kSlotFilling)) {
            std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
            temporaries[i].state.store(kSlotListed);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void UnlistTemporary(int slot) {
    if (slot >= 0) {
        temporaries[static_cast<std::size_t>(slot)].state.store(kSlotFree);
    }
}

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: unlink and raise. The handler was reset to the default by
// SA_RESETHAND, so the raised signal ends the program once this returns.
extern "C" void RemoveTemporariesAndEnd(int signal) {
    const int savedErrno = errno;
    for (TemporarySlot& slot : temporaries) {
        if (slot.state.load() == kSlotListed) {
            ::unlink(slot.path);
        }
    }
    errno = savedErrno;
    ::raise(signal);
}

// A name no other writer uses: mkstemp's pattern, but created with mode 0666 so that the
// system applies the umask (and a default ACL) itself, as for any new file. The name is
// listed for the signal handler before the file is made (slot: its place, or -1), so that no
// moment passes in which the file exists unlisted; a name taken by another file is unlisted
// again at once.
FileDescriptor CreateTemporary(const std::string& pattern, std::string& path, int& slot) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path = pattern;
        for (char& c : path) {
            if (&c >= &path[path.size() - 6]) {
                c = kLetters[::arc4random_uniform(sizeof kLetters - 1)];
            }
        }
        slot = ListTemporary(path);
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            return FileDescriptor(fd);
        }
        const int error = errno;
        UnlistTemporary(slot);
        slot = -1;
        if (error != EEXIST) {
            errno = error;
            return FileDescriptor();
        }
    }
    errno = EEXIST;
    return FileDescriptor();
}

}  // namespace

void FileDescriptor::Reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written == 0) {
            errno = EIO;  // no progress and no reason given
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::int64_t ReadAt(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, static_cast<std::uint8_t*>(buffer) + done, size - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

Error NotARegularFile(const std::string& path) {
    return CannotOpen(path, Tr("Not a regular file"));
}

FileDescriptor OpenRegularFile(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) {
        throw CannotOpen(path, errno);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw CannotOpen(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw CannotOpen(path, EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        throw NotARegularFile(path);
    }
    return file;
}

ByteBuffer ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    const FileDescriptor file = OpenRegularFile(path);
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        throw CannotOpen(path, errno);
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        throw CannotOpen(path, EFBIG);
    }
    ByteBuffer bytes;
    std::size_t used = 0;
    try {
        // Read straight into the result; the size from fstat is only a first guess, since a
        // file may grow while it is read.
        bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
        for (;;) {
            if (used == bytes.size()) {
                if (bytes.size() > maxBytes) {
                    throw CannotOpen(path, EFBIG);
                }
                bytes.resize(bytes.size() * 2);
            }
            const ssize_t got = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw CannotOpen(path, errno);
            }
            if (got == 0) {
                break;
            }
            used += static_cast<std::size_t>(got);
        }
    } catch (const std::bad_alloc&) {
        throw CannotOpen(path, ENOMEM);
    }
    bytes.resize(used);
    return bytes;
}

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) {
    // A hidden name beside the target keeps the rename on one file system, and says what the
    // file is should it ever be left behind. The name part is shortened so that a target
    // name near the file system's limit still leaves room for the rest.
    constexpr std::size_t kMaxTempStem = 200;
    const std::string pattern = FolderPart(path) + "/." +
                                FileNamePart(path).substr(0, kMaxTempStem) +
                                ".brenvik-partial-XXXXXX";
    file_ = CreateTemporary(pattern, tempPath_, signalSlot_);
    if (file_.Get() < 0) {
        throw CannotCreate(path, errno);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    file_.Reset();
    if (!committed_) {
        ::unlink(tempPath_.c_str());
    }
    UnlistTemporary(signalSlot_);
}

void AtomicFileWriter::Write(const void* data, std::size_t size) {
    if (file_.Get() < 0) {
        throw WriteFailure(path_, EBADF);
    }
    if (!WriteAll(file_.Get(), data, size)) {
        throw WriteFailure(path_, errno);
    }
}

void AtomicFileWriter::Commit() {
    FileDescriptor file = std::move(file_);
    // The data must be on disk before the new name can replace an existing file, or a crash
    // could leave an empty file where the old one was. Some file systems cannot sync at all.
    if (::fsync(file.Get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        throw WriteFailure(path_, errno);
    }
    // close() reports delayed write errors (a full disk on some file systems).
    if (::close(file.Release()) != 0) {
        throw WriteFailure(path_, errno);
    }
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        throw CannotCreate(path_, errno);
    }
    committed_ = true;
}

void WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
    AtomicFileWriter writer(path);
    writer.Write(data, size);
    writer.Commit();
}

void RemoveTemporaryFilesOnSignals() {
    for (const int signal : kCleanedSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) {
            continue;  // ignored or handled by someone else: left as it is
        }
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        for (const int other : kCleanedSignals) {
            sigaddset(&action.sa_mask, other);
        }
        action.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace brenvik
