#include "pipeline/Batch.h"

#include <sys/stat.h>
#include <unistd.h>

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

// Clears the flag when the batch is left, also by an error, so every new drop starts with
// the flag false.
class ClearOnExit {
  public:
    explicit ClearOnExit(bool& flag) : flag_(flag) {}
    ~ClearOnExit() { flag_ = false; }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

  private:
    bool& flag_;
};

// Hands the batch's prefetch to the jobs for as long as the batch runs.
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

void RunDroppedBatch(const std::vector<std::string>& paths, const Options& options,
                     JobServices& services, bool& abbruch) {
    ClearOnExit clearAbbruch(abbruch);
    for (const std::string& path : paths) {
        // Only a plain folder is passed over silently; any other folder goes to the job,
        // which reports it as unsupported.
        if (FileAttributes(path) == kAttributeDirectory || abbruch) {
            continue;
        }
        ResizeImageFile(path, options.imageWidth, options.imageHeight, options, services, abbruch);
    }
}

bool RunCommandLineBatch(const std::vector<std::string>& arguments, const Options& options,
                         JobServices& services, bool& abbruch) {
    // With a second file and a second core, the next JPEG files are decoded while a job runs.
    std::optional<JpegPrefetch> prefetch;
    // One decoding thread per core; the read-ahead's memory budget bounds what they hold.
    if (arguments.size() > 1 && CoreCount() > 1) {
        prefetch.emplace(arguments, options, services.jpegPixelFormat, CoreCount());
    }
    UsePrefetch usePrefetch(services, prefetch ? &*prefetch : nullptr);
    bool everyOutputWritten = true;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (prefetch) {
            prefetch->MoveTo(i);
        }
        if (argument.empty()) {
            continue;
        }
        if (abbruch || ResizeImageFile(argument, options.imageWidth, options.imageHeight, options,
                                       services, abbruch) != JobOutcome::Written) {
            everyOutputWritten = false;
        }
    }
    return everyOutputWritten;
}

}  // namespace brenvik
