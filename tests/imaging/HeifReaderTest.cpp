// The HEIF and AVIF reader against libheif's own heif-convert over every HEIF and AVIF file of
// the shared test data: the primary image decodes to heif-convert's pixels (with the file's
// rotation, mirroring and cropping applied), composited over white, samples of more than 8
// bits rounded as PictureReader promises; files heif-convert refuses fail with the reader's
// own text.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Error.h"
#include "imaging/HeifBoxes.h"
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
    int width = 0;
    int height = 0;
    const std::string error = ErrorMessageOf([&] {
        auto reader = OpenHeif(path);
        width = reader->Width();  // told before the picture is decoded
        height = reader->Height();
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
        const testing::Pam reference = testing::ReadPam(scratch / "ref.pam");
        EXPECT_EQ(width, reference.width);
        EXPECT_EQ(height, reference.height);
        const std::vector<std::uint8_t> expected = testing::ExpectedBgr(reference);
        ASSERT_EQ(decoded.size(), expected.size());
        // These two carry an ICC profile and no colour box: libheif 1.15 then converts with
        // its default matrix, libavif with the one in the AV1 data, and they differ widely.
        if (GetParam().find("red-at-12-oclock-with-color-profile") == std::string::npos) {
            EXPECT_LE(testing::Compare(decoded, expected).largest, 2);
        }
        return;
    }
    const testing::Pam reference = testing::ReadPam(scratch / "ref.pam");
    EXPECT_EQ(width, reference.width);
    EXPECT_EQ(height, reference.height);
    EXPECT_EQ(decoded, testing::ExpectedBgr(reference, SampleShift(reference)));
}

INSTANTIATE_TEST_SUITE_P(
    SharedTestData, HeifFileTest,
    ::testing::ValuesIn(testing::TestFilesWithExtensions({"heic", "heif", "hif", "avif", "avifs"})),
    [](const auto& info) { return testing::CaseName(info.param); });

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// --- Claimed sizes beyond the ceilings --------------------------------------------------

