#include "pipeline/Prefetch.h"

#include <algorithm>
#include <vector>

#include "base/Error.h"
#include "pipeline/ResizeJob.h"
#include "resample/ParallelRows.h"
#include "resample/RowRelay.h"
#include "resample/StreamResampler.h"

namespace brenvik {

std::size_t ResampledSource::HeldBytes() const {
    return encoded ? encoded->capacity() : picture.PixelBlockSize();
}

ResampleTarget ResampleTargetFor(std::int32_t width, std::int32_t height, const Options& options) {
    ResampleTarget target{width, height, options.percent, std::nullopt};
    if (options.outputJpg && !options.clipboard) {
        target.jpegQuality = options.jpgQuality;
    }
    return target;
}

namespace {

// Encodes the target rows as the resampler finishes them, so the target is never held
// whole. An encoding error ends the encoding and is kept for the job. With `aside` the rows
// are encoded on a thread of their own while the resampler makes the next ones: for a large
// target the encoding takes as long as everything else.
class EncodingSink : public TargetRowSink {
  public:
    EncodingSink(std::int32_t width, std::int32_t height, int quality, bool progressive, bool aside)
        : row_(3 * static_cast<std::size_t>(width)) {
        Attempt([&] { encoder_.emplace(width, height, quality, progressive); });
        if (aside) {
            relay_.emplace(row_.size(), kRingRows, kWakeRows, [this](const std::uint8_t* row) {
                Attempt([&] { encoder_->WriteRow(row); });
            });
        }
    }

    // The relay never sees an error: Attempt keeps it.
    std::uint8_t* RowBuffer(std::int32_t) override { return relay_ ? relay_->Slot() : row_.data(); }
    void RowDone(std::int32_t) override {
        if (relay_) {
            relay_->Commit();
        } else {
            Attempt([&] { encoder_->WriteRow(row_.data()); });
        }
    }

    void FinishInto(ResampledSource& result) {
        if (relay_) {
            relay_->Finish();
        }
        Attempt([&] { result.encoded = encoder_->Finish(); });
        result.encodeError = error_;
    }

  private:
    static constexpr std::size_t kRingRows = 32;
    static constexpr std::size_t kWakeRows = 8;

    template <typename Step>
    void Attempt(Step step) {
        if (error_) {
            return;
        }
        try {
            step();
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    std::vector<std::uint8_t> row_;  // the one row, without a relay
    std::optional<JpegRowEncoder> encoder_;
    std::exception_ptr error_;       // written on the relay's thread until it ends
    std::optional<RowRelay> relay_;  // last: its thread uses the encoder
};

}  // namespace

std::optional<ResampledSource> DecodeResampled(TJPEGImage& jpeg, const std::string& path,
                                               const ResampleTarget& target, bool filterAside,
                                               const std::atomic<bool>* stop) {
    jpeg.LoadFromFile(path);
    const std::int32_t sourceWidth = jpeg.Width();
    const std::int32_t sourceHeight = jpeg.Height();
    if (sourceWidth < 1 || sourceHeight < 1) {
        return std::nullopt;  // an empty file: its decoding reports it
    }
    TargetSize size;
    try {
        size = ComputeTargetSize(sourceWidth, sourceHeight, target.width, target.height,
                                 target.percent);
    } catch (const OutOfResourcesError&) {
        // A size beyond any picture: the job meets this error again in its own place, after
        // the source has been decoded and the output folder checked.
        return std::nullopt;
    }
    if (size.width <= 0 || size.height <= 0) {
        return std::nullopt;
    }
    std::optional<EncodingSink> sink;
    if (target.jpegQuality) {
        // The JPEG object encodes with the progressive setting the source gave it.
        // Encoding gets a thread of its own only when the target is larger than the source:
        // otherwise decoding keeps a core busy throughout, and a third thread only gets in
        // the way of the other two.
        const bool enlarging = static_cast<std::int64_t>(size.width) * size.height >
                               static_cast<std::int64_t>(sourceWidth) * sourceHeight;
        sink.emplace(size.width, size.height, *target.jpegQuality, jpeg.ProgressiveEncoding,
                     filterAside && enlarging && DefaultThreadCount() > 1);
    }
    StreamResampler stream(sourceWidth, sourceHeight, size.width, size.height, BestSimdPath(),
                           filterAside && DefaultThreadCount() > 1, sink ? &*sink : nullptr);
    if (!stream.Usable()) {
        return std::nullopt;
    }
    const bool decoded =
        jpeg.DecodeRgb24Rows([&](std::size_t) { return stream.NextRowBuffer(); },
                             [&] {
                                 if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
                                     throw DecodingStopped{};
                                 }
                                 stream.PushRowBuffer();
                             });
    if (!decoded) {
        return std::nullopt;
    }
    ResampledSource result{sourceWidth,         sourceHeight, jpeg.ProgressiveEncoding,
                           stream.TakeTarget(), std::nullopt, nullptr};
    if (sink) {
        sink->FinishInto(result);
    }
    return result;
}

namespace {

// What the pictures decoded ahead may take together, counting those being decoded; one is
// always allowed. Small targets fill the whole lookahead; large ones (2000x1500 is 9 MB)
// are decoded two at a time, which keeps both cores as busy and the memory in bounds.
constexpr std::size_t kReadAheadBytes = std::size_t{20} << 20;

}  // namespace

JpegPrefetch::JpegPrefetch(const std::vector<std::string>& paths, const Options& options,
                           JpegPixelFormat depth, int workers)
    : paths_(paths),
      options_(options),
      depth_(depth),
      lookahead_(static_cast<std::size_t>(std::max(workers, 1)) + 1),
      slots_(paths.size()) {
    for (int n = 0; n < workers; ++n) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers, or none: the jobs decode for themselves
        }
    }
}

