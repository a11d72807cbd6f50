/*
 * Decodes the coming files of a batch on worker threads, so that a job can take its picture ready
 * made. The batch adds paths to a queue of slots and moves the current index on; a worker claims
 * the next waiting slot in reach, decodes it outside the lock and marks it ready or failed. One
 * mutex guards the slots, the indexes and two separate byte counts, one for finished pictures and
 * one for decodings under way. Take looks only at the current slot, so MoveTo must have reached a
 * path before it can be taken.
 */
#include "pipeline/Prefetch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "imaging/PictureReader.h"
#include "resample/ParallelRows.h"

namespace brenvik {

namespace {

// What a JPEG decoding holds besides its rows: the file, and a progressive file's
// coefficients (two bytes a sample, for every sample of the picture at most).
std::uint64_t JpegDecodingBytes(std::uint64_t fileBytes, const TJPEGImage& jpeg) {
    // The sides are widened before they are multiplied, so the product is formed in 64 bits. A
    // progressive 4000x3000 picture counts 72000000 bytes on top of its file.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(jpeg.Width()) * static_cast<std::uint64_t>(jpeg.Height());
    return fileBytes + (jpeg.ProgressiveEncoding ? 6 * pixels : 0);
}

// What the strip and band readers hold at most (their buffers' budget, which bounds how many
// rows of a TIFF file are read at once).
constexpr std::uint64_t kBandReadingBytes = std::uint64_t{64} << 20;

std::optional<PrefetchedSource> Prefetched(JobPlan plan, std::optional<ResampledSource> source) {
    if (!source) {
        return std::nullopt;
    }
    return PrefetchedSource{std::move(plan), std::move(*source)};
}

}  // namespace

Prefetch::Prefetch(const Options& options, JpegPixelFormat depth, int workers,
                   std::size_t decodingBudget)
    : options_(options),
      depth_(depth),
      lookahead_(static_cast<std::size_t>(std::max(workers, 1)) + 1),
      decodingBudget_(decodingBudget) {
    // The inner floor of 1 keeps the division defined for 0 workers, the outer one leaves a
    // decoder at least one thread. With 8 cores and 3 workers each decoding gets 2.
    SetDecoderThreads(std::max(1, CoreCount() / std::max(workers, 1)));
    for (int n = 0; n < workers; ++n) {
        try {
            workers_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers, or none: the jobs decode for themselves
        }
    }
}

Prefetch::~Prefetch() {
    {
        // Set under the mutex, so that a worker that has just tested its wait condition cannot
        // miss the wake-up. Both conditions are signalled because a worker may be waiting in
        // ClaimNext or in a Reservation.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    decodingEnded_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    SetDecoderThreads(0);
}

void Prefetch::Add(std::string path, std::string outputFolder) {
    bool claimable = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Slot& slot = slots_.emplace_back();
        slot.path = std::move(path);
        slot.outputFolder = std::move(outputFolder);
        // The new path has index first_ + slots_.size() - 1, so this asks whether it lies below
        // current_ + lookahead_. With current_ 0 and lookahead_ 3, paths 0 to 2 wake the workers
        // and path 3 does not.
        claimable = first_ + slots_.size() <= current_ + lookahead_;
    }
    // A path past the workers' reach waits for MoveTo to wake them.
    if (claimable) {
        changed_.notify_all();
    }
}

void Prefetch::MoveTo(std::size_t index) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        current_ = index;
        DropPassed();
    }
    changed_.notify_all();
}

// Each slot is dropped once: the batch's cost per path stays the same however long it is.
void Prefetch::DropPassed() {
    // A front slot in progress stops the loop, since Prepare still has to write its outcome there;
    // Prepare calls this again afterwards. Raising first_ with each removal keeps index - first_
    // the right position in the deque.
    while (!slots_.empty() && first_ < current_ && slots_.front().state != State::InProgress) {
        TakeResult(slots_.front());
        slots_.pop_front();
        ++first_;
    }
}

Prefetch::Slot* Prefetch::SlotOf(std::size_t index) {
    if (index < first_ || index - first_ >= slots_.size()) {
        return nullptr;
    }
    return &slots_[index - first_];
}

