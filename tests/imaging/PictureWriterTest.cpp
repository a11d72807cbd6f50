// The PNG, WebP and AVIF writers against each format's own tools: pngtopam (and pngcheck),
// dwebp and cwebp, avifdec from libavif (not libheif, which writes the files); metadata read
// back by exiftool. Then what no tool shows: the same bytes on every run and from several
// threads at once, pictures of other pixel formats, and the errors' texts, with nothing
// printed by the libraries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/Exif.h"
#include "imaging/JpegImage.h"
#include "imaging/PictureWriter.h"
#include "support/Errors.h"
#include "support/PictureTestTools.h"

namespace brenvik {
namespace {

using test::ErrorMessageOf;
using test::TempFolder;
using testing::Exiftool;
using testing::ExiftoolValue;
using testing::Quoted;
using testing::RunTool;
using testing::TestDataPath;

using Bytes = std::vector<std::uint8_t>;

// The top-left part of a photograph (403 x 302, a street with sky, stone and foliage). Lossy
// formats at quality 80 keep it above 37 dB; its picture shifted by a pixel is 26 dB from it,
// with red and blue swapped 15 dB.
Bitmap TestPicture(std::int32_t width = 403, std::int32_t height = 302) {
    TJPEGImage photo;
    photo.LoadFromFile(TestDataPath("libavif/jpeg/paris_extended_xmp.jpg"));
    Bitmap picture;
    picture.Assign(photo.Picture());
    picture.SetSize(width, height);
    return picture;
}

// The picture's B, G, R rows packed top to bottom, as ExpectedBgr gives a tool's picture.
Bytes PackedBgr(const Bitmap& picture) {
    Bytes bgr;
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.RowPointer(y);
        bgr.insert(bgr.end(), row, row + 3 * picture.Width());
    }
    return bgr;
}

double Psnr(const Bytes& a, const Bytes& b) {
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        squares += d * d;
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * a.size() / squares);
}

struct Format {
    std::string name;
    std::string extension;
    std::function<ByteBuffer(const Bitmap&, const OutputMetadata&, const std::string&)> encode;
    // The format's own decoder, from the file to a PAM or PNM file.
    std::string decodeCommand;  // {in} and {out} stand for the files
    double lowestPsnr;          // 99 for lossless
    // The library's own encoder (netpbm's pnmtopng for libpng) at the writer's settings, from
    // a PNG file.
    std::string encodeCommand;
};

void PrintTo(const Format& format, std::ostream* out) {
    *out << format.name;
}

ByteBuffer Png(const Bitmap& picture, const OutputMetadata& metadata, const std::string& path) {
    return EncodePng(picture, metadata, path);
}
ByteBuffer Webp80(const Bitmap& picture, const OutputMetadata& metadata, const std::string& path) {
    return EncodeWebp(picture, 80, metadata, path);
}
ByteBuffer Avif80(const Bitmap& picture, const OutputMetadata& metadata, const std::string& path) {
    return EncodeAvif(picture, 80, metadata, path);
}

const Format kFormats[] = {
    {"PNG", "png", Png, "pngtopam {in} > {out} 2>/dev/null", 99,
     "pngtopam {in} | pnmtopng -compression=3 -sub > {out} 2>/dev/null"},
    {"WebP", "webp", Webp80, "dwebp -quiet -pam {in} -o {out}", 34,
     "cwebp -quiet -q 80 {in} -o {out}"},
    // avifdec writes PNG (and libpng refuses to write some profiles); pngtopam turns it into
    // the PAM the test reads.
    {"AVIF", "avif", Avif80,
     "avifdec --ignore-icc {in} {out}.png >/dev/null && pngtopam {out}.png > {out}", 34,
     "heif-enc -q 80 -p speed=8 -p threads=2 -p chroma=420 {in} -o {out} >/dev/null"},
};

std::string Replaced(std::string command, const std::string& in, const std::string& out) {
    for (const auto& [key, value] : {std::pair{std::string("{in}"), in}, {"{out}", out}}) {
        for (auto at = command.find(key); at != std::string::npos; at = command.find(key)) {
            command.replace(at, key.size(), value);
        }
    }
    return command;
}

void WriteBytes(const std::string& path, const ByteBuffer& bytes) {
    test::WriteFileBytes(path, Bytes(bytes.begin(), bytes.end()));
}

