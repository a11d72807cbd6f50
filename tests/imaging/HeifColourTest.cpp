// The conversion of YCbCr samples to RGB (HeifColour.h) against libheif's own, which on x86-64
// is the one the program reproduces: a decoder registered with libheif hands it a made-up
// picture of every chroma format, depth and colour description, libheif converts it to the
// interleaved samples the HEIF reader asks for, and the same samples are converted here.
// libheif's arm64 build rounds otherwise, so these cases are skipped there (the reader's
// tests hold whole files to the x86-64 heif-convert on every machine).

#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "imaging/HeifColour.h"
#include "imaging/HeifInternals.h"

namespace brenvik {
namespace {

struct ColourCase {
    heif::Nclx nclx;
    int bits;
    heif_chroma chroma;
};

std::ostream& operator<<(std::ostream& out, const ColourCase& c) {
    return out << "matrix " << c.nclx.matrix << ", primaries " << c.nclx.primaries
               << (c.nclx.fullRange ? ", full range, " : ", limited range, ") << c.bits
               << " bits, chroma " << c.chroma;
}

constexpr int kWidth = 65;  // odd sides: the last chroma sample covers one pixel
constexpr int kHeight = 33;

int ChromaWidth(heif_chroma chroma) {
    return chroma == heif_chroma_444 ? kWidth : (kWidth + 1) / 2;
}

int ChromaHeight(heif_chroma chroma) {
    return chroma == heif_chroma_420 ? (kHeight + 1) / 2 : kHeight;
}

// The made-up picture: its planes' samples, row by row.
struct Picture {
    ColourCase colour;
    std::vector<std::uint16_t> planes[3];
};

const Picture* gPicture = nullptr;  // what the decoder below hands libheif

void FillPlane(heif_image* image, heif_channel channel, int width, int height, int bits,
               const std::vector<std::uint16_t>& samples) {
    heif_image_add_plane(image, channel, width, height, bits);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, channel, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint16_t v = samples[static_cast<std::size_t>(y * width + x)];
            if (bits > 8) {
                std::memcpy(plane + y * stride + 2 * x, &v, 2);
            } else {
                plane[y * stride + x] = static_cast<std::uint8_t>(v);
            }
        }
    }
}

heif_image* MakeImage(const Picture& picture) {
    const ColourCase& c = picture.colour;
    heif_image* image = nullptr;
    heif_image_create(kWidth, kHeight, heif_colorspace_YCbCr, c.chroma, &image);
    FillPlane(image, heif_channel_Y, kWidth, kHeight, c.bits, picture.planes[0]);
    FillPlane(image, heif_channel_Cb, ChromaWidth(c.chroma), ChromaHeight(c.chroma), c.bits,
              picture.planes[1]);
    FillPlane(image, heif_channel_Cr, ChromaWidth(c.chroma), ChromaHeight(c.chroma), c.bits,
              picture.planes[2]);
    return image;
}

// An AV1 decoder that decodes nothing and hands over the made-up picture. libheif converts it
// as the file's nclx colour box says.
const heif_decoder_plugin kMadeUpDecoder = {
    3,
    [] { return "made up"; },
    nullptr,
    nullptr,
    [](heif_compression_format format) { return format == heif_compression_AV1 ? 10000 : 0; },
    [](void** decoder) {
        *decoder = nullptr;
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    },
    [](void*) {},
    [](void*, const void*, std::size_t) {
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    },
    [](void*, heif_image** out) {
        *out = MakeImage(*gPicture);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    },
    nullptr,
    "made-up"};

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

