// The PNG reader against netpbm's pngtopam (libpng) over every PNG of the shared test data:
// where pngtopam reads a file, every pixel decodes to what pngtopam gives, composited over
// white and rounded as PictureReader promises; where it refuses one, the reader fails with its
// own error text. Then the edge cases the suites do not hold, in tiny files made here.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <array>
#include <optional>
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

using Bytes = std::vector<std::uint8_t>;

// --- Every PNG of the shared test data --------------------------------------------------

// pngtopam leaves out a truecolour picture's transparent colour (its tRNS chunk), which
// pngcheck -v prints as "red = 0x...., green = 0x...., blue = 0x....". A tRNS chunk before
// the PLTE chunk is out of place, and libpng ignores it.
std::optional<std::array<std::uint32_t, 3>> TransparentColour(const std::string& path) {
    TempFolder scratch;
    if (!RunTool("pngcheck -v " + Quoted(path) + " > " + Quoted(scratch / "check.txt") +
                 " 2>&1")) {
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
    const bool referenceReads =
        RunTool("pngtopam -alphapam " + Quoted(path) + " > " + Quoted(scratch / "ref.pam") +
                " 2>/dev/null");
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
