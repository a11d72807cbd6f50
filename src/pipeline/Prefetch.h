#pragma once

// Decoding ahead in a command-line batch. While the job of one file runs, worker threads
// read and decode the files that follow it, in every format the program reads, each straight
// into the resampler at its target size. Nothing is shown and nothing is written ahead: the
// jobs still run one after another in argument order, and a job only takes over a source
// decoded ahead when the file is still the one that was decoded; otherwise it reads the file
// itself, as it always does, so its messages, errors and effect on the batch stay the same.
// The batch hands its paths over as it reads them, a few ahead of the job at work; the
// read-ahead keeps only those from the current one on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "pipeline/JobPlan.h"
#include "pipeline/Options.h"
#include "pipeline/SourceReader.h"
#include "pipeline/StreamedSource.h"

namespace brenvik {

// A source decoded ahead, with the plan it was decoded by.
struct PrefetchedSource {
    JobPlan plan;
    ResampledSource source;
};

class Prefetch {
  public:
    // Decodes ahead, with `workers` threads, among the paths Add gives, the decodings in
    // progress within decodingBudget bytes (kDecodingBytes). While it lives, one picture's
    // HEVC and AV1 decoding uses the cores the workers leave (SetDecoderThreads).
    Prefetch(const Options& options, JpegPixelFormat depth, int workers,
             std::size_t decodingBudget = kDecodingBytes);
    // Stops the workers; a decode in progress ends at its next row.
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

    // How many paths after the current one the workers may decode: the batch hands over
    // its paths this far ahead.
    std::size_t Lookahead() const { return lookahead_; }

    // The batch's next path (the first one added is paths[0]; "" for an entry that is no
    // file), with the folder its output goes into under the chosen folder.
    void Add(std::string path, std::string outputFolder = {});

    // The batch has reached paths[index]; what was decoded for earlier ones is dropped.
    void MoveTo(std::size_t index);

    // The source of the current path decoded ahead, when the worker succeeded and the file
    // is unchanged since; waits for a decode in progress. Nothing when path is not the
    // current one, nothing was decoded ahead, or it failed (the job then reads the file
    // itself and meets the same failure). Asked once per path.
    std::optional<PrefetchedSource> Take(const std::string& path);

    // What the results decoded ahead and not yet taken hold, in bytes.
    std::size_t HeldBytes();

    // The most that decodings in progress have held together by their readers' count, in
    // bytes. For tests.
    std::size_t MostDecodingBytes();

    // Waits until paths[index] has been decoded ahead or given up on, or until timeout has
    // passed; true when it has. For tests.
    bool WaitUntilSettled(std::size_t index, std::chrono::milliseconds timeout);

    // What the pictures decoded ahead may take together, counting those being decoded; one
    // is always allowed. Small targets fill the whole lookahead; large ones (2000x1500 is
    // 9 MB) are decoded two at a time, which keeps two cores as busy and the memory in
    // bounds.
    static constexpr std::size_t kReadAheadBytes = std::size_t{20} << 20;

    // What the decodings in progress may hold together besides their targets: the files and
    // the libraries' buffers and planes, as each reader counts them once it has read the
    // headers (a HEIC file's planes, a WebP file's picture). One decoding always runs, so the
    // read-ahead never holds more than one picture can.
    static constexpr std::size_t kDecodingBytes = kMaxPixelBlockBytes;

  private:
    // What identifies a file's content without reading it again.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified = 0;  // nanoseconds
        std::int64_t changed = 0;
        bool operator==(const FileStamp&) const = default;
    };
    enum class State { Waiting, InProgress, Ready, Failed, Taken };
    struct Slot {
        std::string path;
        std::string outputFolder;
        State state = State::Waiting;
        std::optional<PrefetchedSource> result;
        FileStamp stamp;
    };

    // Holds bytes of the decoding budget from when a decoding may start (it waits for room
    // till then) until it ends.
    class Reservation {
      public:
        Reservation(Prefetch& owner, std::uint64_t bytes);
        ~Reservation();
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;

      private:
        Prefetch& owner_;
        std::size_t bytes_;
    };

    static std::optional<FileStamp> StampOf(const std::string& path);
    bool RoomForAnother() const;
    // Moves the result out of the slot, giving its bytes back to the budget.
    std::optional<PrefetchedSource> TakeResult(Slot& slot);
    // Drops the slots before the current path that no worker is decoding.
    void DropPassed();
    Slot* SlotOf(std::size_t index);
    void Work();
    bool ClaimNext(std::size_t& index, std::string& path, std::string& outputFolder);
    void Prepare(std::size_t index, const std::string& path, const std::string& outputFolder);
    // The source at path (fileBytes long when it was stamped) decoded by its job's plan, as
    // its reader does it; nothing when the plan's target is not usable (the job then meets
    // the file itself).
    std::optional<PrefetchedSource> Decode(const std::string& path, const std::string& outputFolder,
                                           std::uint64_t fileBytes);
    std::optional<PrefetchedSource> DecodeJpeg(const std::string& path,
                                               const std::string& outputFolder,
                                               std::uint64_t fileBytes);
    std::optional<PrefetchedSource> DecodePicture(SourceReader reader, const std::string& path,
                                                  const std::string& outputFolder);
    std::optional<PrefetchedSource> ReadBands(SourceReader reader, const std::string& path,
                                              const std::string& outputFolder);
    JobPlan PlanFor(const std::string& path, const PictureSize& stored,
                    const std::string& outputFolder) const;
    // A worker resamples its picture on its own thread: the workers keep the cores busy.
    ResampleTarget TargetFor(const JobPlan& plan) const;

    Options options_;
    JpegPixelFormat depth_;
    std::size_t lookahead_;
    std::size_t decodingBudget_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Slot> slots_;  // paths[first_] onwards, as far as they were added
    std::size_t first_ = 0;
    std::size_t heldBytes_ = 0;       // pictures of Ready slots
    std::size_t largestPicture_ = 0;  // bytes of the largest picture decoded so far
    std::size_t inProgress_ = 0;      // slots being decoded
    std::size_t decodingBytes_ = 0;   // reserved by decodings in progress
    std::size_t mostDecodingBytes_ = 0;
    std::condition_variable decodingEnded_;
    std::size_t current_ = 0;         // the path whose job runs
    std::size_t nextClaim_ = 0;       // the next path a worker may take
    std::atomic<bool> stop_ = false;  // read by decoding workers between rows
    std::vector<std::thread> workers_;
};

}  // namespace brenvik
