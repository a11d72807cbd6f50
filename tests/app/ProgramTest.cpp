// The built program, run as a user runs it, with its settings in a key file of a temporary
// configuration folder. Outputs are compared byte for byte with independent routes:
// libjpeg's djpeg and libtiff's RGBA reader for decoding, the reference resampler of the
// resampler's tests, a bitmap file laid out here, and libjpeg's cjpeg for encoding.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <variant>

#include "app/support/ProgramRun.h"
#include "app/support/XServer.h"
#include "imaging/Bitmap.h"
#include "resample/support/ReferenceResampler.h"
#include "support/Files.h"
#include "support/TempFolder.h"

// Starts the built program as a separate process on files in throwaway folders and checks its exit
// status, its messages and the files it leaves. A test stores settings with Set and puts sources
// into pics/; Run then writes the collected settings to the key file just before the start, so a
// Set after Run has no effect on that run. The end-to-end cases decode the same source by another
// route, resample it with the reference and compare whole files. Pictures pass between the helpers
// as Rgb24 bitmaps. The tests that need an X server skip themselves without Xvfb, and the last
// group inspects windows through xcb while the program is still running.
extern char** environ;

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Both paths are compiled in through macros of the build, so the tests do not depend on the folder
// they are started from.
const std::string kProgram = BRENVIK_PROGRAM;
const std::string kTestData = BRENVIK_TESTDATA_DIR;

// ---- Files and tools -----------------------------------------------------------------

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no fixed order; sorting lets the tests compare against
    // literal lists. In byte order "a.bmp" comes before "a_8x6.bmp", since '.' sorts before '_'.
    std::sort(names.begin(), names.end());
    return names;
}

using Outcome = test::ProgramRun;

// The command goes through the shell, so paths in it need Quoted. A failed ASSERT leaves only this
// function: the test is marked as failed, but the caller carries on with whatever file the tool
// left.
void RunTool(const std::string& commandLine) {
    ASSERT_EQ(std::system(commandLine.c_str()), 0) << commandLine;
}

// Single quotes keep spaces and shell characters in a path literal. The path must not contain a
// single quote itself.
std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// ---- Pictures ------------------------------------------------------------------------

Bitmap NewRgb24(std::int32_t width, std::int32_t height) {
    Bitmap bitmap;
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    bitmap.SetSize(width, height);
    return bitmap;
}

// A binary PPM (as djpeg writes it) as an Rgb24 picture.
Bitmap ReadPpm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    // Extraction stops right after "255", and one whitespace byte separates the header from the
    // pixels. Exactly one byte is taken: skipping whitespace in general could also swallow first
    // pixels whose values happen to be 10 or 32.
    in.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxValue, 255);
    Bitmap bitmap = NewRgb24(width, height);
    // PPM rows have no padding, so a row is exactly 3 * width bytes.
    std::vector<char> row(3 * static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        in.read(row.data(), static_cast<std::streamsize>(row.size()));
        std::uint8_t* pixel = bitmap.RowPointer(y);
        for (int x = 0; x < width; ++x) {
            // PPM stores red, green, blue, while Rgb24 rows hold blue, green, red, so the outer
            // two bytes change places.
            pixel[3 * x] = static_cast<std::uint8_t>(row[3 * x + 2]);
            pixel[3 * x + 1] = static_cast<std::uint8_t>(row[3 * x + 1]);
            pixel[3 * x + 2] = static_cast<std::uint8_t>(row[3 * x]);
        }
    }
    return bitmap;
}

// The inverse of ReadPpm: writes the three-line header and turns each pixel from blue, green, red
// back to red, green, blue. It hands the expected picture to cjpeg.
void WritePpm(const std::string& path, const Bitmap& bitmap) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << bitmap.Width() << " " << bitmap.Height() << "\n255\n";
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* pixel = bitmap.RowPointer(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            out.put(static_cast<char>(pixel[3 * x + 2]));
            out.put(static_cast<char>(pixel[3 * x + 1]));
            out.put(static_cast<char>(pixel[3 * x]));
        }
    }
}

// The JPEG decoded by libjpeg's own djpeg with the floating-point inverse DCT; with
// options such as "-colors 236" for a quantized decoding.
Bitmap DecodeWithDjpeg(const std::string& jpegPath, const std::string& scratch,
                       const std::string& options = "") {
    // The scratch file is overwritten on each call. With -pnm a greyscale JPEG would come out as
    // "P5" and fail the check in ReadPpm, so the sources must be colour pictures.
    RunTool("djpeg -dct float " + options + " -pnm -outfile " + Quoted(scratch) + " " +
            Quoted(jpegPath));
    return ReadPpm(scratch);
}

