// What two of the readers' speed measures buy, on this machine:
//
// - Large blocks (base/LargeBlock.h): a fresh block of a picture's size allocated and written
//   once, as malloc gives it and as AllocateLargeBlock gives it (aligned to huge pages and
//   asking for them). glibc is told to map every block of 128 KiB or more afresh, as it does
//   for the first blocks of a process, which is what a one-file run meets.
// - The TIFF strip reader's own LZW decoder (imaging/TiffLzw.h) against libtiff's decoding of
//   the same strips. The file is BRENVIK_BENCH_TIFF (an RGB LZW TIFF in strips, such as the
//   benchmark corpus's photo12_lzw.tif), else a photo-like picture written here.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/LargeBlock.h"
#include "imaging/TiffLzw.h"

namespace {

// ---- Large blocks ---------------------------------------------------------------------

// Args: megabytes, 0 = malloc, 1 = AllocateLargeBlock.
void BM_FreshBlockWrittenOnce(benchmark::State& state) {
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // every large block a fresh mapping
    const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
    const bool large = state.range(1) != 0;
    for (auto _ : state) {
        void* block = large ? brenvik::AllocateLargeBlock(bytes) : std::malloc(bytes);
        std::memset(block, 0x5A, bytes);
        benchmark::DoNotOptimize(block);
        large ? brenvik::FreeLargeBlock(block) : std::free(block);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
// 1 MiB: a small JPEG file; 3: a 12 MP JPEG file; 9: a 2000 x 1500 target; 36: a 12 MP
// bitmap file or picture.
BENCHMARK(BM_FreshBlockWrittenOnce)
    ->ArgsProduct({{1, 3, 9, 36}, {0, 1}})
    ->ArgNames({"MiB", "large"})
    ->Unit(benchmark::kMillisecond);

// ---- TIFF LZW strips ------------------------------------------------------------------

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// A 4000 x 3000 photo-like picture (smooth gradients and mild noise) as an RGB LZW TIFF with
// horizontal differencing, in strips of 80 rows: what image programs write.
std::string WritePhotoLikeTiff() {
    static const std::string path = [] {
        const std::string file = "/tmp/brenvik-bench-" + std::to_string(::getpid()) + ".tif";
        TiffFile tiff(TIFFOpen(file.c_str(), "w"));
        constexpr std::uint32_t kWidth = 4000, kHeight = 3000, kStrip = 80;
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, kStrip);
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 3.0f);
        std::vector<std::uint8_t> row(3 * kWidth);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const float smooth =
                        128.0f + 80.0f * std::sin(0.003f * x * (c + 1) + 0.002f * y);
                    row[3 * x + c] =
                        static_cast<std::uint8_t>(std::clamp(smooth + noise(random), 0.0f, 255.0f));
                }
            }
            TIFFWriteScanline(tiff.get(), row.data(), y, 0);
        }
        return file;
    }();
    return path;
}

std::string BenchTiff() {
    const char* given = std::getenv("BRENVIK_BENCH_TIFF");
    return given != nullptr ? given : WritePhotoLikeTiff();
}

// Args: 0 = libtiff's decoding (TIFFReadEncodedStrip), 1 = DecodeTiffLzw on the raw strip.
void BM_LzwStrips(benchmark::State& state) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TiffFile tiff(TIFFOpen(BenchTiff().c_str(), "rm"));
    if (!tiff) {
        state.SkipWithError("cannot open the TIFF file");
        return;
    }
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t predictor = 1;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PREDICTOR, &predictor);
    const bool own = state.range(0) != 0;
    const std::uint32_t strips = TIFFNumberOfStrips(tiff.get());
    std::vector<std::uint8_t> strip(TIFFStripSize(tiff.get()) + brenvik::kLzwSlack);
    std::vector<std::uint8_t> raw;
    for (auto _ : state) {
        for (std::uint32_t s = 0; s < strips; ++s) {
            const std::uint32_t rows = std::min(rowsPerStrip, height - s * rowsPerStrip);
            const std::size_t bytes = 3 * static_cast<std::size_t>(width) * rows;
            if (own) {
                raw.resize(TIFFRawStripSize(tiff.get(), s));
                const tmsize_t got =
                    TIFFReadRawStrip(tiff.get(), s, raw.data(), static_cast<tmsize_t>(raw.size()));
                if (got <= 0 || !brenvik::DecodeTiffLzw(raw.data(), static_cast<std::size_t>(got),
                                                        strip.data(), bytes)) {
                    state.SkipWithError("a strip did not decode");
                    return;
                }
                if (predictor == PREDICTOR_HORIZONTAL) {
                    brenvik::UndoHorizontalDifferencing8(strip.data(), rows, width, 3);
                }
            } else {
                TIFFReadEncodedStrip(tiff.get(), s, strip.data(),
                                     static_cast<tmsize_t>(strip.size() - brenvik::kLzwSlack));
            }
            benchmark::DoNotOptimize(strip.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 3ull * width * height));
}
BENCHMARK(BM_LzwStrips)->Arg(0)->Arg(1)->ArgName("own")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
