#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace brenvik {

// Rows handed from one thread to a thread of the relay's own, through a ring: the producer
// fills Slot() and Commits it, and the relay's thread hands each row to consume, in order.
// That thread is woken once wakeRows rows are waiting rather than for each one: handling a
// row is usually quicker than making one, so it would otherwise sleep and be woken for
// every row.
class RowRelay {
  public:
    // rows >= wakeRows >= 1. The ring's rows start as zeros.
    RowRelay(std::size_t rowBytes, std::size_t rows, std::size_t wakeRows,
             std::function<void(const std::uint8_t*)> consume);
    // Hands on the rows committed so far and ends the thread; an error of consume is dropped.
    ~RowRelay();
    RowRelay(const RowRelay&) = delete;
    RowRelay& operator=(const RowRelay&) = delete;

    // The row to fill next; waits while the ring is full. Nothing once consume has thrown:
    // the rows go nowhere from then on (Finish reports the error).
    std::uint8_t* Slot();
    // The slot is filled: it is the relay's from here on. Ignored after an error.
    void Commit();

    // Once every row is committed: waits until they are all consumed, ends the thread and
    // rethrows consume's error, if any. Only the first call waits and rethrows.
    void Finish();

  private:
    void Run();

    std::function<void(const std::uint8_t*)> consume_;
    std::vector<std::vector<std::uint8_t>> rows_;
    std::size_t wakeRows_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;    // rows committed
    std::size_t consumed_ = 0;  // rows the thread has handed on
    bool finished_ = false;     // no more rows come
    std::exception_ptr error_;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace brenvik