JpegPrefetch::~JpegPrefetch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void JpegPrefetch::MoveTo(std::size_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = index;
        for (std::size_t i = 0; i < std::min(index, slots_.size()); ++i) {
            Release(slots_[i]);
        }
    }
    changed_.notify_all();
}

std::optional<ResampledSource> JpegPrefetch::Take(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_ >= slots_.size() || paths_[current_] != path) {
        return std::nullopt;
    }
    Slot& slot = slots_[current_];
    changed_.wait(lock, [&] { return slot.state != State::InProgress; });
    const bool ready = slot.state == State::Ready;
    slot.state = State::Taken;  // no worker starts it any more
    if (!ready) {
        return std::nullopt;
    }
    std::optional<ResampledSource> result = std::move(slot.result);
    Release(slot);
    lock.unlock();
    changed_.notify_all();
    // The file may have changed since it was decoded - an earlier job of the batch may even
    // have written it. Then the job reads it afresh.
    if (StampOf(path) != slot.stamp) {
        return std::nullopt;
    }
    return result;
}

std::optional<JpegPrefetch::FileStamp> JpegPrefetch::StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    return FileStamp{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

void JpegPrefetch::Release(Slot& slot) {
    if (slot.result) {
        heldBytes_ -= slot.result->HeldBytes();
        slot.result.reset();
    }
}

// Whether one more decode fits in the read-ahead budget, counting each decode in progress
// as large as the largest picture so far (the sizes of a batch are mostly alike).
bool JpegPrefetch::RoomForAnother() const {
    if (heldBytes_ == 0 && inProgress_ == 0) {
        return true;
    }
    return heldBytes_ + (inProgress_ + 1) * largestPicture_ <= kReadAheadBytes;
}

bool JpegPrefetch::ClaimNext(std::size_t& index) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] {
            return stop_ || nextClaim_ >= slots_.size() ||
                   (nextClaim_ < current_ + lookahead_ && RoomForAnother());
        });
        if (stop_ || nextClaim_ >= slots_.size()) {
            return false;
        }
        const std::size_t i = nextClaim_++;
        if (i < current_ || slots_[i].state != State::Waiting || paths_[i].empty() ||
            ReaderForPath(paths_[i]) != SourceReader::Jpeg) {
            continue;
        }
        slots_[i].state = State::InProgress;
        ++inProgress_;
        index = i;
        return true;
    }
}

void JpegPrefetch::Prepare(std::size_t index) {
    const std::string& path = paths_[index];
    std::optional<ResampledSource> result;
    const std::optional<FileStamp> before = StampOf(path);
    if (before) {
        try {
            TJPEGImage jpeg;
            jpeg.PixelFormat = depth_;
            result = DecodeResampled(
                jpeg, path, ResampleTargetFor(options_.imageWidth, options_.imageHeight, options_),
                false, &stop_);
        } catch (...) {
            // Any failure is left to the job, which meets it again in its own order.
            result.reset();
        }
    }
    const bool unchanged = before && StampOf(path) == before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slots_[index];
        --inProgress_;
        slot.state = result && unchanged ? State::Ready : State::Failed;
        if (result) {
            largestPicture_ = std::max(largestPicture_, result->HeldBytes());
        }
        if (slot.state == State::Ready && index >= current_) {
            heldBytes_ += result->HeldBytes();
            slot.result = std::move(result);
            slot.stamp = *before;
        }
    }
    changed_.notify_all();
}

void JpegPrefetch::Work() {
    std::size_t index = 0;
    while (ClaimNext(index)) {
        Prepare(index);
    }
}

}  // namespace brenvik
