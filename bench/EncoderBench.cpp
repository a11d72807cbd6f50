// What chose the PNG and AVIF writers' settings: processor time and bytes of every zlib level
// and row filter for PNG (BM_PngSettings), and for AVIF libheif's libaom at each speed against
// libavif 0.11 with each of its encoders, libaom, rav1e and SVT-AV1, at the same quantizer
// (BM_Avif, with the PSNR of the picture decoded again). The pictures: a photograph as
// 800 x 600 and 1600 x 1200 (exif-orientation-examples/Landscape_1.jpg of the shared test
// data, or BRENVIK_BENCH_PHOTO=FILE, a JPEG of at least 1600 x 1200: its top-left
// 1600 x 1200, and that resampled to 800 x 600) and a screenshot-like 1600 x 1200 picture
// drawn here (flat panels, 1-pixel rules, lines of small glyphs, a gradient title bar, a
// shaded picture). Figures: see the README.

#include <avif/avif.h>
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imaging/HeifInternals.h"
#include "imaging/JpegImage.h"
#include "imaging/PictureWriter.h"
#include "imaging/PngInternals.h"
#include "resample/Kernel.h"
#include "resample/Resampler.h"

namespace {

using brenvik::Bitmap;
using brenvik::ByteBuffer;

std::string PhotoPath() {
    const char* chosen = std::getenv("BRENVIK_BENCH_PHOTO");
    return chosen != nullptr
               ? chosen
               : std::string(BRENVIK_TESTDATA_DIR) + "/exif-orientation-examples/Landscape_1.jpg";
}

Bitmap Photo(std::int32_t width, std::int32_t height) {
    brenvik::TJPEGImage jpeg;
    jpeg.LoadFromFile(PhotoPath());
    Bitmap picture;
    picture.Assign(jpeg.Picture());
    picture.SetSize(1600, 1200);
    if (width != 1600) {
        brenvik::ResampleBitmap(width, height, brenvik::KernelLanczos3, 0, picture);
    }
    return picture;
}

// A desktop window as a screenshot shows it: hard edges, flat colours, small repeated shapes.
Bitmap Screenshot() {
    constexpr std::int32_t kWidth = 1600;
    constexpr std::int32_t kHeight = 1200;
    Bitmap picture;
    picture.SetPixelFormat(brenvik::PixelFormat::Rgb24);
    picture.SetSize(kWidth, kHeight);
    const auto put = [&](std::int32_t x, std::int32_t y, int r, int g, int b) {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) {
            std::uint8_t* pixel = picture.RowPointer(y) + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(b);
            pixel[1] = static_cast<std::uint8_t>(g);
            pixel[2] = static_cast<std::uint8_t>(r);
        }
    };
    const auto fill = [&](std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, int r,
                          int g, int b) {
        for (std::int32_t y = y0; y < y0 + h; ++y) {
            for (std::int32_t x = x0; x < x0 + w; ++x) {
                put(x, y, r, g, b);
            }
        }
    };
    std::uint32_t seed = 12345;
    const auto random = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    // Forty 5 x 7 glyphs; a line of text is a run of them and spaces, 6 pixels apart.
    std::vector<std::uint64_t> glyphs(40);
    for (std::uint64_t& glyph : glyphs) {
        glyph = (std::uint64_t{random()} << 30) ^ (std::uint64_t{random()} << 15) ^ random();
    }
    const auto text = [&](std::int32_t x, std::int32_t y, int letters, int r, int g, int b) {
        for (int i = 0; i < letters; ++i, x += 6) {
            const unsigned k = random() % 41;
            for (int gy = 0; k < 40 && gy < 7; ++gy) {
                for (int gx = 0; gx < 5; ++gx) {
                    if ((glyphs[k] >> (gy * 5 + gx)) & 1) {
                        put(x + gx, y + gy, r, g, b);
                    }
                }
            }
        }
    };
    fill(0, 0, kWidth, kHeight, 236, 236, 236);
    for (std::int32_t y = 0; y < 36; ++y) {
        fill(0, y, kWidth, 1, 60 + y, 90 + y, 140 + y / 2);
    }
    fill(0, 36, 280, kHeight - 36, 248, 248, 250);
    fill(280, 36, 1, kHeight - 36, 200, 200, 205);
    for (std::int32_t y = 60; y < kHeight - 20; y += 22) {
        text(20, y, 30 + random() % 10, 40, 40, 40);
    }
    for (int i = 0; i < 8; ++i) {
        const std::int32_t x = 300 + i * 150;
        fill(x, 50, 130, 30, 225, 228, 235);
        fill(x, 50, 130, 1, 180, 180, 190);
        fill(x, 79, 130, 1, 180, 180, 190);
        text(x + 15, 61, 15, 20, 20, 60);
    }
    for (std::int32_t y = 110; y < 700; y += 16) {
        text(310, y, 150 + random() % 50, 30, 30, 30);
    }
    for (std::int32_t y = 720; y < 1160; ++y) {
        for (std::int32_t x = 310; x < 900; ++x) {
            const int v = (x * 3 + y * 2) % 256;
            put(x, y, (v + random() % 20) % 256, (v / 2 + 100 + random() % 20) % 256,
                (200 - v / 3 + random() % 20) % 256);
        }
    }
    for (std::int32_t y = 720; y < 1160; y += 24) {
        fill(940, y, 620, 1, 210, 210, 215);
        text(950, y + 8, 90, 50, 50, 70);
    }
    return picture;
}

