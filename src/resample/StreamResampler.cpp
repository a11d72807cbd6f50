#include "resample/StreamResampler.h"

#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "resample/ParallelRows.h"

namespace brenvik {

// Rows handed from the caller to the filtering thread through a small ring of copies.
struct StreamResampler::Aside {
    static constexpr std::size_t kRows = 16;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> rows;
    std::size_t filled = 0;    // rows handed over so far
    std::size_t filtered = 0;  // rows the thread has filtered
    bool finished = false;     // no more rows come
    std::exception_ptr error;
    std::thread thread;
};

StreamResampler::StreamResampler(std::int32_t sourceWidth, std::int32_t sourceHeight,
                                 std::int32_t width, std::int32_t height, SimdPath path,
                                 bool filterAside) {
    if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) {
        throw std::invalid_argument("StreamResampler: sizes must be at least 1");
    }
    if (path == SimdPath::Avx2 && !Avx2Available()) {
        throw std::invalid_argument("StreamResampler: this processor has no AVX2");
    }
    // The two lists are independent: one per thread (each is built once per size and kept).
    ForEachRowShare(2, DefaultThreadCount(), [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t n = begin; n < end; ++n) {
            if (n == 0) {
                horizontal_ =
                    PackedAxisFor(sourceWidth, width, Lanczos3Kernel, kLanczos3DefaultRadius);
            } else {
                vertical_ =
                    PackedAxisFor(sourceHeight, height, Lanczos3Kernel, kLanczos3DefaultRadius);
            }
        }
    });
    target_.SetPixelFormat(PixelFormat::Rgb24);
    target_.SetSize(width, height);
    if (horizontal_ && vertical_) {
        pipeline_ =
            std::make_unique<RowPipeline>(*horizontal_, *vertical_, 0, height, target_, path);
    }
    rowBytes_ = 3 * static_cast<std::size_t>(sourceWidth);
    if (pipeline_ && filterAside) {
        aside_ = std::make_unique<Aside>();
        aside_->rows.assign(Aside::kRows, std::vector<std::uint8_t>(RowBufferBytes(), 0));
        aside_->thread = std::thread([this] { FilterAside(); });
    }
}

StreamResampler::~StreamResampler() {
    if (aside_ && aside_->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(aside_->mutex);
            aside_->finished = true;
        }
        aside_->changed.notify_all();
        aside_->thread.join();
    }
}

void StreamResampler::FilterAside() {
    Aside* aside = aside_.get();  // set before the thread started
    std::unique_lock<std::mutex> lock(aside->mutex);
    while (true) {
        aside->changed.wait(lock,
                            [&] { return aside->filtered < aside->filled || aside->finished; });
        if (aside->filtered == aside->filled) {
            return;  // finished, every row filtered
        }
        const std::uint8_t* row = aside->rows[aside->filtered % Aside::kRows].data();
        lock.unlock();
        try {
            pipeline_->Push(row);
        } catch (...) {
            lock.lock();
            aside->error = std::current_exception();
            aside->changed.notify_all();
            return;
        }
        lock.lock();
        ++aside->filtered;
        aside->changed.notify_all();
    }
}

Bitmap StreamResampler::TakeTarget() {
    if (aside_ && aside_->thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(aside_->mutex);
            aside_->finished = true;
        }
        aside_->changed.notify_all();
        aside_->thread.join();
        if (aside_->error) {
            std::rethrow_exception(aside_->error);
        }
    }
    return std::move(target_);
}

std::size_t StreamResampler::RowBufferBytes() const {
    return HorizontalReadableBytes(*horizontal_);
}

void StreamResampler::Push(const std::uint8_t* row) {
    const bool needed =
        nextRow_ >= pipeline_->FirstSourceRow() && nextRow_ < pipeline_->EndSourceRow();
    ++nextRow_;
    if (!needed) {
        return;
    }
    if (!aside_) {
        pipeline_->Push(row);
        return;
    }
    std::unique_lock<std::mutex> lock(aside_->mutex);
    aside_->changed.wait(
        lock, [&] { return aside_->filled - aside_->filtered < Aside::kRows || aside_->error; });
    if (aside_->error) {
        return;  // TakeTarget reports it
    }
    std::uint8_t* slot = aside_->rows[aside_->filled % Aside::kRows].data();
    lock.unlock();
    std::memcpy(slot, row, rowBytes_);  // the slot is the thread's only once handed over
    lock.lock();
    ++aside_->filled;
    aside_->changed.notify_all();
}

}  // namespace brenvik
