#include "pipeline/Batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <exception>
#include <optional>

#include "base/PathText.h"
#include "pipeline/BatchFiles.h"
#include "pipeline/FolderWalk.h"
#include "pipeline/Prefetch.h"
#include "resample/ParallelRows.h"

namespace brenvik {

namespace {

constexpr int kAttributeReadOnly = 1;
constexpr int kAttributeHidden = 2;
constexpr int kAttributeDirectory = 16;

// The name a path's entry has in its folder; a trailing "/" does not end the name.
std::string EntryName(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return FileNamePart(path);
}

// Clears the flag when a dropped batch is left, so every new drop starts with the flag
// false.
class ClearOnExit {
  public:
    ClearOnExit(bool& flag, bool clear) : flag_(flag), clear_(clear) {}
    ~ClearOnExit() {
        if (clear_) {
            flag_ = false;
        }
    }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

  private:
    bool& flag_;
    bool clear_;
};

// Hands the batch's read-ahead and its files to the jobs for as long as the batch runs.
class UseBatchServices {
  public:
    UseBatchServices(JobServices& services, Prefetch* prefetch, BatchFiles* files)
        : services_(services),
          previousPrefetch_(services.prefetch),
          previousFiles_(services.files),
          previousOutputFolder_(services.outputFolder) {
        services_.prefetch = prefetch;
        services_.files = files;
    }
    ~UseBatchServices() {
        services_.prefetch = previousPrefetch_;
        services_.files = previousFiles_;
        services_.outputFolder = previousOutputFolder_;
    }
    UseBatchServices(const UseBatchServices&) = delete;
    UseBatchServices& operator=(const UseBatchServices&) = delete;

  private:
    JobServices& services_;
    Prefetch* previousPrefetch_;
    BatchFiles* previousFiles_;
    std::string previousOutputFolder_;
};

// A folder given or listed, whatever its other attributes, and also through a link.
bool IsFolder(const std::string& path) {
    const int attributes = FileAttributes(path);
    return attributes >= 0 && (attributes & kAttributeDirectory) != 0;
}

// The batch's entries in order, read as the batch reaches them: the given paths, then the
// list's, each folder among them standing for the pictures its walk finds (FolderWalk).
// Every picture read is a source of the batch from then on - the given files from the start
// - and goes to the read-ahead. Only the entries from the current one on are kept.
class EntryReader {
  public:
    EntryReader(const BatchPaths& paths, const Options& options, BatchFiles& files)
        : paths_(paths), options_(options), files_(files) {
        for (const std::string& path : paths.given) {
            if (path.empty()) {
                continue;
            }
            if (IsFolder(path)) {
                givenFolders_ = true;
            } else {
                files_.AddSource(path);
                ++givenFiles_;
            }
        }
    }

    void HandTo(Prefetch* prefetch) { prefetch_ = prefetch; }

    // entries[index], waiting for the list as long as it takes, once the entries up to
    // `ahead` after it that are there without waiting are read too; nothing past the last.
    const FoundEntry* At(std::size_t index, std::size_t ahead) {
        while (read_ <= index && !ended_) {
            ReadOne(true);
        }
        while (read_ <= index + ahead && !ended_ && ReadOne(false)) {
        }
        while (first_ < index && !kept_.empty()) {
            kept_.pop_front();
            ++first_;
        }
        if (index >= read_) {
            return nullptr;
        }
        return &kept_[index - first_];
    }

    // The number of entries, once they are all read - at once when the batch is only of
    // files given.
    std::optional<std::size_t> Total() const {
        if (paths_.stream == nullptr && !givenFolders_) {
            return givenFiles_;
        }
        return ended_ ? std::optional<std::size_t>(read_) : std::nullopt;
    }

    // Why the list could not be read on, when it could not.
    const std::optional<Message>& ListError() const { return listError_; }

  private:
    // Whether the next path given or listed is there without waiting for the list.
    bool PathReady() const {
        return next_ < paths_.given.size() || paths_.stream == nullptr || listEnded_ ||
               paths_.stream->Ready();
    }

    // The next path given or listed; nothing at the end.
    std::optional<std::string> NextPath() {
        if (next_ < paths_.given.size()) {
            return paths_.given[next_++];
        }
        if (paths_.stream == nullptr || listEnded_) {
            return std::nullopt;
        }
        std::optional<std::string> path;
        try {
            path = paths_.stream->Next();
        } catch (const std::exception& error) {
            listError_ = ErrorMessage(error, "");
        }
        listEnded_ = !path;
        return path;
    }

