/*
 * Splits a row range into consecutive shares and runs them side by side, sizing the split by the
 * cores the process may use. The calling thread works too, then joins every helper before
 * returning or rethrowing, so helpers can use its locals by reference.
 */
#include "resample/ParallelRows.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace brenvik {

int CoreCount() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
        return CPU_COUNT(&cores);
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int DefaultThreadCount() {
    // Computed on the first call only; later affinity changes go unnoticed.
    static const int threads = std::min(CoreCount(), kMaxThreadsPerPicture);
    return threads;
}

void ForEachRowShare(std::int32_t count, int threads,
                     const std::function<void(std::int32_t, std::int32_t)>& work) {
    // A count or thread number below 1 still gives one share, so work(0, 0) runs for no rows.
    const std::int32_t shares = std::max(1, std::min<std::int32_t>(threads, count));
    if (shares <= 1) {
        work(0, count);
        return;
    }
    // Ten rows in four shares start at 0, 2, 5 and 7; the 64-bit product cannot overflow.
    const auto boundary = [&](std::int32_t share) {
        return static_cast<std::int32_t>(static_cast<std::int64_t>(count) * share / shares);
    };
    // One slot per share, so threads store errors without a lock.
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(shares));
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(shares) - 1);
    // Shares from `inlineFrom` on run on the calling thread: all but the first when threads
    // can be had, the rest when the system refuses one.
    std::int32_t inlineFrom = shares;
    for (std::int32_t share = 1; share < shares; ++share) {
        try {
            helpers.emplace_back([&, share] {
                try {
                    work(boundary(share), boundary(share + 1));
                } catch (...) {
                    errors[static_cast<std::size_t>(share)] = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            inlineFrom = share;
            break;
        }
    }
    try {
        work(0, boundary(1));
        if (inlineFrom < shares) {
            work(boundary(inlineFrom), count);
        }
    } catch (...) {
        // Held until the joins are done: destroying a joinable thread terminates the program.
        errors[0] = std::current_exception();
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
    // The lowest failing share's exception wins.
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

}  // namespace brenvik
