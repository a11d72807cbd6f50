#include "pipeline/Batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "base/Error.h"
#include "pipeline/support/FaultRig.h"
#include "pipeline/support/JobDoubles.h"

namespace brenvik {
namespace {

using test::JobRig;
using test::TempFolder;
using Answer = Prompt::Answer;
namespace fs = std::filesystem;

// ---- File attributes -----------------------------------------------------------------

TEST(FileAttributesTest, FollowsTheDirectoryReadOnlyAndHiddenRules) {
    TempFolder dir;
    fs::create_directory(dir / "plain");
    fs::create_directory(dir / ".hidden");
    test::WriteFileText(dir / "file.jpg", "");
    test::WriteFileText(dir / ".file.jpg", "");
    fs::create_directory_symlink(dir / "plain", dir / "link");
    fs::create_symlink(dir / "gone", dir / "dangling");

    const struct {
        std::string path;
        int attributes;
    } cases[] = {
        {dir / "plain", 16},    {dir / "plain/", 16},   {dir / ".hidden", 18},
        {dir / ".hidden/", 18}, {dir / "file.jpg", 0},  {dir / ".file.jpg", 2},
        {dir / "link", 16},     {dir / "dangling", -1}, {dir / "missing", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileAttributes(c.path), c.attributes) << c.path;
    }
}

// A folder the user may not write, also as root: one on a read-only file system. Returns
// its path, or "" when no such folder can be made here.
std::string ReadOnlyFolder(const TempFolder& dir, test::PrivateTmpfs& tmpfs) {
    if (tmpfs.Mount(64 * 1024).empty()) {
        fs::create_directory(tmpfs.Folder() + "/locked");
        if (tmpfs.MakeReadOnly()) {
            return tmpfs.Folder() + "/locked";
        }
    }
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    return ::access((dir / "locked").c_str(), W_OK) != 0 ? dir / "locked" : std::string();
}

TEST(FileAttributesTest, AFolderTheUserMayNotWriteIsReadOnly) {
    TempFolder dir;
    test::PrivateTmpfs tmpfs(dir / "mnt");
    const std::string locked = ReadOnlyFolder(dir, tmpfs);
    if (locked.empty()) {
        GTEST_SKIP() << "no read-only folder can be made here";
    }
    EXPECT_EQ(FileAttributes(locked), 17);
}

// ---- The dropped batch ---------------------------------------------------------------

class BatchTest : public testing::Test {
  protected:
    BatchTest() {
        rig.options.outputJpg = false;
        rig.options.outputBmp = true;
        rig.options.imageWidth = 8;
        rig.options.imageHeight = 6;
    }
    std::string Image(const std::string& name) {
        test::WritePatternBmp(dir / name, 16, 12);
        return dir / name;
    }
    std::string Output(const std::string& name) { return dir / (name + "_8x6.bmp"); }

    TempFolder dir;
    JobRig rig;
};

TEST_F(BatchTest, DroppedPlainFolderIsSkippedSilently) {
    fs::create_directory(dir / "folder");
    rig.Run(BatchKind::Dropped, {Image("a.bmp"), dir / "folder", Image("b.bmp")});
    EXPECT_TRUE(fs::exists(Output("a")));
    EXPECT_TRUE(fs::exists(Output("b")));
    EXPECT_TRUE(rig.prompt.texts.empty());
}

TEST_F(BatchTest, DroppedFolderWithAnotherAttributeGoesToTheJob) {
    fs::create_directory(dir / ".hidden.d");
    rig.Run(BatchKind::Dropped, {dir / ".hidden.d"});
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Does not support selected file format of \".hidden.d\""});
}

TEST_F(BatchTest, DroppedReadOnlyFolderGoesToTheJob) {
    test::PrivateTmpfs tmpfs(dir / "mnt");
    const std::string locked = ReadOnlyFolder(dir, tmpfs);
    if (locked.empty()) {
        GTEST_SKIP() << "no read-only folder can be made here";
    }
    rig.Run(BatchKind::Dropped, {locked});
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Does not support selected file format of \"locked\""});
}

