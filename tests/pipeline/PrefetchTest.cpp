// JPEG sources decoded straight into the resampler, alone and decoded ahead in a
// command-line batch: the same bytes, messages, errors and batch ends as the usual route; and
// batches of every format read, with any number of read-ahead workers.

#include "pipeline/Prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Error.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"
#include "pipeline/Batch.h"
#include "pipeline/ResizeJob.h"
#include "pipeline/SourceMetadata.h"
#include "pipeline/support/JobDoubles.h"
#include "resample/Resampler.h"
#include "support/Files.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::JobRig;
using test::TempFolder;

std::string TestData(const std::string& name) {
    return std::string(BRENVIK_TESTDATA_DIR) + "/" + name;
}

bool SameBlock(const Bitmap& a, const Bitmap& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.Format() == b.Format() &&
           a.PixelBlockSize() == b.PixelBlockSize() &&
           std::memcmp(a.PixelBlock(), b.PixelBlock(), a.PixelBlockSize()) == 0;
}

// The usual route: the whole picture decoded, turned upright, then resampled.
Bitmap DecodedThenResampled(const std::string& path, std::int32_t width, std::int32_t height,
                            bool& progressive, ImageMetadata* metadata = nullptr) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    Bitmap picture;
    jpeg.AssignTo(picture);
    picture = Oriented(picture, jpeg.Metadata().orientation);
    progressive = jpeg.ProgressiveEncoding;
    if (metadata != nullptr) {
        *metadata = jpeg.Metadata();
    }
    const TargetSize size =
        ComputeTargetSize(picture.Width(), picture.Height(), width, height, false);
    ResampleBitmap(size.width, size.height, KernelLanczos3, 0.0f, picture);
    return picture;
}

// Loads the JPEG file and decodes it straight into the resampler by its plan for width x
// height, as the job and the read-ahead do; with a quality the target is encoded as a JPEG
// file output's.
std::optional<ResampledSource> DecodeResampled(TJPEGImage& jpeg, const std::string& path,
                                               std::int32_t width, std::int32_t height, bool aside,
                                               std::optional<int> quality = {}) {
    Options options;
    options.outputJpg = quality.has_value();
    options.outputBmp = !quality;
    options.jpgQuality = quality.value_or(options.jpgQuality);
    jpeg.LoadFromFile(path);
    const JobPlan plan = PlanJob(path, StoredSize(jpeg), width, height, options);
    return DecodeLoadedResampled(jpeg, ResampleTargetFor(plan, options), aside);
}

// The JPEG file's bytes a JPEG object that loaded the source writes for picture.
ByteBuffer EncodedLikeTheJob(const Bitmap& picture, int quality, bool progressive,
                             const ImageMetadata& metadata = ImageMetadata()) {
    TJPEGImage jpeg;
    jpeg.ProgressiveEncoding = progressive;
    jpeg.CompressionQuality = quality;
    jpeg.Assign(picture);
    jpeg.SetOutputMetadata(
        OutputMetadataFor(metadata, TargetSize{picture.Width(), picture.Height()}, Options{}));
    return jpeg.CompressedData();
}

struct SourceCase {
    std::string file;
    std::int32_t width;
    std::int32_t height;
};

class DecodeResampledTest : public ::testing::TestWithParam<SourceCase> {};

TEST_P(DecodeResampledTest, GivesTheBytesOfTheUsualRoute) {
    const SourceCase& c = GetParam();
    bool progressive = false;
    const Bitmap expected = DecodedThenResampled(TestData(c.file), c.width, c.height, progressive);
    TJPEGImage jpeg;
    const auto actual = DecodeResampled(jpeg, TestData(c.file), c.width, c.height, true);
    ASSERT_TRUE(actual.has_value());
    EXPECT_TRUE(SameBlock(actual->picture, expected));
    EXPECT_FALSE(actual->Encoded());
    EXPECT_EQ(actual->progressive, progressive);
    EXPECT_EQ(jpeg.ProgressiveEncoding, progressive);
}