// The first image of the TIFF file through libtiff's own RGBA reader.
Bitmap DecodeWithLibtiff(const std::string& tiffPath) {
    TIFF* tiff = TIFFOpen(tiffPath.c_str(), "r");
    // EXPECT is used because the fatal ASSERT macros return without a value and so do not compile
    // in a function that returns a Bitmap.
    EXPECT_NE(tiff, nullptr);
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
    // The oriented variant puts the top row first. The plain TIFFReadRGBAImage starts at the
    // bottom left, which would turn the expected picture upside down.
    EXPECT_EQ(TIFFReadRGBAImageOriented(tiff, width, height, raster.data(), ORIENTATION_TOPLEFT, 0),
              1);
    TIFFClose(tiff);
    Bitmap bitmap = NewRgb24(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = bitmap.RowPointer(static_cast<std::int32_t>(y));
        for (std::uint32_t x = 0; x < width; ++x) {
            // Each raster element is one packed 32-bit pixel; libtiff's macros pick out the
            // channels by shifting, so this does not depend on the machine's byte order. Alpha is
            // dropped.
            const std::uint32_t rgba = raster[y * width + x];
            pixel[3 * x] = static_cast<std::uint8_t>(TIFFGetB(rgba));
            pixel[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(rgba));
            pixel[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(rgba));
        }
    }
    return bitmap;
}

// A 24-bit bitmap file: 54-byte headers, then the rows bottom-up, each padded to 4 bytes.
Bytes BmpFileBytes(const Bitmap& bitmap) {
    const std::uint32_t width = static_cast<std::uint32_t>(bitmap.Width());
    const std::uint32_t height = static_cast<std::uint32_t>(bitmap.Height());
    // Rounds the row length up to a multiple of 4. A width of 5 has 15 pixel bytes: (15 + 3) / 4 *
    // 4 = 16, so one byte of padding; a width of 40 has 120 bytes and needs none.
    const std::uint32_t stride = (width * 3 + 3) / 4 * 4;
    Bytes bytes;
    // Appends the low 16 bits with the low byte first, the byte order of bitmap files, whatever
    // the machine's own order. put32 builds on it by writing the low half before the high half.
    const auto put16 = [&](std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    bytes.push_back('B');
    bytes.push_back('M');
    // The file header is 14 bytes: "BM", the size of the whole file, a reserved zero and the
    // offset of the pixels, 54 = 14 + 40.
    put32(54 + stride * height);
    put32(0);
    put32(54);
    // The 40-byte info header starts here with its own size. The positive height written below is
    // what declares the rows to be bottom-up.
    put32(40);
    put32(width);
    put32(height);
    put16(1);
    put16(24);
    // Zero means uncompressed pixels.
    put32(0);
    put32(stride * height);
    // Two resolutions and two palette counts, written as zero. The comparison is byte for byte, so
    // the program's bitmap files must hold zeros here as well.
    for (int i = 0; i < 4; ++i) {
        put32(0);
    }
    // y is signed so that the loop can end at -1 after the top row.
    for (std::int32_t y = bitmap.Height() - 1; y >= 0; --y) {
        const std::uint8_t* row = bitmap.RowPointer(y);
        bytes.insert(bytes.end(), row, row + 3 * width);
        // Adds 0 to 3 zero bytes. The padding takes part in the comparison too.
        bytes.resize(bytes.size() + (stride - 3 * width), 0);
    }
    return bytes;
}

// A picture computed from the coordinates alone, so a test can write it as a file and build it
// again as the expected source without decoding anything. Blue and green wrap modulo 256: at x =
// 39, y = 29 blue is 39 * 9 + 29 = 380, stored as 124. Red falls by 6 a row and stays positive up
// to row 41, so a flipped picture is noticed.
Bitmap PatternPicture(std::int32_t width, std::int32_t height) {
    Bitmap bitmap = NewRgb24(width, height);
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* pixel = bitmap.RowPointer(y);
        for (std::int32_t x = 0; x < width; ++x) {
            pixel[3 * x] = static_cast<std::uint8_t>(x * 9 + y);
            pixel[3 * x + 1] = static_cast<std::uint8_t>((x ^ y) * 17);
            pixel[3 * x + 2] = static_cast<std::uint8_t>(250 - y * 6);
        }
    }
    return bitmap;
}

// ---- Settings ------------------------------------------------------------------------

using Value = std::variant<std::int32_t, bool, std::string>;

// Registry export text for one value line.
std::string ValueLine(const std::string& name, const Value& value) {
    // A number 8 named brenvik-Width becomes "brenvik-Width"=dword:00000008, and text becomes a
    // quoted string.
    std::string line = "\"" + name + "\"=";
    if (const auto* text = std::get_if<std::string>(&value)) {
        line += "\"";
        for (char c : *text) {
            // Backslash and quote are escaped with a backslash, as in registry exports; an
            // unescaped quote would end the value early.
            if (c == '\\' || c == '"') {
                line += '\\';
            }
            line += c;
        }
        return line + "\"";
    }
    // dword holds 32 unsigned bits: true becomes 1, false 0, and a negative number keeps its two's
    // complement bits, so -1 is written as ffffffff.
    const std::uint32_t number = std::holds_alternative<bool>(value)
                                     ? (std::get<bool>(value) ? 1u : 0u)
                                     : static_cast<std::uint32_t>(std::get<std::int32_t>(value));
    // Eight hexadecimal digits and the terminating zero.
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%08x", number);
    return line + "dword:" + digits;
}

