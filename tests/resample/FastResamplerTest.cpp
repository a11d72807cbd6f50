// The fast passes (packed weights, portable and vector - AVX2 on x86-64, NEON on arm64 -
// one to eight threads) against the
// straightforward passes: every byte of the target's pixel block must agree.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "resample/OrientedStreamResampler.h"
#include "resample/PackedWeights.h"
#include "resample/Resampler.h"
#include "resample/StreamResampler.h"
#include "resample/reference/ChannelLines.h"
#include "resample/reference/ReferencePasses.h"
#include "resample/support/TestPictures.h"

namespace brenvik {
namespace {

struct RunCase {
    SimdPath path;
    int threads;
};

std::string Describe(const RunCase& c) {
    return std::string(SimdPathName(c.path)) + "Threads" + std::to_string(c.threads);
}

std::vector<RunCase> RunCases() {
    return {{SimdPath::Portable, 1}, {SimdPath::Portable, 2}, {SimdPath::Avx2, 1},
            {SimdPath::Avx2, 2},     {SimdPath::Avx2, 3},     {SimdPath::Avx2, 8},
            {SimdPath::Neon, 1},     {SimdPath::Neon, 2},     {SimdPath::Neon, 3},
            {SimdPath::Neon, 8},     {SimdPath::Portable, 8}};
}

// Each machine runs the portable path and its own vector one.
void SkipUnavailable(SimdPath path) {
    if (!SimdPathAvailable(path)) {
        GTEST_SKIP() << "this build or processor has no " << SimdPathName(path) << " path";
    }
}

Bitmap NewTarget(std::int32_t width, std::int32_t height) {
    Bitmap target;
    target.SetPixelFormat(PixelFormat::Rgb24);
    target.SetSize(width, height);
    return target;
}

struct Sizes {
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t width;
    std::int32_t height;
};

std::string Describe(const Sizes& s) {
    return std::to_string(s.sourceWidth) + "x" + std::to_string(s.sourceHeight) + " to " +
           std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Source converted to Rgb24 (as ResampleBitmap does), resampled both ways; the blocks must
// be identical, pad bytes included.
void ExpectSameAsReference(const Bitmap& original, const Sizes& s, const RunCase& run) {
    Bitmap source;
    source.Assign(original);
    source.SetPixelFormat(PixelFormat::Rgb24);
    Bitmap expected = NewTarget(s.width, s.height);
    ReferenceResampleTwoPass(Lanczos3Kernel, source, expected, 3.0f);
    Bitmap actual = NewTarget(s.width, s.height);
    ResampleTwoPass(Lanczos3Kernel, source, actual, 3.0f,
                    ResampleRunOptions{run.path, run.threads});
    ASSERT_EQ(actual.PixelBlockSize(), expected.PixelBlockSize());
    for (std::size_t i = 0; i < actual.PixelBlockSize(); ++i) {
        ASSERT_EQ(actual.PixelBlock()[i], expected.PixelBlock()[i])
            << "first difference in row " << s.height - 1 - i / expected.BytesPerRow() << ", byte "
            << i % expected.BytesPerRow();
    }
}

Bitmap Picture(const Sizes& s, std::mt19937& random, PixelFormat format = PixelFormat::Rgb24) {
    return testing::RandomPicture(s.sourceWidth, s.sourceHeight, random, format);
}

// Only 0 and 255: the largest overshoots, which the limits clamp.
Bitmap BlackAndWhite(const Sizes& s, std::mt19937& random) {
    Bitmap picture = Picture(s, random);
    for (std::size_t i = 0; i < picture.PixelBlockSize(); ++i) {
        picture.PixelBlock()[i] = picture.PixelBlock()[i] < 128 ? 0 : 255;
    }
    return picture;
}

class FastResamplerTest : public ::testing::TestWithParam<RunCase> {
  protected:
    void SetUp() override { SkipUnavailable(GetParam().path); }
};

TEST_P(FastResamplerTest, RandomSizesMatchTheReference) {
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> length(1, 70);
    for (int n = 0; n < 300; ++n) {
        const Sizes s{length(random), length(random), length(random), length(random)};
        SCOPED_TRACE(Describe(s));
        const Bitmap source = n % 4 == 0 ? BlackAndWhite(s, random) : Picture(s, random);
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(source, s, GetParam()));
    }
}

TEST_P(FastResamplerTest, ShortLinesMatchTheReference) {
    // Lines of 1 to 5 pixels to 1 to 8: supports wider than the line, reflected again and
    // again, runs longer than the line.
    std::mt19937 random(12);
    for (std::int32_t from = 1; from <= 5; ++from) {
        for (std::int32_t to = 1; to <= 8; ++to) {
            for (const Sizes& s :
                 {Sizes{from, 7, to, 5}, Sizes{9, from, 4, to}, Sizes{from, from, to, to}}) {
                SCOPED_TRACE(Describe(s));
                ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(Picture(s, random), s, GetParam()));
            }
        }
    }
}

TEST_P(FastResamplerTest, LargeFactorsAndPhotographShapesMatchTheReference) {
    std::mt19937 random(13);
    for (const Sizes& s : {
             Sizes{6000, 2, 12, 2},    // weights vanish: no contributors, black
             Sizes{6000, 3, 13, 2},    // weights of 1, unweighted averages
             Sizes{2, 6000, 3, 13},    //
             Sizes{1100, 3, 2, 1},     //
             Sizes{513, 5, 2, 3},      //
             Sizes{400, 300, 80, 60},  // the shape of 4000x3000 to 800x600
             Sizes{400, 300, 200, 150},
             Sizes{80, 60, 400, 300},  // and back up
             Sizes{333, 250, 111, 83},
             Sizes{97, 13, 1000, 7},
             Sizes{3, 2, 200, 150},
             Sizes{4, 4, 7, 7},  // weight sums of 254
             Sizes{257, 131, 256, 130},
             Sizes{100, 100, 100, 100},
         }) {
        SCOPED_TRACE(Describe(s));
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(Picture(s, random), s, GetParam()));
        ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(BlackAndWhite(s, random), s, GetParam()));
    }
}

