/*
 * Two counters that only grow drive the ring: Commit raises filled_, the relay's thread raises
 * consumed_, and their difference is the number of rows waiting. Both sides sleep on one condition
 * variable, each with its own condition. An exception from consume ends the thread and stays in
 * error_ until the join in Finish.
 */
#include "resample/RowRelay.h"

#include <utility>

namespace brenvik {

RowRelay::RowRelay(std::size_t rowBytes, std::size_t rows, std::size_t wakeRows,
                   std::function<void(const std::uint8_t*)> consume)
    : consume_(std::move(consume)),
      rows_(rows, std::vector<std::uint8_t>(rowBytes, 0)),
      wakeRows_(wakeRows),
      thread_([this] { Run(); }) {}

RowRelay::~RowRelay() {
    try {
        Finish();
    } catch (...) {
        // Only a caller that did not finish can lose an error here; it has one of its own.
    }
}

std::uint8_t* RowRelay::Slot() {
    std::unique_lock<std::mutex> lock(mutex_);
    // With 32 rows, filled_ at 40 and consumed_ at 8 the ring is full; once consumed_ is 9, slot
    // 40 % 32 = 8 is free again.
    changed_.wait(lock, [&] { return filled_ - consumed_ < rows_.size() || error_; });
    return error_ ? nullptr : rows_[filled_ % rows_.size()].data();
}

void RowRelay::Commit() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) {
        return;
    }
    ++filled_;
    if (filled_ - consumed_ >= wakeRows_) {
        changed_.notify_all();
    }
}

void RowRelay::Finish() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Lets the thread take the last rows too, when fewer than wakeRows_ are waiting.
        finished_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (error_) {
        std::rethrow_exception(error_);
    }
}

void RowRelay::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return filled_ - consumed_ >= wakeRows_ || finished_; });
        if (consumed_ == filled_) {
            return;  // finished, every row handed on
        }
        const std::uint8_t* row = rows_[consumed_ % rows_.size()].data();
        // Unlocked, so that the producer can fill other slots meanwhile; this one stays taken
        // until consumed_ goes up.
        lock.unlock();
        try {
            consume_(row);
        } catch (...) {
            lock.lock();
            error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        lock.lock();
        ++consumed_;
        changed_.notify_all();
    }
}

}  // namespace brenvik