// ---- The fixture ---------------------------------------------------------------------

class ProgramTest : public testing::Test {
  protected:
    // googletest builds a new fixture for each test, so each starts with its own folder tree and
    // an empty settings map.
    ProgramTest() {
        for (const char* folder : {"config/Brenvik", "home", "pics", "out", "scratch", "bin"}) {
            fs::create_directories(root / folder);
        }
        // Lets a test start the program by its bare name: Environment puts this folder first in
        // PATH.
        fs::create_symlink(kProgram, root / "bin/brenvik");
    }

    // Stores a setting of the program named appName ("brenvik" for the built program).
    void Set(const std::string& suffix, const Value& value,
             const std::string& appName = "brenvik") {
        // A later call for the same name replaces the earlier value. This is how a test overrides
        // what the RunTest constructor has set. The suffix includes its dash, as in "-Width".
        settings[appName + suffix] = value;
    }

    // Writes the whole file anew from the map, so a second run in the same test starts again from
    // the stored settings, and anything else written to the file in between is lost.
    void WriteKeyFile() {
        std::ofstream out(root / "config/Brenvik/settings.reg");
        out << "Windows Registry Editor Version 5.00\r\n\r\n"
            << "[HKEY_CURRENT_USER\\Software\\Brenvik]\r\n";
        for (const auto& [name, value] : settings) {
            out << ValueLine(name, value) << "\r\n";
        }
    }

    // The settings written and the program's environment: the test's folders, and no
    // DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM unless extraEnvironment sets them.
    std::vector<std::string> Environment(const std::vector<std::string>& extraEnvironment) {
        // Both ways of starting the program, Run and StartedProgram, take their environment from
        // here, so the key file is up to date at each start.
        WriteKeyFile();
        std::vector<std::string> environment = {
            "XDG_CONFIG_HOME=" + (root / "config"),
            "HOME=" + (root / "home"),
            "PATH=" + (root / "bin") + ":/usr/bin:/bin",
        };
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        return environment;
    }

    // Runs the program, by default without a display.
    Outcome Run(const std::vector<std::string>& arguments, const std::string& program = kProgram,
                const std::vector<std::string>& extraEnvironment = {}) {
        return test::RunProgram(program, arguments, Environment(extraEnvironment));
    }

    // These three only build a path; nothing is created. A name may contain a subfolder, which
    // must exist before a file is written there.
    std::string Pics(const std::string& name) const { return root / ("pics/" + name); }
    std::string Out(const std::string& name) const { return root / ("out/" + name); }
    std::string Scratch(const std::string& name) const { return root / ("scratch/" + name); }

    std::string CopyTestImage(const std::string& relativePath, const std::string& name) {
        // Without further options copy_file throws when the target exists, so a name can be used
        // once per test.
        fs::copy_file(kTestData + "/" + relativePath, Pics(name));
        return Pics(name);
    }
    // Returns the path, so the call can stand directly in an argument list. A braced list is
    // evaluated from left to right before Run is entered, so the files exist when the program
    // starts.
    std::string WritePattern(const std::string& name, std::int32_t width, std::int32_t height) {
        test::WriteFileBytes(Pics(name), BmpFileBytes(PatternPicture(width, height)));
        return Pics(name);
    }

    test::TempFolder root;
    // Keyed by the full name including the program's, such as "brenvik-Width", so settings for
    // several program names lie side by side in one key.
    std::map<std::string, Value> settings;
};

// ---- Outputs against the independent route --------------------------------------------

enum class Source { Jpeg, ProgressiveJpeg, Tiff, PatternBmp };

struct EndToEndCase {
    const char* name;
    Source source;
    // The values of the settings, in pixels or, with percent set, in per cent of the source. A 0
    // leaves that side to follow the other.
    std::int32_t width, height;
    bool percent;
    int jpegQuality;  // 0: BMP output
    // True sends the output to out/, false puts it beside the source in pics/.
    bool chosenFolder;
    const char* outputName;
    // The size the program should arrive at, worked out by hand; the reference resampler is run
    // with it.
    std::int32_t outputWidth, outputHeight;
};