// What a JPEG output of a width x height picture from a photograph carries with -KeepMetadata: a
// Display P3 profile, the EXIF made for the output, an XMP packet.
OutputMetadata PhotoMetadata(std::int32_t width, std::int32_t height) {
    TJPEGImage source;
    source.LoadFromFile(TestDataPath("wide-gamut-tests/P3-sRGB-color-bars.jpg"));
    const ImageMetadata& read = source.Metadata();
    EXPECT_FALSE(read.icc.empty() || read.exif.empty() || read.xmp.empty());
    return {read.icc, ExifForOutput(read.exif, width, height, true), read.xmp};
}

class WriterTest : public ::testing::TestWithParam<Format> {};

TEST_P(WriterTest, DecodesWithTheFormatsOwnToolToThePicture) {
    const Format& format = GetParam();
    TempFolder scratch;
    const std::string path = scratch / ("out." + format.extension);
    // Odd sides leave 4:2:0 chroma a half block at the right and bottom edges.
    for (const auto& [width, height] : {std::pair{403, 302}, {2, 301}, {255, 1}, {1, 1}}) {
        const Bitmap picture = TestPicture(width, height);
        WriteBytes(path, format.encode(picture, OutputMetadata(), path));
        ASSERT_TRUE(
            RunTool(Replaced(format.decodeCommand, Quoted(path), Quoted(scratch / "out.pam"))))
            << width << " x " << height;
        const testing::Pam decoded = testing::ReadPam(scratch / "out.pam");
        ASSERT_EQ(decoded.width, width);
        ASSERT_EQ(decoded.height, height);
        const Bytes expected = PackedBgr(picture);
        const Bytes actual = testing::ExpectedBgr(decoded);
        if (format.lowestPsnr == 99) {
            EXPECT_EQ(actual, expected) << width << " x " << height;
        } else {
            EXPECT_GT(Psnr(actual, expected), format.lowestPsnr) << width << " x " << height;
        }
    }
}

// The same bytes as the library's own tool: the same settings, the same pixels.
TEST_P(WriterTest, WritesWhatTheLibrarysOwnToolWritesAtTheSameSettings) {
    const Format& format = GetParam();
    TempFolder scratch;
    const Bitmap picture = TestPicture();
    WriteBytes(scratch / "in.png", EncodePng(picture, {}, "in.png"));
    const std::string reference = scratch / ("ref." + format.extension);
    ASSERT_TRUE(
        RunTool(Replaced(format.encodeCommand, Quoted(scratch / "in.png"), Quoted(reference))));
    const ByteBuffer bytes = format.encode(picture, {}, "out");
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), test::ReadFileBytes(reference));
}

TEST_P(WriterTest, CarriesTheProfileExifAndXmpAsExiftoolReadsThem) {
    const Format& format = GetParam();
    TempFolder scratch;
    const std::string path = scratch / ("out." + format.extension);
    const Bitmap picture = TestPicture();
    const OutputMetadata metadata = PhotoMetadata(picture.Width(), picture.Height());
    WriteBytes(path, format.encode(picture, metadata, path));
    EXPECT_EQ(Exiftool("ICC_Profile", path), metadata.icc);
    EXPECT_EQ(Exiftool("EXIF", path), metadata.exif);
    EXPECT_EQ(Exiftool("XMP", path), metadata.xmp);
    EXPECT_EQ(ExiftoolValue("EXIF:Orientation", path), "1");
    EXPECT_EQ(ExiftoolValue("EXIF:ExifImageWidth", path), "403");
    // Still a file its own decoder reads.
    EXPECT_TRUE(RunTool(Replaced(format.decodeCommand, Quoted(path), Quoted(scratch / "a.pam"))));

    // Without metadata, none: the profile alone, then nothing at all.
    WriteBytes(path, format.encode(picture, {metadata.icc, {}, {}}, path));
    EXPECT_EQ(Exiftool("ICC_Profile", path), metadata.icc);
    EXPECT_EQ(Exiftool("EXIF", path), Bytes());
    EXPECT_EQ(Exiftool("XMP", path), Bytes());
    WriteBytes(path, format.encode(picture, OutputMetadata(), path));
    EXPECT_EQ(Exiftool("ICC_Profile", path), Bytes());
}