TEST_P(FastResamplerTest, OtherSourceFormatsMatchTheReference) {
    std::mt19937 random(14);
    const Sizes s{53, 41, 17, 90};
    Bitmap wide = Picture(s, random, PixelFormat::Rgb32);
    ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(wide, s, GetParam()));
    Bitmap indexed;
    indexed.SetPixelFormat(PixelFormat::Indexed8);
    for (int n = 0; n < 256; ++n) {
        const auto b = static_cast<std::uint8_t>(random());
        indexed.ColorTable().push_back({b, static_cast<std::uint8_t>(b * 7), 255, 0});
    }
    indexed.SetSize(s.sourceWidth, s.sourceHeight);
    for (std::int32_t y = 0; y < s.sourceHeight; ++y) {
        for (std::int32_t x = 0; x < s.sourceWidth; ++x) {
            indexed.RowPointer(y)[x] = static_cast<std::uint8_t>(random());
        }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(indexed, s, GetParam()));
}

TEST_P(FastResamplerTest, RefusesPicturesThatAreNot24Bit) {
    std::mt19937 random(15);
    const Bitmap source = testing::RandomPicture(4, 4, random, PixelFormat::Rgb32);
    Bitmap target = NewTarget(2, 2);
    EXPECT_THROW(ResampleTwoPass(Lanczos3Kernel, source, target, 3.0f,
                                 ResampleRunOptions{GetParam().path, GetParam().threads}),
                 std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Runs, FastResamplerTest, ::testing::ValuesIn(RunCases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) {
                             return Describe(info.param);
                         });

// Lists no Lanczos3 axis produces: weight sums of 0, negative, and above the limit of the
// float quotients; pixels repeated and unordered; entries without contributors.
TContributorList HandMadeList(std::mt19937& random, std::int32_t sourceLength,
                              std::int32_t targetLength) {
    std::uniform_int_distribution<std::int32_t> pixel(0, sourceLength - 1);
    std::uniform_int_distribution<std::int32_t> count(0, 9);
    std::uniform_int_distribution<int> kind(0, 4);
    TContributorList list(static_cast<std::size_t>(targetLength));
    for (TContributorEntry& entry : list) {
        const int k = kind(random);
        std::uniform_int_distribution<std::int32_t> weight(k == 0 ? -300 : (k == 1 ? 1 : -40),
                                                           k == 1 ? 2000 : 300);
        entry.N = count(random);
        for (std::int32_t n = 0; n < entry.N; ++n) {
            entry.Contributors.push_back({weight(random), pixel(random)});
        }
        if (k == 4 && entry.N >= 2) {  // W = 0 with nonzero weights
            std::int32_t rest = 0;
            for (std::int32_t n = 1; n < entry.N; ++n) {
                rest += entry.Contributors[n].Weight;
            }
            entry.Contributors[0].Weight = -rest;
        }
    }
    return list;
}

TEST(PackedFiltersTest, HandMadeListsGiveTheChannelLineResults) {
    std::mt19937 random(16);
    const std::int32_t length = 23;
    for (int round = 0; round < 40; ++round) {
        const TContributorList list = HandMadeList(random, length, 17);
        const auto axis = PackAxis(list, length);
        ASSERT_TRUE(axis.has_value());
        // One row of `length` pixels, with room after it for the vector loads.
        std::vector<std::uint8_t> row(HorizontalReadableBytes(*axis));
        for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(length); ++i) {
            row[i] = static_cast<std::uint8_t>(random() % 256);
        }
        GatherChannels(length, 3, row.data());
        std::vector<std::uint8_t> expected;
        for (const TContributorEntry& entry : list) {
            const auto bgr = ApplyContributors(entry);
            expected.insert(expected.end(), bgr.begin(), bgr.end());
        }
        // The same values as `length` rows of one 70-byte column set, for the vertical filter.
        std::vector<std::vector<std::uint8_t>> columns(static_cast<std::size_t>(length));
        std::vector<const std::uint8_t*> rows;
        for (std::int32_t k = 0; k < length; ++k) {
            columns[k].assign(70, row[3 * static_cast<std::size_t>(k)]);
            rows.push_back(columns[k].data());
        }
        for (SimdPath path : {SimdPath::Portable, SimdPath::Avx2, SimdPath::Neon}) {
            if (!SimdPathAvailable(path)) {
                continue;
            }
            std::vector<std::uint8_t> actual(expected.size());
            FilterRowHorizontally(*axis, row.data(), actual.data(), path);
            EXPECT_EQ(actual, expected) << "round " << round;
            for (std::int32_t y = 0; y < 17; ++y) {
                std::vector<std::uint8_t> line(70);
                FilterRowVertically(*axis, y, rows.data(), line.size(), line.data(), path);
                EXPECT_EQ(line, std::vector<std::uint8_t>(70, expected[3 * y]))
                    << "round " << round << ", row " << y;
            }
        }
    }
}