// googletest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const EndToEndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndToEndTest : public ProgramTest, public testing::WithParamInterface<EndToEndCase> {
  protected:
    // The source file in pics/ and its picture decoded the independent way.
    std::pair<std::string, Bitmap> MakeSource(Source source) {
        switch (source) {
            case Source::Jpeg: {
                // The copy gets an upper-case extension on purpose. The expected outputs keep the
                // base name "Photo" as it is and take a new lower-case extension.
                const auto path =
                    CopyTestImage("libjpeg-turbo/testimages/testorig.jpg", "Photo.JPG");
                return {path, DecodeWithDjpeg(path, Scratch("source.ppm"))};
            }
            case Source::ProgressiveJpeg: {
                const auto path =
                    CopyTestImage("libjpeg-turbo/testimages-history/testimgp.jpg", "prog.jpeg");
                return {path, DecodeWithDjpeg(path, Scratch("source.ppm"))};
            }
            case Source::Tiff: {
                const auto path = CopyTestImage("libtiff/test-images/rgb-3c-8b.tiff", "scan.tiff");
                return {path, DecodeWithLibtiff(path)};
            }
            case Source::PatternBmp:
                // Nothing is decoded here: the picture behind the file is simply computed a second
                // time.
                return {WritePattern("Pattern.BMP", 40, 30), PatternPicture(40, 30)};
        }
        return {};
    }
};

TEST_P(EndToEndTest, OutputEqualsTheIndependentRoute) {
    const EndToEndCase& c = GetParam();
    const auto [sourcePath, sourcePicture] = MakeSource(c.source);
    Set("-Width", c.width);
    Set("-Height", c.height);
    // The paired switches are set to opposite values, here and for output type and folder, so no
    // case depends on what the program assumes for a missing setting.
    Set("-Pixel", !c.percent);
    Set("-Percent", c.percent);
    Set("-OutputJPG", c.jpegQuality != 0);
    Set("-OutputBMP", c.jpegQuality == 0);
    // In the table 0 only marks BMP output, so an ordinary quality is stored in its place.
    Set("-JPGQuality", c.jpegQuality == 0 ? 80 : c.jpegQuality);
    Set("-SameAsSource", !c.chosenFolder);
    Set("-TargetFolder", c.chosenFolder);
    Set("-TargetDir", root / "out/");  // the trailing "/" doubles at the joint

    const Outcome outcome = Run({sourcePath});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");

    const std::string output = c.chosenFolder ? Out(c.outputName) : Pics(c.outputName);
    ASSERT_TRUE(fs::exists(output)) << output;
    // The resampling starts from the independently decoded picture, so a fault in the program's
    // decoder, resampler or encoder each shows up as a difference in the output bytes.
    const Bitmap expected = reference::Resample(sourcePicture, c.outputWidth, c.outputHeight);
    Bytes expectedBytes;
    if (c.jpegQuality == 0) {
        expectedBytes = BmpFileBytes(expected);
    } else {
        WritePpm(Scratch("expected.ppm"), expected);
        // A progressive source is expected to give a progressive JPEG. Without the switch cjpeg
        // would write a baseline file, which differs even for equal pixels.
        const std::string progressive = c.source == Source::ProgressiveJpeg ? " -progressive" : "";
        RunTool("cjpeg -dct float -quality " + std::to_string(c.jpegQuality) + progressive +
                " -outfile " + Quoted(Scratch("expected.jpg")) + " " +
                Quoted(Scratch("expected.ppm")));
        expectedBytes = test::ReadFileBytes(Scratch("expected.jpg"));
    }
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both byte vectors on a difference.
    EXPECT_TRUE(test::ReadFileBytes(output) == expectedBytes)
        << output << " differs from the reference";
    // Nothing else appears: no temporary files, the source untouched.
    EXPECT_EQ(Names(root / "pics").size() + Names(root / "out").size(), 2u);
}

// Sizes round to the nearest pixel: 65.6 gives 66 and 37.25 gives 37. With a percentage, a height
// of 0 takes the width's: 50 % of 40x30 is 20x15. When both sides are given they are used as they
// stand, even if the proportions change, as with 60x40 from a 227x149 photo.
INSTANTIATE_TEST_SUITE_P(
    Outputs, EndToEndTest,
    testing::Values(
        // 149 * 100 / 227 = 65.6
        EndToEndCase{"JpegToBmpDerivedHeight", Source::Jpeg, 100, 0, false, 0, false,
                     "Photo_100x66.bmp", 100, 66},
        EndToEndCase{"BmpToBmpPercent", Source::PatternBmp, 50, 0, true, 0, false,
                     "Pattern_20x15.bmp", 20, 15},
        // 50 * 157 / 151 = 51.99
        EndToEndCase{"TiffToBmpDerivedWidthChosenFolder", Source::Tiff, 0, 50, false, 0, true,
                     "scan_52x50.bmp", 52, 50},
        EndToEndCase{"JpegToJpeg", Source::Jpeg, 60, 40, false, 80, false, "Photo_60x40.jpg", 60,
                     40},
        // 227 * 25 % = 56.75, 149 * 25 % = 37.25
        EndToEndCase{"ProgressiveJpegToProgressiveJpegPercent", Source::ProgressiveJpeg, 25, 25,
                     true, 90, true, "prog_57x37.jpg", 57, 37},
        // 30 * 151 / 157 = 28.85
        EndToEndCase{"TiffToJpegChosenFolder", Source::Tiff, 30, 0, false, 25, true,
                     "scan_30x29.jpg", 30, 29},
        EndToEndCase{"BmpToJpegEnlarged", Source::PatternBmp, 64, 48, false, 100, false,
                     "Pattern_64x48.jpg", 64, 48}),
    [](const testing::TestParamInfo<EndToEndCase>& info) { return info.param.name; });