std::optional<PrefetchedSource> Prefetch::Take(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    Slot* slot = SlotOf(current_);
    if (slot == nullptr || slot->path != path) {
        return std::nullopt;
    }
    // The wait releases the mutex, yet slot stays valid: adding at the back of a deque or removing
    // its front leaves references to the other elements intact, and DropPassed spares the current
    // slot.
    changed_.wait(lock, [&] { return slot->state != State::InProgress; });
    const bool ready = slot->state == State::Ready;
    slot->state = State::Taken;  // no worker starts it any more
    if (!ready) {
        return std::nullopt;
    }
    std::optional<PrefetchedSource> result = TakeResult(*slot);
    const FileStamp stamp = slot->stamp;
    // Taking the result lowered heldBytes_, so a worker held back by RoomForAnother may go on. The
    // stamp is compared outside the mutex to keep file access from holding up the workers; a file
    // that is gone has no stamp, which also counts as a change.
    lock.unlock();
    changed_.notify_all();
    // The file may have changed since it was decoded. Then the job reads it afresh.
    if (StampOf(path) != stamp) {
        return std::nullopt;
    }
    return result;
}

std::optional<Prefetch::FileStamp> Prefetch::StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    const auto nanoseconds = [](const timespec& time) {
        return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
    };
    // The change time is included because it moves on even when a program sets the modification
    // time back.
    return FileStamp{info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_mtim),
                     nanoseconds(info.st_ctim)};
}

std::optional<PrefetchedSource> Prefetch::TakeResult(Slot& slot) {
    if (slot.result) {
        heldBytes_ -= slot.result->source.HeldBytes();
    }
    std::optional<PrefetchedSource> result = std::move(slot.result);
    // Moving from an optional leaves it engaged; without the reset a later DropPassed would
    // subtract the same bytes again.
    slot.result.reset();
    return result;
}

bool Prefetch::WaitUntilSettled(std::size_t index, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // An index not added yet has no slot and is not below first_, so the wait goes on until it
    // settles or time runs out.
    return changed_.wait_for(lock, timeout, [&] {
        const Slot* slot = SlotOf(index);
        if (slot == nullptr) {
            return index < first_;  // dropped: passed by the batch
        }
        return slot->state != State::Waiting && slot->state != State::InProgress;
    });
}

std::size_t Prefetch::HeldBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldBytes_;
}

// Whether one more decode fits in the read-ahead budget, counting each decode in progress
// as large as the largest picture so far (the sizes of a batch are mostly alike).
bool Prefetch::RoomForAnother() const {
    // With nothing held or in progress a picture of any size may start; otherwise one larger than
    // the budget would stop the read-ahead for good.
    if (heldBytes_ == 0 && inProgress_ == 0) {
        return true;
    }
    // The limit is 20971520 bytes. With pictures of 9000000 bytes and none held, a second decode
    // fits beside the first (18000000), while a third (27000000) waits.
    return heldBytes_ + (inProgress_ + 1) * largestPicture_ <= kReadAheadBytes;
}

