// Metadata read by every reader - ICC profile, EXIF, XMP and the EXIF orientation - against
// exiftool's own extraction of the same blocks from shared test files of each format; then
// JPEG outputs carrying metadata: where the segments go, what is left out, and that an
// output without metadata is byte for byte what it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "imaging/Exif.h"
#include "imaging/JpegImage.h"
#include "imaging/PictureReader.h"
#include "imaging/TiffReader.h"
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

// The metadata of a file as the program reads it, by its extension.
ImageMetadata MetadataOf(const std::string& path) {
    const std::string extension = path.substr(path.rfind('.') + 1);
    if (extension == "jpg") {
        TJPEGImage image;
        image.LoadFromFile(path);
        return image.Metadata();
    }
    if (extension == "tiff" || extension == "tif") {
        ImageMetadata metadata;
        metadata.icc = ReadTiffIccProfile(path);
        return metadata;
    }
    std::unique_ptr<PictureReader> reader = extension == "png"    ? OpenPng(path)
                                            : extension == "webp" ? OpenWebp(path)
                                                                  : OpenHeif(path);
    return reader->Metadata();
}

class MetadataFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MetadataFileTest, IsWhatExiftoolExtracts) {
    const std::string path = TestDataPath(GetParam());
    const ImageMetadata metadata = MetadataOf(path);
    EXPECT_EQ(metadata.icc, Exiftool("ICC_Profile", path));
    const bool heif = path.ends_with(".heic") || path.ends_with(".avif");
    if (path.ends_with(".tiff")) {
        return;  // only the profile is read from TIFF files
    }
    EXPECT_EQ(metadata.exif, Exiftool("EXIF", path));
    EXPECT_EQ(metadata.xmp, Exiftool("XMP", path));
    // HEIF pictures come upright from libheif, whatever their EXIF says.
    const std::string orientation = ExiftoolValue("EXIF:Orientation", path);
    EXPECT_EQ(metadata.orientation,
              heif || orientation.empty() || orientation == "0" ? 1 : std::stoi(orientation));
    EXPECT_EQ(metadata.decoderOriented, heif);
    EXPECT_EQ(ExifOrientation(metadata.exif),
              orientation.empty() || orientation == "0" ? 1 : std::stoi(orientation));
}

INSTANTIATE_TEST_SUITE_P(
    SharedFiles, MetadataFileTest,
    ::testing::Values(
        // PNG: eXIf with orientation 6 and iCCP; iTXt XMP; eXIf.
        "image-png/bugfixes/F-exif-chunk-early.png", "image-rs/png/tp1n3p08_xmp.png",
        "pngsuite/exif2c08.png",
        // WebP: EXIF with orientation 8; XMP; ICC, EXIF and XMP.
        "pillow/webp/hopper_orientation_8.webp", "image-rs/webp/simple_xmp.webp",
        "pillow/webp/flower.webp",
        // HEIF and AVIF: Display P3 profile, Exif and XMP items; all three with IPTC; ICC.
        "pillow-heif/heif-other/pug.heic", "pillow-heif/heif-other/L_exif_xmp_iptc.heic",
        "avif-sample-images/red-at-12-oclock-with-color-profile-lossy.avif",
        // JPEG: EXIF with a thumbnail, XMP and ICC; a profile in 7 segments; orientation 8;
        // orientation 0.
        "wide-gamut-tests/P3-sRGB-color-bars.jpg", "pillow/jpeg-meta/icc_profile_big.jpg",
        "exif-orientation-examples/Landscape_8.jpg", "exif-orientation-examples/Landscape_0.jpg",
        // TIFF: the ICC profile tag.
        "pillow/tiff/tiff_16bit_RGBa.tiff"),
    [](const auto& info) { return testing::CaseName(info.param); });

TEST(TiffIccProfile, IsEmptyWithoutOneAndRefusesWhatIsNoFile) {
    EXPECT_TRUE(
        ReadTiffIccProfile(TestDataPath("libtiff/test-images/lzw-single-strip.tiff")).empty());
    EXPECT_TRUE(ReadTiffIccProfile(TestDataPath("no-such-file.tif")).empty());
    TempFolder scratch;
    ASSERT_EQ(::mkfifo((scratch / "pipe.tif").c_str(), 0600), 0);
    EXPECT_EQ(ErrorMessageOf([&] { ReadTiffIccProfile(scratch / "pipe.tif"); }),
              "Cannot open file \"" + scratch / "pipe.tif" + "\". Not a regular file");
}

