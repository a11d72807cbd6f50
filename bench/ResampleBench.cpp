// Speed of the straightforward two-pass Lanczos3 resampler on photograph-sized pictures.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "imaging/Bitmap.h"
#include "resample/Resampler.h"

namespace {

using brenvik::Bitmap;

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

// Args: source width, source height, target width, target height.
void BM_ResampleBitmap(benchmark::State& state) {
    const auto sourceWidth = static_cast<std::int32_t>(state.range(0));
    const auto sourceHeight = static_cast<std::int32_t>(state.range(1));
    const auto targetWidth = static_cast<std::int32_t>(state.range(2));
    const auto targetHeight = static_cast<std::int32_t>(state.range(3));
    const Bitmap source = NoisePicture(sourceWidth, sourceHeight);
    Bitmap picture;
    for (auto _ : state) {
        state.PauseTiming();
        picture.Assign(source);
        state.ResumeTiming();
        brenvik::ResampleBitmap(targetWidth, targetHeight, brenvik::KernelLanczos3, 0.0f, picture);
        benchmark::DoNotOptimize(picture.PixelBlock());
    }
    state.counters["source_MP/s"] = benchmark::Counter(
        static_cast<double>(sourceWidth) * sourceHeight * state.iterations() / 1e6,
        benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ResampleBitmap)
    ->ArgNames({"sw", "sh", "dw", "dh"})
    ->Args({4000, 3000, 800, 600})
    ->Args({4000, 3000, 2000, 1500})
    ->Args({800, 600, 4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