Bytes Box(const char* type, const Bytes& payload) {
    Bytes box;
    Append(box, 8 + payload.size(), 4);
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

Bytes FullBox(const char* type, int version, const Bytes& payload) {
    Bytes body;
    Append(body, static_cast<std::uint64_t>(version) << 24, 4);
    body.insert(body.end(), payload.begin(), payload.end());
    return Box(type, body);
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// An AVIF file of one coded picture of this size, depth and chroma format, described by the
// case's nclx colour box; its coded bytes are nothing the made-up decoder reads.
Bytes Container(const ColourCase& c) {
    const bool x = c.chroma != heif_chroma_444;
    const bool y = c.chroma == heif_chroma_420;
    const int profile = c.bits == 12 || c.chroma == heif_chroma_422 ? 2 : x ? 0 : 1;
    const Bytes av1C = {
        0x81, static_cast<std::uint8_t>(profile << 5),
        static_cast<std::uint8_t>((c.bits > 8) << 6 | (c.bits == 12) << 5 | x << 3 | y << 2), 0};
    Bytes ispe;
    Append(ispe, kWidth, 4);
    Append(ispe, kHeight, 4);
    Bytes colr = {'n', 'c', 'l', 'x'};
    Append(colr, c.nclx.primaries, 2);
    Append(colr, c.nclx.transfer, 2);
    Append(colr, c.nclx.matrix, 2);
    Append(colr, c.nclx.fullRange ? 0x80 : 0, 1);
    const Bytes pixi = {3, static_cast<std::uint8_t>(c.bits), static_cast<std::uint8_t>(c.bits),
                        static_cast<std::uint8_t>(c.bits)};
    const Bytes ipco = Box("ipco", Joined({Box("av1C", av1C), FullBox("ispe", 0, ispe),
                                           Box("colr", colr), FullBox("pixi", 0, pixi)}));
    const Bytes ipma = FullBox("ipma", 0, {0, 0, 0, 1, 0, 1, 4, 0x81, 0x02, 0x83, 0x04});
    const Bytes ftyp = Box("ftyp", {'a', 'v', 'i', 'f', 0,   0,   0,   0,   'a', 'v',
                                    'i', 'f', 'm', 'i', 'f', '1', 'm', 'i', 'a', 'f'});
    const Bytes coded(16, 0);
    const auto meta = [&](std::uint64_t dataOffset) {
        Bytes iloc = {0x44, 0x00, 0, 1, 0, 1, 0, 0, 0, 1};
        Append(iloc, dataOffset, 4);
        Append(iloc, coded.size(), 4);
        const Bytes infe = FullBox("infe", 2, {0, 1, 0, 0, 'a', 'v', '0', '1', 0});
        return FullBox(
            "meta", 0,
            Joined({FullBox("hdlr", 0, {0, 0, 0, 0, 'p', 'i', 'c', 't', 0, 0, 0,
                                        0, 0, 0, 0, 0,   0,   0,   0,   0, 0}),
                    FullBox("pitm", 0, {0, 1}), FullBox("iinf", 0, Joined({{0, 1}, infe})),
                    FullBox("iloc", 0, iloc), Box("iprp", Joined({ipco, ipma}))}));
    };
    const std::uint64_t dataOffset = ftyp.size() + meta(0).size() + 8;
    return Joined({ftyp, meta(dataOffset), Box("mdat", coded)});
}

// libheif's interleaved R, G, B samples of the picture, as the HEIF reader asks for them.
std::vector<std::uint16_t> LibheifRgb(const Picture& picture, const Bytes& container) {
    gPicture = &picture;
    heif::Context context(heif_context_alloc());
    heif_register_decoder(context.get(), &kMadeUpDecoder);
    heif_context_read_from_memory_without_copy(context.get(), container.data(), container.size(),
                                               nullptr);
    heif_image_handle* handle = nullptr;
    heif_context_get_primary_image_handle(context.get(), &handle);
    const heif::Handle owned(handle);
    heif_decoding_options* options = heif_decoding_options_alloc();
    options->convert_hdr_to_8bit = 0;
    heif_image* image = nullptr;
    const bool deep = picture.colour.bits > 8;
    const heif_error error = heif_decode_image(
        handle, &image, heif_colorspace_RGB,
        deep ? heif_chroma_interleaved_RRGGBB_LE : heif_chroma_interleaved_RGB, options);
    heif_decoding_options_free(options);
    const heif::Image decoded(image);
    EXPECT_EQ(error.code, heif_error_Ok) << error.message;
    std::vector<std::uint16_t> rgb;
    if (error.code != heif_error_Ok) {
        return rgb;
    }
    int stride = 0;
    const std::uint8_t* plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < kHeight; ++y) {
        for (int i = 0; i < 3 * kWidth; ++i) {
            const std::uint8_t* p = plane + y * stride + (deep ? 2 * i : i);
            rgb.push_back(deep ? static_cast<std::uint16_t>(p[0] | (p[1] << 8)) : p[0]);
        }
    }
    return rgb;
}

std::vector<std::uint16_t> OurRgb(const Picture& picture) {
    const ColourCase& c = picture.colour;
    const heif::YcbcrToRgb toRgb(c.nclx, c.bits);
    const int shiftX = c.chroma == heif_chroma_444 ? 0 : 1;
    const int shiftY = c.chroma == heif_chroma_420 ? 1 : 0;
    std::vector<std::uint16_t> rgb;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t chroma =
                static_cast<std::size_t>((y >> shiftY) * ChromaWidth(c.chroma) + (x >> shiftX));
            std::uint16_t pixel[3];
            toRgb.Convert(picture.planes[0][static_cast<std::size_t>(y * kWidth + x)],
                          picture.planes[1][chroma], picture.planes[2][chroma], pixel);
            rgb.insert(rgb.end(), std::begin(pixel), std::end(pixel));
        }
    }
    return rgb;
}

