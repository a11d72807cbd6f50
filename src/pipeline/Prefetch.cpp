#include "pipeline/Prefetch.h"

#include <algorithm>
#include <vector>

#include "pipeline/SourceReader.h"

namespace brenvik {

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
    std::optional<ResampledSource> result = TakeResult(slot);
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

std::optional<ResampledSource> JpegPrefetch::TakeResult(Slot& slot) {
    if (slot.result) {
        heldBytes_ -= slot.result->HeldBytes();
    }
    std::optional<ResampledSource> result = std::move(slot.result);
    slot.result.reset();
    return result;
}

void JpegPrefetch::Release(Slot& slot) {
    TakeResult(slot);
}

bool JpegPrefetch::WaitUntilSettled(std::size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        const State state = slots_.at(index).state;
        return state != State::Waiting && state != State::InProgress;
    });
}

std::size_t JpegPrefetch::HeldBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldBytes_;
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