bool Prefetch::ClaimNext(std::size_t& index, std::string& path, std::string& outputFolder) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] {
            // Skips the paths the batch has passed. The bound by first_ also keeps i - first_
            // below from wrapping under zero.
            nextClaim_ = std::max({nextClaim_, first_, current_});
            return stop_ || (nextClaim_ < first_ + slots_.size() &&
                             nextClaim_ < current_ + lookahead_ && RoomForAnother());
        });
        if (stop_) {
            return false;
        }
        // The index is used up before the slot is examined, so no two workers get the same one and
        // a slot skipped below is not tried again.
        const std::size_t i = nextClaim_++;
        Slot& slot = slots_[i - first_];
        if (slot.state != State::Waiting || slot.path.empty() ||
            ReaderForPath(slot.path) == SourceReader::Unsupported) {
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

// Decodes without holding the mutex: Decode locks it in Reservation, and locking it twice on one
// thread would deadlock.
void Prefetch::Prepare(std::size_t index, const std::string& path,
                       const std::string& outputFolder) {
    std::optional<PrefetchedSource> result;
    const std::optional<FileStamp> before = StampOf(path);
    if (before) {
        try {
            result = Decode(path, outputFolder, static_cast<std::uint64_t>(before->size));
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
        // When the batch has already moved past this index the picture is not kept, and DropPassed
        // below can remove the slot that held up the front.
        if (slot.state == State::Ready && index >= current_) {
            heldBytes_ += result->source.HeldBytes();
            slot.result = std::move(result);
            slot.stamp = *before;
        }
        DropPassed();
    }
    // Take, WaitUntilSettled and idle workers wait on this condition for different things, so all
    // are woken.
    changed_.notify_all();
}

std::optional<PrefetchedSource> Prefetch::Decode(const std::string& path,
                                                 const std::string& outputFolder,
                                                 std::uint64_t fileBytes) {
    const SourceReader reader = ReaderForPath(path);
    switch (reader) {
        case SourceReader::Jpeg:
            return DecodeJpeg(path, outputFolder, fileBytes);
        case SourceReader::Png:
        case SourceReader::Webp:
        case SourceReader::Heif:
            return DecodePicture(reader, path, outputFolder);
        case SourceReader::Bmp:
        case SourceReader::Tiff:
            return ReadBands(reader, path, outputFolder);
        case SourceReader::Unsupported:
            break;
    }
    return std::nullopt;
}

std::optional<PrefetchedSource> Prefetch::DecodeJpeg(const std::string& path,
                                                     const std::string& outputFolder,
                                                     std::uint64_t fileBytes) {
    TJPEGImage jpeg;
    jpeg.PixelFormat = depth_;
    jpeg.LoadFromFile(path);
    JobPlan plan = PlanFor(path, StoredSize(jpeg), outputFolder);
    // Reserved only after loading, because the size comes from the picture's headers; held until
    // the function returns, so it covers the decoding.
    const Reservation reservation(*this, JpegDecodingBytes(fileBytes, jpeg));
    std::optional<ResampledSource> source =
        DecodeLoadedResampled(jpeg, TargetFor(plan), false, &stop_);
    return Prefetched(std::move(plan), std::move(source));
}

std::optional<PrefetchedSource> Prefetch::DecodePicture(SourceReader reader,
                                                        const std::string& path,
                                                        const std::string& outputFolder) {
    const std::unique_ptr<PictureReader> picture = OpenPicture(reader, path);
    JobPlan plan = PlanFor(
        path, {picture->Width(), picture->Height(), picture->Metadata().orientation}, outputFolder);
    const Reservation reservation(*this, picture->DecodingBytes());
    std::optional<ResampledSource> source = ReadPictureResampled(*picture, TargetFor(plan), &stop_);
    return Prefetched(std::move(plan), std::move(source));
}

std::optional<PrefetchedSource> Prefetch::ReadBands(SourceReader reader, const std::string& path,
                                                    const std::string& outputFolder) {
    const std::optional<PictureSize> stored = ReadPictureSize(path, false);
    if (!stored) {
        return std::nullopt;
    }
    JobPlan plan = PlanFor(path, *stored, outputFolder);
    // A TIFF reserves 67108864 bytes; a BMP reserves 0 and adds nothing to the count.
    const Reservation reservation(*this, reader == SourceReader::Tiff ? kBandReadingBytes : 0);
    const ResampleTarget target = TargetFor(plan);
    std::optional<ResampledSource> source = reader == SourceReader::Tiff
                                                ? ReadTiffResampled(path, target)
                                                : ReadBmpResampled(path, target);
    return Prefetched(std::move(plan), std::move(source));
}

JobPlan Prefetch::PlanFor(const std::string& path, const PictureSize& stored,
                          const std::string& outputFolder) const {
    // Plans from the copy of the options made at construction, so changes the caller makes later
    // do not reach the workers.
    return PlanJob(path, stored, options_.imageWidth, options_.imageHeight, options_, outputFolder);
}

ResampleTarget Prefetch::TargetFor(const JobPlan& plan) const {
    ResampleTarget target = ResampleTargetFor(plan, options_);
    target.threads = 1;
    return target;
}

Prefetch::Reservation::Reservation(Prefetch& owner, std::uint64_t bytes)
    : owner_(owner),
      bytes_(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kMaxPixelBlockBytes))) {
    std::unique_lock<std::mutex> lock(owner_.mutex_);
    // A request larger than the whole budget passes once nothing else is reserved; without that
    // case it would wait until the stop.
    owner_.decodingEnded_.wait(lock, [&] {
        return owner_.stop_ || owner_.decodingBytes_ == 0 ||
               owner_.decodingBytes_ + bytes_ <= owner_.decodingBudget_;
    });
    if (owner_.stop_) {
        // Thrown before the bytes are added: a constructor that throws runs no destructor, so
        // nothing would give them back. Prepare catches it like other failures.
        throw DecodingStopped{};
    }
    owner_.decodingBytes_ += bytes_;
    owner_.mostDecodingBytes_ = std::max(owner_.mostDecodingBytes_, owner_.decodingBytes_);
}

Prefetch::Reservation::~Reservation() {
    {
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        owner_.decodingBytes_ -= bytes_;
    }
    // Waiting requests differ in size, so each is woken to test whether it fits now.
    owner_.decodingEnded_.notify_all();
}

std::size_t Prefetch::MostDecodingBytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return mostDecodingBytes_;
}

void Prefetch::Work() {
    std::size_t index = 0;
    std::string path;
    std::string outputFolder;
    // Running out of paths does not end the loop, since more may be added; ClaimNext waits and
    // returns false only on stop_.
    while (ClaimNext(index, path, outputFolder)) {
        Prepare(index, path, outputFolder);
    }
}

}  // namespace brenvik