    // Reads the next entry, waiting for the list only when asked to; false when none was
    // read (at the end, too).
    bool ReadOne(bool wait) {
        std::optional<FoundEntry> entry;
        while (!entry) {
            if (walk_) {
                entry = walk_->Next();
                if (!entry) {
                    walk_.reset();
                } else if (!entry->error) {
                    files_.AddSource(entry->path);
                }
                continue;
            }
            if (!wait && !PathReady()) {
                return false;
            }
            const bool given = next_ < paths_.given.size();  // a source from the start
            const std::optional<std::string> path = NextPath();
            if (!path) {
                ended_ = true;
                return false;
            }
            if (path->empty()) {
                continue;
            }
            if (IsFolder(*path)) {
                walk_.emplace(*path, OutputsFolderOf(*path));
                continue;
            }
            if (!given) {
                files_.AddSource(*path);
            }
            entry = FoundEntry{*path, {}, std::nullopt};
        }
        if (prefetch_ != nullptr) {
            prefetch_->Add(entry->error ? std::string() : entry->path, entry->outputFolder);
        }
        kept_.push_back(std::move(*entry));
        ++read_;
        return true;
    }

    // Where the outputs of a folder's pictures go, when they go into a chosen folder: the
    // walk passes over it.
    std::string OutputsFolderOf(const std::string& folder) const {
        if (!options_.targetFolder || options_.clipboard) {
            return {};
        }
        const std::string name = FolderWalk::MirroredName(folder);
        return name.empty() ? options_.targetDir : options_.targetDir + "/" + name;
    }

    const BatchPaths& paths_;
    const Options& options_;
    BatchFiles& files_;
    Prefetch* prefetch_ = nullptr;
    std::size_t next_ = 0;  // of paths_.given
    bool listEnded_ = false;
    std::optional<FolderWalk> walk_;  // of the folder given or listed last
    bool givenFolders_ = false;
    std::size_t givenFiles_ = 0;
    std::deque<FoundEntry> kept_;  // entries[first_] to entries[read_ - 1]
    std::size_t first_ = 0;
    std::size_t read_ = 0;
    bool ended_ = false;
    std::optional<Message> listError_;
};

int ReadAheadWorkers(const BatchSettings& settings) {
    if (settings.readAheadWorkers >= 0) {
        return settings.readAheadWorkers;
    }
    return CoreCount() > 1 ? CoreCount() : 0;
}

}  // namespace

int FileAttributes(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return -1;
    }
    int attributes = 0;
    if (S_ISDIR(info.st_mode)) {
        attributes |= kAttributeDirectory;
    }
    if (::access(path.c_str(), W_OK) != 0) {
        attributes |= kAttributeReadOnly;
    }
    if (EntryName(path).starts_with('.')) {
        attributes |= kAttributeHidden;
    }
    return attributes;
}

BatchCounts RunBatch(BatchKind kind, const BatchPaths& paths, const Options& options,
                     JobServices& services, bool& abbruch, const BatchSettings& settings,
                     BatchObserver& observer) {
    const ClearOnExit clearAbbruch(abbruch, kind == BatchKind::Dropped);
    BatchFiles files;
    EntryReader reader(paths, options, files);
    // With a second file and a core to spare, the next files are decoded while a job
    // runs; the read-ahead's memory budget bounds what its workers hold.
    std::optional<Prefetch> prefetch;
    const int workers = ReadAheadWorkers(settings);
    const std::optional<std::size_t> known = reader.Total();
    if ((!known || *known > 1) && workers > 0) {
        prefetch.emplace(options, services.jpegPixelFormat, workers);
        reader.HandTo(&*prefetch);
    }
    const UseBatchServices useServices(services, prefetch ? &*prefetch : nullptr, &files);
    // One entry ahead at least, so that the count is known at the last one.
    const std::size_t ahead = prefetch ? prefetch->Lookahead() : 1;

    BatchCounts counts;
    bool ended = false;  // by an error
    for (std::size_t i = 0;; ++i) {
        const FoundEntry* entry = reader.At(i, ahead);
        if (entry == nullptr) {
            break;
        }
        const std::string& path = entry->path;
        if (prefetch) {
            prefetch->MoveTo(i);
        }
        if (!abbruch && !ended && observer.CancelRequested()) {
            abbruch = true;
        }
        if (abbruch || ended) {
            ++counts.skipped;
            continue;
        }
        if (entry->error) {
            // A folder that cannot be read fails as a file that cannot be read does.
            ++counts.failed;
            observer.Failed(*entry->error);
            ended = !settings.keepGoing;
            continue;
        }
        observer.Starting(i, reader.Total(), path);
        services.outputFolder = entry->outputFolder;
        try {
            switch (ResizeImageFile(path, options.imageWidth, options.imageHeight, options,
                                    services, abbruch)) {
                case JobOutcome::Written:
                    ++counts.written;
                    break;
                case JobOutcome::UpToDate:
                    ++counts.upToDate;
                    break;
                case JobOutcome::Skipped:
                    ++counts.skipped;
                    break;
            }
        } catch (const std::exception& error) {
            ++counts.failed;
            observer.Failed(ErrorMessage(error, path));
            ended = !settings.keepGoing;
        }
    }
    if (reader.ListError() && !abbruch && !ended) {
        ++counts.failed;
        observer.Failed(*reader.ListError());
    }
    counts.sourcesFolder = files.SharedFolder();
    return counts;
}

}  // namespace brenvik