// Arg 0 of every benchmark: the picture.
const Bitmap& Picture(int which) {
    static const Bitmap photo800 = Photo(800, 600);
    static const Bitmap photo1600 = Photo(1600, 1200);
    static const Bitmap screenshot = Screenshot();
    return which == 0 ? photo800 : which == 1 ? photo1600 : screenshot;
}

const char* PictureName(int which) {
    return which == 0 ? "photo 800x600" : which == 1 ? "photo 1600x1200" : "screenshot 1600x1200";
}

// --- PNG ------------------------------------------------------------------------------

constexpr int kFilters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                            PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
const char* const kFilterNames[] = {"none", "sub", "up", "avg", "paeth", "all (libpng's choice)"};

// Args: picture, zlib level, filter (index into kFilters).
void BM_PngSettings(benchmark::State& state) {
    const Bitmap& picture = Picture(static_cast<int>(state.range(0)));
    const int level = static_cast<int>(state.range(1));
    const int filter = static_cast<int>(state.range(2));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes =
            brenvik::png::EncodePngWith(picture, {}, "bench.png", level, kFilters[filter]).size();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetLabel(std::string(PictureName(static_cast<int>(state.range(0)))) + ", level " +
                   std::to_string(level) + ", filter " + kFilterNames[filter]);
}
BENCHMARK(BM_PngSettings)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 3, 4, 6, 9}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// --- AVIF -----------------------------------------------------------------------------

constexpr int kAvifQuality = 80;

// libheif's mapping of its quality to libaom's quantizer (cq-level), given to libavif as its
// smallest and largest quantizer, so that both libraries encode at the same quantizer.
int Quantizer(int quality) {
    return ((100 - quality) * 63 + 50) / 100;
}

struct AvifImageDelete {
    void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct AvifEncoderDelete {
    void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};

// libavif as avifenc -y 420 --min Q --max Q -s speed -j 2 -c codec encodes, with libheif's
// full range and BT.601 matrix.
ByteBuffer EncodeWithLibavif(const Bitmap& picture, avifCodecChoice codec, int speed) {
    std::unique_ptr<avifImage, AvifImageDelete> image(
        avifImageCreate(picture.Width(), picture.Height(), 8, AVIF_PIXEL_FORMAT_YUV420));
    image->yuvRange = AVIF_RANGE_FULL;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_BGR;
    // Rows bottom up: the bitmap's top row, and a negative stride would not do; a packed copy.
    std::vector<std::uint8_t> rows(3 * static_cast<std::size_t>(picture.Width()) *
                                   picture.Height());
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        std::copy_n(picture.RowPointer(y), 3 * picture.Width(),
                    rows.begin() + 3 * static_cast<std::ptrdiff_t>(picture.Width()) * y);
    }
    rgb.pixels = rows.data();
    rgb.rowBytes = 3 * static_cast<std::uint32_t>(picture.Width());
    avifImageRGBToYUV(image.get(), &rgb);
    std::unique_ptr<avifEncoder, AvifEncoderDelete> encoder(avifEncoderCreate());
    encoder->codecChoice = codec;
    encoder->maxThreads = 2;
    encoder->speed = speed;
    encoder->minQuantizer = encoder->maxQuantizer = Quantizer(kAvifQuality);
    avifRWData output = AVIF_DATA_EMPTY;
    if (avifEncoderWrite(encoder.get(), image.get(), &output) != AVIF_RESULT_OK) {
        return {};
    }
    ByteBuffer bytes(output.data, output.data + output.size);
    avifRWDataFree(&output);
    return bytes;
}