TEST_P(DecodeResampledTest, EncodesTheBytesTheJobWouldWrite) {
    const SourceCase& c = GetParam();
    bool progressive = false;
    ImageMetadata metadata;
    const Bitmap expected =
        DecodedThenResampled(TestData(c.file), c.width, c.height, progressive, &metadata);
    // A picture turned upright is resampled whole and left for the job to encode.
    const bool turned = metadata.orientation != 1;
    for (const bool aside : {false, true}) {
        TJPEGImage jpeg;
        const auto actual = DecodeResampled(jpeg, TestData(c.file), c.width, c.height, aside, 67);
        ASSERT_TRUE(actual.has_value());
        if (turned) {
            EXPECT_FALSE(actual->Encoded());
            EXPECT_TRUE(SameBlock(actual->picture, expected));
            continue;
        }
        ASSERT_TRUE(actual->encoded.has_value());
        EXPECT_TRUE(actual->picture.Empty());
        EXPECT_TRUE(*actual->encoded == EncodedLikeTheJob(expected, 67, progressive, metadata))
            << aside;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DecodeResampledTest,
    ::testing::Values(SourceCase{"jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg", 7, 0},
                      SourceCase{"jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg", 100, 61},
                      SourceCase{"jpeg-decoder/reftest-mozilla/jpg-size-1x1.jpg", 3, 2},
                      SourceCase{"pillow/jpeg/truncated_jpeg.jpg", 40, 0},
                      SourceCase{"pillow/jpeg/hopper_orientation_3.jpg", 0, 33},
                      SourceCase{"jpeg-decoder/reftest/partial_progressive.jpg", 0, 17},
                      SourceCase{"jpeg-decoder/reftest/non-interleaved-mcu.jpg", 31, 9},
                      SourceCase{"jpeg-decoder/reftest/mjpeg.jpg", 64, 0},
                      SourceCase{"zune-image/test-images-jpeg/sampling_factors.jpg", 50, 0}),
    [](const ::testing::TestParamInfo<SourceCase>& info) {
        return "Case" + std::to_string(info.index);
    });

TEST(DecodeResampledTest, LeavesOtherPicturesToTheUsualDecoding) {
    for (const char* file :
         {"jpeg-decoder/reftest-mozilla/jpg-gray.jpg",
          "jpeg-decoder/reftest-mozilla/jpg-cmyk-1.jpg", "jpeg-decoder/crashtest/empty.jpg"}) {
        TJPEGImage jpeg;
        EXPECT_FALSE(DecodeResampled(jpeg, TestData(file), 10, 0, true).has_value()) << file;
    }
    TJPEGImage eightBit;
    eightBit.PixelFormat = JpegPixelFormat::jf8Bit;
    EXPECT_FALSE(DecodeResampled(eightBit,
                                 TestData("jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg"), 10, 0,
                                 false)
                     .has_value());
    TJPEGImage noPixels;
    EXPECT_FALSE(DecodeResampled(noPixels,
                                 TestData("jpeg-decoder/reftest-mozilla/jpg-size-1x1.jpg"), 0, 0,
                                 false)
                     .has_value());
    // A plan made for another picture (the file changed since it was planned) decodes nothing.
    TJPEGImage other;
    other.LoadFromFile(TestData("jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg"));
    const JobPlan planned = PlanJob("a.jpg", {34, 33, 1}, 10, 0, Options{});
    EXPECT_FALSE(DecodeLoadedResampled(other, ResampleTargetFor(planned, Options{}), false));
}

TEST(DecodeResampledTest, FailsWithTheErrorOfTheUsualDecoding) {
    const std::string path = TestData("jpeg-decoder/crashtest/derive-huffman-codes-overflow.jpg");
    int expected = 0;
    try {
        bool progressive = false;
        DecodedThenResampled(path, 10, 10, progressive);
    } catch (const EJPEG& error) {
        expected = error.Code();
    }
    ASSERT_NE(expected, 0);
    TJPEGImage jpeg;
    try {
        DecodeResampled(jpeg, path, 10, 10, true);
        ADD_FAILURE() << "no error";
    } catch (const EJPEG& error) {
        EXPECT_EQ(error.Code(), expected);
    }
}

// Command-line batches of JPEG files: every output byte and message as when each file's job
// runs alone, with no decoding ahead.
class PrefetchBatchTest : public ::testing::Test {
  protected:
    PrefetchBatchTest() {
        rig.options.imageWidth = 8;
        rig.options.imageHeight = 6;
    }
    // A JPEG file of a pattern picture.
    std::string Jpeg(const std::string& name, std::int32_t width, std::int32_t height,
                     bool progressive = false) {
        TJPEGImage jpeg;
        jpeg.ProgressiveEncoding = progressive;
        jpeg.Assign(test::PatternBitmap(width, height));
        jpeg.SaveToFile(dir / name);
        return dir / name;
    }
    // The output of path's job run alone, on a copy in another folder.
    std::vector<std::uint8_t> AloneOutput(const std::string& path) {
        const std::string copy = alone / fs::path(path).filename().string();
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        JobRig single;
        single.options = rig.options;
        EXPECT_EQ(ResizeImageFile(copy, rig.options.imageWidth, rig.options.imageHeight,
                                  single.options, single.services, single.abbruch),
                  JobOutcome::Written);
        return test::ReadFileBytes(fs::path(copy).replace_extension().string() + SizeSuffix());
    }
    std::string SizeSuffix() const {
        return "_" + std::to_string(rig.options.imageWidth) + "x" +
               std::to_string(rig.options.imageHeight) + ".jpg";
    }
    std::string Output(const std::string& name) { return dir / (name + SizeSuffix()); }

    TempFolder dir;
    TempFolder alone;
    JobRig rig;
};

TEST_F(PrefetchBatchTest, OutputsEqualThoseOfJobsRunAlone) {
    const std::vector<std::string> files = {Jpeg("a.jpg", 64, 48),   Jpeg("b.jpg", 33, 80, true),
                                            Jpeg("c.jpg", 5, 3),     dir / "d.bmp",
                                            Jpeg("e.jpg", 200, 150), Jpeg("f.jpg", 1, 1)};
    test::WritePatternBmp(dir / "d.bmp", 16, 12);
    EXPECT_TRUE(rig.Run(BatchKind::CommandLine, files).EveryOutputWritten());
    for (const char* name : {"a", "b", "c", "e", "f"}) {
        EXPECT_EQ(test::ReadFileBytes(Output(name)),
                  AloneOutput(dir / (std::string(name) + ".jpg")))
            << name;
    }
    // The bitmap file is decoded ahead too; its job writes a JPEG file like the others.
    EXPECT_EQ(test::ReadFileBytes(Output("d")), AloneOutput(dir / "d.bmp"));
    EXPECT_TRUE(rig.prompt.texts.empty());
}

// Targets this large are decoded ahead only one or two at a time.
TEST_F(PrefetchBatchTest, LargeTargetsAreDecodedAheadWithinTheMemoryBudget) {
    rig.options.imageWidth = 2400;
    rig.options.imageHeight = 1800;
    const std::vector<std::string> files = {Jpeg("a.jpg", 40, 30), Jpeg("b.jpg", 30, 40),
                                            Jpeg("c.jpg", 41, 31), Jpeg("d.jpg", 20, 20)};
    EXPECT_TRUE(rig.Run(BatchKind::CommandLine, files).EveryOutputWritten());
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_EQ(test::ReadFileBytes(Output(name)),
                  AloneOutput(dir / (std::string(name) + ".jpg")))
            << name;
    }
    EXPECT_TRUE(rig.prompt.texts.empty());
}

