// The file-size limit: the text of a limit, and the quality search over encoders whose size
// per quality the tests choose (growing, flat, falling back, jagged) and over the real JPEG,
// WebP and AVIF encoders on a photograph. Every search is held to its promise: the quality
// found fits, the next one up does not, and no more encodings than the bisection needs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/FileSizeLimit.h"
#include "imaging/JpegImage.h"
#include "imaging/PictureWriter.h"
#include "support/Errors.h"
#include "support/PictureTestTools.h"

namespace brenvik {
namespace {

using test::ErrorMessageOf;

// --- the limit's text ---------------------------------------------------------------------

struct LimitText {
    std::string text;
    std::uint64_t bytes;  // 0: refused
    std::string error;
};

const char kForm[] =
    "a number of bytes, or a number followed by K (1,000 bytes) or M (1,000,000 bytes), such as "
    "200K, is needed";

const LimitText kLimitTexts[] = {
    {"200K", 200'000, ""},
    {"200k", 200'000, ""},
    {"2M", 2'000'000, ""},
    {"2m", 2'000'000, ""},
    {"150000", 150'000, ""},
    {"1", 1, ""},
    {"007K", 7'000, ""},
    {"18446744073709551615", std::numeric_limits<std::uint64_t>::max(), ""},
    {"18446744073709551K", 18'446'744'073'709'551'000u, ""},
    {"0", 0, "a limit of at least 1 byte is needed"},
    {"0K", 0, "a limit of at least 1 byte is needed"},
    {"000M", 0, "a limit of at least 1 byte is needed"},
    {"18446744073709551616", 0, "the limit is too large"},
    {"18446744073709552K", 0, "the limit is too large"},
    {"99999999999999999999999M", 0, "the limit is too large"},
    {"", 0, kForm},
    {"K", 0, kForm},
    {"-5K", 0, kForm},
    {"+5K", 0, kForm},
    {" 5K", 0, kForm},
    {"5K ", 0, kForm},
    {"5 K", 0, kForm},
    {"1.5M", 0, kForm},
    {"1,000", 0, kForm},
    {"200KB", 0, kForm},
    {"200kB", 0, kForm},
    {"200KiB", 0, kForm},
    {"2G", 0, kForm},
    {"5KK", 0, kForm},
    {"0x10", 0, kForm},
    {"1e3", 0, kForm},
    {"MB", 0, kForm},
};

void PrintTo(const LimitText& limit, std::ostream* out) {
    *out << '"' << limit.text << '"';
}

class LimitTextTest : public ::testing::TestWithParam<LimitText> {};

TEST_P(LimitTextTest, IsReadOrRefusedWithItsReason) {
    const LimitText& limit = GetParam();
    std::uint64_t bytes = 0;
    const std::string error = ErrorMessageOf([&] { bytes = ParseFileSizeLimit(limit.text); });
    if (limit.bytes == 0) {
        EXPECT_EQ(error, limit.error);
    } else {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(bytes, limit.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, LimitTextTest, ::testing::ValuesIn(kLimitTexts),
                         [](const auto& info) {
                             return std::to_string(info.index) + "_" +
                                    testing::CaseName(info.param.text);
                         });

// --- the search, over encoders whose sizes the tests choose -----------------------------

// An encoder whose output at each quality is size(quality) bytes of that quality's number,
// counting the qualities it was asked for.
class FakeEncoder {
  public:
    explicit FakeEncoder(std::function<std::size_t(int)> size) : size_(std::move(size)) {}

    ByteBuffer operator()(int quality) {
        asked_.push_back(quality);
        return ByteBuffer(size_(quality), static_cast<std::uint8_t>(quality));
    }
    std::size_t Size(int quality) const { return size_(quality); }
    const std::vector<int>& Asked() const { return asked_; }

  private:
    std::function<std::size_t(int)> size_;
    std::vector<int> asked_;
};

// The promise of every search: the quality found fits and its bytes are its encoding's, the
// next quality up (up to the set one) does not fit; nothing only when the lowest quality does
// not fit either; 1 + ceil(log2(setQuality - 24)) encodings at most.
void ExpectKeptPromise(const std::optional<FittingEncoding>& found, const FakeEncoder& encoder,
                       int setQuality, std::uint64_t limit) {
    const int most = 1 + static_cast<int>(std::ceil(std::log2(setQuality - kLowestQuality + 1)));
    EXPECT_LE(static_cast<int>(encoder.Asked().size()), most);
    if (!found) {
        EXPECT_GT(encoder.Size(kLowestQuality), limit);
        return;
    }
    ASSERT_GE(found->quality, kLowestQuality);
    ASSERT_LE(found->quality, setQuality);
    EXPECT_LE(encoder.Size(found->quality), limit);
    EXPECT_TRUE(found->bytes == ByteBuffer(encoder.Size(found->quality),
                                           static_cast<std::uint8_t>(found->quality)));
    if (found->quality < setQuality) {
        EXPECT_GT(encoder.Size(found->quality + 1), limit);
    }
}

struct SearchCase {
    std::string name;
    std::function<std::size_t(int)> size;
    int setQuality;
    std::uint64_t limit;
    std::optional<int> quality;  // what the search finds
};

std::size_t Growing(int quality) {
    return static_cast<std::size_t>(1000 + 100 * quality);
}

// Sizes that fall back here and there, as real encoders' do: a bump at 60..64 and a dip at 90.
std::size_t Jagged(int quality) {
    if (quality >= 60 && quality <= 64) {
        return 20'000;
    }
    return quality == 90 ? 100 : Growing(quality);
}

const SearchCase kSearchCases[] = {
    {"SetQualityFits", Growing, 80, 20'000, 80},
    {"SetQualityFitsExactly", Growing, 80, 9'000, 80},
    {"OneByteUnderTheSetQuality", Growing, 80, 8'999, 79},
    {"Middle", Growing, 100, 7'000, 60},
    {"LowestFitsExactly", Growing, 100, 3'500, 25},
    {"LowestDoesNot", Growing, 100, 3'499, std::nullopt},
    {"LowestSetAndFits", Growing, 25, 3'500, 25},
    {"LowestSetAndDoesNot", Growing, 25, 3'499, std::nullopt},
    {"NoBytesAtAll", Growing, 100, 0, std::nullopt},
    {"OneAboveTheLowest", Growing, 26, 3'500, 25},
    {"Flat", [](int) { return std::size_t{5'000}; }, 100, 5'000, 100},
    {"FlatTooLarge", [](int) { return std::size_t{5'000}; }, 100, 4'999, std::nullopt},
    // Bisection from 100 tries 62 (too large in the bump), then works below it.
    {"BumpInTheWay", Jagged, 100, 10'000, 59},
    // Only 25 and 90 fit; the bisection never tries 90.
    {"DipBesideTheLowest", Jagged, 100, 3'500, 25},
    // Only 90 fits: none, for the bisection tries 25 and never 90.
    {"DipMissed", Jagged, 100, 150, std::nullopt},
    // Larger at low qualities than at high ones.
    {"Falling", [](int quality) { return static_cast<std::size_t>(20'000 - 100 * quality); }, 100,
     12'000, 100},
    {"FallingNothingFitsButTheTop",
     [](int quality) { return static_cast<std::size_t>(20'000 - 100 * quality); }, 90, 10'000,
     std::nullopt},
};

void PrintTo(const SearchCase& search, std::ostream* out) {
    *out << search.name;
}

class SearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchTest, FindsAFittingQualityWhoseNextDoesNotFit) {
    const SearchCase& search = GetParam();
    FakeEncoder encoder(search.size);
    const auto found = HighestFittingQuality(std::ref(encoder), search.setQuality, search.limit);
    ExpectKeptPromise(found, encoder, search.setQuality, search.limit);
    ASSERT_EQ(found.has_value(), search.quality.has_value());
    if (found) {
        EXPECT_EQ(found->quality, *search.quality);
    }
    // The same questions the second time.
    FakeEncoder again(search.size);
    HighestFittingQuality(std::ref(again), search.setQuality, search.limit);
    EXPECT_EQ(again.Asked(), encoder.Asked());
}

INSTANTIATE_TEST_SUITE_P(Sizes, SearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return info.param.name; });

// Sizes drawn at random, every set quality and a spread of limits: the promise holds for any
// sizes whatever.
TEST(Search, KeepsItsPromiseForAnySizes) {
    std::uint32_t seed = 1;
    for (int table = 0; table < 40; ++table) {
        std::map<int, std::size_t> sizes;
        for (int quality = kLowestQuality; quality <= kHighestQuality; ++quality) {
            seed = seed * 1103515245u + 12345u;
            sizes[quality] = 1000 + (seed >> 8) % 9000;
        }
        const auto size = [&](int quality) { return sizes.at(quality); };
        for (int setQuality = kLowestQuality; setQuality <= kHighestQuality; ++setQuality) {
            for (const std::uint64_t limit : {999, 3000, 5000, 7000, 9999}) {
                FakeEncoder encoder(size);
                ExpectKeptPromise(HighestFittingQuality(std::ref(encoder), setQuality, limit),
                                  encoder, setQuality, limit);
            }
        }
    }
}

TEST(Search, RefusesASetQualityOutOfRange) {
    FakeEncoder encoder(Growing);
    for (const int setQuality : {24, 101, 0, -1}) {
        EXPECT_THROW(HighestFittingQuality(std::ref(encoder), setQuality, 5000),
                     std::invalid_argument);
    }
    EXPECT_TRUE(encoder.Asked().empty());
}

TEST(Search, AnEncodersErrorEndsIt) {
    int asked = 0;
    const auto failing = [&](int) -> ByteBuffer {
        ++asked;
        throw Error("Cannot write WebP file \"x.webp\". Out of memory");
    };
    EXPECT_EQ(ErrorMessageOf([&] { HighestFittingQuality(failing, 80, 1000); }),
              "Cannot write WebP file \"x.webp\". Out of memory");
    EXPECT_EQ(asked, 1);
}

// --- the search over the real encoders -------------------------------------------------

struct RealEncoder {
    std::string name;
    std::function<ByteBuffer(const Bitmap&, int)> encode;
};

const RealEncoder kRealEncoders[] = {
    {"JPEG",
     [](const Bitmap& picture, int quality) {
         TJPEGImage image;
         image.Assign(picture);
         image.CompressionQuality = quality;
         return image.CompressedData();
     }},
    {"WebP", [](const Bitmap& picture,
                int quality) { return EncodeWebp(picture, quality, {}, "out.webp"); }},
    {"AVIF", [](const Bitmap& picture,
                int quality) { return EncodeAvif(picture, quality, {}, "out.avif"); }},
};

void PrintTo(const RealEncoder& encoder, std::ostream* out) {
    *out << encoder.name;
}

class RealSearchTest : public ::testing::TestWithParam<RealEncoder> {};

TEST_P(RealSearchTest, MeetsTheLimitAndTheNextQualityWouldNot) {
    const RealEncoder& real = GetParam();
    TJPEGImage photo;
    photo.LoadFromFile(testing::TestDataPath("libavif/jpeg/paris_extended_xmp.jpg"));
    // Its top-left part, which keeps forty-odd AVIF encodings quick.
    Bitmap picture;
    picture.Assign(photo.Picture());
    picture.SetSize(201, 151);
    const auto encode = [&](int quality) { return real.encode(picture, quality); };
    const std::size_t at90 = encode(90).size();
    const std::size_t at60 = encode(60).size();
    const std::size_t at25 = encode(kLowestQuality).size();
    ASSERT_LT(at60, at90);

    // Limits at an encoding's size, just below it, and between two of them.
    for (const std::uint64_t limit : {std::uint64_t{at90}, std::uint64_t{at60}, at60 - 1,
                                      (at60 + at90) / 2, std::uint64_t{at25}}) {
        int asked = 0;
        const auto counted = [&](int quality) {
            ++asked;
            return encode(quality);
        };
        const auto found = HighestFittingQuality(counted, 90, limit);
        ASSERT_TRUE(found.has_value()) << "limit " << limit;
        EXPECT_LE(found->bytes.size(), limit);
        EXPECT_TRUE(found->bytes == encode(found->quality)) << "not the encoding at its quality";
        if (found->quality < 90) {
            EXPECT_GT(encode(found->quality + 1).size(), limit) << "quality " << found->quality;
        }
        EXPECT_LE(asked, 8);
    }
    // Below the lowest quality's size: a photograph's encodings only grow from there.
    EXPECT_FALSE(HighestFittingQuality(encode, 90, at25 - 1).has_value());
}

INSTANTIATE_TEST_SUITE_P(Encoders, RealSearchTest, ::testing::ValuesIn(kRealEncoders),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brenvik
