// The WebP reader against libwebp's own dwebp over every WebP of the shared test data: still
// pictures decode to dwebp's pixels composited over white; animations (which dwebp does not
// decode) to their first frame, which webpmux extracts and dwebp decodes. Damaged files fail
// with the reader's own text.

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
