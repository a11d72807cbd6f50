#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <thread>

namespace brenvik {

// How many threads to split a pass over when the caller does not say: one per core, at
// most two (the work of one picture is too small to gain from more).
inline int DefaultThreadCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores >= 2 ? 2 : 1;
}

// Runs work(begin, end) over 0..count - 1 split into `threads` consecutive shares, the
// first on the calling thread. An exception of any share is rethrown after all have ended.
void ForEachRowShare(std::int32_t count, int threads,
                     const std::function<void(std::int32_t, std::int32_t)>& work);

}  // namespace brenvik
