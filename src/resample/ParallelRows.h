#pragma once

#include <cstdint>
#include <exception>
#include <functional>

namespace brenvik {

// The cores this process may run on (its CPU affinity, which a container or taskset may
// narrow), at least 1.
int CoreCount();

// How many threads to split one picture's rows over when the caller does not say: one per
// core, at most kMaxThreadsPerPicture. Every share filters the source rows at its edges
// again, so beyond a few shares a picture gains little from more.
inline constexpr int kMaxThreadsPerPicture = 8;
int DefaultThreadCount();

// Runs work(begin, end) over 0..count - 1 split into `threads` consecutive shares, the
// first on the calling thread. An exception of any share is rethrown after all have ended.
void ForEachRowShare(std::int32_t count, int threads,
                     const std::function<void(std::int32_t, std::int32_t)>& work);

}  // namespace brenvik