TEST(JpegMetadata, IsReadOnLoadAndDroppedByAssign) {
    TJPEGImage image;
    image.LoadFromFile(TestDataPath("exif-orientation-examples/Landscape_6.jpg"));
    EXPECT_EQ(image.Metadata().orientation, 6);
    EXPECT_FALSE(image.Metadata().exif.empty());
    Bitmap picture;
    picture.SetSize(2, 2);
    image.Assign(picture);
    EXPECT_TRUE(image.Metadata().exif.empty());
    EXPECT_EQ(image.Metadata().orientation, 1);
}

// --- JPEG outputs with metadata -------------------------------------------------------

Bitmap Gradient(int width, int height) {
    Bitmap picture;
    picture.SetPixelFormat(PixelFormat::Rgb24);
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = picture.RowPointer(y) + 3 * x;
            pixel[0] = static_cast<std::uint8_t>(x * 7);
            pixel[1] = static_cast<std::uint8_t>(y * 11);
            pixel[2] = static_cast<std::uint8_t>(x * y);
        }
    }
    return picture;
}

Bytes Encode(const Bitmap& picture, const OutputMetadata* metadata, bool progressive = false) {
    TJPEGImage image;
    image.Assign(picture);
    image.CompressionQuality = 80;
    image.ProgressiveEncoding = progressive;
    if (metadata != nullptr) {
        image.SetOutputMetadata(*metadata);
    }
    const ByteBuffer& data = image.CompressedData();
    return Bytes(data.begin(), data.end());
}

struct Segment {
    std::uint8_t marker;
    std::size_t start;  // of the marker
    std::size_t size;   // marker, length and data
};

// The marker segments before the first scan, SOI left out.
std::vector<Segment> Segments(const Bytes& data) {
    std::vector<Segment> segments;
    for (std::size_t at = 2; at + 4 <= data.size() && data[at] == 0xFF;) {
        const std::size_t length = (data[at + 2] << 8) | data[at + 3];
        segments.push_back({data[at + 1], at, 2 + length});
        if (data[at + 1] == 0xDA) {
            break;
        }
        at += 2 + length;
    }
    return segments;
}

// The datastream with every APP1 and APP2 segment taken out.
Bytes WithoutMetadataSegments(const Bytes& data) {
    Bytes kept(data.begin(), data.begin() + 2);
    std::size_t resume = 2;
    for (const Segment& segment : Segments(data)) {
        if (segment.marker == 0xE1 || segment.marker == 0xE2) {
            kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(resume),
                        data.begin() + static_cast<std::ptrdiff_t>(segment.start));
            resume = segment.start + segment.size;
        }
    }
    kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(resume), data.end());
    return kept;
}

TEST(JpegOutputMetadata, NoneLeavesTheBytesAsTheyWere) {
    const Bitmap picture = Gradient(33, 17);
    const OutputMetadata none;
    for (const bool progressive : {false, true}) {
        EXPECT_EQ(Encode(picture, &none, progressive), Encode(picture, nullptr, progressive));
        JpegRowEncoder plain(33, 17, 80, progressive);
        JpegRowEncoder empty(33, 17, 80, progressive, none);
        for (int y = 0; y < 17; ++y) {
            plain.WriteRow(picture.RowPointer(y));
            empty.WriteRow(picture.RowPointer(y));
        }
        const ByteBuffer a = plain.Finish();
        const ByteBuffer b = empty.Finish();
        EXPECT_EQ(Bytes(a.begin(), a.end()), Bytes(b.begin(), b.end()));
        EXPECT_EQ(Bytes(a.begin(), a.end()), Encode(picture, nullptr, progressive));
    }
}

