// The WebP reader against libwebp's own dwebp over every WebP of the shared test data: still
// pictures decode to dwebp's pixels composited over white; animations (which dwebp does not
// decode) to their first frame, which webpmux extracts and dwebp decodes. Damaged files fail
// with the reader's own text.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "base/Error.h"
#include "imaging/PictureReader.h"
#include "support/Errors.h"
#include "support/PictureTestTools.h"

namespace brenvik {
namespace {

using test::ErrorMessageOf;
using test::TempFolder;
using testing::Quoted;
using testing::RunTool;
using testing::TestDataPath;

// dwebp's picture of a file, or of the first frame of an animation (whose frame, in the test
// files, covers the canvas from its top-left corner).
bool DecodeWithDwebp(const std::string& path, const TempFolder& scratch) {
    const std::string pam = Quoted(scratch / "ref.pam");
    if (RunTool("dwebp -quiet -pam " + Quoted(path) + " -o " + pam + " 2>/dev/null")) {
        return true;
    }
    return RunTool("webpmux -get frame 1 " + Quoted(path) + " -o " + Quoted(scratch / "f1.webp") +
                   " >/dev/null 2>&1") &&
           RunTool("dwebp -quiet -pam " + Quoted(scratch / "f1.webp") + " -o " + pam +
                   " 2>/dev/null");
}

class WebpFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(WebpFileTest, DecodesAsDwebpOrFailsWithTheReadersText) {
    const std::string path = TestDataPath(GetParam());
    TempFolder scratch;
    const bool referenceReads = DecodeWithDwebp(path, scratch);
    ::testing::internal::CaptureStderr();
    std::vector<std::uint8_t> decoded;
    const std::string error = ErrorMessageOf([&] {
        auto reader = OpenWebp(path);
        decoded = testing::DecodedBgr(*reader);
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the reader printed";
    if (!referenceReads) {
        EXPECT_EQ(error.rfind("Cannot read WebP file \"" + path + "\". ", 0), 0u) << error;
        return;
    }
    ASSERT_EQ(error, "(no error)");
    EXPECT_EQ(decoded, testing::ExpectedBgr(testing::ReadPam(scratch / "ref.pam")));
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, WebpFileTest,
                         ::testing::ValuesIn(testing::TestFilesWithExtensions({"webp"})),
                         [](const auto& info) { return testing::CaseName(info.param); });

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// The shared files hold no damaged WebP file: a good one cut short, and files that are none.
TEST(WebpReader, DamagedFilesFailWithTheReadersText) {
    TempFolder scratch;
    std::vector<std::uint8_t> bytes =
        test::ReadFileBytes(TestDataPath("libwebp-test-data/test.webp"));
    ASSERT_GT(bytes.size(), 1000u);
    bytes.resize(bytes.size() / 2);
    const std::string cut = scratch / "cut.webp";
    test::WriteFileBytes(cut, bytes);
    EXPECT_EQ(ErrorMessageOf([&] {
                  auto reader = OpenWebp(cut);
                  testing::DecodedBgr(*reader);
              }),
              "Cannot read WebP file \"" + cut + "\". Not enough data");
    const std::string text = scratch / "text.webp";
    test::WriteFileText(text, "RIFF but not a picture");
    EXPECT_EQ(ErrorMessageOf([&] {
                  OpenWebp(text);
              }).rfind("Cannot read WebP file \"" + text + "\". ", 0),
              0u);
    test::WriteFileText(text, "");
    EXPECT_EQ(ErrorMessageOf([&] { OpenWebp(text); }),
              "Cannot read WebP file \"" + text + "\". Not a WebP file");
}

TEST(WebpReader, ReadsTheOrientationOfItsExif) {
    for (const int orientation : {2, 4, 5, 7, 8}) {
        auto reader = OpenWebp(TestDataPath("pillow/webp/hopper_orientation_" +
                                            std::to_string(orientation) + ".webp"));
        EXPECT_EQ(reader->Metadata().orientation, orientation);
    }
}

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// WebP containers assembled here: chunks in a RIFF, little-endian fields.
void AppendLittleEndian(Bytes& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

Bytes WebpChunk(const char* fourcc, const Bytes& payload) {
    Bytes chunk(fourcc, fourcc + 4);
    AppendLittleEndian(chunk, static_cast<std::uint32_t>(payload.size()), 4);
    chunk.insert(chunk.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0) {
        chunk.push_back(0);
    }
    return chunk;
}

Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes body = {'W', 'E', 'B', 'P'};
    for (const Bytes& chunk : chunks) {
        body.insert(body.end(), chunk.begin(), chunk.end());
    }
    Bytes file = {'R', 'I', 'F', 'F'};
    AppendLittleEndian(file, static_cast<std::uint32_t>(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A lossless picture of width x height transparent black pixels in a few bytes: no transforms,
// and five prefix codes of one symbol each, so that a pixel takes no bits.
Bytes Lossless(std::uint32_t width, std::uint32_t height) {
    std::uint64_t bits = 0x2F;
    int count = 8;
    const auto put = [&](std::uint64_t value, int n) {
        bits |= value << count;
        count += n;
    };
    put(width - 1, 14);
    put(height - 1, 14);
    put(0, 4 + 3);  // no alpha, version 0; no transform, colour cache or meta codes
    for (int code = 0; code < 5; ++code) {
        put(1, 4);  // a simple code of one symbol, 0
    }
    Bytes payload;
    AppendLittleEndian(payload, static_cast<std::uint32_t>(bits), 4);
    AppendLittleEndian(payload, static_cast<std::uint32_t>(bits >> 32), 4);
    payload.resize(static_cast<std::size_t>((count + 7) / 8));
    return WebpChunk("VP8L", payload);
}

// The header of a lossy key frame of width x height (its data is never decoded here).
Bytes LossyHeader(std::uint32_t width, std::uint32_t height) {
    Bytes payload = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A};  // key frame, shown; start code
    AppendLittleEndian(payload, width, 2);
    AppendLittleEndian(payload, height, 2);
    payload.resize(30, 0);
    return WebpChunk("VP8 ", payload);
}

Bytes ExtendedHeader(std::uint32_t flags, std::uint32_t width, std::uint32_t height) {
    Bytes payload;
    AppendLittleEndian(payload, flags, 4);
    AppendLittleEndian(payload, width - 1, 3);
    AppendLittleEndian(payload, height - 1, 3);
    return WebpChunk("VP8X", payload);
}

std::int64_t PeakBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024LL;
}

// libwebp's own buffers count against the pixel-block ceiling with the picture: a lossless
// picture is decoded into 4-byte pixels of libwebp's before it is handed over as 4-byte
// pixels again, so 16384 x 16384 (a 28-byte file) would take 2 GiB.
TEST(WebpReader, LibwebpsBuffersCountAgainstTheCeiling) {
    TempFolder scratch;
    struct Case {
        const char* name;
        Bytes file;
        bool tooLarge;
    };
    const std::vector<Case> cases = {
        {"lossless 16384 x 16384", Riff({Lossless(16384, 16384)}), true},
        {"lossless 11585 x 11585", Riff({Lossless(11585, 11585)}), false},
        {"lossy 16383 x 16383", Riff({LossyHeader(16383, 16383)}), false},
    };
    for (const Case& c : cases) {
        const std::string path = scratch / "large.webp";
        test::WriteFileBytes(path, c.file);
        EXPECT_EQ(ErrorMessageOf([&] { OpenWebp(path); }),
                  c.tooLarge ? "Cannot read WebP file \"" + path + "\". The picture is too large"
                             : "(no error)")
            << c.name;
    }
}

// Only the first frame of an animation is shown, and only it is looked at: half a million
// frames cost neither the demuxer's list of them nor the animation decoder's walk.
TEST(WebpReader, AnimationFramesAfterTheFirstAreNotHeld) {
    TempFolder scratch;
    Bytes frame(12, 0);                 // at 0, 0; 1 x 1 pixels
    AppendLittleEndian(frame, 100, 3);  // 100 ms
    frame.push_back(0);                 // blended, not disposed
    const Bytes picture = Lossless(1, 1);
    frame.insert(frame.end(), picture.begin(), picture.end());
    const Bytes anmf = WebpChunk("ANMF", frame);
    Bytes file = Riff({ExtendedHeader(0x02, 1, 1), WebpChunk("ANIM", Bytes(6, 0))});
    file.reserve(file.size() + 500000 * anmf.size());
    for (int i = 0; i < 500000; ++i) {
        file.insert(file.end(), anmf.begin(), anmf.end());
    }
    const std::uint32_t riffSize = static_cast<std::uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) {
        file[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    }
    const std::string path = scratch / "frames.webp";
    test::WriteFileBytes(path, file);
    file = Bytes();
    const std::int64_t before = PeakBytes();
    auto reader = OpenWebp(path);
    EXPECT_EQ(testing::DecodedBgr(*reader), (Bytes{255, 255, 255}));
    EXPECT_LT(PeakBytes() - before, 48 << 20);
}

// Profiles, EXIF and XMP of up to 16 MiB are carried; larger chunks are neither carried nor
// read, and the picture still decodes.
TEST(WebpReader, MetadataChunksBeyond16MiBAreNotCarried) {
    TempFolder scratch;
    for (const std::size_t size : {std::size_t{1000}, (std::size_t{16} << 20) + 2}) {
        Bytes exif = testing::ExifWithOrientation(6);
        exif.resize(size, 0);
        const Bytes profile(size, 'p');
        const Bytes xmp(size, 'x');
        const std::string path = scratch / "metadata.webp";
        test::WriteFileBytes(
            path, Riff({ExtendedHeader(0x20 | 0x08 | 0x04, 1, 1), WebpChunk("ICCP", profile),
                        Lossless(1, 1), WebpChunk("EXIF", exif), WebpChunk("XMP ", xmp)}));
        auto reader = OpenWebp(path);
        const bool carried = size <= (std::size_t{16} << 20);
        EXPECT_EQ(reader->Metadata().icc, carried ? profile : Bytes{}) << size;
        EXPECT_EQ(reader->Metadata().exif, carried ? exif : Bytes{}) << size;
        EXPECT_EQ(reader->Metadata().xmp, carried ? xmp : Bytes{}) << size;
        EXPECT_EQ(reader->Metadata().orientation, carried ? 6 : 1) << size;
        EXPECT_EQ(testing::DecodedBgr(*reader), (Bytes{255, 255, 255})) << size;
    }
}

}  // namespace
}  // namespace brenvik