// The PSNR of an AVIF file's picture (decoded by libavif with dav1d) against picture, over
// R, G and B.
double Psnr(const Bitmap& picture, const ByteBuffer& file) {
    avifDecoder* decoder = avifDecoderCreate();
    avifImage* image = avifImageCreateEmpty();
    double psnr = 0;
    if (avifDecoderReadMemory(decoder, image, file.data(), file.size()) == AVIF_RESULT_OK) {
        avifRGBImage rgb;
        avifRGBImageSetDefaults(&rgb, image);
        rgb.format = AVIF_RGB_FORMAT_BGR;
        avifRGBImageAllocatePixels(&rgb);
        avifImageYUVToRGB(image, &rgb);
        double squares = 0;
        for (std::int32_t y = 0; y < picture.Height(); ++y) {
            for (std::int32_t x = 0; x < 3 * picture.Width(); ++x) {
                const double d = static_cast<double>(picture.RowPointer(y)[x]) -
                                 rgb.pixels[static_cast<std::size_t>(y) * rgb.rowBytes + x];
                squares += d * d;
            }
        }
        const double samples = 3.0 * picture.Width() * picture.Height();
        psnr = squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / squares);
        avifRGBImageFreePixels(&rgb);
    }
    avifImageDestroy(image);
    avifDecoderDestroy(decoder);
    return psnr;
}

// Arg 1: the encoder.
enum AvifEncoder { kLibheifAom, kLibavifAom, kLibavifRav1e, kLibavifSvt };
const char* const kAvifEncoderNames[] = {"libheif + libaom", "libavif + libaom", "libavif + rav1e",
                                         "libavif + SVT-AV1"};

// Args: picture, encoder, speed.
void BM_Avif(benchmark::State& state) {
    const Bitmap& picture = Picture(static_cast<int>(state.range(0)));
    const auto encoder = static_cast<AvifEncoder>(state.range(1));
    const int speed = static_cast<int>(state.range(2));
    ByteBuffer file;
    for (auto _ : state) {
        switch (encoder) {
            case kLibheifAom:
                file = brenvik::heif::EncodeAvifWith(picture, kAvifQuality, {}, "b.avif", speed);
                break;
            case kLibavifAom:
                file = EncodeWithLibavif(picture, AVIF_CODEC_CHOICE_AOM, speed);
                break;
            case kLibavifRav1e:
                file = EncodeWithLibavif(picture, AVIF_CODEC_CHOICE_RAV1E, speed);
                break;
            case kLibavifSvt:
                file = EncodeWithLibavif(picture, AVIF_CODEC_CHOICE_SVT, speed);
                break;
        }
    }
    state.counters["bytes"] = static_cast<double>(file.size());
    state.counters["PSNR"] = Psnr(picture, file);
    state.SetLabel(std::string(PictureName(static_cast<int>(state.range(0)))) + ", " +
                   kAvifEncoderNames[encoder] + ", speed " + std::to_string(speed));
}
BENCHMARK(BM_Avif)
    ->ArgsProduct({{0, 1, 2}, {kLibheifAom}, {6, 7, 8, 9}})
    ->ArgsProduct({{0, 1, 2}, {kLibavifAom, kLibavifRav1e, kLibavifSvt}, {8}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // SVT-AV1 reports its settings on the standard error unless told not to.
    setenv("SVT_LOG", "1", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