TEST_P(WriterTest, GivesTheSameBytesEveryTimeAndFromSeveralThreadsAtOnce) {
    const Format& format = GetParam();
    const Bitmap picture = TestPicture(211, 157);
    const OutputMetadata metadata = PhotoMetadata(picture.Width(), picture.Height());
    const ByteBuffer first = format.encode(picture, metadata, "out");
    std::vector<ByteBuffer> results(3);
    std::vector<std::thread> threads;
    for (ByteBuffer& result : results) {
        threads.emplace_back([&] { result = format.encode(picture, metadata, "out"); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const ByteBuffer& result : results) {
        EXPECT_TRUE(result == first);
    }
}

TEST_P(WriterTest, EncodesOtherPixelFormatsAsTheirRgb24Copy) {
    const Format& format = GetParam();
    Bitmap indexed;
    indexed.SetPixelFormat(PixelFormat::Indexed8);
    indexed.SetSize(13, 7);
    indexed.ColorTable().assign(256, ColorEntry{});
    for (int i = 0; i < 256; ++i) {
        indexed.ColorTable()[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                                   static_cast<std::uint8_t>(i * 7), 0};
    }
    for (std::int32_t y = 0; y < indexed.Height(); ++y) {
        for (std::int32_t x = 0; x < indexed.Width(); ++x) {
            indexed.RowPointer(y)[x] = static_cast<std::uint8_t>(x * 19 + y * 3);
        }
    }
    Bitmap rgb;
    rgb.Assign(indexed);
    rgb.SetPixelFormat(PixelFormat::Rgb24);
    EXPECT_TRUE(format.encode(indexed, {}, "x") == format.encode(rgb, {}, "x"));
}

TEST_P(WriterTest, APictureWithoutPixelsFailsWithTheWritersText) {
    const Format& format = GetParam();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ErrorMessageOf([&] { format.encode(Bitmap(), {}, "dir/x." + format.extension); }),
              "Cannot write " + format.name + " file \"dir/x." + format.extension +
                  "\". The picture has no pixels");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, WriterTest, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return info.param.name; });

// The largest sides each format takes, and one pixel more.
TEST(Writers, RefuseSidesBeyondTheFormatsWithTheWritersText) {
    struct Side {
        const Format& format;
        std::int32_t width;
        std::int32_t height;
        std::string error;  // empty: written
    };
    const Format& webp = kFormats[1];
    const Format& avif = kFormats[2];
    const std::string tooLargeForWebp =
        "Cannot write WebP file \"x\". The picture is too large for WebP (16383 pixels a side "
        "at most)";
    const std::string tooLargeForAvif =
        "Cannot write AVIF file \"x\". The picture is too large for AVIF (65536 pixels a side "
        "at most)";
    for (const Side& side :
         {Side{webp, 16383, 1, ""}, Side{webp, 16384, 1, tooLargeForWebp},
          Side{webp, 1, 16384, tooLargeForWebp}, Side{avif, 65536, 1, ""},
          Side{avif, 65537, 1, tooLargeForAvif}, Side{avif, 1, 65537, tooLargeForAvif}}) {
        Bitmap picture;
        picture.SetSize(side.width, side.height);
        ::testing::internal::CaptureStderr();
        const std::string error =
            ErrorMessageOf([&] { side.format.encode(picture, OutputMetadata(), "x"); });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error, side.error.empty() ? "(no error)" : side.error)
            << side.format.name << " " << side.width << " x " << side.height;
    }
}

// PNG forbids a grey profile with RGB pixels, and libpng refuses a profile whose header is
// damaged: the picture is written without it, silently.
TEST(PngWriter, LeavesOutAProfileLibpngRefuses) {
    const Bitmap picture = TestPicture(31, 17);
    const Bytes profile = PhotoMetadata(31, 17).icc;
    Bytes grey = profile;
    std::copy_n("GRAY", 4, grey.begin() + 16);  // the colour space
    Bytes damaged = profile;
    damaged[3] += 1;  // the length: one byte more than there is
    TempFolder scratch;
    for (const Bytes& refused : {grey, damaged}) {
        ::testing::internal::CaptureStderr();
        const ByteBuffer bytes = EncodePng(picture, {refused, {}, {}}, "x.png");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        WriteBytes(scratch / "x.png", bytes);
        EXPECT_EQ(Exiftool("ICC_Profile", scratch / "x.png"), Bytes());
        EXPECT_TRUE(bytes == EncodePng(picture, {}, "x.png"));
    }
}

TEST(PngWriter, PassesPngcheck) {
    TempFolder scratch;
    const Bitmap picture = TestPicture();
    WriteBytes(scratch / "a.png",
               EncodePng(picture, PhotoMetadata(picture.Width(), picture.Height()), "a.png"));
    EXPECT_TRUE(RunTool("pngcheck -q " + Quoted(scratch / "a.png")));
}

}  // namespace
}  // namespace brenvik
