#include "pipeline/Batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <optional>

#include "base/PathText.h"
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

// Hands the batch's read-ahead to the jobs for as long as the batch runs.
class UsePrefetch {
  public:
    UsePrefetch(JobServices& services, JpegPrefetch* prefetch)
        : services_(services), previous_(services.prefetch) {
        services_.prefetch = prefetch;
    }
    ~UsePrefetch() { services_.prefetch = previous_; }
    UsePrefetch(const UsePrefetch&) = delete;
    UsePrefetch& operator=(const UsePrefetch&) = delete;

  private:
    JobServices& services_;
    JpegPrefetch* previous_;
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

BatchCounts RunBatch(BatchKind kind, const std::vector<std::string>& paths, const Options& options,
                     JobServices& services, bool& abbruch, const BatchSettings& settings,
                     BatchObserver& observer) {
    const ClearOnExit clearAbbruch(abbruch, kind == BatchKind::Dropped);
    // With a second file and a core to spare, the next JPEG files are decoded while a job
    // runs; the read-ahead's memory budget bounds what its workers hold.
    std::optional<JpegPrefetch> prefetch;
    const int workers = ReadAheadWorkers(settings);
    if (paths.size() > 1 && workers > 0) {
        prefetch.emplace(paths, options, services.jpegPixelFormat, workers);
    }
    const UsePrefetch usePrefetch(services, prefetch ? &*prefetch : nullptr);

    BatchCounts counts;
    bool ended = false;  // by an error
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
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
        observer.Starting(i, paths.size(), path);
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
    return counts;
}

}  // namespace brenvik
