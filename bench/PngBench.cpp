// Which PNG library decodes faster: libpng against libspng, each decoding a large photo-like
// PNG row by row into 3-byte pixels, the way the PNG reader hands rows to the resampler. The
// file is BRENVIK_BENCH_PNG, else a 4000 x 3000 photo-like picture written here with libpng's
// default settings (zlib level 6, adaptive filters), as image programs write them.

#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// unique_ptr calls the deleter only for a non-null pointer, so a File made from a failed fopen
// closes nothing.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string WritePhotoLikePng() {
    // The static initialiser runs once per process, so both benchmark arguments decode the same
    // file and later calls just return its path.
    static const std::string path = [] {
        const std::string name = "/tmp/brenvik-bench-" + std::to_string(::getpid()) + ".png";
        constexpr std::uint32_t kWidth = 4000, kHeight = 3000;
        File file(std::fopen(name.c_str(), "wb"));
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports a write error by jumping back here, and without a picture there is
        // nothing to measure.
        if (setjmp(png_jmpbuf(png)) != 0) {
            std::abort();
        }
        png_init_io(png, file.get());
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The fixed seed makes repeated runs of one build compress the same picture.
        std::mt19937 random(7);
        std::normal_distribution<float> noise(0.0f, 3.0f);
        std::vector<std::uint8_t> row(3 * kWidth);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // Each channel is a slow wave between 48 and 208 with its own period: along a
                    // row, c = 0 repeats about every 2094 pixels and c = 2 about every 698.
                    const float smooth =
                        128.0f + 80.0f * std::sin(0.003f * x * (c + 1) + 0.002f * y);
                    // The clamp keeps the conversion defined, as a float outside 0 to 255 has no
                    // defined std::uint8_t value.
                    row[3 * x + c] =
                        static_cast<std::uint8_t>(std::clamp(smooth + noise(random), 0.0f, 255.0f));
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Returning destroys file, which flushes and closes it, so the PNG is complete on disk
        // before ReadAll opens it.
        return name;
    }();
    return path;
}

std::string BenchPng() {
    const char* given = std::getenv("BRENVIK_BENCH_PNG");
    return given != nullptr ? given : WritePhotoLikePng();
}

// Returns the whole file, or an empty vector when it cannot be opened or comes up short. Both
// decoders then fail on the empty data, which BM_PngRows reports.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    std::vector<std::uint8_t> bytes;
    if (!file) {
        return bytes;
    }
    std::fseek(file.get(), 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(file.get())));
    std::fseek(file.get(), 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        bytes.clear();
    }
    return bytes;
}

// Read position for ReadFromMemory. It borrows the vector, which must outlive the decode, and at
// never passes the vector's size.
struct MemoryReader {
    const std::vector<std::uint8_t>* data;
    std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Comparing with what is left avoids the overflow that at + count could have. With 100 bytes
    // and at = 90, a request for 20 exceeds the remaining 10, and png_error jumps to the setjmp in
    // DecodeWithLibpng instead of returning.
    if (count > reader->data->size() - reader->at) {
        png_error(png, "read past the end");
    }
    std::copy_n(reader->data->data() + reader->at, count, out);
    reader->at += count;
}

// libpng: expand to 8-bit RGB in B, G, R order, one row at a time. False on an error.
bool DecodeWithLibpng(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& row) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&data};
    // Any libpng error from here on, including one raised in ReadFromMemory, lands here, so the
    // structs are freed on failure too.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    // Applies the conversions requested above to info, so the row size must be asked for
    // afterwards: an 8-bit grey row of 4000 pixels grows from 4000 to 12000 bytes.
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    row.resize(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        benchmark::DoNotOptimize(row.data());
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// libspng: progressive decoding to 8-bit RGB, turned to B, G, R in the row.
bool DecodeWithSpng(const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& row) {
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, data.data(), data.size());
    spng_ihdr header{};
    size_t bytes = 0;
    // The chain stops at the first failure. With a null buffer and the progressive flag,
    // spng_decode_image only prepares decoding, and the rows come from spng_decode_row.
    bool ok = spng_get_ihdr(context, &header) == 0 &&
              spng_decoded_image_size(context, SPNG_FMT_RGB8, &bytes) == 0 &&
              spng_decode_image(context, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE) == 0;
    row.resize(3 * static_cast<std::size_t>(header.width));
    int status = 0;
    while (ok && status == 0) {
        // Gives 0 while more rows follow and SPNG_EOI along with the last row, so that row is
        // still swapped below before the loop ends.
        status = spng_decode_row(context, row.data(), row.size());
        // Swapped here, inside the timing, because libpng does the same work through png_set_bgr.
        for (std::size_t x = 0; x < row.size(); x += 3) {
            std::swap(row[x], row[x + 2]);
        }
        benchmark::DoNotOptimize(row.data());
    }
    spng_ctx_free(context);
    return ok && status == SPNG_EOI;
}

// Arg: 0 = libpng, 1 = libspng.
void BM_PngRows(benchmark::State& state) {
    // Read before the timed loop, so disk speed and writing the picture stay out of the result.
    const std::vector<std::uint8_t> data = ReadAll(BenchPng());
    // Shared by all iterations, so the row buffer is normally allocated only in the first.
    std::vector<std::uint8_t> row;
    const bool spng = state.range(0) != 0;
    for (auto _ : state) {
        if (!(spng ? DecodeWithSpng(data, row) : DecodeWithLibpng(data, row))) {
            state.SkipWithError("the PNG file did not decode");
            return;
        }
    }
    // The rate counts compressed file bytes, not decoded pixels.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_PngRows)->Arg(0)->Arg(1)->ArgName("spng")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