TEST_F(BatchTest, CancelSkipsTheRestOfTheDropAndTheNextDropStartsAfresh) {
    rig.prompt.answers = {Answer::Cancel};
    rig.Run(BatchKind::Dropped, {Image("1.bmp"), dir / "2.gif", Image("3.bmp"), Image("4.bmp")});
    EXPECT_TRUE(fs::exists(Output("1")));
    EXPECT_FALSE(fs::exists(Output("3")));
    EXPECT_FALSE(fs::exists(Output("4")));
    EXPECT_EQ(rig.prompt.texts.size(), 1u);
    EXPECT_FALSE(rig.abbruch);

    rig.Run(BatchKind::Dropped, {dir / "3.bmp"});
    EXPECT_TRUE(fs::exists(Output("3")));
}

TEST_F(BatchTest, MissingFolderShowsOneMessageForThreeFiles) {
    rig.options.sameAsSource = false;
    rig.options.targetFolder = true;
    rig.options.targetDir = dir / "gone";
    rig.Run(BatchKind::Dropped, {Image("a.bmp"), Image("b.bmp"), Image("c.bmp")});
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Selected directory does not exist anymore!"});
    EXPECT_FALSE(rig.abbruch);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
}

TEST_F(BatchTest, AnErrorEndsTheDropAfterTheFilesBefore) {
    test::WriteFileText(dir / "2.bmp", "garbage");
    const std::vector<std::string> drop = {Image("1.bmp"), dir / "2.bmp", Image("3.bmp")};
    const BatchCounts counts = rig.Run(BatchKind::Dropped, drop);
    EXPECT_TRUE(fs::exists(Output("1")));
    EXPECT_FALSE(fs::exists(Output("3")));
    EXPECT_FALSE(rig.abbruch);
    ASSERT_EQ(rig.observer.failures.size(), 1u);
    EXPECT_EQ(rig.observer.failures[0].text, "Stream read error.");
    EXPECT_EQ(rig.observer.failures[0].path, dir / "2.bmp");
    EXPECT_EQ(rig.observer.started, (std::vector<std::string>{dir / "1.bmp", dir / "2.bmp"}));
    EXPECT_EQ(counts.written, 1u);
    EXPECT_EQ(counts.failed, 1u);
    EXPECT_EQ(counts.skipped, 1u);
}

// The messages a job shows for one file name it.
TEST_F(BatchTest, MessagesNameTheirFile) {
    rig.Run(BatchKind::Dropped, {dir / "a.gif", Image("b.bmp")});
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Does not support selected file format of \"a.gif\""});
    EXPECT_EQ(rig.prompt.paths, std::vector<std::string>{dir / "a.gif"});
}

// The window's Cancel (or any other request to stop) between two jobs acts as Cancel on a
// message: the job under way finishes, the rest are skipped.
TEST_F(BatchTest, CancelRequestedBetweenJobsSkipsTheRest) {
    rig.observer.cancelAt = 2;
    const BatchCounts counts = rig.Run(
        BatchKind::Dropped, {Image("1.bmp"), Image("2.bmp"), Image("3.bmp"), Image("4.bmp")});
    EXPECT_TRUE(fs::exists(Output("1")));
    EXPECT_TRUE(fs::exists(Output("2")));
    EXPECT_FALSE(fs::exists(Output("3")));
    EXPECT_EQ(counts.written, 2u);
    EXPECT_EQ(counts.skipped, 2u);
    EXPECT_FALSE(rig.abbruch);  // cleared when the drop ends
}

// ---- The command-line batch ----------------------------------------------------------

TEST_F(BatchTest, CommandLineSkipsEmptyArgumentsAndReportsEveryOutputWritten) {
    EXPECT_TRUE(rig.Run(BatchKind::CommandLine, {"", Image("a.bmp"), "", Image("b.bmp")})
                    .EveryOutputWritten());
    EXPECT_TRUE(fs::exists(Output("a")));
    EXPECT_TRUE(fs::exists(Output("b")));
}

TEST_F(BatchTest, CommandLineHandsFoldersToTheJob) {
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(rig.Run(BatchKind::CommandLine, {dir / "folder"}).EveryOutputWritten());
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Does not support selected file format of \"folder\""});
}

struct CommandLineCase {
    Answer answer;
    bool lastWritten;
};

