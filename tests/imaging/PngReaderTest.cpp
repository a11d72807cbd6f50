// The PNG reader against netpbm's pngtopam (libpng) over every PNG of the shared test data:
// where pngtopam reads a file, every pixel decodes to what pngtopam gives, composited over
// white and rounded as PictureReader promises; where it refuses one, the reader fails with its
// own error text. Then the edge cases the suites do not hold, in tiny files made here.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "imaging/PictureReader.h"
#include "imaging/PngInternals.h"
#include "support/Errors.h"
#include "support/PictureTestTools.h"

namespace brenvik {
namespace {

using test::ErrorMessageOf;
using test::TempFolder;
using testing::Quoted;
using testing::RunTool;
using testing::TestDataPath;

using Bytes = std::vector<std::uint8_t>;

// --- Every PNG of the shared test data --------------------------------------------------

// pngtopam leaves out a truecolour picture's transparent colour (its tRNS chunk), which
// pngcheck -v prints as "red = 0x...., green = 0x...., blue = 0x....". A tRNS chunk before
// the PLTE chunk is out of place, and libpng ignores it.
std::optional<std::array<std::uint32_t, 3>> TransparentColour(const std::string& path) {
    TempFolder scratch;
    if (!RunTool("pngcheck -v " + Quoted(path) + " > " + Quoted(scratch / "check.txt") + " 2>&1")) {
        return std::nullopt;
    }
    const std::string text = test::ReadFileText(scratch / "check.txt");
    const std::size_t at = text.find("red = 0x");
    const std::size_t palette = text.find("chunk PLTE");
    std::array<std::uint32_t, 3> colour{};
    if (at == std::string::npos || (palette != std::string::npos && palette > at) ||
        std::sscanf(text.c_str() + at, "red = 0x%x, green = 0x%x, blue = 0x%x", &colour[0],
                    &colour[1], &colour[2]) != 3) {
        return std::nullopt;
    }
    return colour;
}

// The reference picture: pngtopam's, with a truecolour picture's transparent colour turned
// into transparent pixels.
testing::Pam Reference(const std::string& path, const std::string& pam) {
    testing::Pam reference = testing::ReadPam(pam);
    const auto colour = TransparentColour(path);
    if (!colour || reference.depth != 4) {
        return reference;
    }
    for (std::size_t at = 0; at < reference.samples.size(); at += 4) {
        if (reference.samples[at] == (*colour)[0] && reference.samples[at + 1] == (*colour)[1] &&
            reference.samples[at + 2] == (*colour)[2]) {
            reference.samples[at + 3] = 0;
        }
    }
    return reference;
}

class PngFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PngFileTest, DecodesAsPngtopamOrFailsWithTheReadersText) {
    const std::string path = TestDataPath(GetParam());
    TempFolder scratch;
    const bool referenceReads = RunTool("pngtopam -alphapam " + Quoted(path) + " > " +
                                        Quoted(scratch / "ref.pam") + " 2>/dev/null");
    ::testing::internal::CaptureStderr();
    std::vector<std::uint8_t> decoded;
    const std::string error = ErrorMessageOf([&] {
        auto reader = OpenPng(path);
        decoded = testing::DecodedBgr(*reader);
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the reader printed";
    if (!referenceReads) {
        EXPECT_EQ(error.rfind("Cannot read PNG file \"" + path + "\". ", 0), 0u) << error;
        return;
    }
    ASSERT_EQ(error, "(no error)");
    EXPECT_EQ(decoded, testing::ExpectedBgr(Reference(path, scratch / "ref.pam")));
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, PngFileTest,
                         ::testing::ValuesIn(testing::TestFilesWithExtensions({"png"})),
                         [](const auto& info) { return testing::CaseName(info.param); });

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// --- Tiny PNG files made here -------------------------------------------------------------

// A PNG datastream assembled chunk by chunk.
class PngBuilder {
  public:
    PngBuilder(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
               bool interlaced = false) {
        bytes_ = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes header;
        Append32(header, width);
        Append32(header, height);
        header.insert(header.end(),
                      {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType),
                       0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
        Chunk("IHDR", header);
    }

    PngBuilder& Chunk(const char* type, const Bytes& data) {
        Append32(bytes_, static_cast<std::uint32_t>(data.size()));
        const std::size_t typeAt = bytes_.size();
        bytes_.insert(bytes_.end(), type, type + 4);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        Append32(bytes_,
                 static_cast<std::uint32_t>(
                     crc32(0, bytes_.data() + typeAt, static_cast<uInt>(bytes_.size() - typeAt))));
        return *this;
    }
    // Non-interlaced rows, each given without its filter byte.
    PngBuilder& ImageData(const std::vector<Bytes>& rows) {
        Bytes raw;
        for (const Bytes& row : rows) {
            raw.push_back(0);  // filter: none
            raw.insert(raw.end(), row.begin(), row.end());
        }
        return Chunk("IDAT", Compressed(raw));
    }
    Bytes End() {
        Chunk("IEND", {});
        return bytes_;
    }

    static Bytes Compressed(const Bytes& data) {
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        Bytes out(size);
        EXPECT_EQ(compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9),
                  Z_OK);
        out.resize(size);
        return out;
    }

  private:
    static void Append32(Bytes& bytes, std::uint32_t value) {
        bytes.insert(
            bytes.end(),
            {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
             static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
    }
    Bytes bytes_;
};

// A zlib stream of prefix followed by zeros up to total bytes, made a mebibyte at a time so
// that the test itself never holds the inflated data.
Bytes CompressedZeros(const Bytes& prefix, std::size_t total) {
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    Bytes out;
    Bytes block(1 << 20, 0);
    std::copy(prefix.begin(), prefix.end(), block.begin());
    Bytes buffer(1 << 16);
    for (std::size_t done = 0; done < total; done += block.size()) {
        stream.next_in = block.data();
        stream.avail_in = static_cast<uInt>(std::min(block.size(), total - done));
        const int flush = done + block.size() >= total ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.insert(out.end(), buffer.data(), stream.next_out);
        } while (stream.avail_out == 0);
        std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(prefix.size()), 0);
    }
    deflateEnd(&stream);
    return out;
}

Bytes Big16(std::initializer_list<std::uint16_t> samples) {
    Bytes bytes;
    for (const std::uint16_t sample : samples) {
        bytes.push_back(static_cast<std::uint8_t>(sample >> 8));
        bytes.push_back(static_cast<std::uint8_t>(sample));
    }
    return bytes;
}

std::vector<std::uint8_t> DecodeFile(const std::string& path) {
    auto reader = OpenPng(path);
    return testing::DecodedBgr(*reader);
}

// 16-bit samples round to the nearest 8-bit value, (v * 255 + 32767) / 65535, which is also
// libpng's own accurate scaling (png_set_scale_16: (v * 255 + 32895) >> 16); the halfway
// points between two 8-bit values fall between 16-bit values, so nothing ties.
TEST(PngReader, SixteenBitSamplesRoundToTheNearest8BitValue) {
    TempFolder scratch;
    // R, G, B of four pixels; each pixel's expected B, G, R after it.
    test::WriteFileBytes(scratch / "deep.png",
                         PngBuilder(4, 1, 16, 2)
                             .ImageData({Big16({0, 128, 129, 32767, 32768, 65535, 257, 65406, 65407,
                                                0x1234, 0x8080, 0xFEFF})})
                             .End());
    EXPECT_EQ(DecodeFile(scratch / "deep.png"),
              (Bytes{1, 0, 0, 255, 128, 127, 255, 254, 1, 254, 128, 18}));
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        ASSERT_EQ(CompositeOverWhite(v, 65535, 65535), (v * 255 + 32895) >> 16) << v;
    }
}

// Colour over white with alpha, rounded once: round((c * a + 255 * (255 - a)) / 255).
TEST(PngReader, AlphaCompositesOverWhite) {
    TempFolder scratch;
    test::WriteFileBytes(
        scratch / "alpha.png",
        PngBuilder(4, 1, 8, 6)
            .ImageData({{0, 0, 0, 0, 0, 0, 0, 128, 200, 100, 50, 255, 10, 20, 30, 1}})
            .End());
    EXPECT_EQ(DecodeFile(scratch / "alpha.png"),
              (Bytes{255, 255, 255, 127, 127, 127, 50, 100, 200, 254, 254, 254}));
    TempFolder deep;
    // Grey and alpha at 16 bits: half-transparent black is 127.5 -> 128 of white.
    test::WriteFileBytes(scratch / "grey-alpha16.png",
                         PngBuilder(2, 1, 16, 4).ImageData({Big16({0, 32768, 65535, 0})}).End());
    EXPECT_EQ(DecodeFile(scratch / "grey-alpha16.png"), (Bytes{127, 127, 127, 255, 255, 255}));
}

// Claimed sizes far beyond the pixel-block ceiling fail before anything of that size is
// taken, in files of a few dozen bytes.
TEST(PngReader, AGiantClaimFailsAtOnce) {
    TempFolder scratch;
    const std::string path = scratch / "giant.png";
    test::WriteFileBytes(path, PngBuilder(100000, 100000, 8, 2).ImageData({}).End());
    EXPECT_LT(test::ReadFileBytes(path).size(), 70u);
    EXPECT_EQ(ErrorMessageOf([&] { OpenPng(path); }),
              "Cannot read PNG file \"" + path + "\". The picture is too large");
    // A single row wider than libpng's row budget.
    test::WriteFileBytes(path, PngBuilder(20000000, 1, 16, 6).ImageData({}).End());
    EXPECT_EQ(ErrorMessageOf([&] { OpenPng(path); }),
              "Cannot read PNG file \"" + path + "\". The picture is too large");
}

std::atomic<std::uint64_t> inflatedBytes{0};

// What zlib has inflated in this process so far: libpng's calls and the reader's own reach
// the inflate below, which counts and hands on to zlib's.
std::uint64_t InflatedBytes() {
    return inflatedBytes.load();
}

// A real profile's header, from one of the shared JPEG files (libpng checks it).
Bytes P3Profile() {
    TempFolder tool;
    EXPECT_TRUE(RunTool("exiftool -b -ICC_Profile " +
                        Quoted(TestDataPath("wide-gamut-tests/P3-sRGB-red.jpg")) + " > " +
                        Quoted(tool / "p3.icc")));
    const Bytes profile = test::ReadFileBytes(tool / "p3.icc");
    EXPECT_EQ(profile.size(), 500u);
    return profile;
}

// 64 MiB in 64 KiB of zlib stream: a profile or an XMP packet that large fails the file
// (libpng stops inflating at 16 MiB); a zTXt chunk is never inflated at all.
TEST(PngReader, ZlibBombsInChunksAreNotInflated) {
    TempFolder scratch;
    constexpr std::size_t kInflated = std::size_t{64} << 20;
    const Bytes bomb = CompressedZeros({}, kInflated);
    ASSERT_LT(bomb.size(), 100000u);
    const std::vector<Bytes> row = {{1, 2, 3}};
    // The profile's header states its 64 MiB.
    Bytes header = P3Profile();
    header[0] = 4;
    header[1] = header[2] = header[3] = 0;
    const Bytes profileBomb = CompressedZeros(header, kInflated);
    const std::uint64_t before = InflatedBytes();

    Bytes profile = {'p', 0, 0};  // name, its terminator, compression method 0
    profile.insert(profile.end(), profileBomb.begin(), profileBomb.end());
    const std::string icc = scratch / "icc.png";
    test::WriteFileBytes(icc, PngBuilder(1, 1, 8, 2).Chunk("iCCP", profile).ImageData(row).End());
    EXPECT_EQ(ErrorMessageOf([&] { OpenPng(icc); }),
              "Cannot read PNG file \"" + icc +
                  "\". A compressed chunk is damaged or larger than this program reads");

    Bytes xmp = {'X', 'M', 'L', ':', 'c', 'o', 'm', '.', 'a', 'd', 'o', 'b',
                 'e', '.', 'x', 'm', 'p', 0,   1,   0,   0,   0};  // keyword, compressed, method 0,
                                                                   // no language or name
    xmp.insert(xmp.end(), bomb.begin(), bomb.end());
    const std::string itxt = scratch / "itxt.png";
    test::WriteFileBytes(itxt, PngBuilder(1, 1, 8, 2).Chunk("iTXt", xmp).ImageData(row).End());
    EXPECT_EQ(ErrorMessageOf([&] { OpenPng(itxt); }),
              "Cannot read PNG file \"" + itxt +
                  "\". A compressed chunk is damaged or larger than this program reads");

    Bytes text = {'b', 'i', 'g', 0, 0};
    text.insert(text.end(), bomb.begin(), bomb.end());
    PngBuilder many(1, 1, 8, 2);
    for (int i = 0; i < 100; ++i) {
        many.Chunk("zTXt", text);
    }
    const std::string ztxt = scratch / "ztxt.png";
    test::WriteFileBytes(ztxt, many.ImageData(row).End());
    EXPECT_EQ(DecodeFile(ztxt), (Bytes{3, 2, 1}));
    // The XMP packet is inflated up to its 16 MiB cap; the profile's header, the pixels and
    // the hundred comments add next to nothing.
    EXPECT_LT(InflatedBytes() - before, std::uint64_t{17} << 20);
}

// EXIF (its orientation) and XMP before the image data and after it, and an ICC profile.
TEST(PngReader, MetadataBeforeAndAfterTheImageData) {
    TempFolder scratch;
    const Bytes exif = testing::ExifWithOrientation(6);
    const Bytes profile = P3Profile();
    Bytes iccp = {'p', 0, 0};
    const Bytes packed = PngBuilder::Compressed(profile);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    Bytes xmp = {'X', 'M', 'L', ':', 'c', 'o', 'm', '.', 'a', 'd', 'o',
                 'b', 'e', '.', 'x', 'm', 'p', 0,   0,   0,   0,   0};
    xmp.insert(xmp.end(), xmpText.begin(), xmpText.end());
    const std::vector<Bytes> row = {{1, 2, 3}};

    const std::string before = scratch / "before.png";
    test::WriteFileBytes(before, PngBuilder(1, 1, 8, 2)
                                     .Chunk("iCCP", iccp)
                                     .Chunk("eXIf", exif)
                                     .Chunk("iTXt", xmp)
                                     .ImageData(row)
                                     .End());
    const std::string after = scratch / "after.png";
    test::WriteFileBytes(after, PngBuilder(1, 1, 8, 2)
                                    .Chunk("iCCP", iccp)
                                    .ImageData(row)
                                    .Chunk("eXIf", exif)
                                    .Chunk("iTXt", xmp)
                                    .End());
    for (const std::string& path : {before, after}) {
        auto reader = OpenPng(path);
        EXPECT_EQ(reader->Metadata().icc, profile) << path;
        EXPECT_EQ(reader->Metadata().exif, exif) << path;
        EXPECT_EQ(reader->Metadata().xmp, Bytes(xmpText.begin(), xmpText.end())) << path;
        EXPECT_EQ(reader->Metadata().orientation, 6) << path;
        EXPECT_EQ(testing::DecodedBgr(*reader), (Bytes{3, 2, 1})) << path;
    }
}

// An iTXt chunk's data: keyword, compression flag and method, empty language tag and
// translated keyword, then the text as given (already compressed when compressed).
Bytes TextChunk(const std::string& keyword, bool compressed, const Bytes& text) {
    Bytes chunk(keyword.begin(), keyword.end());
    chunk.insert(chunk.end(), {0, static_cast<std::uint8_t>(compressed ? 1 : 0), 0, 0, 0});
    chunk.insert(chunk.end(), text.begin(), text.end());
    return chunk;
}

// Text the program does not carry is never inflated, and of XMP only the first packet is:
// a hundred compressed comments of 64 MiB each (libpng would inflate every one), one cut
// short, and a second XMP packet of 64 MiB fail nothing and cost nothing.
TEST(PngReader, TextThatIsNotCarriedIsNotInflated) {
    TempFolder scratch;
    const Bytes bomb = CompressedZeros({}, std::size_t{64} << 20);
    const Bytes cut(bomb.begin(), bomb.begin() + static_cast<std::ptrdiff_t>(bomb.size() / 2));
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    PngBuilder png(1, 1, 8, 2);
    for (int i = 0; i < 100; ++i) {
        png.Chunk("iTXt", TextChunk("Comment", true, bomb));
    }
    png.Chunk("iTXt", TextChunk("Comment", true, cut));
    png.Chunk("iTXt", TextChunk("XML:com.adobe.xmp", true,
                                PngBuilder::Compressed(Bytes(packet.begin(), packet.end()))));
    png.Chunk("iTXt", TextChunk("XML:com.adobe.xmp", true, bomb));
    const std::string path = scratch / "texts.png";
    test::WriteFileBytes(path, png.ImageData({{1, 2, 3}}).End());
    const std::uint64_t before = InflatedBytes();
    auto reader = OpenPng(path);
    EXPECT_EQ(reader->Metadata().xmp, Bytes(packet.begin(), packet.end()));
    EXPECT_EQ(testing::DecodedBgr(*reader), (Bytes{3, 2, 1}));
    EXPECT_LT(InflatedBytes() - before, std::uint64_t{1} << 20);
}

// A compressed profile or XMP packet that libpng drops for its size fails the file, as one
// cut short does for XMP; one cut short or damaged otherwise is dropped, and the picture read
// without it. The size is judged from the chunk, not from libpng's words.
TEST(PngReader, DroppedProfilesAndPacketsFailOnlyForTheirSize) {
    TempFolder scratch;
    const Bytes profile = P3Profile();
    Bytes stated = profile;
    stated[0] = 1;  // 16 MiB and more
    const std::string text(200, 'x');
    const Bytes packet = PngBuilder::Compressed(Bytes(text.begin(), text.end()));
    const Bytes packed = PngBuilder::Compressed(profile);
    const auto cutShort = [](const Bytes& stream, std::size_t keep) {
        return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(keep));
    };
    Bytes damaged = packet;
    damaged[0] = 0xFF;  // no zlib header
    struct Case {
        const char* name;
        const char* chunk;
        Bytes stream;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"profile", "iCCP", packed, false},
        {"profile stated too large", "iCCP", PngBuilder::Compressed(stated), true},
        {"profile header cut", "iCCP", cutShort(packed, 20), false},
        {"profile cut", "iCCP", cutShort(packed, packed.size() - 40), false},
        {"profile damaged", "iCCP", cutShort(damaged, damaged.size()), false},
        {"packet", "iTXt", packet, false},
        {"packet cut", "iTXt", cutShort(packet, packet.size() / 2), true},
        {"packet damaged", "iTXt", damaged, false},
    };
    for (const Case& c : cases) {
        const bool xmp = std::strcmp(c.chunk, "iTXt") == 0;
        Bytes data = xmp ? TextChunk("XML:com.adobe.xmp", true, c.stream) : Bytes{'p', 0, 0};
        if (!xmp) {
            data.insert(data.end(), c.stream.begin(), c.stream.end());
        }
        const std::string path = scratch / "chunk.png";
        test::WriteFileBytes(
            path, PngBuilder(1, 1, 8, 2).Chunk(c.chunk, data).ImageData({{1, 2, 3}}).End());
        const bool whole = c.stream == packed || c.stream == packet;
        const std::string error = ErrorMessageOf([&] {
            auto reader = OpenPng(path);
            EXPECT_EQ(reader->Metadata().icc, whole && !xmp ? profile : Bytes{}) << c.name;
            EXPECT_EQ(reader->Metadata().xmp,
                      whole && xmp ? Bytes(text.begin(), text.end()) : Bytes{})
                << c.name;
            EXPECT_EQ(testing::DecodedBgr(*reader), (Bytes{3, 2, 1})) << c.name;
        });
        EXPECT_EQ(error, c.fails ? "Cannot read PNG file \"" + path +
                                       "\". A compressed chunk is damaged or larger than this "
                                       "program reads"
                                 : "(no error)")
            << c.name;
    }
}

