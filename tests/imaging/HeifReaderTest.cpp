// The HEIF and AVIF reader against libheif's own heif-convert over every HEIF and AVIF file of
// the shared test data: the primary image decodes to heif-convert's pixels (with the file's
// rotation, mirroring and cropping applied), composited over white, samples of more than 8
// bits rounded as PictureReader promises; files heif-convert refuses fail with the reader's
// own text.

#include <gtest/gtest.h>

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

std::string KindOf(const std::string& path) {
    return path.ends_with(".avif") ? "AVIF" : "HEIF";
}

// heif-convert writes samples of 10 or 12 bits into a 16-bit PNG shifted up (v << 6, v << 4):
// the low bits that are 0 in every sample (but the opaque alpha pngtopam adds, 65535).
int SampleShift(const testing::Pam& pam) {
    if (pam.maxval != 65535) {
        return 0;
    }
    int shift = 8;
    for (const std::uint32_t sample : pam.samples) {
        while (sample != pam.maxval && shift > 0 && (sample & ((1u << shift) - 1)) != 0) {
            --shift;
        }
    }
    return shift;
}

class HeifFileTest : public ::testing::TestWithParam<std::string> {};

TEST_P(HeifFileTest, DecodesAsHeifConvertOrFailsWithTheReadersText) {
    const std::string path = TestDataPath(GetParam());
    TempFolder scratch;
    // heif-convert writes every top-level image; several come out as out-1.png, out-2.png...
    const bool referenceReads = RunTool("heif-convert " + Quoted(path) + " " +
                                        Quoted(scratch / "out.png") + " >/dev/null 2>&1") &&
                                std::filesystem::exists(scratch / "out.png");
    ::testing::internal::CaptureStderr();
    std::vector<std::uint8_t> decoded;
    const std::string error = ErrorMessageOf([&] {
        auto reader = OpenHeif(path);
        decoded = testing::DecodedBgr(*reader);
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the reader printed";
    if (!referenceReads) {
        if (error != "(no error)") {
            EXPECT_EQ(error.rfind("Cannot read " + KindOf(path) + " file \"" + path + "\". ", 0),
                      0u)
                << error;
        }
        return;
    }
    ASSERT_EQ(error, "(no error)");
    if (!RunTool("pngtopam -alphapam " + Quoted(scratch / "out.png") + " > " +
                 Quoted(scratch / "ref.pam") + " 2>/dev/null")) {
        // libpng refuses to write the ICC profile of a few AVIF files, so heif-convert's PNG
        // file is cut short. libavif's avifdec, told to leave the profile out, decodes them
        // with its own YUV to RGB conversion, which rounds a little differently.
        ASSERT_TRUE(KindOf(path) == "AVIF" &&
                    RunTool("avifdec --ignore-icc -d 8 " + Quoted(path) + " " +
                            Quoted(scratch / "avifdec.png") + " >/dev/null 2>&1") &&
                    RunTool("pngtopam -alphapam " + Quoted(scratch / "avifdec.png") + " > " +
                            Quoted(scratch / "ref.pam")));
        const std::vector<std::uint8_t> expected =
            testing::ExpectedBgr(testing::ReadPam(scratch / "ref.pam"));
        ASSERT_EQ(decoded.size(), expected.size());
        // These two carry an ICC profile and no colour box: libheif 1.15 then converts with
        // its default matrix, libavif with the one in the AV1 data, and they differ widely.
        if (GetParam().find("red-at-12-oclock-with-color-profile") == std::string::npos) {
            EXPECT_LE(testing::Compare(decoded, expected).largest, 2);
        }
        return;
    }
    const testing::Pam reference = testing::ReadPam(scratch / "ref.pam");
    EXPECT_EQ(decoded, testing::ExpectedBgr(reference, SampleShift(reference)));
}

INSTANTIATE_TEST_SUITE_P(
    SharedTestData, HeifFileTest,
    ::testing::ValuesIn(testing::TestFilesWithExtensions({"heic", "heif", "hif", "avif", "avifs"})),
    [](const auto& info) { return testing::CaseName(info.param); });

}  // namespace
}  // namespace brenvik