// ---- Exit statuses and messages --------------------------------------------------------

class RunTest : public ProgramTest {
  protected:
    // Common ground for the tests below: 8x6 BMP output, exactly half of the 16x12 patterns they
    // use. Switches not set here, such as the target folder, are left to the program's defaults.
    RunTest() {
        Set("-Width", 8);
        Set("-Height", 6);
        Set("-OutputJPG", false);
        Set("-OutputBMP", true);
    }
};

TEST_F(RunTest, EveryFileWrittenExitsZeroAndEmptyArgumentsAreSkipped) {
    const Outcome outcome = Run({WritePattern("a.bmp", 16, 12), "", WritePattern("b.bmp", 16, 12)});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(Names(root / "pics"),
              (std::vector<std::string>{"a.bmp", "a_8x6.bmp", "b.bmp", "b_8x6.bmp"}));
}

// An unsupported file named directly is reported; inside a folder (which stands for its
// pictures: it was reported as an unsupported file before) other files are passed over.
TEST_F(RunTest, AnUnsupportedFileIsReportedAndTheOthersAreResized) {
    fs::create_directory(Pics("folder"));
    WritePattern("folder/c.bmp", 16, 12);
    test::WriteFileText(Pics("folder/readme.txt"), "not a picture");
    // notes.txt is not created, yet the message must be about its format and not about a missing
    // file, so the name alone has to decide.
    const Outcome outcome = Run({Pics("notes.txt"), WritePattern("b.bmp", 16, 12), Pics("folder")});
    // One refused file is enough for status 1, although the remaining files are resized.
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "Brenvik: Does not support selected file format of \"notes.txt\" (" +
                                  Pics("notes.txt") + ")\n");
    EXPECT_TRUE(fs::exists(Pics("b_8x6.bmp")));
    EXPECT_EQ(Names(Pics("folder")),
              (std::vector<std::string>{"c.bmp", "c_8x6.bmp", "readme.txt"}));
}

TEST_F(RunTest, AnErrorEndsTheRunAfterTheFilesBefore) {
    test::WriteFileBytes(Pics("bad.jpg"), {'n', 'o', 't', ' ', 'J', 'P', 'E', 'G'});
    const Outcome outcome =
        Run({WritePattern("a.bmp", 16, 12), Pics("bad.jpg"), WritePattern("c.bmp", 16, 12)});
    EXPECT_EQ(outcome.status, 1);
    // The error's text, libjpeg's own words after it, and the file.
    EXPECT_EQ(outcome.errors, "Brenvik: JPEG error #53. Not a JPEG file: starts with 0x6e 0x6f (" +
                                  Pics("bad.jpg") + ")\n");
    // a.bmp was finished before the error and keeps its output; c.bmp comes after it and gets
    // none.
    EXPECT_EQ(Names(root / "pics"),
              (std::vector<std::string>{"a.bmp", "a_8x6.bmp", "bad.jpg", "c.bmp"}));
}

TEST_F(RunTest, AMissingFileIsAnError) {
    const Outcome outcome = Run({Pics("gone.jpg"), WritePattern("b.bmp", 16, 12)});
    EXPECT_EQ(outcome.status, 1);
    // The path appears twice: once in the text of the error and once in the brackets added for the
    // file concerned.
    EXPECT_EQ(outcome.errors, "Brenvik: Cannot open file \"" + Pics("gone.jpg") +
                                  "\". No such file or directory. (" + Pics("gone.jpg") + ")\n");
    // Unlike an unsupported file, a missing one ends the run, so b.bmp is not reached.
    EXPECT_FALSE(fs::exists(Pics("b_8x6.bmp")));
}

TEST_F(RunTest, AMissingChosenFolderIsReportedOnceAndNothingIsWritten) {
    Set("-SameAsSource", false);
    Set("-TargetFolder", true);
    // Out only forms the path, so this folder does not exist.
    Set("-TargetDir", Out("gone"));
    const Outcome outcome = Run({WritePattern("a.bmp", 16, 12), WritePattern("b.bmp", 16, 12)});
    EXPECT_EQ(outcome.status, 1);
    // The message names no file and comes once for two sources, because it concerns the run as a
    // whole.
    EXPECT_EQ(outcome.errors, "Brenvik: Selected directory does not exist anymore!\n");
    EXPECT_EQ(Names(root / "pics"), (std::vector<std::string>{"a.bmp", "b.bmp"}));
}