TEST(JpegOutputMetadata, RoundTripsInItsOwnSegmentsAfterTheJfifHeader) {
    OutputMetadata metadata;
    // A profile of 399788 bytes (7 segments), EXIF made ready for the output, an XMP packet.
    metadata.icc = Exiftool("ICC_Profile", TestDataPath("pillow/jpeg-meta/icc_profile_big.jpg"));
    ASSERT_EQ(metadata.icc.size(), 399788u);
    metadata.exif = ExifForOutput(
        Exiftool("EXIF", TestDataPath("wide-gamut-tests/P3-sRGB-red.jpg")), 33, 17, true);
    ASSERT_FALSE(metadata.exif.empty());
    metadata.xmp = Exiftool("XMP", TestDataPath("wide-gamut-tests/P3-sRGB-red.jpg"));
    ASSERT_FALSE(metadata.xmp.empty());

    const Bitmap picture = Gradient(33, 17);
    const Bytes encoded = Encode(picture, &metadata);
    std::vector<std::uint8_t> markers;
    for (const Segment& segment : Segments(encoded)) {
        markers.push_back(segment.marker);
    }
    ASSERT_GE(markers.size(), 10u);
    EXPECT_EQ(Bytes(markers.begin(), markers.begin() + 10),
              (Bytes{0xE0, 0xE1, 0xE1, 0xE2, 0xE2, 0xE2, 0xE2, 0xE2, 0xE2, 0xE2}));
    // The picture's own segments and scans are untouched.
    EXPECT_EQ(WithoutMetadataSegments(encoded), Encode(picture, nullptr));

    TempFolder scratch;
    test::WriteFileBytes(scratch / "out.jpg", encoded);
    TJPEGImage loaded;
    loaded.LoadFromFile(scratch / "out.jpg");
    EXPECT_EQ(loaded.Metadata().icc, metadata.icc);
    EXPECT_EQ(loaded.Metadata().exif, metadata.exif);
    EXPECT_EQ(loaded.Metadata().xmp, metadata.xmp);
    EXPECT_EQ(ExiftoolValue("ICC_Profile:ProfileDescription", scratch / "out.jpg"), "TIFF RGB");
    EXPECT_EQ(ExiftoolValue("ExifIFD:ExifImageWidth", scratch / "out.jpg"), "33");
    EXPECT_EQ(ExiftoolValue("IFD1:ThumbnailLength", scratch / "out.jpg"), "");
}

// One APP1 segment holds 65533 bytes: "Exif\0\0" and 65527 of EXIF; an XMP packet may have
// 65502 bytes. Larger ones are left out, and nothing else changes.
TEST(JpegOutputMetadata, LeavesOutWhatOneSegmentCannotHold) {
    const Bitmap picture = Gradient(8, 8);
    const Bytes plain = Encode(picture, nullptr);
    const auto appSegments = [](const Bytes& data) {
        std::size_t count = 0;
        for (const Segment& segment : Segments(data)) {
            count += segment.marker == 0xE1;
        }
        return count;
    };
    Bytes exif = testing::ExifWithOrientation(1);
    exif.resize(kMaxJpegExifBytes, 0);
    OutputMetadata fits;
    fits.exif = exif;
    fits.xmp = Bytes(kMaxJpegXmpBytes, ' ');
    const Bytes both = Encode(picture, &fits);
    EXPECT_EQ(appSegments(both), 2u);
    EXPECT_EQ(WithoutMetadataSegments(both), plain);

    OutputMetadata beyond;
    beyond.exif = exif;
    beyond.exif.push_back(0);
    beyond.xmp = Bytes(kMaxJpegXmpBytes + 1, ' ');
    EXPECT_EQ(Encode(picture, &beyond), plain);
}

TEST(JpegOutputMetadata, IsWrittenBySaveToFile) {
    OutputMetadata metadata;
    metadata.exif = testing::ExifWithOrientation(1);
    TJPEGImage image;
    image.Assign(Gradient(5, 4));
    image.SetOutputMetadata(metadata);
    TempFolder scratch;
    image.SaveToFile(scratch / "out.jpg");
    TJPEGImage loaded;
    loaded.LoadFromFile(scratch / "out.jpg");
    EXPECT_EQ(loaded.Metadata().exif, metadata.exif);
}

}  // namespace
}  // namespace brenvik
