// Every JPEG file of the shared test data decoded as the program decodes it and by djpeg with
// the same parameters, and the picture encoded again as the program encodes it and by cjpeg:
// the same bytes as the x86-64 library makes (djpeg and cjpeg are this machine's x86-64
// programs, also where this test runs under qemu for arm64). On x86-64 the library's own SIMD
// is switched off here, so that the program computes the float DCT with its own routines
// (JpegFloatDct.h) there as well; the tools run with it on.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/JpegImage.h"
#include "support/PictureTestTools.h"

namespace brenvik {
namespace {

using test::TempFolder;
using testing::AsRgb;
using testing::Pnm;
using testing::Quoted;
using testing::ReadFileBytes;
using testing::TestDataPath;

// Set before main, so before libjpeg first looks at it.
const bool kLibrarySimdOff = setenv("JSIMD_FORCENONE", "1", 1) == 0;

// A tool of libjpeg-turbo-progs with the library's SIMD as it is by default.
std::string Tool(const std::string& arguments) {
    return "env -u JSIMD_FORCENONE " + arguments;
}

class EveryJpegFile : public ::testing::TestWithParam<std::string> {};

TEST_P(EveryJpegFile, DecodesAndEncodesAsTheX8664Library) {
    ASSERT_TRUE(kLibrarySimdOff);
    const std::string path = TestDataPath(GetParam());
    TempFolder scratch;
    Bitmap picture;
    try {
        TJPEGImage image;
        image.LoadFromFile(path);
        image.AssignTo(picture);
    } catch (const Error&) {
        const int status = testing::ToolStatus(
            Tool("djpeg -dct float -outfile /dev/null " + Quoted(path) + " 2>/dev/null"));
        EXPECT_NE(status, 0) << "djpeg decodes what the program refuses";
        return;
    }
    if (picture.Format() == PixelFormat::Rgb32) {
        return;  // four components: djpeg has no CMYK output (JpegDecodeTest compares them)
    }
    // -colors 236 selects the program's quantizers: one-pass for grey, two-pass for colour.
    const bool quantized = picture.Format() == PixelFormat::Indexed8;
    const std::string pnm = scratch / "djpeg.pnm";
    const int status = testing::ToolStatus(
        Tool(std::string("djpeg -dct float ") + (quantized ? "-colors 236 " : "") +
             "-ppm -outfile " + Quoted(pnm) + " " + Quoted(path) + " 2>/dev/null"));
    ASSERT_TRUE(status == 0 || status == 2) << "djpeg failed";  // 2: it warned
    const Pnm decoded = AsRgb(picture);
    ASSERT_TRUE(decoded.samples == AsRgb(testing::ReadPnm(pnm)).samples) << "decoded pixels differ";

    testing::WritePpm(scratch / "in.ppm", decoded);
    Bitmap rgb;
    rgb.Assign(picture);
    rgb.SetPixelFormat(PixelFormat::Rgb24);
    for (const auto& [quality, progressive] : {std::pair{80, false}, std::pair{93, true}}) {
        TJPEGImage encoder;
        encoder.Assign(rgb);
        encoder.CompressionQuality = quality;
        encoder.ProgressiveEncoding = progressive;
        const ByteBuffer& ours = encoder.CompressedData();
        const std::string out = scratch / "cjpeg.jpg";
        ASSERT_TRUE(
            testing::RunTool(Tool("cjpeg -dct float -baseline -quality " + std::to_string(quality) +
                                  (progressive ? " -progressive" : "") + " -outfile " +
                                  Quoted(out) + " " + Quoted(scratch / "in.ppm"))));
        EXPECT_TRUE(std::vector<std::uint8_t>(ours.begin(), ours.end()) == ReadFileBytes(out))
            << "encoded at quality " << quality << (progressive ? ", progressive" : "");
    }
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, EveryJpegFile,
                         ::testing::ValuesIn(testing::TestFilesWithExtensions({"jpg", "jpeg",
                                                                               "jpe"})),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (const char c : info.param) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace brenvik