class CommandLineAnswerTest : public BatchTest,
                              public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineAnswerTest, ASkippedFileFailsTheRunAndCancelStopsIt) {
    rig.prompt.answers = {GetParam().answer};
    EXPECT_FALSE(rig.Run(BatchKind::CommandLine, {Image("a.bmp"), dir / "b.txt", Image("c.bmp")})
                     .EveryOutputWritten());
    EXPECT_TRUE(fs::exists(Output("a")));
    EXPECT_EQ(fs::exists(Output("c")), GetParam().lastWritten);
    // The program ends after the batch; the flag is left as the job set it.
    EXPECT_EQ(rig.abbruch, !GetParam().lastWritten);
}

INSTANTIATE_TEST_SUITE_P(Answers, CommandLineAnswerTest,
                         testing::Values(CommandLineCase{Answer::Ok, true},
                                         CommandLineCase{Answer::Cancel, false}));

TEST_F(BatchTest, CommandLineErrorEndsTheBatchAfterTheFilesBefore) {
    const std::vector<std::string> files = {Image("1.bmp"), dir / "2.tif", Image("3.bmp")};
    const BatchCounts counts = rig.Run(BatchKind::CommandLine, files);
    EXPECT_TRUE(fs::exists(Output("1")));
    EXPECT_FALSE(fs::exists(Output("3")));
    ASSERT_EQ(rig.observer.failures.size(), 1u);
    EXPECT_EQ(rig.observer.failures[0].text, "Unable to open file '" + dir / "2.tif" + "'");
    EXPECT_FALSE(counts.EveryOutputWritten());
}

// With keepGoing an error skips only its own file, wherever it stands in the batch.
TEST_F(BatchTest, KeepGoingSkipsOnlyTheFilesThatFail) {
    test::WriteFileText(dir / "3.jpg", "not a JPEG file");
    const std::vector<std::string> files = {Image("1.bmp"), dir / "2.tif", dir / "3.jpg",
                                            Image("4.bmp"), dir / "5.gif"};
    BatchSettings settings;
    settings.keepGoing = true;
    for (const BatchKind kind : {BatchKind::CommandLine, BatchKind::Dropped}) {
        fs::remove(Output("1"));
        fs::remove(Output("4"));
        rig.observer = {};
        const BatchCounts counts = rig.Run(kind, files, settings);
        EXPECT_TRUE(fs::exists(Output("1")));
        EXPECT_TRUE(fs::exists(Output("4")));
        ASSERT_EQ(rig.observer.failures.size(), 2u);
        EXPECT_EQ(rig.observer.failures[0].path, dir / "2.tif");
        EXPECT_EQ(rig.observer.failures[1].path, dir / "3.jpg");
        EXPECT_EQ(rig.observer.failures[1].text, "JPEG error #53.");
        EXPECT_FALSE(rig.observer.failures[1].detail.empty());
        EXPECT_EQ(counts.written, 2u);
        EXPECT_EQ(counts.failed, 2u);
        EXPECT_EQ(counts.skipped, 1u);  // the unsupported 5.gif
    }
}

// Outputs already there, at least as new as their sources, are left alone; older ones, and
// missing ones, are made.
TEST_F(BatchTest, SkipUpToDateLeavesOnlyCurrentOutputsAlone) {
    const std::vector<std::string> files = {Image("1.bmp"), Image("2.bmp"), Image("3.bmp")};
    test::WriteFileText(Output("1"), "made earlier");
    test::WriteFileText(Output("2"), "made before its source changed");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(Output("2"), now - std::chrono::hours(1));
    fs::last_write_time(dir / "2.bmp", now);
    rig.services.skipUpToDate = true;
    const BatchCounts counts = rig.Run(BatchKind::CommandLine, files);
    EXPECT_EQ(test::ReadFileText(Output("1")), "made earlier");
    EXPECT_NE(test::ReadFileText(Output("2")), "made before its source changed");
    EXPECT_TRUE(fs::exists(Output("3")));
    EXPECT_EQ(counts.upToDate, 1u);
    EXPECT_EQ(counts.written, 2u);
    EXPECT_TRUE(counts.EveryOutputWritten());
}

}  // namespace
}  // namespace brenvik
