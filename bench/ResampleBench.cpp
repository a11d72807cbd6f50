// Speed of the two-pass Lanczos3 resampler on photograph-sized pictures: the straightforward
// passes (the reference) against the fast ones, portable and AVX2, on one and two threads.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "imaging/Bitmap.h"
#include "resample/Contributors.h"
#include "resample/Kernel.h"
#include "resample/Resampler.h"
#include "resample/reference/ReferencePasses.h"

namespace {

using brenvik::Bitmap;

// Fills every byte of the pixel block from a fixed seed, so each run resamples the same noise.
Bitmap NoisePicture(std::int32_t width, std::int32_t height) {
    Bitmap picture;
    picture.SetPixelFormat(brenvik::PixelFormat::Rgb24);
    picture.SetSize(width, height);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < picture.PixelBlockSize(); ++i) {
        picture.PixelBlock()[i] = static_cast<std::uint8_t>(random());
    }
    return picture;
}

// An Rgb24 picture of the wanted size for the passes to write into.
Bitmap NewTarget(std::int32_t width, std::int32_t height) {
    Bitmap target;
    target.SetPixelFormat(brenvik::PixelFormat::Rgb24);
    target.SetSize(width, height);
    return target;
}

// Expects the source width and height as the first two arguments and must run after the timed
// loop, when the iteration count is final. A 4000 x 3000 source counts 12 megapixels per
// iteration, so 50 ms each gives 240 source_MP/s.
void CountSourcePixels(benchmark::State& state) {
    state.counters["source_MP/s"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * state.range(1) * state.iterations() / 1e6,
        benchmark::Counter::kIsRate);
}

// The whole ResampleBitmap as the resize job calls it (fast passes, best path, both cores).
// Args: source width, source height, target width, target height.
void BM_ResampleBitmap(benchmark::State& state) {
    const Bitmap source = NoisePicture(static_cast<std::int32_t>(state.range(0)),
                                       static_cast<std::int32_t>(state.range(1)));
    Bitmap picture;
    for (auto _ : state) {
        state.PauseTiming();
        // ResampleBitmap leaves its result in picture, so each iteration has to start from the
        // source again. The copy is made with the timer paused.
        picture.Assign(source);
        state.ResumeTiming();
        brenvik::ResampleBitmap(static_cast<std::int32_t>(state.range(2)),
                                static_cast<std::int32_t>(state.range(3)), brenvik::KernelLanczos3,
                                0.0f, picture);
        benchmark::DoNotOptimize(picture.PixelBlock());
    }
    CountSourcePixels(state);
}

// The two passes alone. Extra arg: 0 reference, 1 portable, 2 AVX2; then the thread count.
void BM_TwoPass(benchmark::State& state) {
    const Bitmap source = NoisePicture(static_cast<std::int32_t>(state.range(0)),
                                       static_cast<std::int32_t>(state.range(1)));
    // Allocated once and overwritten by each iteration, so unlike BM_ResampleBitmap this leaves
    // the target's allocation out of the timing.
    Bitmap target = NewTarget(static_cast<std::int32_t>(state.range(2)),
                              static_cast<std::int32_t>(state.range(3)));
    const auto variant = state.range(4);
    // Checked before any pass runs, so a processor without AVX2 reports these runs as skipped and
    // still measures the others.
    if (variant == 2 && !brenvik::Avx2Available()) {
        state.SkipWithError("no AVX2");
        return;
    }
    // Variant 0 also gets Portable here, but the reference pass takes no options, so neither the
    // path nor the thread count affects it.
    const brenvik::ResampleRunOptions options{
        variant == 2 ? brenvik::SimdPath::Avx2 : brenvik::SimdPath::Portable,
        static_cast<int>(state.range(5))};
    for (auto _ : state) {
        if (variant == 0) {
            // 3.0f is the radius of the Lanczos3 kernel, and both branches get the same value so
            // that they do equal filtering.
            brenvik::ReferenceResampleTwoPass(brenvik::Lanczos3Kernel, source, target, 3.0f);
        } else {
            brenvik::ResampleTwoPass(brenvik::Lanczos3Kernel, source, target, 3.0f, options);
        }
        benchmark::DoNotOptimize(target.PixelBlock());
    }
    CountSourcePixels(state);
}

// One axis's contributor list, as the first picture of a size needs it (one thread).
// Args: source length, target length.
void BM_BuildContributors(benchmark::State& state) {
    const auto source = static_cast<std::int32_t>(state.range(0));
    const auto target = static_cast<std::int32_t>(state.range(1));
    for (auto _ : state) {
        // The list is built and destroyed in each iteration, so its allocation and release are
        // part of the time.
        auto list = brenvik::BuildContributors(source, target, brenvik::AxisScale(source, target),
                                               brenvik::Lanczos3Kernel, 3.0f);
        benchmark::DoNotOptimize(list.data());
    }
}

// The first two pairs are the two axes of the 4000 x 3000 to 800 x 600 resize measured below. The
// last one enlarges, five times over.
BENCHMARK(BM_BuildContributors)
    ->ArgNames({"source", "target"})
    ->Args({4000, 800})
    ->Args({3000, 600})
    ->Args({4000, 2000})
    ->Args({800, 4000})
    ->Unit(benchmark::kMillisecond);

// Wall-clock time is used because the main thread's CPU time would miss work done on a second
// thread.
BENCHMARK(BM_ResampleBitmap)
    ->ArgNames({"sw", "sh", "dw", "dh"})
    ->Args({4000, 3000, 800, 600})
    ->Args({4000, 3000, 2000, 1500})
    ->Args({800, 600, 4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Registers 12 runs, four variants for each of three sizes. The order of the values must match the
// indices BM_TwoPass reads: path is range(4) and threads is range(5).
void TwoPassArgs(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"sw", "sh", "dw", "dh", "path", "threads"});
    for (const auto& sizes : {std::vector<std::int64_t>{4000, 3000, 800, 600},
                              std::vector<std::int64_t>{4000, 3000, 2000, 1500},
                              std::vector<std::int64_t>{800, 600, 4000, 3000}}) {
        // Only AVX2 is run on two threads. Comparing {2, 1} with {2, 2} shows the gain from the
        // second thread, and {1, 1} with {2, 1} the gain from AVX2.
        for (const auto& [path, threads] :
             {std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 1}, std::pair{2, 2}}) {
            bench->Args({sizes[0], sizes[1], sizes[2], sizes[3], path, threads});
        }
    }
}

BENCHMARK(BM_TwoPass)->Apply(TwoPassArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
