// The states of a TJPEGImage: what loading, decoding, assigning and saving hold and redo.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "support/ImagingTestTools.h"

namespace brenvik {
namespace {

using test::TempFolder;
using testing::ReadFileBytes;
using testing::TestDataPath;
using testing::WriteFileBytes;

using Bytes = std::vector<std::uint8_t>;

// Exercises TJPEGImage as a holder of a JPEG datastream, a bitmap or both, and checks which of
// them each call uses. Loading takes size and scan type from the headers, Picture and AssignTo
// decode, Assign replaces what was loaded, and SaveToFile and CompressedData hand out the held
// datastream or encode the bitmap. Results are judged by comparing saved files byte for byte, and
// by the frame marker that FrameMarker finds in the output.
const std::string kSequential = "libjpeg-turbo/testimages/testorig.jpg";
const std::string kProgressive = "libjpeg-turbo/testimages-history/testimgp.jpg";

// The frame marker of a datastream: 0xC0 baseline, 0xC2 progressive.
int FrameMarker(const Bytes& data) {
    // Starts past the two-byte SOI; the bound keeps the marker and both length bytes, up to at +
    // 3, inside the data.
    for (std::size_t at = 2; at + 4 <= data.size();) {
        const int marker = data[at + 1];
        // 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC (arithmetic conditioning) lie within the
        // range of frame markers but start no frame.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
            marker != 0xCC) {
            return marker;
        }
        // The big-endian length counts its own two bytes but not the marker's, hence the extra 2:
        // length bytes 0x00 0x10 give a step of 18.
        at += 2 + ((data[at + 2] << 8) | data[at + 3]);
    }
    // No frame header before the data ends; -1 equals no marker, so a comparison with an expected
    // one fails.
    return -1;
}

// One byte with a known value, at offset 5 of row 2, lets a test tell a copy from the original.
Bitmap SmallPicture() {
    Bitmap picture;
    picture.SetSize(9, 7);
    picture.RowPointer(2)[5] = 10;
    return picture;
}

TEST(JpegImage, StartsEmptyWithTheProgramsSettings) {
    TJPEGImage image;
    EXPECT_EQ(image.CompressionQuality, 90);
    EXPECT_FALSE(image.ProgressiveEncoding);
    EXPECT_EQ(image.PixelFormat, JpegPixelFormat::jf24Bit);
    EXPECT_TRUE(image.Picture().Empty());
    EXPECT_TRUE(image.CompressedData().empty());
}

struct LoadCase {
    std::string file;
    int width;
    int height;
    bool progressive;
};

class JpegImageLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(JpegImageLoad, ReadsSizeAndScanCountFromTheHeaders) {
    const LoadCase& c = GetParam();
    TJPEGImage image;
    // Starting from the opposite of the expected value makes the case fail if a load leaves the
    // flag alone.
    image.ProgressiveEncoding = !c.progressive;  // every load overwrites it
    image.LoadFromFile(TestDataPath(c.file));
    EXPECT_EQ(image.Width(), c.width);
    EXPECT_EQ(image.Height(), c.height);
    EXPECT_EQ(image.ProgressiveEncoding, c.progressive);
}

INSTANTIATE_TEST_SUITE_P(
    Files, JpegImageLoad,
    ::testing::Values(LoadCase{kSequential, 227, 149, false},
                      LoadCase{kProgressive, 227, 149, true},
                      LoadCase{"libjpeg-turbo/testimages/testimgari.jpg", 227, 149, false},
                      LoadCase{"zune-image/test-images-jpeg/down_sampled_grayscale_prog.jpg", 900,
                               675, true}));

TEST(JpegImage, LoadingDecodesNoPixels) {
    // Scan data that cannot be decoded is only noticed when the picture is asked for.
    TempFolder scratch;
    const std::string path = scratch / "x.jpg";
    // Two components: the header reads, the colour conversion is refused when decoding.
    const Bytes twoComponents = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0E, 8,    0,    16,   0,
                                 16,   2,    1,    0x11, 0,    2,    0x11, 0,    0xFF, 0xDA,
                                 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xD9};
    WriteFileBytes(path, twoComponents);
    TJPEGImage image;
    image.LoadFromFile(path);
    // The size comes from the frame header alone: its width bytes 0, 16 give 0 * 256 + 16 = 16.
    EXPECT_EQ(image.Width(), 16);
    EXPECT_THROW(image.Picture(), EJPEG);
}

TEST(JpegImage, SecondDecodingReturnsTheHeldPicture) {
    TJPEGImage image;
    image.LoadFromFile(TestDataPath(kSequential));
    const Bitmap& first = image.Picture();
    // Taken before the second call, so that decoding into a new pixel block would show as a
    // changed address.
    const std::uint8_t* pixels = first.PixelBlock();
    const Bitmap& second = image.Picture();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(second.PixelBlock(), pixels);
    Bitmap copy;
    image.AssignTo(copy);
    EXPECT_EQ(copy.Width(), 227);
    EXPECT_NE(copy.PixelBlock(), pixels) << "the caller gets its own copy";
}