// Samples over the whole range, the ends included, so that clamping shows.
Picture MadeUp(const ColourCase& colour, std::mt19937& random) {
    Picture picture{colour, {}};
    const int largest = (1 << colour.bits) - 1;
    std::uniform_int_distribution<int> any(0, largest);
    const std::size_t sizes[3] = {
        static_cast<std::size_t>(kWidth * kHeight),
        static_cast<std::size_t>(ChromaWidth(colour.chroma) * ChromaHeight(colour.chroma)),
        static_cast<std::size_t>(ChromaWidth(colour.chroma) * ChromaHeight(colour.chroma))};
    for (int p = 0; p < 3; ++p) {
        for (std::size_t i = 0; i < sizes[p]; ++i) {
            const int pick = any(random);
            picture.planes[p].push_back(static_cast<std::uint16_t>(i % 11 == 0   ? 0
                                                                   : i % 13 == 0 ? largest
                                                                                 : pick));
        }
    }
    return picture;
}

class HeifColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(HeifColourTest, ConvertsAsLibheifOnX8664) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "libheif converts YCbCr with other roundings here";
#endif
    const ColourCase& c = GetParam();
    heif::InitialiseLibheif();
    const Bytes container = Container(c);
    std::mt19937 random(
        static_cast<unsigned>(c.nclx.matrix * 1000 + c.nclx.primaries * 10 + c.bits + c.chroma));
    for (int round = 0; round < 4; ++round) {
        const Picture picture = MadeUp(c, random);
        ASSERT_EQ(OurRgb(picture), LibheifRgb(picture, container));
    }
}

std::vector<ColourCase> Cases() {
    std::vector<ColourCase> cases;
    // Every matrix libheif treats apart, unspecified (2) and one it does not know (99); the
    // matrices derived from primaries (12, 13) with every set of primaries it knows, and one
    // it does not (2).
    for (const std::uint16_t matrix : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 14, 99}) {
        for (const bool full : {true, false}) {
            for (const int bits : {8, 10, 12}) {
                for (const heif_chroma chroma :
                     {heif_chroma_420, heif_chroma_422, heif_chroma_444}) {
                    cases.push_back({heif::Nclx{1, 2, matrix, full}, bits, chroma});
                }
            }
        }
    }
    for (const std::uint16_t matrix : {12, 13}) {
        for (const std::uint16_t primaries : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22}) {
            for (const bool full : {true, false}) {
                cases.push_back({heif::Nclx{primaries, 2, matrix, full}, 10, heif_chroma_420});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Descriptions, HeifColourTest, ::testing::ValuesIn(Cases()));

}  // namespace
}  // namespace brenvik