TEST(PackedFiltersTest, RepeatedPixelsAreMergedAndEmptyEntriesKept) {
    TContributorList list(3);
    list[0].N = 3;
    list[0].Contributors = {{3, 5}, {-17, 3}, {3, 5}};
    list[1].N = 0;
    list[2].N = 1;
    list[2].Contributors = {{256, 0}};
    const auto axis = PackAxis(list, 7);
    ASSERT_TRUE(axis.has_value());
    EXPECT_EQ(axis->entries[0].start, 3);
    EXPECT_EQ(axis->entries[0].span, 3);
    EXPECT_EQ(axis->entries[0].weightSum, -11);
    EXPECT_FALSE(axis->entries[0].regular);
    EXPECT_EQ(axis->weights[0], -17);
    EXPECT_EQ(axis->weights[1], 0);
    EXPECT_EQ(axis->weights[2], 6);
    EXPECT_EQ(axis->entries[1].span, 0);
    EXPECT_EQ(axis->entries[1].weightSum, 0);
    EXPECT_TRUE(axis->entries[2].regular);
}

TEST(PackedFiltersTest, WeightsBeyondSixteenBitsAreNotPacked) {
    TContributorList list(1);
    list[0].N = 2;
    list[0].Contributors = {{20000, 1}, {20000, 1}};
    EXPECT_FALSE(PackAxis(list, 3).has_value());
}

// The float quotient against the integer division for every weight sum it serves. The
// float result never decreases as the sum grows, so agreeing at both ends of every quotient
// (the sums kW and kW + W - 1) means agreeing for every sum in between; beyond the limits
// both clamp.
TEST(RegularQuotientTest, EqualsTheTruncatingDivisionForEveryReachableSum) {
    for (std::int32_t w = 1; w <= kMaxRegularWeightSum; ++w) {
        const std::int32_t limit = 256 * w;
        const float reciprocal = 1.0f / static_cast<float>(w);
        for (std::int32_t k = 0; k <= 256; ++k) {
            for (std::int32_t sum : {k * w, k * w + w - 1}) {
                ASSERT_EQ(RegularQuotient(sum, limit, reciprocal),
                          ChannelValue(static_cast<std::uint32_t>(sum), w))
                    << sum << " / " << w;
            }
        }
        for (std::int32_t sum : {-1, -w, -255 * w, limit + 1, 1 << 30, -(1 << 30)}) {
            ASSERT_EQ(RegularQuotient(sum, limit, reciprocal),
                      ChannelValue(static_cast<std::uint32_t>(sum), w))
                << sum << " / " << w;
        }
    }
}

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// Rows pushed one at a time from a buffer of RowBufferBytes (as a decoder would hand them)
// give the bytes of the whole-picture resample.
struct StreamCase {
    SimdPath path;
    bool filterAside;
};

