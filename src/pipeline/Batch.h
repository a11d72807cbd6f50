#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/Host.h"
#include "pipeline/PathStream.h"
#include "pipeline/ResizeJob.h"

namespace brenvik {

// File attributes as the batches test them: 16 for a directory, plus 1 when the user may
// not write it and 2 when its name begins with "."; -1 when the path cannot be examined.
// Links are followed. A path given to a batch with the directory attribute is a folder.
int FileAttributes(const std::string& path);

// The two ways a batch of paths arrives. A dropped batch clears abbruch when it ends; a
// command-line batch leaves abbruch as the jobs set it (the program ends).
enum class BatchKind { Dropped, CommandLine };

// How a batch runs, besides the options its jobs read.
struct BatchSettings {
    // An error skips its file (it is still reported) instead of ending the batch.
    bool keepGoing = false;
    // Threads decoding the next files while a job runs; -1: one per core, none on a single
    // core.
    int readAheadWorkers = -1;
};

// The paths of a batch: those given at once (a drop, the files named on a command line),
// then those a list gives as the batch reads it (--files-from), never held all at once. Empty
// paths are passed over; a folder stands for the pictures in it and its subfolders
// (FolderWalk), found as the batch reaches them.
struct BatchPaths {
    BatchPaths(std::vector<std::string> givenPaths, PathStream* listed = nullptr)
        : given(std::move(givenPaths)), stream(listed) {}
    std::vector<std::string> given;
    PathStream* stream = nullptr;
};

// What became of a batch's entries: the files given and listed, the pictures found in the
// folders, and the folders that could not be read (each a failure).
struct BatchCounts {
    std::size_t written = 0;
    std::size_t upToDate = 0;  // left alone: an output at least as new was there already
    // By a message (an output that is another file's of the batch, too), by Cancel, or after
    // an error ended the batch.
    std::size_t skipped = 0;
    std::size_t failed = 0;  // ended by an error (a list that could not be read on, too)
    // The folder every path of the batch is in, "" when they are in several.
    std::string sourcesFolder;
    bool EveryOutputWritten() const { return skipped == 0 && failed == 0; }
    std::size_t Entries() const { return written + upToDate + skipped + failed; }
};

// What a batch tells whoever runs it; called on the batch's thread.
class BatchObserver {
  public:
    virtual ~BatchObserver() = default;
    // The job of entries[index] starts; count is the number of entries, once the batch knows
    // it (a list it is still reading, a folder it is still walking have none yet: show "37",
    // not "37 of 120").
    virtual void Starting(std::size_t /*index*/, std::optional<std::size_t> /*count*/,
                          const std::string& /*path*/) {}
    // A job ended with an error, which message describes (naming the file), or a folder
    // could not be read.
    virtual void Failed(const Message& /*message*/) {}
    // Asked before each job: true stops the batch as Cancel on a message does (abbruch is
    // set and the rest are skipped).
    virtual bool CancelRequested() { return false; }
};

// Runs the job of every entry in order with the options' sizes. An error from a job, or a
// folder that cannot be read, is reported to the observer and ends the batch, or with
// keepGoing only skips its file or folder; once abbruch is set no further job starts (the
// rest of a list and of a folder is still read, to be counted as skipped). The jobs run one
// after another on this thread; with read-ahead workers, the files later in the batch are
// decoded ahead meanwhile. A list and a folder are read a few entries ahead of the job at
// work, and every file read is one of the batch's sources from then on (BatchFiles): the
// given files all are from the start. A picture found in a folder has its output in the
// chosen folder under the folder's mirrored tree (JobServices::outputFolder). A list that
// cannot be read on is reported as a failure when its turn comes, unless the batch has
// ended already.
BatchCounts RunBatch(BatchKind kind, const BatchPaths& paths, const Options& options,
                     JobServices& services, bool& abbruch, const BatchSettings& settings,
                     BatchObserver& observer);

}  // namespace brenvik