// A chunk longer than libpng reads (16 MiB, or for image data the picture's rows and zlib's
// overhead) fails the file, whether it is whole or, as a header alone, claims far more than
// the file holds.
TEST(PngReader, ChunksLongerThanLibpngReadsFailTheFile) {
    TempFolder scratch;
    const std::string tooLarge = "A compressed chunk is damaged or larger than this program reads";
    struct Case {
        const char* name;
        Bytes file;
        bool fails;
    };
    Bytes claim = PngBuilder(2, 2, 8, 2).End();
    claim.resize(claim.size() - 12);  // no end chunk: an image data header claiming 1 GiB
    const Bytes header = {0x3F, 0xFF, 0xFF, 0xFF, 'I', 'D', 'A', 'T', 0, 0, 0};
    claim.insert(claim.end(), header.begin(), header.end());
    const std::vector<Case> cases = {
        {"text of 16 MiB",
         PngBuilder(1, 1, 8, 2)
             .Chunk("tEXt", Bytes(std::size_t{16} << 20, 'a'))
             .ImageData({{1, 2, 3}})
             .End(),
         false},
        {"text beyond 16 MiB",
         PngBuilder(1, 1, 8, 2)
             .Chunk("tEXt", Bytes((std::size_t{16} << 20) + 1, 'a'))
             .ImageData({{1, 2, 3}})
             .End(),
         true},
        {"image data claiming 1 GiB", claim, true},
    };
    for (const Case& c : cases) {
        const std::string path = scratch / "long.png";
        test::WriteFileBytes(path, c.file);
        const std::string error = ErrorMessageOf([&] {
            auto reader = OpenPng(path);
            testing::DecodedBgr(*reader);
        });
        EXPECT_EQ(error,
                  c.fails ? "Cannot read PNG file \"" + path + "\". " + tooLarge : "(no error)")
            << c.name;
    }
}