TEST_F(RunTest, ClipboardOutputWithoutADisplaySkipsTheFile) {
    // Turns off output beside the source, leaving the clipboard as the target the test asks for.
    // Run passes no DISPLAY by default, which is what makes it unavailable.
    Set("-SameAsSource", false);
    Set("-Clipboard", true);
    const Outcome outcome = Run({WritePattern("a.bmp", 16, 12)});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors,
              "Brenvik: Cannot put \"a.bmp\" on the clipboard: no display is available. The "
              "file is skipped. (" +
                  Pics("a.bmp") + ")\n");
}

TEST_F(RunTest, APercentAbove100IsUsedAs100) {
    Set("-Pixel", false);
    Set("-Percent", true);
    // At 150 % the 16x12 picture would become 24x18; held to 100 % it keeps its size, and the
    // height of 0 follows the width.
    Set("-Width", 150);
    Set("-Height", 0);
    const Outcome outcome = Run({WritePattern("a.bmp", 16, 12)});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(fs::exists(Pics("a_16x12.bmp")));
}

TEST_F(RunTest, AFailedWriteLeavesNoFileBehind) {
    // A folder occupies the output name: the finished file cannot take its place.
    fs::create_directory(Pics("a_8x6.bmp"));
    const Outcome outcome = Run({WritePattern("a.bmp", 16, 12)});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(outcome.errors.starts_with("Brenvik: ")) << outcome.errors;
    // Only the prefix and the single line are checked, as the words between them are not fixed
    // here.
    EXPECT_EQ(std::count(outcome.errors.begin(), outcome.errors.end(), '\n'), 1);
    // A leftover temporary file would show up as a third name.
    EXPECT_EQ(Names(root / "pics"), (std::vector<std::string>{"a.bmp", "a_8x6.bmp"}));
    // The folder must neither be replaced by the output nor receive it.
    EXPECT_TRUE(fs::is_empty(Pics("a_8x6.bmp")));
}