TEST(JpegImage, SavingALoadedFileWritesItsBytesUnchanged) {
    TempFolder scratch;
    for (const std::string& file : {kSequential, kProgressive}) {
        TJPEGImage image;
        image.LoadFromFile(TestDataPath(file));
        // A quality set after loading must have no effect here; if saving encoded anew, the bytes
        // would differ from the source file.
        image.CompressionQuality = 25;
        image.SaveToFile(scratch / "copy.jpg");
        EXPECT_EQ(ReadFileBytes(scratch / "copy.jpg"), ReadFileBytes(TestDataPath(file)));
        image.Picture();  // decoded: still holds the loaded datastream
        image.SaveToFile(scratch / "copy.jpg");
        EXPECT_EQ(ReadFileBytes(scratch / "copy.jpg"), ReadFileBytes(TestDataPath(file)));
    }
}

TEST(JpegImage, AssignDropsTheDatastreamAndHoldsACopy) {
    TJPEGImage image;
    image.LoadFromFile(TestDataPath(kSequential));
    Bitmap picture = SmallPicture();
    image.Assign(picture);
    picture.RowPointer(2)[5] = 99;  // the object's copy is independent
    EXPECT_EQ(image.Width(), 9);
    EXPECT_EQ(image.Height(), 7);
    // Reading 10 and not 99 shows that the later write to the caller's bitmap did not reach the
    // held one.
    EXPECT_EQ(image.Picture().RowPointer(2)[5], 10);
    const ByteBuffer& encoded = image.CompressedData();
    EXPECT_NE(Bytes(encoded.begin(), encoded.end()), ReadFileBytes(TestDataPath(kSequential)));
}

TEST(JpegImage, EncodedDataIsKeptUntilTheNextAssign) {
    TempFolder scratch;
    TJPEGImage image;
    image.Assign(SmallPicture());
    image.CompressionQuality = 90;
    // The first save encodes at quality 90 and keeps the result, which the second save writes
    // again.
    image.SaveToFile(scratch / "a.jpg");
    image.CompressionQuality = 25;  // setting the quality re-encodes nothing
    image.SaveToFile(scratch / "b.jpg");
    EXPECT_EQ(ReadFileBytes(scratch / "a.jpg"), ReadFileBytes(scratch / "b.jpg"));
    // The same pixels again, but Assign discards the kept encoding, so the next save encodes at
    // quality 25 and its bytes differ.
    image.Assign(SmallPicture());
    image.SaveToFile(scratch / "c.jpg");
    EXPECT_NE(ReadFileBytes(scratch / "a.jpg"), ReadFileBytes(scratch / "c.jpg"));
}

TEST(JpegImage, ProgressiveSourceGivesProgressiveOutput) {
    // The resize job reads and writes through one object: the load's scan count survives
    // Assign and chooses the output's frame type.
    TempFolder scratch;
    for (const auto& [file, marker] : {std::pair{kProgressive, 0xC2}, {kSequential, 0xC0}}) {
        TJPEGImage image;
        image.LoadFromFile(TestDataPath(file));
        Bitmap working;
        // The pixels must be taken out before Assign below replaces the loaded picture; only the
        // progressive flag is carried from the source to the output.
        image.AssignTo(working);
        working.SetSize(100, 60);  // stands in for the resampler
        image.CompressionQuality = 80;
        image.Assign(working);
        image.SaveToFile(scratch / "out.jpg");
        EXPECT_EQ(FrameMarker(ReadFileBytes(scratch / "out.jpg")), marker) << file;
    }
    TJPEGImage fresh;  // a bitmap or TIFF source
    fresh.Assign(SmallPicture());
    const ByteBuffer& encoded = fresh.CompressedData();
    // Nothing was loaded, so ProgressiveEncoding still has its default of false and the frame is
    // baseline.
    EXPECT_EQ(FrameMarker(Bytes(encoded.begin(), encoded.end())), 0xC0);
}

TEST(JpegImage, FailedSaveLeavesTheExistingFile) {
    TempFolder scratch;
    const std::string path = scratch / "keep.jpg";
    WriteFileBytes(path, {1, 2, 3});
    TJPEGImage image;
    Bitmap tooWide;
    tooWide.SetSize(70000, 1);  // beyond JPEG's largest dimension
    // Assign accepts the width; the error is raised only when SaveToFile has to encode. JPEG
    // stores each dimension in 16 bits, so 70000 exceeds even the 65535 they can express.
    image.Assign(tooWide);
    EXPECT_THROW(image.SaveToFile(path), EJPEG);
    // The three old bytes prove that the failed encoding neither truncated nor replaced the file.
    EXPECT_EQ(ReadFileBytes(path), (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace brenvik