// EXIF and XMP after the image data are read from their chunks, not by decoding the picture
// first: they are found even when the image data cannot be decoded at all.
TEST(PngReader, MetadataAfterTheImageDataNeedsNoDecoding) {
    TempFolder scratch;
    const Bytes exif = testing::ExifWithOrientation(6);
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const std::string path = scratch / "damaged.png";
    test::WriteFileBytes(path, PngBuilder(1, 1, 8, 2)
                                   .Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF})
                                   .Chunk("eXIf", exif)
                                   .Chunk("iTXt", TextChunk("XML:com.adobe.xmp", false,
                                                            Bytes(packet.begin(), packet.end())))
                                   .End());
    auto reader = OpenPng(path);
    EXPECT_EQ(reader->Metadata().exif, exif);
    EXPECT_EQ(reader->Metadata().orientation, 6);
    EXPECT_EQ(reader->Metadata().xmp, Bytes(packet.begin(), packet.end()));
    EXPECT_EQ(ErrorMessageOf([&] {
                  testing::DecodedBgr(*reader);
              }).rfind("Cannot read PNG file \"" + path + "\". ", 0),
              0u);
}

// However little libpng may allocate, a decoder that cannot be made fails with the program's
// text and gives back every byte it took.
TEST(PngDecoder, AFailedConstructionReturnsEveryByte) {
    const ByteBuffer data;
    bool made = false;
    for (std::size_t limit = 0; !made && limit < (std::size_t{1} << 20); limit += 8) {
        png::Budget budget{limit};
        const std::string error = ErrorMessageOf([&] {
            png::Decoder decoder(data, "x.png", budget);
            made = true;
        });
        EXPECT_EQ(budget.left, limit);
        if (!made) {
            ASSERT_EQ(error, "Out of system resources") << limit;
        }
    }
    EXPECT_TRUE(made);
}