TEST_F(RunTest, OffscreenPlatformIsHeadlessEvenWithADisplaySet) {
    // Nothing is expected to answer at this display number. The message arriving in the captured
    // errors shows that the offscreen setting took precedence over it.
    const Outcome outcome =
        Run({Pics("notes.txt")}, kProgram, {"QT_QPA_PLATFORM=offscreen", "DISPLAY=:4711"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, "Brenvik: Does not support selected file format of \"notes.txt\" (" +
                                  Pics("notes.txt") + ")\n");
}

// A symlink under another name is a program of its own, with its own settings; started by
// its bare name it is found in PATH and still not resolved to the real program.
TEST_F(RunTest, ALinkUnderAnotherNameUsesItsOwnSettings) {
    fs::create_symlink(kProgram, root / "bin/resize-small");
    // Width 4 with height 0 makes 4x3 from 16x12. Size and file type both differ from the brenvik
    // settings, so the output names tell which settings a run used.
    Set("-Width", 4, "resize-small");
    Set("-Height", 0, "resize-small");
    Set("-OutputJPG", true, "resize-small");
    Set("-OutputBMP", false, "resize-small");
    const std::string source = WritePattern("a.bmp", 16, 12);

    // Three starts: the ordinary name and the link's name through PATH, then the link by its full
    // path. The last two write the same a_4x3.jpg, so the third run must also succeed when its
    // output already exists.
    EXPECT_EQ(Run({source}, "brenvik").status, 0);
    EXPECT_EQ(Run({source}, "resize-small").status, 0);
    EXPECT_EQ(Run({source}, root / "bin/resize-small").status, 0);

    EXPECT_EQ(Names(root / "pics"), (std::vector<std::string>{"a.bmp", "a_4x3.jpg", "a_8x6.bmp"}));
}

// With a display the messages are real message boxes; a run that needs none ends by
// itself, without a window.
TEST_F(RunTest, WithADisplayTheRunEndsWithoutAWindow) {
    if (!test::XServer::Installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    // Lives until the end of the test, so the display stays up for the whole run.
    const test::XServer server;
    // An empty name means that the server did not start.
    ASSERT_NE(server.Display(), "");
    const Outcome outcome =
        Run({WritePattern("a.bmp", 16, 12)}, kProgram,
            {"DISPLAY=" + server.Display(), "XDG_RUNTIME_DIR=" + (root / "home")});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_TRUE(fs::exists(Pics("a_8x6.bmp")));
}

// With a display the window program takes over the run; the program name it sees is still
// the one the user started, so a link keeps its own settings.
TEST_F(RunTest, WithADisplayALinkUnderAnotherNameUsesItsOwnSettings) {
    if (!test::XServer::Installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const test::XServer server;
    ASSERT_NE(server.Display(), "");
    fs::create_symlink(kProgram, root / "bin/resize-small");
    // No output type is stored for resize-small. The BMP choice that RunTest made for brenvik must
    // not carry over, so the expected file is a JPEG.
    Set("-Width", 4, "resize-small");
    Set("-Height", 0, "resize-small");
    const std::string source = WritePattern("a.bmp", 16, 12);

    const Outcome outcome =
        Run({source}, "resize-small",
            {"DISPLAY=" + server.Display(), "XDG_RUNTIME_DIR=" + (root / "home")});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(Names(root / "pics"), (std::vector<std::string>{"a.bmp", "a_4x3.jpg"}));
}

// Installed, the window program lives in ../libexec/brenvik; when it cannot be found the
// files are still resized, with the messages on standard error.
TEST_F(RunTest, TheWindowProgramIsFoundWhereItIsInstalledOrDoneWithout) {
    if (!test::XServer::Installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const test::XServer server;
    ASSERT_NE(server.Display(), "");
    // In the build folder the window program lies beside the main program.
    const fs::path windowProgram = fs::path(kProgram).parent_path() / "brenvik-window";
    fs::create_directories(root / "usr/bin");
    fs::create_directories(root / "usr/libexec/brenvik");
    fs::create_directories(root / "lonely");
    // A copy rather than a link, so the program's real location is usr/bin and the window program
    // of the build folder is not beside it.
    fs::copy_file(kProgram, root / "usr/bin/brenvik");
    fs::create_symlink(windowProgram, root / "usr/libexec/brenvik/brenvik-window");
    // Here there is neither a neighbour nor a ../libexec/brenvik, which forces the run without a
    // window.
    fs::copy_file(kProgram, root / "lonely/brenvik");
    const std::vector<std::string> display = {"DISPLAY=" + server.Display(),
                                              "XDG_RUNTIME_DIR=" + (root / "home")};

    const Outcome installed =
        Run({WritePattern("a.bmp", 16, 12)}, root / "usr/bin/brenvik", display);
    EXPECT_EQ(installed.status, 0) << installed.errors;
    EXPECT_TRUE(fs::exists(Pics("a_8x6.bmp")));

    const Outcome alone = Run({WritePattern("b.bmp", 16, 12)}, root / "lonely/brenvik", display);
    // The missing window program is reported but does not count as a failure, since the file
    // itself was resized.
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.errors,
              "Brenvik: the window could not be started (brenvik-window was not found beside the "
              "program)\n");
    EXPECT_TRUE(fs::exists(Pics("b_8x6.bmp")));
}

// On a screen of 8 bits per pixel or less, JPEG sources decode to at most 236 colours
// chosen by libjpeg's two-pass quantizer with Floyd-Steinberg dithering.
TEST_F(RunTest, AnEightBitScreenDecodesJpegToAPalette) {
    if (!test::XServer::Installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    // The argument asks for a screen of 8 bits per pixel.
    const test::XServer server(8);
    ASSERT_NE(server.Display(), "");
    Set("-Width", 60);
    Set("-Height", 40);
    const std::string source = CopyTestImage("libjpeg-turbo/testimages/testorig.jpg", "a.jpg");

    const Outcome outcome = Run(
        {source}, kProgram, {"DISPLAY=" + server.Display(), "XDG_RUNTIME_DIR=" + (root / "home")});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;

    // djpeg quantizes at full size, and the resampling follows on the resulting colours. The
    // scaled picture can therefore hold blends that are not among the 236.
    const Bitmap decoded = DecodeWithDjpeg(source, Scratch("source.ppm"), "-colors 236 -dither fs");
    // BMP output keeps the comparison exact for the decoding and resampling alone, with no second
    // JPEG encoding involved.
    EXPECT_TRUE(test::ReadFileBytes(Pics("a_60x40.bmp")) ==
                BmpFileBytes(reference::Resample(decoded, 60, 40)));
}

// ---- The windows on an X display -------------------------------------------------------

template <typename Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

// The 0 in the request creates the atom if no client has used the name yet, so NONE comes back
// only when the request itself fails. xcb replies are allocated with malloc, hence std::free as
// the deleter.
xcb_atom_t Atom(xcb_connection_t* connection, const std::string& name) {
    const XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A window property's value as bytes (32-bit values in the machine's order).
std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    // Counted in 4-byte units, so up to 4 MiB are read; a longer value would be cut off there.
    constexpr std::uint32_t kMaxWords = 1 << 20;
    const XReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxWords),
                               nullptr),
        &std::free);
    // A failed request gives an empty string, and so does a property the window does not have;
    // callers cannot tell the two apart.
    if (!reply) {
        return {};
    }
    // Built with an explicit length because WM_CLASS and icon data contain zero bytes.
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

// A top-level window the X server shows: its title, the two parts of its class (WM_CLASS:
// instance and class, which docks and task bars match with StartupWMClass) and the size of its
// icon (_NET_WM_ICON) in 32-bit words.
struct ShownWindow {
    std::string title;
    std::string instance;
    std::string windowClass;
    std::size_t iconWords = 0;
};

using XConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// A connection to display, kept open while the program starts: Xvfb resets itself, dropping
// what a client has begun, whenever its last client leaves.
XConnection ConnectTo(const std::string& display) {
    // xcb_connect returns an object even when connecting fails, so the caller has to ask
    // xcb_connection_has_error. That object must still be disconnected, which the deleter does.
    return XConnection(xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
}

// Walks the direct children of the first screen's root window and collects the visible ones. A
// broken connection or a failed query gives an empty list, the same as no window yet, so the
// caller can simply ask again. A window manager that wraps windows in frames would hide them from
// this walk.
std::vector<ShownWindow> ShownWindows(xcb_connection_t* x) {
    std::vector<ShownWindow> windows;
    if (xcb_connection_has_error(x) != 0) {
        return windows;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const XReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr), &std::free);
    if (!tree) {
        return windows;
    }
    const xcb_atom_t name = Atom(x, "_NET_WM_NAME");
    const xcb_atom_t icon = Atom(x, "_NET_WM_ICON");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const XReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr),
            &std::free);
        // The reply is null if the window has disappeared since the tree was read. Windows that
        // are not mapped, such as a toolkit's helper windows, are passed over.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        ShownWindow shown;
        shown.title = Property(x, children[i], name);
        const std::string wmClass = Property(x, children[i], XCB_ATOM_WM_CLASS);
        // Conversion from a C string stops at the first zero byte. For the 16 bytes
        // "brenvik\0Brenvik\0" the instance has 7 characters and the class starts at index 8.
        shown.instance = wmClass.c_str();  // "instance\0class\0"
        // False when the property is empty or has no zero byte; stepping over the separator would
        // then run past the text.
        if (shown.instance.size() < wmClass.size()) {
            shown.windowClass = wmClass.c_str() + shown.instance.size() + 1;
        }
        shown.iconWords = Property(x, children[i], icon).size() / 4;
        windows.push_back(shown);
    }
    return windows;
}

