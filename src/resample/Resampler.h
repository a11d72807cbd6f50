#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "imaging/Bitmap.h"
#include "resample/Contributors.h"
#include "resample/FilterRows.h"
#include "resample/Kernel.h"
#include "resample/ParallelRows.h"

namespace brenvik {

// Resizes the bitmap in place to newWidth x newHeight (both >= 0) with a separable
// two-pass filter; on return it is Rgb24. kernel selects the filter (only KernelLanczos3
// exists); a radius of 0 selects the kernel's default radius. When any size is 0 nothing
// is computed and the bitmap ends with the new size (white when it has pixels). Throws
// OutOfResourcesError when memory cannot be had; if the new picture itself cannot be
// created the bitmap is untouched.
void ResampleBitmap(std::int32_t newWidth, std::int32_t newHeight, std::uint8_t kernel,
                    float radius, Bitmap& bitmap);

// The two passes: source (Rgb24) filtered horizontally into an intermediate picture of the
// target's width and the source's height, then vertically into target (Rgb24, already of
// the wanted size), whose every pixel is overwritten. Nothing is computed when any size is
// 0. Runs on packed weights, with SIMD where the processor has it and the rows of each pass
// split between threads; every byte equals ReferenceResampleTwoPass (reference/).
void ResampleTwoPass(KernelFunction kernel, const Bitmap& source, Bitmap& target, float radius);

// How ResampleTwoPass runs; for tests and benchmarks.
struct ResampleRunOptions {
    SimdPath path = BestSimdPath();
    int threads = DefaultThreadCount();
};
void ResampleTwoPass(KernelFunction kernel, const Bitmap& source, Bitmap& target, float radius,
                     const ResampleRunOptions& options);

// The Lanczos3 passes of ResampleTwoPass for a source handed over row by row instead of
// held whole, target's rows split between `threads` threads. feed(first, end, rowBytes, push)
// hands source rows first..end - 1 to push, top row first, each 3 bytes per pixel and
// readable for rowBytes bytes; it is called once per thread, on that thread, for the rows its
// share of target's rows needs. False when a feed returns false (target is then partly
// made). The channels are filtered alike, so target's pixels have the channel order of the
// rows fed.
using SourceRowFeed = std::function<bool(std::int32_t first, std::int32_t end, std::size_t rowBytes,
                                         const std::function<void(const std::uint8_t*)>& push)>;
bool ResampleFedRows(std::int32_t sourceWidth, std::int32_t sourceHeight, Bitmap& target,
                     const SourceRowFeed& feed, int threads = DefaultThreadCount());

}  // namespace brenvik
