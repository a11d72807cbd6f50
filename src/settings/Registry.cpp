#include "settings/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>

#include "base/FileIo.h"
#include "base/PathText.h"
#include "base/UserFolders.h"
#include "settings/KeyFile.h"

namespace brenvik {

namespace {

// A key file holds a few hundred bytes per program name; anything far larger is not one,
// and reading it whole would only cost memory.
constexpr std::size_t kMaxKeyFileBytes = 16 * 1024 * 1024;
constexpr const char* kKeyFileName = "settings.reg";
constexpr const char* kLockFileName = "settings.reg.lock";

// The key name becomes one folder name: it must not be able to point anywhere else.
bool IsUsableKeyName(const std::string& keyName) {
    if (keyName.empty() || keyName == "." || keyName == "..") {
        return false;
    }
    for (const char c : keyName) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string KeyPathOf(const std::string& keyName) {
    return "HKEY_CURRENT_USER\\Software\\" + keyName;
}

enum class ReadStatus { Read, Missing, Failed };

ReadStatus ReadKeyFileText(const std::string& path, std::string& text) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the program.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) {
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxKeyFileBytes) {
        return ReadStatus::Failed;
    }
    text.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > kMaxKeyFileBytes) {
            return ReadStatus::Failed;
        }
        if (got == 0) {
            return ReadStatus::Read;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

bool MakeFolders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        struct stat info {};
        if (::mkdir(prefix.c_str(), 0700) != 0 &&
            !(errno == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

// A key file that is a symbolic link (kept in a dotfiles repository, say) is replaced at the
// place it points to, so that the link survives.
std::string ReplacementPath(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            return resolved;
        }
    }
    return path;
}

// Read, change and replace the key file while holding the exclusive lock on the lock file
// beside it, so that two copies of the program writing at once never lose each other's
// values. Nothing is written unless every change succeeded.
bool ModifyKeyFile(const std::string& keyName, const std::function<bool(KeyFile&)>& change) {
    const std::string path = KeyFilePath(keyName);
    if (path.empty()) {
        return false;
    }
    const std::string folder = FolderPart(path);
    if (!MakeFolders(folder)) {
        return false;
    }
    const std::string lockPath = folder + "/" + kLockFileName;
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.Get() < 0) {
        return false;
    }
    while (::flock(lock.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    std::string text;
    const ReadStatus status = ReadKeyFileText(path, text);
    if (status == ReadStatus::Failed) {
        return false;  // what cannot be read cannot be kept
    }
    KeyFile file = KeyFile::Parse(status == ReadStatus::Read ? text : std::string());
    if (!file.IsKeyFile() || !change(file)) {
        return false;
    }
    const std::string updated = file.Serialize();
    if (status == ReadStatus::Read && updated == text) {
        return true;
    }
    WriteFileAtomically(ReplacementPath(path), updated.data(), updated.size());
    return true;
}

bool WriteNoThrow(const std::string& keyName, const std::function<bool(KeyFile&)>& change) {
    try {
        return ModifyKeyFile(keyName, change);
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string KeyFilePath(const std::string& keyName) {
    try {
        const std::string configHome = GetConfigHomePath();
        if (configHome.empty() || !IsUsableKeyName(keyName)) {
            return std::string();
        }
        return configHome + "/" + keyName + "/" + kKeyFileName;
    } catch (...) {
        return std::string();
    }
}

bool RegWriteString(const std::string& keyName, const std::string& valueName,
                    const std::string& text) {
    return WriteNoThrow(keyName, [&](KeyFile& file) {
        return file.SetString(KeyPathOf(keyName), valueName, text);
    });
}

bool RegWriteInteger(const std::string& keyName, const std::string& valueName, std::int32_t value) {
    return WriteNoThrow(keyName, [&](KeyFile& file) {
        return file.SetDword(KeyPathOf(keyName), valueName, static_cast<std::uint32_t>(value));
    });
}

bool RegWriteBool(const std::string& keyName, const std::string& valueName, bool value) {
    return RegWriteInteger(keyName, valueName, value ? 1 : 0);
}

bool RegWriteValues(const std::string& keyName, const std::vector<RegValue>& values) {
    return WriteNoThrow(keyName, [&](KeyFile& file) {
        const std::string keyPath = KeyPathOf(keyName);
        for (const RegValue& value : values) {
            const bool stored =
                std::holds_alternative<std::int32_t>(value.data)
                    ? file.SetDword(keyPath, value.name,
                                    static_cast<std::uint32_t>(std::get<std::int32_t>(value.data)))
                    : file.SetString(keyPath, value.name, std::get<std::string>(value.data));
            if (!stored) {
                return false;
            }
        }
        return true;
    });
}

RegKeyReader::RegKeyReader(const std::string& keyName) {
    try {
        keyPath_ = KeyPathOf(keyName);
        const std::string path = KeyFilePath(keyName);
        std::string text;
        if (!path.empty() && ReadKeyFileText(path, text) == ReadStatus::Read) {
            file_ = std::make_unique<KeyFile>(KeyFile::Parse(text));
        }
    } catch (...) {
        file_.reset();
    }
}

RegKeyReader::~RegKeyReader() = default;

std::string RegKeyReader::ReadString(const std::string& valueName,
                                     const std::string& defaultText) const {
    try {
        const auto value = file_ ? file_->Find(keyPath_, valueName) : std::nullopt;
        if (!value || value->type != KeyFileValue::Type::String || value->text.empty()) {
            return defaultText;
        }
        return value->text;
    } catch (...) {
        return defaultText;
    }
}

std::int32_t RegKeyReader::ReadInteger(const std::string& valueName,
                                       std::int32_t defaultValue) const {
    try {
        const auto value = file_ ? file_->Find(keyPath_, valueName) : std::nullopt;
        if (!value || value->type != KeyFileValue::Type::Dword) {
            return defaultValue;
        }
        return static_cast<std::int32_t>(value->dword);
    } catch (...) {
        return defaultValue;
    }
}

bool RegKeyReader::ReadBool(const std::string& valueName, bool defaultValue) const {
    return ReadInteger(valueName, defaultValue ? 1 : 0) != 0;
}

std::string RegReadString(const std::string& keyName, const std::string& valueName,
                          const std::string& defaultText) {
    return RegKeyReader(keyName).ReadString(valueName, defaultText);
}

std::int32_t RegReadInteger(const std::string& keyName, const std::string& valueName,
                            std::int32_t defaultValue) {
    return RegKeyReader(keyName).ReadInteger(valueName, defaultValue);
}

bool RegReadBool(const std::string& keyName, const std::string& valueName, bool defaultValue) {
    return RegKeyReader(keyName).ReadBool(valueName, defaultValue);
}

}  // namespace brenvik
