// Encoded datastreams are compared byte for byte with libjpeg's own cjpeg given the same
// pixels and settings, and their markers and quantization tables are checked directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "support/ImagingTestTools.h"

namespace brenvik {
namespace {

using test::TempFolder;
using testing::Pnm;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::RunTool;
using testing::TestDataPath;

using Bytes = std::vector<std::uint8_t>;

// A picture whose pixels differ in every channel, so that a swapped channel shows.
Bitmap Gradient(int width, int height) {
    Bitmap picture;
    picture.SetPixelFormat(PixelFormat::Rgb24);
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.RowPointer(y);
        for (int x = 0; x < width; ++x) {
            // The scaled value stops short of 255: with width 33 the last column gives 32 * 255 /
            // 33 = 247. At 1 x 1 all three formulas give 0.
            row[3 * x] = static_cast<std::uint8_t>(x * 255 / width);             // blue
            row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / height);        // green
            // In the 33 x 17 picture the sum reaches 32 * 7 + 16 * 13 = 432, which wraps to 176,
            // so red has sharp edges where blue and green rise evenly.
            row[3 * x + 2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);  // red
        }
    }
    return picture;
}

// The photo comes from the program's own decoder. The same pixels then go to both encoders, so a
// decoding difference cannot cause a mismatch here.
Bitmap DecodedPhoto() {
    TJPEGImage image;
    image.LoadFromFile(TestDataPath("libjpeg-turbo/testimages/testorig.jpg"));
    Bitmap picture;
    image.AssignTo(picture);
    return picture;
}