TEST(PngReader, FilesThatAreNoPngFailWithTheReadersText) {
    TempFolder scratch;
    const std::string path = scratch / "text.png";
    test::WriteFileText(path, "not a picture at all");
    EXPECT_EQ(ErrorMessageOf([&] { OpenPng(path); }),
              "Cannot read PNG file \"" + path + "\". Not a PNG file");
    test::WriteFileText(path, "");
    EXPECT_EQ(
        ErrorMessageOf([&] { OpenPng(path); }).rfind("Cannot read PNG file \"" + path + "\". ", 0),
        0u);
    EXPECT_EQ(
        ErrorMessageOf([&] { OpenPng(scratch / "missing.png"); }).rfind("Cannot open file", 0), 0u);
}

}  // namespace
}  // namespace brenvik

// Every inflate of the process, counted for InflatedBytes: a definition in the program comes
// before zlib's own for libpng's calls too.
extern "C" int inflate(z_streamp stream, int flush) {
    using Inflate = int (*)(z_streamp, int);
    static const auto zlibInflate = reinterpret_cast<Inflate>(::dlsym(RTLD_NEXT, "inflate"));
    const uLong before = stream->total_out;
    const int result = zlibInflate(stream, flush);
    brenvik::inflatedBytes += stream->total_out - before;
    return result;
}
