#include "pipeline/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "base/FileIo.h"
#include "base/PathText.h"
#include "base/Translate.h"
#include "pipeline/SourceReader.h"

namespace brenvik {

namespace {

// What a listing keeps of an entry, as the byte before its name. Entries of no use to the
// walk (files of other types, links that are not named as pictures) are not kept.
constexpr char kPicture = 'p';
constexpr char kPictureLink = 'l';  // a link named as a picture: a file unless it leads to a folder
constexpr char kFolder = 'd';
constexpr char kNotKept = 0;

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsPictureName(const char* name) {
    return ReaderForPath(name) != SourceReader::Unsupported;
}

char KindOf(int folder, const dirent& entry) {
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        // Some file systems do not say; the entry itself does.
        struct stat info {};
        type = DT_REG;
        if (::fstatat(folder, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : DT_REG;
        }
    }
    if (type == DT_DIR) {
        return kFolder;
    }
    if (!IsPictureName(entry.d_name)) {
        return kNotKept;
    }
    return type == DT_LNK ? kPictureLink : kPicture;
}

bool LeadsToFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) {
        return name;
    }
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

FoundEntry Unreadable(const std::string& path, int error) {
    return {path,
            {},
            Message{ErrorBoxText(
                        Fill(Tr("Cannot read folder \"%1\". %2"), {path, std::strerror(error)})),
                    {},
                    path}};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

struct FolderWalk::Level {
    std::string path;          // as walked: the root as given, then the names below it
    std::string outputFolder;  // FoundEntry::outputFolder of its pictures
    FolderId id;
    std::string names{};               // each entry kept: its kind, its name, a NUL
    std::vector<std::size_t> order{};  // where each entry begins in names, in byte order of names
    std::size_t next = 0;              // the entry of order the walk takes next

    char Kind(std::size_t entry) const { return names[entry]; }
    const char* Name(std::size_t entry) const { return names.data() + entry + 1; }

    // Reads the whole folder; the system's error number when that fails, else 0.
    int List(FileDescriptor folder) {
        std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder.Get()));
        if (!dir) {
            return errno;
        }
        folder.Release();  // the listing owns it now
        while (true) {
            errno = 0;
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                if (errno != 0) {
                    return errno;
                }
                break;
            }
            if (entry->d_name[0] == '.') {
                continue;  // hidden, and "." and ".."
            }
            const char kind = KindOf(::dirfd(dir.get()), *entry);
            if (kind != kNotKept) {
                order.push_back(names.size());
                names += kind;
                names += entry->d_name;
                names += '\0';
            }
        }
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return std::strcmp(Name(a), Name(b)) < 0;  // compares bytes as unsigned char
        });
        return 0;
    }

    // Whether a picture <stem>.<extension read> is in the folder.
    bool HoldsPictureOf(const std::string& stem) const {
        const std::string prefix = stem + ".";
        auto entry = std::lower_bound(order.begin(), order.end(), prefix,
                                      [this](std::size_t at, const std::string& text) {
                                          return std::strcmp(Name(at), text.c_str()) < 0;
                                      });
        for (; entry != order.end(); ++entry) {
            const char* name = Name(*entry);
            if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) {
                break;
            }
            if (Kind(*entry) != kFolder && RemoveExtension(name) == stem) {
                return true;
            }
        }
        return false;
    }
};

FolderWalk::FolderWalk(std::string root, std::string outputsFolder)
    : root_(std::move(root)), outputsFolder_(std::move(outputsFolder)) {}

FolderWalk::~FolderWalk() = default;
FolderWalk::FolderWalk(FolderWalk&&) noexcept = default;
FolderWalk& FolderWalk::operator=(FolderWalk&&) noexcept = default;

std::string FolderWalk::MirroredName(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal == "/" ? std::string() : FileNamePart(normal);
}

std::optional<std::string> FolderWalk::OutputStem(const std::string& name) {
    if (!IsPictureName(name.c_str())) {
        return std::nullopt;
    }
    const std::string base = RemoveExtension(name);
    const auto digitsEndingAt = [&base](std::size_t end) {
        std::size_t start = end;
        while (start > 0 && IsDigit(base[start - 1])) {
            --start;
        }
        return start;
    };
    const std::size_t height = digitsEndingAt(base.size());
    if (height == base.size() || height < 2 || base[height - 1] != 'x') {
        return std::nullopt;
    }
    const std::size_t width = digitsEndingAt(height - 1);
    if (width == height - 1 || width < 2 || base[width - 1] != '_') {
        return std::nullopt;
    }
    return base.substr(0, width - 1);
}

bool FolderWalk::IsOutputsFolder(const FolderId& id) const {
    struct stat info {};
    return !outputsFolder_.empty() && ::stat(outputsFolder_.c_str(), &info) == 0 &&
           FolderId{info.st_dev, info.st_ino} == id;
}

bool FolderWalk::IsEarlierOutput(const Level& level, const std::string& name) const {
    const std::optional<std::string> stem = OutputStem(name);
    return stem && level.HoldsPictureOf(*stem);
}

std::optional<FoundEntry> FolderWalk::Enter(const std::string& path,
                                            const std::string& outputFolder, bool isRoot) {
    // A folder below the root that became a link since it was listed is not followed either.
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isRoot ? 0 : O_NOFOLLOW);
    FileDescriptor folder(::open(path.c_str(), flags));
    struct stat info {};
    if (folder.Get() < 0 || ::fstat(folder.Get(), &info) != 0) {
        return Unreadable(path, errno);
    }
    const FolderId id{info.st_dev, info.st_ino};
    const bool walkedAbove = std::any_of(levels_.begin(), levels_.end(),
                                         [&id](const Level& level) { return level.id == id; });
    if (walkedAbove || (!isRoot && IsOutputsFolder(id))) {
        return std::nullopt;
    }
    Level level{path, outputFolder, id};
    if (const int error = level.List(std::move(folder)); error != 0) {
        return Unreadable(path, error);
    }
    levels_.push_back(std::move(level));
    return std::nullopt;
}

std::optional<FoundEntry> FolderWalk::Next() {
    if (!started_) {
        started_ = true;
        if (std::optional<FoundEntry> unreadable = Enter(root_, MirroredName(root_), true)) {
            return unreadable;
        }
    }
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.next == level.order.size()) {
            levels_.pop_back();
            continue;
        }
        const std::size_t entry = level.order[level.next++];
        const std::string name = level.Name(entry);
        std::string path = Joined(level.path, name);
        const char kind = level.Kind(entry);
        if (kind == kFolder) {
            // Entering adds a level: level is not used after it.
            if (std::optional<FoundEntry> unreadable =
                    Enter(path, Joined(level.outputFolder, name), false)) {
                return unreadable;
            }
            continue;
        }
        if ((kind == kPictureLink && LeadsToFolder(path)) || IsEarlierOutput(level, name)) {
            continue;
        }
        return FoundEntry{std::move(path), level.outputFolder, std::nullopt};
    }
    return std::nullopt;
}

}  // namespace brenvik
