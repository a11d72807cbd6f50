#pragma once

// Decoding ahead in a command-line batch. While the job of one file runs, worker threads
// read and decode the JPEG files that follow it, each straight into the resampler at its
// target size. Nothing is shown and nothing is written ahead: the jobs still run one after
// another in argument order, and a job only takes over a source decoded ahead when the file
// is still the one that was decoded; otherwise it reads the file itself, as it always does,
// so its messages, errors and effect on the batch stay the same.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "pipeline/Options.h"

namespace brenvik {

// A source decoded straight into the resampler: the target picture, or - when it was asked
// for - the target already encoded as a JPEG file's bytes.
struct ResampledSource {
    std::int32_t sourceWidth = 0;
    std::int32_t sourceHeight = 0;
    bool progressive = false;  // what loading the file sets in the JPEG object
    Bitmap picture;            // at the target size; empty when encoded
    std::optional<ByteBuffer> encoded;
    std::exception_ptr encodeError;  // instead of encoded, when encoding failed

    bool Encoded() const { return encoded.has_value() || encodeError != nullptr; }
    std::size_t HeldBytes() const;
};

// What a source is resampled to: the job's size rules, and - for a JPEG file as output -
// the quality to encode the target at while its rows come.
struct ResampleTarget {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool percent = false;
    std::optional<int> jpegQuality;
};
ResampleTarget ResampleTargetFor(std::int32_t width, std::int32_t height, const Options& options);

// Loads the JPEG file into jpeg and, when it decodes to 24 bits and its target size has
// pixels, decodes it row by row straight into the resampler, without holding the full-size
// picture. Returns nothing otherwise, having decoded nothing: the caller then decodes the
// loaded object as usual. Errors are those of loading and decoding; an error of encoding is
// kept in the result, for the job to meet where it saves. With filterAside the rows are
// resampled (and encoded) on a second thread while the next ones are decoded (for a job
// that runs alone, with a core to spare). stop, when given, is checked between rows; when it
// is set the decoding ends with DecodingStopped.
struct DecodingStopped {};
std::optional<ResampledSource> DecodeResampled(TJPEGImage& jpeg, const std::string& path,
                                               const ResampleTarget& target, bool filterAside,
                                               const std::atomic<bool>* stop = nullptr);

class JpegPrefetch {
  public:
    // Decodes ahead among paths (the batch's arguments) with `workers` threads.
    JpegPrefetch(const std::vector<std::string>& paths, const Options& options,
                 JpegPixelFormat depth, int workers);
    // Stops the workers; a decode in progress ends at its next row.
    ~JpegPrefetch();
    JpegPrefetch(const JpegPrefetch&) = delete;
    JpegPrefetch& operator=(const JpegPrefetch&) = delete;

    // The batch has reached paths[index]; what was decoded for earlier ones is dropped.
    void MoveTo(std::size_t index);

    // The source of the current path decoded ahead, when the worker succeeded and the file
    // is unchanged since; waits for a decode in progress. Nothing when path is not the
    // current one, nothing was decoded ahead, or it failed (the job then reads the file
    // itself and meets the same failure). Asked once per path.
    std::optional<ResampledSource> Take(const std::string& path);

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
        State state = State::Waiting;
        std::optional<ResampledSource> result;
        FileStamp stamp;
    };

    static std::optional<FileStamp> StampOf(const std::string& path);
    bool RoomForAnother() const;
    void Release(Slot& slot);
    void Work();
    bool ClaimNext(std::size_t& index);
    void Prepare(std::size_t index);

    std::vector<std::string> paths_;
    Options options_;
    JpegPixelFormat depth_;
    std::size_t lookahead_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t heldBytes_ = 0;       // pictures of Ready slots
    std::size_t largestPicture_ = 0;  // bytes of the largest picture decoded so far
    std::size_t inProgress_ = 0;      // slots being decoded
    std::size_t current_ = 0;         // the path whose job runs
    std::size_t nextClaim_ = 0;       // the next path a worker may take
    std::atomic<bool> stop_ = false;  // read by decoding workers between rows
    std::vector<std::thread> workers_;
};

}  // namespace brenvik