class StreamResamplerTest : public ::testing::TestWithParam<StreamCase> {
  protected:
    void SetUp() override { SkipUnavailable(GetParam().path); }
};

TEST_P(StreamResamplerTest, PushedRowsGiveTheWholePictureResult) {
    std::mt19937 random(17);
    for (const Sizes& s : {Sizes{400, 300, 80, 60}, Sizes{80, 60, 400, 300}, Sizes{6000, 3, 13, 2},
                           Sizes{3, 40, 9, 2}, Sizes{1, 1, 5, 5}, Sizes{57, 91, 57, 30}}) {
        SCOPED_TRACE(Describe(s));
        const Bitmap source = Picture(s, random);
        Bitmap expected = NewTarget(s.width, s.height);
        ReferenceResampleTwoPass(Lanczos3Kernel, source, expected, 3.0f);
        StreamResampler stream(s.sourceWidth, s.sourceHeight, s.width, s.height, GetParam().path,
                               GetParam().filterAside);
        // Rows alternately copied in by Push and written into the resampler's own buffer.
        std::vector<std::uint8_t> buffer(stream.RowBufferBytes(), 0xEE);
        for (std::int32_t k = 0; k < s.sourceHeight; ++k) {
            const std::size_t rowBytes = 3 * std::size_t(s.sourceWidth);
            if (k % 2 == 0) {
                std::memcpy(buffer.data(), source.RowPointer(k), rowBytes);
                stream.Push(buffer.data());
            } else {
                std::memcpy(stream.NextRowBuffer(), source.RowPointer(k), rowBytes);
                stream.PushRowBuffer();
            }
        }
        const Bitmap actual = stream.TakeTarget();
        ASSERT_EQ(actual.PixelBlockSize(), expected.PixelBlockSize());
        EXPECT_EQ(std::memcmp(actual.PixelBlock(), expected.PixelBlock(), actual.PixelBlockSize()),
                  0);
    }
}

TEST(StreamResamplerAsideTest, EndsCleanlyWhenTheSourceStopsEarly) {
    // A decoder that fails halfway leaves the resampler with rows still queued.
    std::mt19937 random(18);
    const Bitmap source = testing::RandomPicture(300, 200, random);
    StreamResampler stream(300, 200, 30, 20, BestSimdPath(), true);
    std::vector<std::uint8_t> buffer(stream.RowBufferBytes(), 0);
    for (std::int32_t k = 0; k < 100; ++k) {
        std::memcpy(buffer.data(), source.RowPointer(k), 900);
        stream.Push(buffer.data());
    }
}

// Stored rows laid out in the upright picture in each of the seven ways that are not "as
// stored" give the bytes of the reference resample of the upright picture.
class OrientedStreamResamplerTest : public ::testing::TestWithParam<StreamCase> {
  protected:
    void SetUp() override { SkipUnavailable(GetParam().path); }
};

// The upright pixel a stored pixel (column c of row r) is.
struct UprightPixel {
    std::int32_t x;
    std::int32_t y;
};
UprightPixel UprightOf(const StoredRowLayout& layout, std::int32_t width, std::int32_t height,
                       std::int32_t c, std::int32_t r) {
    // Along the line and across the lines, in upright terms.
    const std::int32_t lines = layout.columns ? width : height;
    const std::int32_t length = layout.columns ? height : width;
    const std::int32_t across = layout.fromFarEnd ? lines - 1 - r : r;
    const std::int32_t along = layout.reversed ? length - 1 - c : c;
    return layout.columns ? UprightPixel{across, along} : UprightPixel{along, across};
}

