// The output folder failing under a running batch: it becomes read-only, it disappears, it
// fills up. Each time the batch stops with a clear message, and nothing already on disk -
// earlier outputs, an older file under the failing output's name - is lost or left half
// written, and no temporary file stays behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/Error.h"
#include "pipeline/Batch.h"
#include "pipeline/support/FaultRig.h"
#include "pipeline/support/JobDoubles.h"
#include "support/Files.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::PrivateTmpfs;
using test::TempFolder;

// Answers OK to every message, running `action` when the first one is shown: an
// unsupported file early in the batch gives the test a moment between two jobs.
class ActingPrompt : public Prompt {
  public:
    std::function<void()> action;
    std::vector<std::string> texts;

    Answer AskOkCancel(const std::string& text, const std::string&) override {
        texts.push_back(text);
        if (action) {
            std::exchange(action, nullptr)();
        }
        return Answer::Ok;
    }
};

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

enum class Output { Bmp, Jpg };

// Sources a.bmp (small), note.txt (unsupported: its message is the moment the test acts)
// and b.bmp, resized at 100 % into the folder "out".
class JobFaultTest : public testing::TestWithParam<Output> {
  protected:
    JobFaultTest() {
        fs::create_directories(dir / "src");
        fs::create_directories(OutFolder());
        test::WritePatternBmp(dir / "src/a.bmp", 4, 3);
        test::WriteFileText(dir / "src/note.txt", "not a picture");
        options.sameAsSource = false;
        options.targetFolder = true;
        options.targetDir = OutFolder();
        options.pixel = false;
        options.percent = true;
        options.imageWidth = 100;
        options.imageHeight = 100;
        options.outputJpg = GetParam() == Output::Jpg;
        options.outputBmp = GetParam() == Output::Bmp;
    }

    std::string OutFolder() const { return dir / "out"; }
    std::string Extension() const { return GetParam() == Output::Jpg ? ".jpg" : ".bmp"; }
    std::string OutputOf(const std::string& stem, const std::string& size) const {
        return stem + "_" + size + Extension();
    }
    std::vector<std::string> Sources() const {
        return {dir / "src/a.bmp", dir / "src/note.txt", dir / "src/b.bmp"};
    }
    // A file from an earlier run under the name b's output takes.
    void PlaceEarlierOutput(const std::string& name) {
        test::WriteFileText(OutFolder() + "/" + name, kEarlier);
    }
    BatchCounts Run() {
        return RunBatch(BatchKind::CommandLine, Sources(), options, services, abbruch, {},
                        observer);
    }
    // The text of the one error the batch reported.
    std::string OnlyError() const {
        EXPECT_EQ(observer.failures.size(), 1u);
        return observer.failures.empty() ? std::string() : observer.failures[0].text;
    }

    static constexpr const char* kEarlier = "an earlier output";
    TempFolder dir;
    ActingPrompt prompt;
    test::FakeClipboard clipboard;
    test::RecordingWindowStyle windowStyle;
    JobServices services{prompt, clipboard, windowStyle};
    Options options;
    bool abbruch = false;
    test::RecordingObserver observer;
};

TEST_P(JobFaultTest, OutputFolderBecomingReadOnlyStopsTheBatchAndKeepsEveryFile) {
    PrivateTmpfs out(OutFolder());
    if (const std::string why = out.Mount(1 << 20); !why.empty()) {
        GTEST_SKIP() << "a read-only folder needs a mount (root ignores permission bits): " << why;
    }
    test::WritePatternBmp(dir / "src/b.bmp", 4, 3);
    PlaceEarlierOutput(OutputOf("b", "4x3"));
    prompt.action = [&] { ASSERT_TRUE(out.MakeReadOnly()); };

    EXPECT_EQ(Run().failed, 1u);
    EXPECT_EQ(OnlyError(), "Cannot create file \"" + OutFolder() + "/" + OutputOf("b", "4x3") +
                               "\". Read-only file system.");
    EXPECT_EQ(NamesIn(OutFolder()),
              (std::set<std::string>{OutputOf("a", "4x3"), OutputOf("b", "4x3")}));
    EXPECT_EQ(test::ReadFileText(OutFolder() + "/" + OutputOf("b", "4x3")), kEarlier);
}

TEST_P(JobFaultTest, OutputFolderDisappearingStopsTheBatchWithoutRecreatingIt) {
    test::WritePatternBmp(dir / "src/b.bmp", 4, 3);
    prompt.action = [&] { fs::rename(OutFolder(), dir / "moved"); };

    EXPECT_FALSE(Run().EveryOutputWritten());

    ASSERT_EQ(prompt.texts.size(), 2u);
    EXPECT_EQ(prompt.texts[1], "Selected directory does not exist anymore!");
    EXPECT_FALSE(fs::exists(OutFolder()));
    // What was written before the folder went is where the folder went.
    EXPECT_EQ(NamesIn(dir / "moved"), std::set<std::string>{OutputOf("a", "4x3")});
}

// A full disk, made two ways: a small tmpfs (needs a mount) and a limit on the size of the
// files this process writes (always possible).
class JobFullDiskTest : public JobFaultTest {
  protected:
    static constexpr std::size_t kRoom = 16 * 1024;
    // b.bmp's output (300 x 300 pixels of fine pattern) takes far more than kRoom in
    // either format; a's output takes a few hundred bytes.
    static constexpr std::int32_t kLargeSide = 300;

    JobFullDiskTest() { test::WritePatternBmp(dir / "src/b.bmp", kLargeSide, kLargeSide); }

    void ExpectFullDiskOutcome() {
        EXPECT_EQ(Run().failed, 1u);
        EXPECT_EQ(OnlyError(), "Stream write error.");
        const std::string large = OutputOf("b", "300x300");
        EXPECT_EQ(NamesIn(OutFolder()), (std::set<std::string>{OutputOf("a", "4x3"), large}));
        EXPECT_EQ(test::ReadFileText(OutFolder() + "/" + large), kEarlier);
        EXPECT_GT(fs::file_size(OutFolder() + "/" + OutputOf("a", "4x3")), 0u);
    }
};

TEST_P(JobFullDiskTest, FullTmpfsStopsTheBatchWithoutPartialOutput) {
    PrivateTmpfs out(OutFolder());
    if (const std::string why = out.Mount(kRoom); !why.empty()) {
        GTEST_SKIP() << why;
    }
    PlaceEarlierOutput(OutputOf("b", "300x300"));
    ExpectFullDiskOutcome();
}

TEST_P(JobFullDiskTest, FileSizeLimitStopsTheBatchWithoutPartialOutput) {
    PlaceEarlierOutput(OutputOf("b", "300x300"));
    const test::FileSizeLimit limit(kRoom);
    ExpectFullDiskOutcome();
}

std::string OutputName(const testing::TestParamInfo<Output>& info) {
    return info.param == Output::Jpg ? "Jpg" : "Bmp";
}

INSTANTIATE_TEST_SUITE_P(BothFormats, JobFaultTest, testing::Values(Output::Bmp, Output::Jpg),
                         OutputName);
INSTANTIATE_TEST_SUITE_P(BothFormats, JobFullDiskTest, testing::Values(Output::Bmp, Output::Jpg),
                         OutputName);

}  // namespace
}  // namespace brenvik
