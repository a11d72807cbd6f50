#pragma once

// Ways to make a folder fail under a running job or program: a small tmpfs that can be
// filled or made read-only, a folder mounted into itself, a user for whom a folder without
// permissions is unreadable, and a limit on the size of files this process may write.

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace brenvik::test {

// Enters a mount namespace of this test process alone, once: mounts made from then on are
// gone with the process, and no other test sees them. Returns an empty string on success,
// else why it was not permitted (it needs CAP_SYS_ADMIN).
inline const std::string& PrivateMountNamespace() {
    static const std::string failure = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        }
        // Mounts made from here on stay in this namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("make / private: ") + std::strerror(errno);
        }
        return std::string();
    }();
    return failure;
}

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
        if (!PrivateMountNamespace().empty()) {
            return PrivateMountNamespace();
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
    std::string folder_;
    bool mounted_ = false;
};

// A folder mounted a second time at another place (mount --bind) in this process's own mount
// namespace, as PrivateTmpfs mounts: a folder mounted inside itself makes a loop of folders.
// Unmounted when the object goes, so it must go before a TempFolder holding the loop.
class PrivateBindMount {
  public:
    PrivateBindMount(std::string source, std::string target)
        : source_(std::move(source)), target_(std::move(target)) {}
    ~PrivateBindMount() {
        if (mounted_) {
            ::umount2(target_.c_str(), MNT_DETACH);
        }
    }
    PrivateBindMount(const PrivateBindMount&) = delete;
    PrivateBindMount& operator=(const PrivateBindMount&) = delete;

    // Mounts source on target, creating target. Returns an empty string on success, else the
    // reason.
    std::string Mount() {
        if (!PrivateMountNamespace().empty()) {
            return PrivateMountNamespace();
        }
        std::filesystem::create_directories(target_);
        if (::mount(source_.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("mount --bind: ") + std::strerror(errno);
        }
        mounted_ = true;
        return std::string();
    }

  private:
    std::string source_;
    std::string target_;
    bool mounted_ = false;
};

// While it lives, the files this process opens are checked as an ordinary user's, for whom a
// folder without permissions cannot be read: root takes the effective ids of the user
// "nobody" (65534), every other user stays as it is. What the test lets that user reach must
// be open to others (folders 0777, files 0644).
class OrdinaryUser {
  public:
    OrdinaryUser() {
        if (::geteuid() == 0) {
            switched_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
        }
    }
    ~OrdinaryUser() {
        // A test process that cannot be root again would fail every test after it.
        if (switched_ && (::seteuid(0) != 0 || ::setegid(0) != 0)) {
            std::abort();
        }
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

    // The ids could not be taken: the test cannot make an unreadable folder.
    bool Failed() const { return ::geteuid() == 0; }

  private:
    static constexpr uid_t kNobody = 65534;
    bool switched_ = false;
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