// The read-ahead driven as a batch drives it, over more than its memory budget: every file is
// taken from it, each result as its job alone would make it, and the bytes it holds go back
// to zero - for any number of decoding threads, and for targets kept as pictures (bitmap
// output) or encoded (JPEG output).
struct ReadAheadCase {
    const char* name;
    int workers;
    bool jpegOutput;
};

class ReadAheadBudgetTest : public PrefetchBatchTest,
                            public ::testing::WithParamInterface<ReadAheadCase> {};

TEST_P(ReadAheadBudgetTest, ResultsKeepComingAndTheirBytesAreGivenBack) {
    const ReadAheadCase& c = GetParam();
    rig.options.imageWidth = 2000;
    rig.options.imageHeight = 1500;
    rig.options.outputJpg = c.jpegOutput;
    rig.options.outputBmp = !c.jpegOutput;
    rig.options.jpgQuality = 100;
    std::vector<std::string> files;
    const int count = c.jpegOutput ? 24 : 8;  // encoded targets are far smaller
    for (int i = 0; i < count; ++i) {
        files.push_back(Jpeg("p" + std::to_string(i) + ".jpg", 160 + i, 120, i % 3 == 0));
    }
    Prefetch prefetch(rig.options, JpegPixelFormat::jf24Bit, c.workers);
    for (const std::string& file : files) {
        prefetch.Add(file);
    }
    std::size_t taken = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        prefetch.MoveTo(i);
        ASSERT_TRUE(prefetch.WaitUntilSettled(i, std::chrono::seconds(60))) << "file " << i;
        std::optional<PrefetchedSource> result = prefetch.Take(files[i]);
        ASSERT_TRUE(result.has_value()) << "file " << i;
        taken += result->source.HeldBytes();
        TJPEGImage jpeg;
        jpeg.LoadFromFile(files[i]);
        const JobPlan plan = PlanJob(files[i], StoredSize(jpeg), rig.options.imageWidth,
                                     rig.options.imageHeight, rig.options);
        EXPECT_EQ(result->plan.output, plan.output);
        const auto alone = DecodeLoadedResampled(jpeg, ResampleTargetFor(plan, rig.options), false);
        ASSERT_TRUE(alone.has_value());
        if (c.jpegOutput) {
            EXPECT_TRUE(result->source.encoded == alone->encoded) << "file " << i;
        } else {
            EXPECT_TRUE(SameBlock(result->source.picture, alone->picture)) << "file " << i;
        }
    }
    prefetch.MoveTo(files.size());
    EXPECT_GT(taken, Prefetch::kReadAheadBytes);
    EXPECT_EQ(prefetch.HeldBytes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, ReadAheadBudgetTest,
                         ::testing::Values(ReadAheadCase{"OneThreadBitmaps", 1, false},
                                           ReadAheadCase{"TwoThreadsBitmaps", 2, false},
                                           ReadAheadCase{"EightThreadsBitmaps", 8, false},
                                           ReadAheadCase{"OneThreadJpeg", 1, true},
                                           ReadAheadCase{"TwoThreadsJpeg", 2, true},
                                           ReadAheadCase{"EightThreadsJpeg", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Decodings hold what their readers count (a file, a whole interlaced picture) within the
// read-ahead's budget: with a budget smaller than any one decoding, four workers decode one
// picture at a time, and every result still comes, as the job alone would make it.
TEST_F(PrefetchBatchTest, DecodingsInProgressKeepWithinTheirBudget) {
    std::vector<std::string> files;
    std::uint64_t largest = 0;
    for (const char* name : {"basi2c08.png", "basn2c08.png", "basi6a08.png", "basn6a08.png",
                             "basi0g08.png", "basn3p08.png"}) {
        files.push_back(dir / name);
        fs::copy_file(TestData(std::string("pngsuite/") + name), files.back());
        largest = std::max(largest, OpenPng(files.back())->DecodingBytes());
    }
    Prefetch prefetch(rig.options, JpegPixelFormat::jf24Bit, 4, 1);
    for (const std::string& file : files) {
        prefetch.Add(file);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        prefetch.MoveTo(i);
        ASSERT_TRUE(prefetch.WaitUntilSettled(i, std::chrono::seconds(60))) << files[i];
        const std::optional<PrefetchedSource> taken = prefetch.Take(files[i]);
        ASSERT_TRUE(taken.has_value()) << files[i];
        const std::unique_ptr<PictureReader> reader = OpenPng(files[i]);
        const JobPlan plan = PlanJob(files[i], {reader->Width(), reader->Height(), 1},
                                     rig.options.imageWidth, rig.options.imageHeight, rig.options);
        const std::optional<ResampledSource> alone =
            ReadPictureResampled(*reader, ResampleTargetFor(plan, rig.options));
        ASSERT_TRUE(alone.has_value());
        EXPECT_TRUE(SameBlock(taken->source.picture, alone->picture)) << files[i];
    }
    EXPECT_EQ(prefetch.MostDecodingBytes(), largest);
}

// A file that changed after it was decoded ahead (another program wrote it) is read afresh by
// its job, as it is now.
TEST_F(PrefetchBatchTest, ASourceChangedAfterItWasDecodedAheadIsReadAfresh) {
    const std::string first = Jpeg("x.jpg", 64, 48);
    const std::string second = Jpeg("y.jpg", 90, 30);
    Prefetch prefetch(rig.options, JpegPixelFormat::jf24Bit, 1);
    prefetch.Add(first);
    prefetch.Add(second);
    ASSERT_TRUE(prefetch.WaitUntilSettled(1, std::chrono::seconds(60)));
    Jpeg("y.jpg", 30, 90);
    prefetch.MoveTo(1);
    EXPECT_FALSE(prefetch.Take(second).has_value());
    EXPECT_EQ(prefetch.HeldBytes(), 0u);
}

// A picture found in a folder is decoded ahead with the plan its job makes: its output in
// the folder's mirrored tree under the chosen folder; and the batch writes every picture
// of the folder there, the ones decoded ahead too.
TEST_F(PrefetchBatchTest, AFoldersPicturesArePlannedIntoTheirMirroredFolder) {
    rig.options.sameAsSource = false;
    rig.options.targetFolder = true;
    rig.options.targetDir = alone.Path();
    fs::create_directories(dir / "Trip/Day1");
    const std::string first = Jpeg("Trip/Day1/x.jpg", 64, 48);
    Prefetch prefetch(rig.options, JpegPixelFormat::jf24Bit, 1);
    prefetch.Add(first, "Trip/Day1");
    ASSERT_TRUE(prefetch.WaitUntilSettled(0, std::chrono::seconds(60)));
    const std::optional<PrefetchedSource> taken = prefetch.Take(first);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->plan.output, alone / "Trip/Day1/x_8x6.jpg");

    for (const char* name : {"Trip/a.jpg", "Trip/Day1/b.jpg", "Trip/Day1/c.jpg", "Trip/d.jpg"}) {
        Jpeg(name, 40, 30);
    }
    EXPECT_TRUE(rig.Run(BatchKind::CommandLine, {dir / "Trip"}).EveryOutputWritten());
    for (const char* output : {"Trip/a_8x6.jpg", "Trip/Day1/b_8x6.jpg", "Trip/Day1/c_8x6.jpg",
                               "Trip/Day1/x_8x6.jpg", "Trip/d_8x6.jpg"}) {
        EXPECT_TRUE(fs::exists(alone / output)) << output;
    }
}

TEST_F(PrefetchBatchTest, AnErrorEndsTheBatchBeforeLaterOutputs) {
    const std::string bad = dir / "bad.jpg";
    test::WriteFileText(bad, "not a JPEG file");
    EXPECT_EQ(rig.Run(BatchKind::CommandLine,
                      {Jpeg("a.jpg", 30, 20), bad, Jpeg("c.jpg", 30, 20), Jpeg("d.jpg", 30, 20)})
                  .failed,
              1u);
    ASSERT_EQ(rig.observer.failures.size(), 1u);
    EXPECT_EQ(rig.observer.failures[0].text, "JPEG error #53.");
    EXPECT_TRUE(fs::exists(Output("a")));
    EXPECT_FALSE(fs::exists(Output("c")));
    EXPECT_FALSE(fs::exists(Output("d")));
}

TEST_F(PrefetchBatchTest, CancelStopsTheFilesAfterIt) {
    rig.prompt.answers = {Prompt::Answer::Cancel};
    test::WriteFileText(dir / "b.txt", "text");
    EXPECT_FALSE(rig.Run(BatchKind::CommandLine,
                         {Jpeg("a.jpg", 30, 20), dir / "b.txt", Jpeg("c.jpg", 30, 20)})
                     .EveryOutputWritten());
    EXPECT_TRUE(fs::exists(Output("a")));
    EXPECT_FALSE(fs::exists(Output("c")));
    EXPECT_EQ(rig.prompt.texts.size(), 1u);
}

// A batch of one format's files - a cut-short and a garbage one among them - run with no
// read-ahead and with one and four workers decoding ahead: the same output bytes, the same
// messages in the same order and the same counts each time. The pictures are the shared test
// files: several orientations, bit depths, interlaced and transparent ones.
struct FormatBatch {
    const char* name;
    std::vector<std::string> files;  // under the test data folder; the first is damaged too
};

class ReadAheadFormatTest : public ::testing::TestWithParam<FormatBatch> {};

struct BatchRecord {
    std::size_t written = 0;
    std::size_t failed = 0;
    std::size_t skipped = 0;
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> outputs;  // by name
};

BatchRecord RunFormatBatch(const std::string& folder, const std::vector<std::string>& files,
                           int workers) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (const std::string& file : files) {
        paths.push_back(folder + "/" + fs::path(file).filename().string());
        fs::copy_file(TestData(file), paths.back());
    }
    // The first file cut short, and one that is no picture, in the middle of the batch. (A
    // reader may still make a picture of the cut-short one.)
    const std::vector<std::uint8_t> whole = test::ReadFileBytes(paths.front());
    const std::string extension = fs::path(paths.front()).extension().string();
    const std::string damaged = folder + "/damaged" + extension;
    std::ofstream(damaged, std::ios::binary)
        .write(reinterpret_cast<const char*>(whole.data()),
               static_cast<std::streamsize>(whole.size() / 2));
    const std::string garbage = folder + "/garbage" + extension;
    test::WriteFileText(garbage, std::string(300, 'x'));
    paths.insert(paths.begin() + static_cast<std::ptrdiff_t>(paths.size() / 2), {damaged, garbage});

    JobRig rig;
    rig.options.imageWidth = 40;
    rig.options.imageHeight = 30;
    BatchSettings settings;
    settings.keepGoing = true;
    settings.readAheadWorkers = workers;
    const BatchCounts counts = rig.Run(BatchKind::CommandLine, paths, settings);
    BatchRecord record{counts.written, counts.failed, counts.skipped, rig.prompt.texts, {}};
    for (const Message& failure : rig.observer.failures) {
        record.messages.push_back(failure.text + " | " + failure.detail + " | " + failure.path);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        record.outputs.emplace_back(name, test::ReadFileBytes(folder + "/" + name));
    }
    return record;
}

TEST_P(ReadAheadFormatTest, EveryWorkerCountMakesTheSameBatch) {
    const FormatBatch& batch = GetParam();
    TempFolder dir;
    const std::string folder = dir / "batch";
    const BatchRecord alone = RunFormatBatch(folder, batch.files, 0);
    EXPECT_GE(alone.written, batch.files.size());
    EXPECT_GE(alone.failed, 1u);
    EXPECT_EQ(alone.written + alone.failed, batch.files.size() + 2);
    EXPECT_EQ(alone.outputs.size(), batch.files.size() + 2 + alone.written);
    for (const int workers : {1, 4}) {
        const BatchRecord ahead = RunFormatBatch(folder, batch.files, workers);
        EXPECT_EQ(ahead.written, alone.written) << workers;
        EXPECT_EQ(ahead.failed, alone.failed) << workers;
        EXPECT_EQ(ahead.skipped, alone.skipped) << workers;
        EXPECT_EQ(ahead.messages, alone.messages) << workers;
        ASSERT_EQ(ahead.outputs.size(), alone.outputs.size()) << workers;
        for (std::size_t i = 0; i < alone.outputs.size(); ++i) {
            EXPECT_EQ(ahead.outputs[i].first, alone.outputs[i].first) << workers;
            EXPECT_TRUE(ahead.outputs[i].second == alone.outputs[i].second)
                << alone.outputs[i].first << " with " << workers << " workers";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadAheadFormatTest,
    ::testing::Values(
        FormatBatch{
            "Jpeg",
            {"libjpeg-turbo/testimages/testorig.jpg", "libjpeg-turbo/testimages/testimgari.jpg",
             "exif-orientation-examples/Landscape_6.jpg"}},
        FormatBatch{"Png",
                    {"pngsuite/basn2c08.png", "pngsuite/basi2c08.png", "pngsuite/basn6a08.png"}},
        FormatBatch{
            "Webp",
            {"libwebp-test-data/test-nostrong.webp", "libwebp-test-data/lossless_vec_1_12.webp",
             "libwebp-test-data/vp80-00-comprehensive-001.webp"}},
        FormatBatch{
            "Heic",
            {"pillow-heif/heif/zPug_3.heic", "pillow-heif/heif-other/L_exif_xmp_iptc.heic"}},
        FormatBatch{
            "Avif",
            {"avif-sample-images/red-at-12-oclock-with-color-profile-lossy.avif",
             "avif-sample-images/plum-blossom-small.profile0.10bpc.yuv420.alpha-limited.avif",
             "avif-sample-images/kimono.mirror-horizontal.avif"}},
        FormatBatch{"Bmp",
                    {"bmpsuite/g/rgb24.bmp", "bmpsuite/g/pal8.bmp",
                     "libjpeg-turbo/testimages/shira_bird8.bmp"}},
        FormatBatch{"Tiff",
                    {"pillow/tiff/g4_orientation_6.tif", "pillow/tiff/16bit.s.tif",
                     "pillow/tiff/multipage.tiff"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brenvik
