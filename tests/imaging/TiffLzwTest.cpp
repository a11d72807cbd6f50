// The LZW strip decoder against libtiff's own: the same bytes for every stream libtiff
// writes, and for damaged streams either a refusal or, again, libtiff's bytes.

#include "imaging/TiffLzw.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/ImagingTestTools.h"

namespace brenvik {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TempFolder;

// One strip of LZW-coded 8-bit RGB rows: `runs` sets how compressible the picture is.
std::string WriteLzwTiff(const TempFolder& scratch, std::uint32_t width, std::uint32_t height,
                         std::uint16_t predictor, int runs, std::mt19937& random) {
    const std::string path = scratch / "lzw.tif";
    // Lives outside the row callback, so a run carries on from the end of one row into the next.
    std::uint8_t value = 0;
    // The second height is the rows per strip: the whole picture lands in strip 0, the one strip
    // RawStrip and LibtiffDecoding look at.
    testing::WriteRgbTiff(path, width, height, height, COMPRESSION_LZW, predictor,
                          ORIENTATION_TOPLEFT, [&](std::uint32_t, Bytes& row) {
                              for (auto& byte : row) {
                                  // The remainder is 0 to 99: runs 0 draws a new byte each time,
                                  // 90 about one time in ten, and 100 not at all, which leaves a
                                  // picture of zeros.
                                  if (static_cast<int>(random() % 100) >= runs) {
                                      value = static_cast<std::uint8_t>(random());
                                  }
                                  byte = value;
                              }
                          });
    return path;
}

Bytes RawStrip(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    Bytes raw(static_cast<std::size_t>(TIFFRawStripSize64(tiff, 0)));
    TIFFReadRawStrip(tiff, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(tiff);
    return raw;
}

// libtiff's decoding of the file's strip with its bytes replaced by raw (predictor undone).
Bytes LibtiffDecoding(const std::string& path, const Bytes& raw, std::size_t size) {
    const std::string damaged = path + ".damaged.tif";
    {
        TIFF* in = TIFFOpen(path.c_str(), "r");
        const auto offset = static_cast<std::size_t>(TIFFGetStrileOffset(in, 0));
        TIFFClose(in);
        FILE* file = std::fopen(path.c_str(), "rb");
        Bytes whole;
        // c is an int so that a 0xFF byte in the file stays distinct from EOF.
        for (int c; (c = std::fgetc(file)) != EOF;) {
            whole.push_back(static_cast<std::uint8_t>(c));
        }
        std::fclose(file);
        // Patches the strip in place while the directory keeps its offset and byte count, so raw
        // must have the strip's original length: a shorter one would leave the old tail behind it.
        std::copy(raw.begin(), raw.end(), whole.begin() + static_cast<std::ptrdiff_t>(offset));
        file = std::fopen(damaged.c_str(), "wb");
        std::fwrite(whole.data(), 1, whole.size(), file);
        std::fclose(file);
    }
    TIFF* tiff = TIFFOpen(damaged.c_str(), "r");
    Bytes decoded(size);
    const tmsize_t got = TIFFReadEncodedStrip(tiff, 0, decoded.data(), static_cast<tmsize_t>(size));
    TIFFClose(tiff);
    // A short or failed read becomes an empty result, the same sign OwnDecoding gives for a
    // refusal.
    return got == static_cast<tmsize_t>(size) ? decoded : Bytes();
}

// Decodes raw and undoes the predictor as the strip reader does; empty when refused.
Bytes OwnDecoding(const Bytes& raw, std::uint32_t width, std::uint32_t height,
                  std::uint16_t predictor) {
    const std::size_t size = 3 * static_cast<std::size_t>(width) * height;
    // The slack lies beyond the size told to the decoder and is cut off again before the
    // comparison.
    Bytes decoded(size + kLzwSlack);
    if (!DecodeTiffLzw(raw.data(), raw.size(), decoded.data(), size)) {
        return Bytes();
    }
    decoded.resize(size);
    // With this predictor the stream holds differences from the same channel of the pixel to the
    // left, while LibtiffDecoding returns finished samples, so they must be summed up here.
    if (predictor == PREDICTOR_HORIZONTAL) {
        UndoHorizontalDifferencing8(decoded.data(), height, width, 3);
    }
    return decoded;
}

class SilentLibtiff : public ::testing::Environment {
  public:
    void SetUp() override {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }
};
// The initializer registers the environment before main runs the tests; GoogleTest then owns the
// object and deletes it.
const auto* const kSilent = ::testing::AddGlobalTestEnvironment(new SilentLibtiff);

// Pictures from noise to long runs, large enough for 12-bit codes and table resets.
TEST(TiffLzw, DecodesWhatLibtiffWritesToLibtiffsBytes) {
    TempFolder scratch;
    std::mt19937 random(23);
    struct Case {
        std::uint32_t width, height;
        int runs;
    };
    for (const Case c : {Case{1, 1, 0}, Case{7, 3, 50}, Case{300, 200, 0}, Case{300, 200, 90},
                         Case{1000, 50, 99}, Case{64, 64, 100}}) {
        for (const std::uint16_t predictor : {PREDICTOR_NONE, PREDICTOR_HORIZONTAL}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " runs " +
                         std::to_string(c.runs) + " predictor " + std::to_string(predictor));
            const std::string path =
                WriteLzwTiff(scratch, c.width, c.height, predictor, c.runs, random);
            const Bytes raw = RawStrip(path);
            const Bytes expected = LibtiffDecoding(path, raw, 3 * std::size_t(c.width) * c.height);
            // Without this check two empty results, a failure on both sides, would compare equal.
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(OwnDecoding(raw, c.width, c.height, predictor), expected);
            // A shorter output ends in the middle of a code, as libtiff's does.
            const std::size_t partSize = expected.size() / 2 + 1;
            Bytes part(partSize + kLzwSlack);
            // With a predictor the decoder's bytes are still differences and expected is not, so a
            // prefix compares for PREDICTOR_NONE alone. The smallest picture has 3 bytes and gives
            // a part of 3 / 2 + 1 = 2.
            if (predictor == PREDICTOR_NONE && partSize < expected.size()) {
                ASSERT_TRUE(DecodeTiffLzw(raw.data(), raw.size(), part.data(), partSize));
                EXPECT_TRUE(std::equal(part.begin(), part.begin() + partSize, expected.begin()));
            }
        }
    }
}

// Damaged streams: refused, or decoded exactly as libtiff decodes them.
TEST(TiffLzw, DamagedStreamsAreRefusedOrDecodedLikeLibtiff) {
    TempFolder scratch;
    std::mt19937 random(29);
    const std::uint32_t width = 40;
    const std::uint32_t height = 30;
    const std::string path = WriteLzwTiff(scratch, width, height, PREDICTOR_NONE, 80, random);
    const Bytes raw = RawStrip(path);
    int refused = 0;
    for (int trial = 0; trial < 300; ++trial) {
        Bytes damaged = raw;
        // Every third trial cuts the stream, possibly down to nothing; the others flip one to four
        // bits, where a bit drawn twice is restored.
        if (trial % 3 == 0) {
            damaged.resize(random() % raw.size());
        } else {
            for (int flips = 1 + trial % 4; flips > 0; --flips) {
                damaged[random() % damaged.size()] ^=
                    static_cast<std::uint8_t>(1u << (random() % 8));
            }
        }
        const Bytes own = OwnDecoding(damaged, width, height, PREDICTOR_NONE);
        if (own.empty()) {
            ++refused;
            continue;
        }
        // Cut streams are left out because LibtiffDecoding would complete them with the original
        // tail.
        if (damaged.size() == raw.size()) {
            EXPECT_EQ(own, LibtiffDecoding(path, damaged, own.size())) << "trial " << trial;
        }
    }
    // Keeps the test from passing with a decoder that accepts nearly everything; 100 of the 300
    // trials are cut streams.
    EXPECT_GT(refused, 50);
    // The first nine bits are zero, so the stream does not open with the clear code 256.
    const Bytes notLzw = {0x00, 0x01, 0x02, 0x03};
    Bytes out(4 + kLzwSlack);
    EXPECT_FALSE(DecodeTiffLzw(notLzw.data(), notLzw.size(), out.data(), 4));
}

}  // namespace
}  // namespace brenvik
