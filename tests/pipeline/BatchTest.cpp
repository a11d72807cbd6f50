#include "pipeline/Batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    RunDroppedBatch({Image("a.bmp"), dir / "folder", Image("b.bmp")}, rig.options, rig.services,
                    rig.abbruch);
    EXPECT_TRUE(fs::exists(Output("a")));
    EXPECT_TRUE(fs::exists(Output("b")));
    EXPECT_TRUE(rig.prompt.texts.empty());
}

TEST_F(BatchTest, DroppedFolderWithAnotherAttributeGoesToTheJob) {
    fs::create_directory(dir / ".hidden.d");
    RunDroppedBatch({dir / ".hidden.d"}, rig.options, rig.services, rig.abbruch);
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Does not support selected file format of \".hidden.d\""});
}

TEST_F(BatchTest, DroppedReadOnlyFolderGoesToTheJob) {
    test::PrivateTmpfs tmpfs(dir / "mnt");
    const std::string locked = ReadOnlyFolder(dir, tmpfs);
    if (locked.empty()) {
        GTEST_SKIP() << "no read-only folder can be made here";
    }
    RunDroppedBatch({locked}, rig.options, rig.services, rig.abbruch);
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Does not support selected file format of \"locked\""});
}

TEST_F(BatchTest, CancelSkipsTheRestOfTheDropAndTheNextDropStartsAfresh) {
    rig.prompt.answers = {Answer::Cancel};
    RunDroppedBatch({Image("1.bmp"), dir / "2.png", Image("3.bmp"), Image("4.bmp")}, rig.options,
                    rig.services, rig.abbruch);
    EXPECT_TRUE(fs::exists(Output("1")));
    EXPECT_FALSE(fs::exists(Output("3")));
    EXPECT_FALSE(fs::exists(Output("4")));
    EXPECT_EQ(rig.prompt.texts.size(), 1u);
    EXPECT_FALSE(rig.abbruch);

    RunDroppedBatch({dir / "3.bmp"}, rig.options, rig.services, rig.abbruch);
    EXPECT_TRUE(fs::exists(Output("3")));
}

TEST_F(BatchTest, MissingFolderShowsOneMessageForThreeFiles) {
    rig.options.sameAsSource = false;
    rig.options.targetFolder = true;
    rig.options.targetDir = dir / "gone";
    RunDroppedBatch({Image("a.bmp"), Image("b.bmp"), Image("c.bmp")}, rig.options, rig.services,
                    rig.abbruch);
    EXPECT_EQ(rig.prompt.texts,
              std::vector<std::string>{"Selected directory does not exist anymore!"});
    EXPECT_FALSE(rig.abbruch);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
}

TEST_F(BatchTest, AnErrorEndsTheDropAfterTheFilesBefore) {
    test::WriteFileText(dir / "2.bmp", "garbage");
    const std::vector<std::string> drop = {Image("1.bmp"), dir / "2.bmp", Image("3.bmp")};
    EXPECT_THROW(RunDroppedBatch(drop, rig.options, rig.services, rig.abbruch), Error);
    EXPECT_TRUE(fs::exists(Output("1")));
    EXPECT_FALSE(fs::exists(Output("3")));
    EXPECT_FALSE(rig.abbruch);
}

// ---- The command-line batch ----------------------------------------------------------

TEST_F(BatchTest, CommandLineSkipsEmptyArgumentsAndReportsEveryOutputWritten) {
    EXPECT_TRUE(RunCommandLineBatch({"", Image("a.bmp"), "", Image("b.bmp")}, rig.options,
                                    rig.services, rig.abbruch));
    EXPECT_TRUE(fs::exists(Output("a")));
    EXPECT_TRUE(fs::exists(Output("b")));
}

TEST_F(BatchTest, CommandLineHandsFoldersToTheJob) {
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(RunCommandLineBatch({dir / "folder"}, rig.options, rig.services, rig.abbruch));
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
    EXPECT_FALSE(RunCommandLineBatch({Image("a.bmp"), dir / "b.txt", Image("c.bmp")}, rig.options,
                                     rig.services, rig.abbruch));
    EXPECT_TRUE(fs::exists(Output("a")));
    EXPECT_EQ(fs::exists(Output("c")), GetParam().lastWritten);
    // The program ends after the batch; the flag is left as the job set it.
    EXPECT_EQ(rig.abbruch, !GetParam().lastWritten);
}

INSTANTIATE_TEST_SUITE_P(Answers, CommandLineAnswerTest,
                         testing::Values(CommandLineCase{Answer::Ok, true},
                                         CommandLineCase{Answer::Cancel, false}));

TEST_F(BatchTest, CommandLineErrorPropagatesAfterTheFilesBefore) {
    const std::vector<std::string> files = {Image("1.bmp"), dir / "2.tif", Image("3.bmp")};
    EXPECT_THROW(RunCommandLineBatch(files, rig.options, rig.services, rig.abbruch), Error);
    EXPECT_TRUE(fs::exists(Output("1")));
    EXPECT_FALSE(fs::exists(Output("3")));
}

}  // namespace
}  // namespace brenvik