TEST_P(OrientedStreamResamplerTest, StoredRowsGiveTheUprightPictureResult) {
    std::mt19937 random(19);
    // Upright sizes: reduced, enlarged, one side kept, extreme shapes, a single pixel.
    for (const Sizes& s : {Sizes{400, 300, 80, 60}, Sizes{80, 60, 400, 300}, Sizes{3, 6000, 2, 13},
                           Sizes{40, 3, 2, 9}, Sizes{1, 1, 5, 5}, Sizes{91, 57, 30, 57}}) {
        const Bitmap upright = Picture(s, random);
        Bitmap expected = NewTarget(s.width, s.height);
        ReferenceResampleTwoPass(Lanczos3Kernel, upright, expected, 3.0f);
        for (int ways = 1; ways < 8; ++ways) {
            const StoredRowLayout layout{(ways & 4) != 0, (ways & 2) != 0, (ways & 1) != 0};
            SCOPED_TRACE(Describe(s) + " layout " + std::to_string(ways));
            const std::int32_t storedWidth = layout.columns ? s.sourceHeight : s.sourceWidth;
            const std::int32_t storedHeight = layout.columns ? s.sourceWidth : s.sourceHeight;
            OrientedStreamResampler stream(storedWidth, storedHeight, layout, s.width, s.height,
                                           GetParam().path, GetParam().filterAside);
            for (std::int32_t r = 0; r < storedHeight; ++r) {
                std::uint8_t* row = stream.NextRowBuffer();
                for (std::int32_t c = 0; c < storedWidth; ++c) {
                    const UprightPixel p = UprightOf(layout, s.sourceWidth, s.sourceHeight, c, r);
                    std::memcpy(row + 3 * c, upright.RowPointer(p.y) + 3 * p.x, 3);
                }
                stream.PushRowBuffer();
            }
            const Bitmap actual = stream.TakeTarget();
            ASSERT_EQ(actual.PixelBlockSize(), expected.PixelBlockSize());
            EXPECT_EQ(
                std::memcmp(actual.PixelBlock(), expected.PixelBlock(), actual.PixelBlockSize()),
                0);
        }
    }
}

// The paths both stream resamplers run: portable, and each vector path with and without
// filtering aside.
const auto kStreamCases =
    ::testing::Values(StreamCase{SimdPath::Portable, false}, StreamCase{SimdPath::Avx2, false},
                      StreamCase{SimdPath::Avx2, true}, StreamCase{SimdPath::Neon, false},
                      StreamCase{SimdPath::Neon, true});

std::string StreamCaseName(const ::testing::TestParamInfo<StreamCase>& info) {
    return std::string(SimdPathName(info.param.path)) + (info.param.filterAside ? "Aside" : "");
}

INSTANTIATE_TEST_SUITE_P(Paths, OrientedStreamResamplerTest, kStreamCases, StreamCaseName);

INSTANTIATE_TEST_SUITE_P(Paths, StreamResamplerTest, kStreamCases, StreamCaseName);

}  // namespace
}  // namespace brenvik

namespace brenvik {
namespace {

// A source fed row by row, each thread's rows from a buffer of the readable size, gives the
// bytes of the whole-picture resample; a feed that gives up ends it with false.
TEST(ResampleFedRowsTest, FedRowsGiveTheWholePictureResult) {
    std::mt19937 random(19);
    for (const Sizes& s : {Sizes{400, 300, 80, 60}, Sizes{80, 60, 400, 300}, Sizes{3, 40, 9, 2},
                           Sizes{1, 1, 5, 5}, Sizes{57, 91, 57, 1}}) {
        SCOPED_TRACE(Describe(s));
        const Bitmap source = Picture(s, random);
        Bitmap expected = NewTarget(s.width, s.height);
        ReferenceResampleTwoPass(Lanczos3Kernel, source, expected, 3.0f);
        Bitmap actual = NewTarget(s.width, s.height);
        const bool whole = ResampleFedRows(
            s.sourceWidth, s.sourceHeight, actual,
            [&](std::int32_t first, std::int32_t end, std::size_t rowBytes,
                const std::function<void(const std::uint8_t*)>& push) {
                EXPECT_LE(0, first);
                EXPECT_LE(end, s.sourceHeight);
                std::vector<std::uint8_t> row(rowBytes, 0xEE);
                for (std::int32_t k = first; k < end; ++k) {
                    std::memcpy(row.data(), source.RowPointer(k), 3 * std::size_t(s.sourceWidth));
                    push(row.data());
                }
                return true;
            });
        EXPECT_TRUE(whole);
        EXPECT_EQ(std::memcmp(actual.PixelBlock(), expected.PixelBlock(), actual.PixelBlockSize()),
                  0);
    }
    Bitmap target = NewTarget(10, 10);
    EXPECT_FALSE(
        ResampleFedRows(100, 100, target,
                        [](std::int32_t, std::int32_t, std::size_t,
                           const std::function<void(const std::uint8_t*)>&) { return false; }));
}

}  // namespace
}  // namespace brenvik