// The installed menu entry's StartupWMClass.
std::string StartupWmClass() {
    // If the entry cannot be opened the loop does not run and the result is empty, which then
    // fails the comparison with the window's class.
    std::ifstream entry(BRENVIK_DESKTOP_ENTRY);
    const std::string key = "StartupWMClass=";
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with(key)) {
            return line.substr(key.size());
        }
    }
    return {};
}

struct WindowCase {
    const char* name;
    bool withFile;  // started with a file it cannot read: a message box, no main window
};

// Adds only the parameter to ProgramTest, so the program runs here without stored settings.
class WindowIdentityTest : public ProgramTest, public testing::WithParamInterface<WindowCase> {};

// Every window the program shows - its main window, or a message box of a run started with
// files - carries the class that the menu entry's StartupWMClass names, so that docks and task
// bars show it as Brenvik, and the program's icon.
TEST_P(WindowIdentityTest, WindowsCarryTheProgramsClassAndIcon) {
    if (!test::XServer::Installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const test::XServer server;
    ASSERT_NE(server.Display(), "");
    std::vector<std::string> arguments;
    if (GetParam().withFile) {
        test::WriteFileText(Pics("notes.txt"), "not a picture");
        arguments.push_back(Pics("notes.txt"));
    }
    const XConnection x = ConnectTo(server.Display());
    ASSERT_EQ(xcb_connection_has_error(x.get()), 0);
    // Run waits for the program's end, but these windows stay open until someone closes them, so
    // the program is started and left running. Locals are destroyed in reverse order: program
    // first, then the connection, then the server.
    const test::StartedProgram program(
        kProgram, arguments,
        Environment({"DISPLAY=" + server.Display(), "XDG_RUNTIME_DIR=" + (root / "home")}));
    ASSERT_TRUE(program.Started());
    std::vector<ShownWindow> windows;
    // The limit only matters on failure; normally the loop ends within 20 ms of the first window
    // appearing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The list is fetched before the clock is checked, so at least one look is taken. After a
    // timeout it is still empty and the size check below fails.
    while ((windows = ShownWindows(x.get())).empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Fatal, because the lines below read element 0.
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "Brenvik");
    EXPECT_EQ(windows[0].instance, "brenvik");
    EXPECT_EQ(windows[0].windowClass, "Brenvik");
    // Ties the menu entry to the running program: changing the class in one place without the
    // other fails here.
    EXPECT_EQ(StartupWmClass(), windows[0].windowClass);
    EXPECT_GT(windows[0].iconWords, 2u);  // width, height and pixels
}

INSTANTIATE_TEST_SUITE_P(Starts, WindowIdentityTest,
                         testing::Values(WindowCase{"MainWindow", false},
                                         WindowCase{"MessageBoxOfACommandLineRun", true}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace brenvik
