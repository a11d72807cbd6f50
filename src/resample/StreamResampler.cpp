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

// Rows handed from the caller to the filtering thread through a small ring. The thread is
// woken once a few rows are waiting rather than for each one: filtering a row is quicker
// than decoding one, so it would otherwise sleep and be woken for every row.
struct StreamResampler::Aside {
    static constexpr std::size_t kRows = 32;
    static constexpr std::size_t kWakeRows = 16;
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
                                 bool filterAside, TargetRowSink* sink) {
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
    if (horizontal_ && vertical_) {
        if (sink != nullptr) {
            pipeline_ =
                std::make_unique<RowPipeline>(*horizontal_, *vertical_, 0, height, *sink, path);
        } else {
            target_.SetPixelFormat(PixelFormat::Rgb24);
            target_.SetSize(width, height);
            pipeline_ =
                std::make_unique<RowPipeline>(*horizontal_, *vertical_, 0, height, target_, path);
        }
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
        aside->changed.wait(lock, [&] {
            return aside->filled - aside->filtered >= Aside::kWakeRows || aside->finished;
        });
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
    Finish();
    return std::move(target_);
}

void StreamResampler::Finish() {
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
}

std::size_t StreamResampler::RowBufferBytes() const {
    return HorizontalReadableBytes(*horizontal_);
}

bool StreamResampler::NextRowNeeded() const {
    return nextRow_ >= pipeline_->FirstSourceRow() && nextRow_ < pipeline_->EndSourceRow();
}

void StreamResampler::Push(const std::uint8_t* row) {
    if (!aside_ || !NextRowNeeded()) {
        if (NextRowNeeded()) {
            pipeline_->Push(row);
        }
        ++nextRow_;
        return;
    }
    std::memcpy(NextRowBuffer(), row, rowBytes_);
    PushRowBuffer();
}

std::uint8_t* StreamResampler::NextRowBuffer() {
    if (aside_ && NextRowNeeded()) {
        std::unique_lock<std::mutex> lock(aside_->mutex);
        aside_->changed.wait(lock, [&] {
            return aside_->filled - aside_->filtered < Aside::kRows || aside_->error;
        });
        if (!aside_->error) {
            return aside_->rows[aside_->filled % Aside::kRows].data();
        }
        // After an error the row goes nowhere; TakeTarget reports the error.
    }
    if (scratch_.empty()) {
        scratch_.assign(RowBufferBytes(), 0);
    }
    return scratch_.data();
}

void StreamResampler::PushRowBuffer() {
    const bool needed = NextRowNeeded();
    ++nextRow_;
    if (!needed) {
        return;
    }
    if (!aside_) {
        pipeline_->Push(scratch_.data());
        return;
    }
    std::lock_guard<std::mutex> lock(aside_->mutex);
    if (aside_->error) {
        return;
    }
    // The slot is the thread's only from here on.
    ++aside_->filled;
    if (aside_->filled - aside_->filtered >= Aside::kWakeRows) {
        aside_->changed.notify_all();
    }
}

}  // namespace brenvik