// A copy of a shared file with every image's stated size ('ispe': version and flags, then
// width and height) replaced.
std::string WithStatedSize(const std::string& relative, std::uint32_t width, std::uint32_t height,
                           const TempFolder& scratch) {
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(TestDataPath(relative));
    const std::uint8_t tag[4] = {'i', 's', 'p', 'e'};
    int patched = 0;
    for (std::size_t at = 0; at + 16 <= bytes.size(); ++at) {
        if (std::equal(tag, tag + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
            for (int i = 0; i < 4; ++i) {
                bytes[at + 8 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
                bytes[at + 12 + i] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
            }
            ++patched;
        }
    }
    EXPECT_GT(patched, 0);
    const std::string path = scratch / "patched.heic";
    test::WriteFileBytes(path, bytes);
    return path;
}

long PeakBytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

struct GiantCase {
    const char* file;
    std::uint32_t side;
    const char* reason;
};

void PrintTo(const GiantCase& giant, std::ostream* stream) {
    *stream << giant.file << " at " << giant.side;
}

class HeifGiantTest : public ::testing::TestWithParam<GiantCase> {};

// A grid of 10-bit tiles with alpha whose images all claim side x side pixels: beyond
// libheif's largest side (set by the reader) it refuses the file itself; within it, the
// 8 bytes per pixel of the decoded picture are beyond the pixel-block ceiling. Either way
// nothing of that size is allocated.
TEST_P(HeifGiantTest, FailsAtOnce) {
    TempFolder scratch;
    const std::string path =
        WithStatedSize(GetParam().file, GetParam().side, GetParam().side, scratch);
    const long before = PeakBytes();
    EXPECT_EQ(ErrorMessageOf([&] { OpenHeif(path); }),
              "Cannot read HEIF file \"" + path + "\". " + GetParam().reason);
    EXPECT_LT(PeakBytes() - before, 64L << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HeifGiantTest,
    ::testing::Values(GiantCase{"pillow-heif/heif/RGBA_10__29x100.heif", 100000,
                                "Memory allocation error: Security limit exceeded: Image size "
                                "100000x100000 exceeds the maximum image size 16384x16384"},
                      GiantCase{"pillow-heif/heif/RGBA_10__29x100.heif", 16000,
                                "The picture is too large"},
                      GiantCase{"pillow-heif/heif/L_xmp.heif", 16385,
                                "Memory allocation error: Security limit exceeded: Image size "
                                "16385x16385 exceeds the maximum image size 16384x16384"}),
    [](const auto& info) {
        return "Side" + std::to_string(info.param.side) + "_" + std::to_string(info.index);
    });

// Damaged files fail without a word from libheif or its decoders on the standard streams.
TEST(HeifReader, DamagedFilesFailSilently) {
    TempFolder scratch;
    std::vector<std::uint8_t> bytes =
        test::ReadFileBytes(TestDataPath("pillow-heif/heif/RGB_8__128x128.heif"));
    ASSERT_GT(bytes.size(), 1000u);
    for (std::size_t at = bytes.size() / 2; at < bytes.size(); at += 7) {
        bytes[at] ^= 0x5A;  // the coded picture, garbled
    }
    test::WriteFileBytes(scratch / "garbled.heic", bytes);
    bytes.resize(bytes.size() / 2);
    test::WriteFileBytes(scratch / "cut.avif", bytes);
    for (const std::string name : {"garbled.heic", "cut.avif"}) {
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const std::string error = ErrorMessageOf([&] {
            auto reader = OpenHeif(scratch / name);
            testing::DecodedBgr(*reader);
        });
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        (void)error;  // a garbled picture may still decode to something
    }
}

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// AVIF files whose picture item, or whose alpha plane, holds no bytes fail with the reader's
// text (dav1d also prints a line of its own to the standard error).
TEST(HeifReader, AnEmptyAv1PictureFails) {
    for (const char* file : {"avif-empty-av1-data.avif", "avif-empty-av1-alpha.avif"}) {
        const std::string path = std::string(BRENVIK_FIXTURE_DIR) + "/regressions/" + file;
        ::testing::internal::CaptureStderr();
        const std::string error = ErrorMessageOf([&] {
            auto reader = OpenHeif(path);
            testing::DecodedBgr(*reader);  // the picture is decoded when its rows are asked for
        });
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, "Cannot read AVIF file \"" + path +
                             "\". Decoder plugin generated an error: Unspecified");
    }
}

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// Four RGBA pixels encoded losslessly by heif-enc, once marked as premultiplied alpha: the
// colour is then taken as already multiplied by its alpha, c + (max - a) over white.
TEST(HeifReader, PremultipliedAlphaIsCompositedAsSuch) {
    TempFolder scratch;
    test::WriteFileText(scratch / "in.pam",
                        "P7\nWIDTH 4\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
    const std::vector<std::uint8_t> pixels = {100, 0, 0, 128, 0,  200, 0,  200,
                                              0,   0, 0, 0,   50, 60,  70, 255};
    std::vector<std::uint8_t> pam = test::ReadFileBytes(scratch / "in.pam");
    pam.insert(pam.end(), pixels.begin(), pixels.end());
    test::WriteFileBytes(scratch / "in.pam", pam);
    const std::string lossless =
        "heif-enc -L -p chroma=444 --matrix_coefficients=0 " + Quoted(scratch / "in.png");
    ASSERT_TRUE(
        RunTool("pamtopng " + Quoted(scratch / "in.pam") + " > " + Quoted(scratch / "in.png")));
    ASSERT_TRUE(RunTool(lossless + " -o " + Quoted(scratch / "straight.heic") + " >/dev/null"));
    ASSERT_TRUE(RunTool(lossless + " --premultiplied-alpha -o " +
                        Quoted(scratch / "premultiplied.heic") + " >/dev/null"));
    auto straight = OpenHeif(scratch / "straight.heic");
    EXPECT_EQ(testing::DecodedBgr(*straight),
              (std::vector<std::uint8_t>{127, 127, 177, 55, 212, 55, 255, 255, 255, 70, 60, 50}));
    auto premultiplied = OpenHeif(scratch / "premultiplied.heic");
    EXPECT_EQ(testing::DecodedBgr(*premultiplied),
              (std::vector<std::uint8_t>{127, 127, 227, 55, 255, 55, 255, 255, 255, 70, 60, 50}));
}

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

using Bytes = std::vector<std::uint8_t>;

// --- What decoding holds, weighed before anything is decoded ----------------------------

// A copy of a shared file whose grids (in its idat box) compose a canvas of width x height,
// and state stated x stated pixels (their tiles keep theirs).
std::string WithGridCanvas(const std::string& relative, std::uint32_t width, std::uint32_t height,
                           std::uint32_t stated, const TempFolder& scratch) {
    std::vector<std::uint8_t> bytes = test::ReadFileBytes(TestDataPath(relative));
    const auto layout = heif::ReadLayout(bytes.data(), bytes.size());
    EXPECT_TRUE(layout);
    const auto put = [&](std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes[at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
        }
    };
    int patched = 0;
    for (const auto& [id, item] : layout->items) {
        const heif::Property* ispe = layout->PropertyOf(item, "ispe");
        if (item.type != "grid" || item.construction != 1 || item.extents.empty() || !ispe) {
            continue;
        }
        const std::size_t at = layout->idat.offset + item.extents.front().first;
        EXPECT_EQ(bytes[at + 1] & 1, 0);  // 16-bit sizes
        put(at + 4, width, 2);
        put(at + 6, height, 2);
        put(ispe->payload.offset, stated, 4);
        put(ispe->payload.offset + 4, stated, 4);
        ++patched;
    }
    EXPECT_GT(patched, 0);
    const std::string path = scratch / "canvas.heic";
    test::WriteFileBytes(path, bytes);
    return path;
}

struct CanvasCase {
    const char* file;
    std::uint32_t canvas;
    std::uint32_t stated;
    bool tooLarge;
};

void PrintTo(const CanvasCase& c, std::ostream* stream) {
    *stream << c.file << " canvas " << c.canvas << " stated " << c.stated;
}

class HeifCanvasTest : public ::testing::TestWithParam<CanvasCase> {};

// libheif composes a grid on a canvas of the size in the grid's data, in planes of its tiles'
// depth, and converts it into interleaved samples: a 16383 x 16383 canvas of 10-bit tiles
// with alpha that claims 64 x 64 pixels, or an honest 15872 x 15872 grid of 8-bit tiles (six
// bytes a pixel), is beyond the ceiling and fails when opened, before anything of that size
// is allocated; a 12000 x 12000 grid is within it, and opening it decodes nothing.
TEST_P(HeifCanvasTest, WeighsTheCanvasBeforeDecoding) {
    TempFolder scratch;
    const CanvasCase& c = GetParam();
    const std::string path = WithGridCanvas(c.file, c.canvas, c.canvas, c.stated, scratch);
    const long before = PeakBytes();
    EXPECT_EQ(ErrorMessageOf([&] {
                  auto reader = OpenHeif(path);
                  EXPECT_EQ(reader->Width(), static_cast<std::int32_t>(c.canvas));
              }),
              c.tooLarge ? "Cannot read HEIF file \"" + path + "\". The picture is too large"
                         : "(no error)");
    EXPECT_LT(PeakBytes() - before, 64L << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Grids, HeifCanvasTest,
    ::testing::Values(CanvasCase{"pillow-heif/heif/RGBA_10__29x100.heif", 16383, 64, true},
                      CanvasCase{"pillow-heif/heif/L_xmp.heif", 15872, 15872, true},
                      CanvasCase{"pillow-heif/heif/L_xmp.heif", 12000, 12000, false}),
    [](const auto& info) {
        return "Canvas" + std::to_string(info.param.canvas) + "_" + std::to_string(info.index);
    });

// A picture whose coded data is damaged opens, with its size after rotation and cropping
// told from its boxes, and fails only when its rows are asked for: opening decodes nothing.
TEST(HeifReader, OpeningDecodesNothing) {
    TempFolder scratch;
    for (const char* file :
         {"avif-sample-images/kimono.rotate90.avif", "avif-sample-images/kimono.crop.avif"}) {
        std::vector<std::uint8_t> bytes = test::ReadFileBytes(TestDataPath(file));
        const auto layout = heif::ReadLayout(bytes.data(), bytes.size());
        ASSERT_TRUE(layout);
        const heif::Item& primary = layout->items.at(layout->primary);
        ASSERT_EQ(primary.construction, 0);
        for (const auto& [offset, length] : primary.extents) {
            std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), length, 0);
        }
        const std::string path = scratch / "damaged.avif";
        test::WriteFileBytes(path, bytes);
        auto reader = OpenHeif(TestDataPath(file));
        const int width = reader->Width();
        const int height = reader->Height();
        std::unique_ptr<PictureReader> damaged;
        EXPECT_EQ(ErrorMessageOf([&] { damaged = OpenHeif(path); }), "(no error)") << file;
        ASSERT_TRUE(damaged);
        EXPECT_EQ(damaged->Width(), width) << file;
        EXPECT_EQ(damaged->Height(), height) << file;
        ::testing::internal::CaptureStderr();
        const std::string error = ErrorMessageOf([&] { testing::DecodedBgr(*damaged); });
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(error.rfind("Cannot read AVIF file \"" + path + "\". ", 0), 0u) << error;
    }
}

// --- Metadata too large to carry -----------------------------------------------------------

Bytes Field(std::uint64_t value, int bytes) {
    Bytes field;
    for (int i = bytes - 1; i >= 0; --i) {
        field.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return field;
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

Bytes HeifBox(const char* type, const Bytes& payload) {
    return Joined({Field(8 + payload.size(), 4), Bytes(type, type + 4), payload});
}

Bytes FullBox(const char* type, std::uint8_t version, const Bytes& payload) {
    return HeifBox(type, Joined({Field(std::uint64_t{version} << 24, 4), payload}));
}

// The picture of a shared single-image HEIF file, rewritten with a colour profile and an EXIF
// item of the given sizes (the EXIF holding Orientation 6 at its start).
Bytes HeifWithMetadata(std::size_t profileBytes, std::size_t exifBytes) {
    const Bytes source = test::ReadFileBytes(TestDataPath("pillow-heif/heif/RGB_8__128x128.heif"));
    const auto layout = heif::ReadLayout(source.data(), source.size());
    EXPECT_TRUE(layout);
    const heif::Item& image = layout->items.at(layout->primary);
    const auto picture = heif::ItemData(*layout, image, source.data(), source.size(), 1 << 20);
    Bytes properties;
    for (const std::size_t index : image.properties) {
        const heif::Span box = layout->properties[index].box;
        if (layout->properties[index].type == "hvcC" || layout->properties[index].type == "ispe") {
            properties.insert(properties.end(),
                              source.begin() + static_cast<std::ptrdiff_t>(box.offset),
                              source.begin() + static_cast<std::ptrdiff_t>(box.offset + box.size));
        }
    }
    properties = Joined(
        {properties, HeifBox("colr", Joined({Bytes{'p', 'r', 'o', 'f'}, Bytes(profileBytes, 7)}))});
    Bytes exif = Joined({Field(0, 4), testing::ExifWithOrientation(6)});
    exif.resize(exifBytes, 0);
    const auto meta = [&](std::uint64_t mdat) {
        const Bytes iloc = FullBox(
            "iloc", 0,
            Joined({Bytes{0x44, 0x00}, Field(2, 2), Field(1, 2), Field(0, 2), Field(1, 2),
                    Field(mdat + 8, 4), Field(picture->size(), 4), Field(2, 2), Field(0, 2),
                    Field(1, 2), Field(mdat + 8 + picture->size(), 4), Field(exif.size(), 4)}));
        const Bytes iinf = FullBox(
            "iinf", 0,
            Joined({Field(2, 2),
                    FullBox("infe", 2,
                            Joined({Field(1, 2), Field(0, 2), Bytes{'h', 'v', 'c', '1', 0}})),
                    FullBox("infe", 2,
                            Joined({Field(2, 2), Field(0, 2), Bytes{'E', 'x', 'i', 'f', 0}}))}));
        const Bytes iref =
            FullBox("iref", 0, HeifBox("cdsc", Joined({Field(2, 2), Field(1, 2), Field(1, 2)})));
        const Bytes iprp = HeifBox(
            "iprp",
            Joined({HeifBox("ipco", properties),
                    FullBox("ipma", 0,
                            Joined({Field(1, 4), Field(1, 2), Bytes{3, 0x81, 0x82, 0x03}}))}));
        return Joined(
            {HeifBox("ftyp",
                     Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'}),
             FullBox(
                 "meta", 0,
                 Joined({FullBox("hdlr", 0,
                                 Joined({Field(0, 4), Bytes{'p', 'i', 'c', 't'}, Bytes(13, 0)})),
                         FullBox("pitm", 0, Field(1, 2)), iloc, iinf, iref, iprp}))});
    };
    const Bytes head = meta(meta(0).size());
    return Joined({head, HeifBox("mdat", Joined({*picture, exif}))});
}

// Colour profiles and EXIF of up to 16 MiB are carried; larger ones are neither carried nor
// read (libheif never sees them), and the picture still decodes.
TEST(HeifReader, MetadataBeyond16MiBIsNotCarried) {
    TempFolder scratch;
    const auto reference = OpenHeif(TestDataPath("pillow-heif/heif/RGB_8__128x128.heif"));
    const std::vector<std::uint8_t> pixels = testing::DecodedBgr(*reference);
    for (const std::size_t size : {std::size_t{1000}, (std::size_t{16} << 20) + 1}) {
        const std::string path = scratch / "metadata.heic";
        test::WriteFileBytes(path, HeifWithMetadata(size, size + 4));
        auto reader = OpenHeif(path);
        const bool carried = size <= (std::size_t{16} << 20);
        EXPECT_EQ(reader->Metadata().icc.size(), carried ? size : 0u) << size;
        EXPECT_EQ(reader->Metadata().exif.size(), carried ? size : 0u) << size;
        EXPECT_EQ(testing::DecodedBgr(*reader), pixels) << size;
    }
}

}  // namespace
}  // namespace brenvik
