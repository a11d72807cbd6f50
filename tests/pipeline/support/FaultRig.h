#pragma once

// Ways to make a folder fail under a running job or program: a small tmpfs that can be
// filled or made read-only, and a limit on the size of files this process may write.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace brenvik::test {

// A tmpfs mounted on a folder inside a mount namespace of this test process alone (the
// programs it starts share it), so that the mount is gone with the process and no other
// test sees it. Mounting needs CAP_SYS_ADMIN: Mount() says why when it is not permitted,
// and the test skips.
class PrivateTmpfs {
  public:
    explicit PrivateTmpfs(std::string folder) : folder_(std::move(folder)) {}
    ~PrivateTmpfs() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    // Mounts a tmpfs holding at most `bytes` (rounded up to whole pages) on the folder,
    // creating it. Returns an empty string on success, else the reason.
    std::string Mount(std::size_t bytes) {
        static const std::string privateNamespace = EnterPrivateMountNamespace();
        if (!privateNamespace.empty()) {
            return privateNamespace;
        }
        std::filesystem::create_directories(folder_);
        const std::string size = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0) {
            return std::string("mount tmpfs: ") + std::strerror(errno);
        }
        mounted_ = true;
        return std::string();
    }

    // Writes into the folder now fail with "Read-only file system", for root too.
    bool MakeReadOnly() {
        return ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    const std::string& Folder() const { return folder_; }

  private:
    static std::string EnterPrivateMountNamespace() {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        }
        // Mounts made from here on stay in this namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("make / private: ") + std::strerror(errno);
        }
        return std::string();
    }

    std::string folder_;
    bool mounted_ = false;
};

// While it lives, this process (and what it starts) cannot make a file longer than `bytes`:
// a longer write fails with EFBIG as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, savedSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    sighandler_t savedSignal_ = SIG_DFL;
};

}  // namespace brenvik::test
