// What turning a picture upright costs while it is resampled: a 4000 x 3000 picture's stored
// rows resampled to 800 x 600 as they come, by the StreamResampler for orientation 1 and by
// the OrientedStreamResampler for the others (3 keeps rows as rows, bottom up and mirrored;
// 6 and 8 take them as columns), against decoding the same picture from a JPEG file of
// quality 90 row by row, the work it rides along with. Figures: see the README.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/FileIo.h"
#include "imaging/JpegImage.h"
#include "imaging/Orientation.h"
#include "resample/OrientedStreamResampler.h"
#include "resample/StreamResampler.h"

namespace {

constexpr std::int32_t kWidth = 4000;
constexpr std::int32_t kHeight = 3000;

// Photo-like rows: smooth gradients and mild noise, B, G, R.
std::vector<std::uint8_t> PhotoRow(std::int32_t y, std::mt19937& random) {
    std::normal_distribution<float> noise(0.0f, 12.0f);
    std::vector<std::uint8_t> row(3 * kWidth);
    for (std::int32_t x = 0; x < kWidth; ++x) {
        for (int c = 0; c < 3; ++c) {
            const float smooth = 128.0f + 80.0f * std::sin(0.003f * x * (c + 1) + 0.002f * y);
            row[3 * x + c] =
                static_cast<std::uint8_t>(std::clamp(smooth + noise(random), 0.0f, 255.0f));
        }
    }
    return row;
}

// The picture as a JPEG file of quality 90, written once.
const std::string& PhotoJpegFile() {
    static const std::string path = [] {
        std::mt19937 random(7);
        brenvik::JpegRowEncoder encoder(kWidth, kHeight, 90, false);
        for (std::int32_t y = 0; y < kHeight; ++y) {
            encoder.WriteRow(PhotoRow(y, random).data());
        }
        const brenvik::ByteBuffer jpeg = encoder.Finish();
        const std::string file = "/tmp/brenvik-bench-" + std::to_string(::getpid()) + ".jpg";
        brenvik::WriteFileAtomically(file, jpeg.data(), jpeg.size());
        return file;
    }();
    return path;
}

// Arg: the EXIF orientation. One thread: the filtering alone.
void BM_OrientedResample(benchmark::State& state) {
    std::mt19937 random(7);
    // A few distinct rows, so the filtering is not of one row over and over.
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::int32_t y = 0; y < 16; ++y) {
        rows.push_back(PhotoRow(y, random));
    }
    const int orientation = static_cast<int>(state.range(0));
    const bool swaps = brenvik::OrientationSwapsSides(orientation);
    const std::int32_t width = swaps ? 600 : 800;
    const std::int32_t height = swaps ? 800 : 600;
    for (auto _ : state) {
        brenvik::Bitmap target;
        const auto feed = [&](auto& resampler) {
            for (std::int32_t y = 0; y < kHeight; ++y) {
                const std::vector<std::uint8_t>& row = rows[static_cast<std::size_t>(y) % 16];
                std::copy(row.begin(), row.end(), resampler.NextRowBuffer());
                resampler.PushRowBuffer();
            }
            target = resampler.TakeTarget();
        };
        if (orientation == 1) {
            brenvik::StreamResampler resampler(kWidth, kHeight, width, height);
            feed(resampler);
        } else {
            brenvik::OrientedStreamResampler resampler(
                kWidth, kHeight, brenvik::RowLayoutOf(orientation), width, height);
            feed(resampler);
        }
        benchmark::DoNotOptimize(target.PixelBlock());
    }
}
BENCHMARK(BM_OrientedResample)
    ->Arg(1)
    ->Arg(3)
    ->Arg(6)
    ->Arg(8)
    ->ArgName("orientation")
    ->Unit(benchmark::kMillisecond);

// The decoding a resize of a JPEG file does, each row into one reused buffer.
void BM_JpegDecodeRows(benchmark::State& state) {
    std::vector<std::uint8_t> row(3 * kWidth);
    for (auto _ : state) {
        brenvik::TJPEGImage image;
        image.LoadFromFile(PhotoJpegFile());
        image.DecodeRgb24Rows([&](std::size_t) { return row.data(); },
                              [&] { benchmark::DoNotOptimize(row.data()); });
    }
}
BENCHMARK(BM_JpegDecodeRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
