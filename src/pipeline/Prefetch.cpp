#include "pipeline/Prefetch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "pipeline/SourceReader.h"

namespace brenvik {

JpegPrefetch::JpegPrefetch(const Options& options, JpegPixelFormat depth, int workers)
    : options_(options),
      depth_(depth),
      lookahead_(static_cast<std::size_t>(std::max(workers, 1)) + 1) {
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

void JpegPrefetch::Add(std::string path, std::string outputFolder) {
    bool claimable = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slots_.emplace_back();
        slot.path = std::move(path);
        slot.outputFolder = std::move(outputFolder);
        claimable = first_ + slots_.size() <= current_ + lookahead_;
    }
    // A path past the workers' reach waits for MoveTo to wake them.
    if (claimable) {
        changed_.notify_all();
    }
}

void JpegPrefetch::MoveTo(std::size_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = index;
        DropPassed();
    }
    changed_.notify_all();
}

// Each slot is dropped once: the batch's cost per path stays the same however long it is.
void JpegPrefetch::DropPassed() {
    while (!slots_.empty() && first_ < current_ && slots_.front().state != State::InProgress) {
        TakeResult(slots_.front());
        slots_.pop_front();
        ++first_;
    }
}

JpegPrefetch::Slot* JpegPrefetch::SlotOf(std::size_t index) {
    if (index < first_ || index - first_ >= slots_.size()) {
        return nullptr;
    }
    return &slots_[index - first_];
}

std::optional<PrefetchedSource> JpegPrefetch::Take(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot* slot = SlotOf(current_);
    if (slot == nullptr || slot->path != path) {
        return std::nullopt;
    }
    changed_.wait(lock, [&] { return slot->state != State::InProgress; });
    const bool ready = slot->state == State::Ready;
    slot->state = State::Taken;  // no worker starts it any more
    if (!ready) {
        return std::nullopt;
    }
    std::optional<PrefetchedSource> result = TakeResult(*slot);
    const FileStamp stamp = slot->stamp;
    lock.unlock();
    changed_.notify_all();
    // The file may have changed since it was decoded. Then the job reads it afresh.
    if (StampOf(path) != stamp) {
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

std::optional<PrefetchedSource> JpegPrefetch::TakeResult(Slot& slot) {
    if (slot.result) {
        heldBytes_ -= slot.result->source.HeldBytes();
    }
    std::optional<PrefetchedSource> result = std::move(slot.result);
    slot.result.reset();
    return result;
}

bool JpegPrefetch::WaitUntilSettled(std::size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        const Slot* slot = SlotOf(index);
        if (slot == nullptr) {
            return index < first_;  // dropped: passed by the batch
        }
        return slot->state != State::Waiting && slot->state != State::InProgress;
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

bool JpegPrefetch::ClaimNext(std::size_t& index, std::string& path, std::string& outputFolder) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] {
            nextClaim_ = std::max({nextClaim_, first_, current_});
            return stop_ || (nextClaim_ < first_ + slots_.size() &&
                             nextClaim_ < current_ + lookahead_ && RoomForAnother());
        });
        if (stop_) {
            return false;
        }
        const std::size_t i = nextClaim_++;
        Slot& slot = slots_[i - first_];
        if (slot.state != State::Waiting || slot.path.empty() ||
            ReaderForPath(slot.path) != SourceReader::Jpeg) {
            continue;
        }
        slot.state = State::InProgress;
        ++inProgress_;
        index = i;
        path = slot.path;
        outputFolder = slot.outputFolder;
        return true;
    }
}

void JpegPrefetch::Prepare(std::size_t index, const std::string& path,
                           const std::string& outputFolder) {
    std::optional<PrefetchedSource> result;
    const std::optional<FileStamp> before = StampOf(path);
    if (before) {
        try {
            TJPEGImage jpeg;
            jpeg.PixelFormat = depth_;
            jpeg.LoadFromFile(path);
            JobPlan plan = PlanJob(path, StoredSize(jpeg), options_.imageWidth,
                                   options_.imageHeight, options_, outputFolder);
            std::optional<ResampledSource> source =
                DecodeLoadedResampled(jpeg, ResampleTargetFor(plan, options_), false, &stop_);
            if (source) {
                result = PrefetchedSource{std::move(plan), std::move(*source)};
            }
        } catch (...) {
            // Any failure is left to the job, which meets it again in its own order.
            result.reset();
        }
    }
    const bool unchanged = before && StampOf(path) == before;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slots_[index - first_];  // kept while in progress
        --inProgress_;
        slot.state = result && unchanged ? State::Ready : State::Failed;
        if (result) {
            largestPicture_ = std::max(largestPicture_, result->source.HeldBytes());
        }
        if (slot.state == State::Ready && index >= current_) {
            heldBytes_ += result->source.HeldBytes();
            slot.result = std::move(result);
            slot.stamp = *before;
        }
        DropPassed();
    }
    changed_.notify_all();
}

void JpegPrefetch::Work() {
    std::size_t index = 0;
    std::string path;
    std::string outputFolder;
    while (ClaimNext(index, path, outputFolder)) {
        Prepare(index, path, outputFolder);
    }
}

}  // namespace brenvik
