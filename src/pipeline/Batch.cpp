#include "pipeline/Batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <exception>
#include <optional>

#include "base/PathText.h"
#include "pipeline/BatchFiles.h"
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
    UseBatchServices(JobServices& services, JpegPrefetch* prefetch, BatchFiles* files)
        : services_(services),
          previousPrefetch_(services.prefetch),
          previousFiles_(services.files) {
        services_.prefetch = prefetch;
        services_.files = files;
    }
    ~UseBatchServices() {
        services_.prefetch = previousPrefetch_;
        services_.files = previousFiles_;
    }
    UseBatchServices(const UseBatchServices&) = delete;
    UseBatchServices& operator=(const UseBatchServices&) = delete;

  private:
    JobServices& services_;
    JpegPrefetch* previousPrefetch_;
    BatchFiles* previousFiles_;
};

// The batch's paths in order, read as the batch reaches them: the given ones, then the
// list's. Every path read is a source of the batch from then on - the given ones from the
// start - and goes to the read-ahead. Only the paths from the current one on are kept.
class PathReader {
  public:
    PathReader(const BatchPaths& paths, BatchFiles& files) : paths_(paths), files_(files) {
        for (const std::string& path : paths.given) {
            files_.AddSource(path);
        }
    }

    void HandTo(JpegPrefetch* prefetch) { prefetch_ = prefetch; }

    // paths[index], waiting for the list as long as it takes, once the paths up to `ahead`
    // after it that the list has ready are read too; nothing past the last.
    std::optional<std::string> At(std::size_t index, std::size_t ahead) {
        while (read_ <= index && !ended_) {
            ReadOne();
        }
        while (read_ <= index + ahead && !ended_ && NextReady()) {
            ReadOne();
        }
        while (first_ < index && !kept_.empty()) {
            kept_.pop_front();
            ++first_;
        }
        if (index >= read_) {
            return std::nullopt;
        }
        return kept_[index - first_];
    }

    // The number of paths, once they are all read (or a batch has no list).
    std::optional<std::size_t> Total() const {
        if (paths_.stream == nullptr) {
            return paths_.given.size();
        }
        return ended_ ? std::optional<std::size_t>(read_) : std::nullopt;
    }

    // Why the list could not be read on, when it could not.
    const std::optional<Message>& ListError() const { return listError_; }

  private:
    bool NextReady() const {
        return read_ < paths_.given.size() || paths_.stream == nullptr || paths_.stream->Ready();
    }

    void ReadOne() {
        std::optional<std::string> path;
        if (read_ < paths_.given.size()) {
            path = paths_.given[read_];
        } else if (paths_.stream != nullptr) {
            try {
                path = paths_.stream->Next();
            } catch (const std::exception& error) {
                listError_ = ErrorMessage(error, "");
            }
            if (path) {
                files_.AddSource(*path);
            }
        }
        if (!path) {
            ended_ = true;
            return;
        }
        if (prefetch_ != nullptr) {
            prefetch_->Add(*path);
        }
        kept_.push_back(std::move(*path));
        ++read_;
    }

    const BatchPaths& paths_;
    BatchFiles& files_;
    JpegPrefetch* prefetch_ = nullptr;
    std::deque<std::string> kept_;  // paths[first_] to paths[read_ - 1]
    std::size_t first_ = 0;
    std::size_t read_ = 0;
    bool ended_ = false;
    std::optional<Message> listError_;
};

bool PassedOver(BatchKind kind, const std::string& path) {
    return kind == BatchKind::Dropped ? FileAttributes(path) == kAttributeDirectory : path.empty();
}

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
    PathReader reader(paths, files);
    // With a second file and a core to spare, the next JPEG files are decoded while a job
    // runs; the read-ahead's memory budget bounds what its workers hold.
    std::optional<JpegPrefetch> prefetch;
    const int workers = ReadAheadWorkers(settings);
    if ((paths.given.size() > 1 || paths.stream != nullptr) && workers > 0) {
        prefetch.emplace(options, services.jpegPixelFormat, workers);
        reader.HandTo(&*prefetch);
    }
    const UseBatchServices useServices(services, prefetch ? &*prefetch : nullptr, &files);
    // One path ahead at least, so that the count is known at the last one.
    const std::size_t ahead = prefetch ? prefetch->Lookahead() : 1;

    BatchCounts counts;
    bool ended = false;  // by an error
    for (std::size_t i = 0;; ++i) {
        const std::optional<std::string> next = reader.At(i, ahead);
        if (!next) {
            break;
        }
        const std::string& path = *next;
        if (prefetch) {
            prefetch->MoveTo(i);
        }
        if (PassedOver(kind, path)) {
            continue;
        }
        if (!abbruch && !ended && observer.CancelRequested()) {
            abbruch = true;
        }
        if (abbruch || ended) {
            ++counts.skipped;
            continue;
        }
        observer.Starting(i, reader.Total(), path);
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
