#include "settings/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "base/FileIo.h"
#include "base/PathText.h"
#include "base/Translate.h"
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

// What is at a key file's place: a key file (its text, how it was stored, and what it holds),
// nothing (an empty key file), or something that cannot be used - and why, in a clause that
// follows "The settings file".
struct LoadedKeyFile {
    ReadStatus status = ReadStatus::Missing;
    KeyFileText text;
    KeyFile file;
    std::string problem;
};

LoadedKeyFile Unusable(std::string problem) {
    LoadedKeyFile unusable;
    unusable.status = ReadStatus::Failed;
    unusable.problem = std::move(problem);
    return unusable;
}

// what: a text with %1 for the system's reason for error.
std::string WithReason(const std::string& what, int error) {
    return Fill(what, {std::strerror(error)});
}

LoadedKeyFile ReadKeyFileBytes(const std::string& path, std::string& bytes) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the program.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.Get() < 0) {
        return errno == ENOENT ? LoadedKeyFile{}
                               // TRANSLATORS: this and the other problems of the settings file
                               // complete "The settings file ..." (and "the settings file "<path>"
                               // ..."); %1 is the system's reason.
                               : Unusable(WithReason(Tr("cannot be opened (%1)"), errno));
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        return Unusable(WithReason(Tr("cannot be opened (%1)"), errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return Unusable(Tr("is not a regular file"));
    }
    const std::string tooLarge =
        Fill(Tr("is larger than %1 MiB"), {std::to_string(kMaxKeyFileBytes >> 20)});
    if (static_cast<std::size_t>(info.st_size) > kMaxKeyFileBytes) {
        return Unusable(tooLarge);
    }
    bytes.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Unusable(WithReason(Tr("cannot be read (%1)"), errno));
        }
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxKeyFileBytes) {
            return Unusable(tooLarge);
        }
        if (got == 0) {
            LoadedKeyFile read;
            read.status = ReadStatus::Read;
            return read;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Reads and decodes the key file at path. Text that is not a registry export (junk, a file
// of another program) counts as unusable: it is neither read nor rewritten.
LoadedKeyFile LoadKeyFile(const std::string& path) {
    std::string bytes;
    LoadedKeyFile loaded = ReadKeyFileBytes(path, bytes);
    if (loaded.status != ReadStatus::Read) {
        return loaded;
    }
    std::optional<KeyFileText> text = DecodeKeyFileBytes(bytes);
    if (!text) {
        return Unusable(Tr("holds damaged UTF-16 text"));
    }
    loaded.file = KeyFile::Parse(text->text);
    if (!loaded.file.IsKeyFile()) {
        return Unusable(Fill(Tr("does not begin with \"%1\""), {kExportHeader}));
    }
    loaded.text = std::move(*text);
    return loaded;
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
    LoadedKeyFile loaded = LoadKeyFile(path);
    if (loaded.status == ReadStatus::Failed) {
        return false;  // what cannot be read cannot be kept
    }
    if (!change(loaded.file)) {
        return false;
    }
    const std::string original = std::exchange(loaded.text.text, loaded.file.Serialize());
    if (loaded.status == ReadStatus::Read && loaded.text.text == original) {
        return true;
    }
    // A file is written back as it was stored: an export from regedit stays UTF-16.
    const std::optional<std::string> bytes = EncodeKeyFileText(loaded.text);
    if (!bytes) {
        return false;
    }
    WriteFileAtomically(ReplacementPath(path), bytes->data(), bytes->size());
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

std::string KeyFileProblem(const std::string& keyName) {
    try {
        const std::string path = KeyFilePath(keyName);
        return path.empty() ? std::string() : LoadKeyFile(path).problem;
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
        if (!path.empty()) {
            LoadedKeyFile loaded = LoadKeyFile(path);
            if (loaded.status == ReadStatus::Read) {
                file_ = std::make_unique<KeyFile>(std::move(loaded.file));
            }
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

bool RegKeyReader::Has(const std::string& valueName) const {
    try {
        return file_ && file_->Find(keyPath_, valueName).has_value();
    } catch (...) {
        return false;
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