// Going through RowPointer for each row and copying exactly 3 * width bytes keeps anything beyond
// a row's last pixel out of the samples.
Pnm AsPpm(const Bitmap& picture) {
    Pnm ppm{picture.Width(), picture.Height(), 3, {}};
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* row = picture.RowPointer(y);
        for (int x = 0; x < picture.Width(); ++x) {
            // PPM stores red first, the bitmap blue first, so each pixel is reversed. Without this
            // cjpeg would be given other colours than Encode.
            ppm.samples.insert(ppm.samples.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
    }
    return ppm;
}

// The settings are applied after Assign and before CompressedData, so the encoder has to honour
// values set once it already holds the picture. The bytes are copied out because the image ends
// with this function.
Bytes Encode(const Bitmap& picture, int quality, bool progressive) {
    TJPEGImage image;
    image.Assign(picture);
    image.CompressionQuality = quality;
    image.ProgressiveEncoding = progressive;
    const ByteBuffer& encoded = image.CompressedData();
    return Bytes(encoded.begin(), encoded.end());
}

// cjpeg with the same settings; -baseline keeps every quantizer within 1..255.
Bytes Cjpeg(const Bitmap& picture, int quality, bool progressive) {
    TempFolder scratch;
    testing::WritePpm(scratch / "in.ppm", AsPpm(picture));
    // cjpeg defaults to an integer DCT, whose rounding differs, so the float one has to be asked
    // for to get equal bytes.
    const std::string command = "cjpeg -dct float -baseline -quality " + std::to_string(quality) +
                                (progressive ? " -progressive" : "") + " -outfile " +
                                Quoted(scratch / "out.jpg") + " " + Quoted(scratch / "in.ppm");
    // An ASSERT macro returns without a value and so cannot be used in a function returning Bytes.
    // After a failed run the test goes on to the comparison.
    EXPECT_TRUE(RunTool(command)) << command;
    return ReadFileBytes(scratch / "out.jpg");
}

// Parameters name a picture instead of holding one, so the photo is decoded when a test runs and
// not while the suite is being registered.
enum class Source { Gradient1x1, Gradient33x17, Photo };

Bitmap Picture(Source source) {
    switch (source) {
        case Source::Gradient1x1:
            return Gradient(1, 1);
        // With chroma halved both ways a coding unit covers 16 x 16 pixels. 33 x 17 is one past a
        // multiple in each direction, so it takes 3 x 2 units, and the last column and row of
        // units are mostly padding. Both encoders must fill that padding alike.
        case Source::Gradient33x17:
            return Gradient(33, 17);
        case Source::Photo:
            return DecodedPhoto();
    }
    return {};
}

class JpegEncodeMatchesCjpeg : public ::testing::TestWithParam<std::tuple<Source, int, bool>> {};

TEST_P(JpegEncodeMatchesCjpeg, ByteForByte) {
    const auto [source, quality, progressive] = GetParam();
    const Bitmap picture = Picture(source);
    EXPECT_EQ(Encode(picture, quality, progressive), Cjpeg(picture, quality, progressive));
}

// Three pictures, six qualities and both modes make 36 cases. The qualities fall on both sides of
// 50, where the scaling formula changes, and include the ends 1 and 100.
INSTANTIATE_TEST_SUITE_P(
    Settings, JpegEncodeMatchesCjpeg,
    ::testing::Combine(::testing::Values(Source::Gradient1x1, Source::Gradient33x17, Source::Photo),
                       ::testing::Values(1, 25, 50, 80, 90, 100), ::testing::Bool()));

// --- The datastream's structure -------------------------------------------------------

struct Segment {
    // The byte after 0xFF, such as 0xDB for quantization tables.
    std::uint8_t marker;
    Bytes body;  // without the length field
};

// The marker segments before the first scan's data, SOI included.
std::vector<Segment> HeaderSegments(const Bytes& data) {
    std::vector<Segment> segments;
    std::size_t at = 0;
    // Four bytes are needed for 0xFF, the marker and the two length bytes. Anything but 0xFF where
    // a marker is due ends the walk with the segments found so far.
    while (at + 4 <= data.size() && data[at] == 0xFF) {
        const std::uint8_t marker = data[at + 1];
        // SOI has no length field, so only its two bytes are skipped.
        if (marker == 0xD8) {
            segments.push_back({marker, {}});
            at += 2;
            continue;
        }
        // The length is big-endian and counts its own two bytes but not the marker. A JFIF segment
        // of length 16 thus has a 14-byte body, and the next marker is 18 bytes further on.
        const std::size_t length = (data[at + 2] << 8) | data[at + 3];
        segments.push_back(
            {marker, Bytes(data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           data.begin() + static_cast<std::ptrdiff_t>(at + 2 + length))});
        // Entropy-coded data follows the scan header and has no length to step over. Segments
        // between the later scans of a progressive file are therefore not listed.
        if (marker == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    return segments;
}

// Quantization table id -> 64 entries in natural (row by row) order.
std::array<std::array<int, 64>, 2> QuantizationTables(const Bytes& data) {
    // Position in natural order of the k-th entry of a table as stored (zigzag order).
    static constexpr int kNaturalOrder[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    // A table absent from the file stays all zeros, which can never equal a result of Scaled,
    // whose entries are at least 1.
    std::array<std::array<int, 64>, 2> tables{};
    for (const Segment& segment : HeaderSegments(data)) {
        if (segment.marker != 0xDB) {
            continue;
        }
        // One segment may hold several tables, each a byte of precision and id followed by 64
        // one-byte entries.
        for (std::size_t at = 0; at + 65 <= segment.body.size(); at += 65) {
            const int id = segment.body[at] & 0x0F;
            EXPECT_EQ(segment.body[at] >> 4, 0) << "8-bit entries";
            for (int k = 0; k < 64; ++k) {
                // The entry stored at k = 2 goes to position 8, the start of the second row. An id
                // above 1 makes at() throw.
                tables.at(id)[kNaturalOrder[k]] = segment.body[at + 1 + k];
            }
        }
    }
    return tables;
}

// The example tables of the JPEG standard (ITU-T T.81, Annex K), natural order.
constexpr std::array<int, 64> kStandardLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// This table is symmetric, so swapped rows and columns would show only in the luminance table,
// where 11 and 12 mirror each other.
constexpr std::array<int, 64> kStandardChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// libjpeg's quality scaling in integer arithmetic. Quality 80 gives 40 percent, and 16 becomes 690
// / 100 = 6. Quality 1 gives 5000 percent, and 16 becomes 800, cut to 255. Quality 100 gives 0
// percent, and the lower limit lifts each entry to 1. The quality must not be 0, which would
// divide by zero.
std::array<int, 64> Scaled(const std::array<int, 64>& table, int quality) {
    const int percent = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<int, 64> scaled{};
    for (int i = 0; i < 64; ++i) {
        scaled[i] = std::clamp((table[i] * percent + 50) / 100, 1, 255);
    }
    return scaled;
}

class JpegQuantization : public ::testing::TestWithParam<int> {};

TEST_P(JpegQuantization, StandardTablesScaledByQuality) {
    const int quality = GetParam();
    // The tables depend on the quality alone, so one small block of pixels is enough.
    const auto tables = QuantizationTables(Encode(Gradient(8, 8), quality, false));
    EXPECT_EQ(tables[0], Scaled(kStandardLuminance, quality));
    EXPECT_EQ(tables[1], Scaled(kStandardChrominance, quality));
}

INSTANTIATE_TEST_SUITE_P(Qualities, JpegQuantization, ::testing::Values(1, 25, 50, 80, 100));

// Numbers worked out by hand, so that a mistake in Scaled matching one in the encoder would still
// show.
TEST(JpegQuantization, KnownValues) {
    EXPECT_EQ(QuantizationTables(Encode(Gradient(8, 8), 80, false))[0][0], 6);
    const auto best = QuantizationTables(Encode(Gradient(8, 8), 100, false));
    for (int entry : best[1]) {
        EXPECT_EQ(entry, 1);
    }
    EXPECT_EQ(QuantizationTables(Encode(Gradient(8, 8), 50, false))[0], kStandardLuminance);
    // 99 at 200 percent is (19800 + 50) / 100 = 198, in the last entry of the chrominance table.
    EXPECT_EQ(QuantizationTables(Encode(Gradient(8, 8), 25, false))[1][63], 198);
}

TEST(JpegEncode, WritesJfif101AndNoOtherApplicationOrCommentMarkers) {
    for (bool progressive : {false, true}) {
        const auto segments = HeaderSegments(Encode(DecodedPhoto(), 90, progressive));
        // Fatal, because the first two segments are indexed below.
        ASSERT_GE(segments.size(), 3u);
        EXPECT_EQ(segments[0].marker, 0xD8);
        ASSERT_EQ(segments[1].marker, 0xE0);
        // "JFIF\0", version 1.01, density unit 0, density 1 x 1, no thumbnail
        EXPECT_EQ(segments[1].body, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
        for (std::size_t i = 2; i < segments.size(); ++i) {
            const std::uint8_t marker = segments[i].marker;
            EXPECT_FALSE((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE) << int{marker};
            EXPECT_NE(marker, 0xDD) << "no restart interval";
        }
    }
}

TEST(JpegEncode, FrameIsYCbCrWithChromaHalvedBothWays) {
    for (bool progressive : {false, true}) {
        const Bytes data = Encode(Gradient(33, 17), 75, progressive);
        // Counted, since without a frame header the checks inside the loop would never run and the
        // test would pass.
        int frames = 0;
        for (const Segment& segment : HeaderSegments(data)) {
            // 0xC4 lies within the range of frame markers but defines Huffman tables.
            if (segment.marker >= 0xC0 && segment.marker <= 0xCF && segment.marker != 0xC4) {
                ++frames;
                EXPECT_EQ(segment.marker, progressive ? 0xC2 : 0xC0);
                // precision 8, height 17, width 33, three components: id, sampling, table
                EXPECT_EQ(segment.body,
                          (Bytes{8, 0, 17, 0, 33, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
            }
        }
        EXPECT_EQ(frames, 1);
        // HeaderSegments stops at the first scan, so the closing EOI marker is looked up directly.
        EXPECT_EQ(data[data.size() - 2], 0xFF);
        EXPECT_EQ(data.back(), 0xD9);
    }
}

TEST(JpegEncode, OtherFormatsAreEncodedAsTheirRgb24Conversion) {
    Bitmap indexed;
    indexed.SetPixelFormat(PixelFormat::Indexed8);
    indexed.SetSize(20, 10);
    indexed.ColorTable() = {{10, 20, 30, 0}, {200, 100, 50, 0}, {0, 255, 0, 0}};
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            // Indices stay within 0..2, the three entries of the colour table.
            indexed.RowPointer(y)[x] = static_cast<std::uint8_t>((x + y) % 3);
        }
    }
    Bitmap withAlpha;
    withAlpha.Assign(Gradient(20, 10));
    withAlpha.SetPixelFormat(PixelFormat::Rgb32);
    withAlpha.RowPointer(3)[4 * 5 + 3] = 17;  // the fourth byte plays no part
    for (const Bitmap* picture : {&indexed, &withAlpha}) {
        Bitmap converted;
        converted.Assign(*picture);
        converted.SetPixelFormat(PixelFormat::Rgb24);
        // The left side leaves the conversion to the encoder, the right side is converted
        // beforehand by Bitmap.
        EXPECT_EQ(Encode(*picture, 85, false), Encode(converted, 85, false));
    }
}

TEST(JpegEncode, PictureWithoutPixelsGivesEmptyFile) {
    TempFolder scratch;
    const std::string path = scratch / "empty.jpg";
    testing::WriteFileBytes(path, Bytes(100, 0xAA));  // replaced, not appended to
    for (auto [width, height] : {std::pair{0, 0}, {5, 0}, {0, 5}}) {
        Bitmap picture;
        picture.SetSize(width, height);
        TJPEGImage image;
        image.Assign(picture);
        image.SaveToFile(path);
        EXPECT_TRUE(ReadFileBytes(path).empty()) << width << "x" << height;
    }
    TJPEGImage fresh;
    // The loop left the file empty, so it is filled again. Otherwise a save that wrote nothing
    // would go unnoticed.
    testing::WriteFileBytes(path, Bytes(100, 0xAA));
    fresh.SaveToFile(path);
    EXPECT_TRUE(ReadFileBytes(path).empty());
}

TEST(JpegEncode, RoundTripKeepsASmoothPicture) {
    Bitmap original;
    original.SetSize(40, 24);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 40; ++x) {
            std::uint8_t* pixel = original.RowPointer(y) + 3 * x;
            // The three channels stay within 40..196, 60..175 and 119..220. None wraps around,
            // which would make an edge that halved chroma blurs beyond the tolerance.
            pixel[0] = static_cast<std::uint8_t>(40 + 4 * x);
            pixel[1] = static_cast<std::uint8_t>(60 + 5 * y);
            pixel[2] = static_cast<std::uint8_t>(220 - 2 * x - y);
        }
    }
    TJPEGImage writer;
    // Every quantizer is 1 at this quality, so the remaining loss comes mainly from rounding and
    // from chroma shared by 2 x 2 pixels.
    writer.CompressionQuality = 100;
    writer.Assign(original);
    TempFolder scratch;
    writer.SaveToFile(scratch / "round.jpg");
    TJPEGImage reader;
    reader.LoadFromFile(scratch / "round.jpg");
    const Bitmap& decoded = reader.Picture();
    // Fatal, because the loop below reads three bytes per pixel.
    ASSERT_EQ(decoded.Format(), PixelFormat::Rgb24);
    for (int y = 0; y < 24; ++y) {
        for (int i = 0; i < 3 * 40; ++i) {
            EXPECT_NEAR(decoded.RowPointer(y)[i], original.RowPointer(y)[i], 4) << y << "," << i;
        }
    }
}

}  // namespace
}  // namespace brenvik
