#include "pipeline/Batch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>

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

// Outputs already there, at least as new as their sources, are left alone; older ones,
// missing ones and empty ones (never a finished output) are made.
TEST_F(BatchTest, SkipUpToDateLeavesOnlyCurrentOutputsAlone) {
    const std::vector<std::string> files = {Image("1.bmp"), Image("2.bmp"), Image("3.bmp"),
                                            Image("4.bmp")};
    test::WriteFileText(Output("1"), "made earlier");
    test::WriteFileText(Output("2"), "made before its source changed");
    test::WriteFileText(Output("4"), "");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(Output("2"), now - std::chrono::hours(1));
    fs::last_write_time(dir / "2.bmp", now);
    rig.services.skipUpToDate = true;
    const BatchCounts counts = rig.Run(BatchKind::CommandLine, files);
    EXPECT_EQ(test::ReadFileText(Output("1")), "made earlier");
    EXPECT_NE(test::ReadFileText(Output("2")), "made before its source changed");
    EXPECT_TRUE(fs::exists(Output("3")));
    EXPECT_GT(fs::file_size(Output("4")), 0u);
    EXPECT_EQ(counts.upToDate, 1u);
    EXPECT_EQ(counts.written, 3u);
    EXPECT_TRUE(counts.EveryOutputWritten());
}

// ---- The files of a batch: no output replaces a source, one output per source ---------

// The files a case starts with, in the batch's folder: "a.bmp" a 16 x 12 bitmap file,
// "h.bmp=a.bmp" a hard link, "s.bmp->a.bmp" a symbolic link, "sub/" a folder.
void MakeFiles(const TempFolder& dir, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        if (file.ends_with('/')) {
            fs::create_directory(dir / file);
        } else if (const auto link = file.find("->"); link != std::string::npos) {
            fs::create_symlink(dir / file.substr(link + 2), dir / file.substr(0, link));
        } else if (const auto hard = file.find('='); hard != std::string::npos) {
            fs::create_hard_link(dir / file.substr(hard + 1), dir / file.substr(0, hard));
        } else {
            test::WritePatternBmp(dir / file, 16, 12);
        }
    }
}

struct FilesCase {
    const char* name;
    BatchKind kind;
    std::vector<std::string> files;   // as MakeFiles makes them
    std::vector<std::string> given;   // named in the batch's folder
    std::vector<std::string> listed;  // read as the batch goes
    std::vector<std::string> messages;
    std::vector<std::string> made;      // the files the batch adds
    std::vector<std::string> replaced;  // files there before that change
    std::size_t written;
    std::size_t skipped;
};

class BatchFilesTest : public BatchTest, public testing::WithParamInterface<FilesCase> {};

TEST_P(BatchFilesTest, NothingOfTheBatchIsLostAndEveryOutputIsMadeOnce) {
    const FilesCase& c = GetParam();
    MakeFiles(dir, c.files);
    std::map<std::string, std::string> before;  // the files' contents
    for (const std::string& name : dir.Names()) {
        before[name] = fs::is_directory(dir / name) ? "" : test::ReadFileText(dir / name);
    }
    const auto inFolder = [&](const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            paths.push_back(dir / name);
        }
        return paths;
    };
    test::ScriptedStream list(inFolder(c.listed));
    rig.services.skipUpToDate = false;
    BatchSettings settings;
    settings.readAheadWorkers = 0;  // the list is read one path ahead
    const BatchCounts counts = rig.Run(
        c.kind, BatchPaths(inFolder(c.given), c.listed.empty() ? nullptr : &list), settings);

    EXPECT_EQ(rig.prompt.texts, c.messages);
    EXPECT_EQ(counts.written, c.written);
    EXPECT_EQ(counts.skipped, c.skipped);
    std::vector<std::string> expected = c.made;
    for (const auto& [name, content] : before) {
        expected.push_back(name);
        const bool replaced =
            std::find(c.replaced.begin(), c.replaced.end(), name) != c.replaced.end();
        if (!fs::is_directory(dir / name)) {
            EXPECT_EQ(test::ReadFileText(dir / name) == content, !replaced) << name;
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Names(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchFilesTest,
    testing::Values(
        FilesCase{"SourcesOfOneStem",
                  BatchKind::CommandLine,
                  {"a.bmp", "a.dib", "b.bmp"},
                  {"a.bmp", "a.dib", "b.bmp"},
                  {},
                  {"Cannot write \"a_8x6.bmp\" for \"a.dib\": \"a.bmp\" of this batch writes "
                   "it. The file is skipped."},
                  {"a_8x6.bmp", "b_8x6.bmp"},
                  {},
                  2,
                  1},
        FilesCase{"SourcesOfOneStemUnderOtherNames",
                  BatchKind::CommandLine,
                  {"a.bmp", "sub/", "a.dib"},
                  {"a.bmp", "sub/../a.dib"},
                  {},
                  {"Cannot write \"a_8x6.bmp\" for \"a.dib\": \"a.bmp\" of this batch writes "
                   "it. The file is skipped."},
                  {"a_8x6.bmp"},
                  {},
                  1,
                  1},
        FilesCase{"AnOutputThatIsALaterSource",
                  BatchKind::CommandLine,
                  {"a.bmp", "a_8x6.bmp"},
                  {"a.bmp", "a_8x6.bmp"},
                  {},
                  {"Cannot write \"a_8x6.bmp\" for \"a.bmp\": it is a picture of this batch. "
                   "The file is skipped."},
                  {"a_8x6_8x6.bmp"},
                  {},
                  1,
                  1},
        FilesCase{"AnOutputThatIsADroppedSource",
                  BatchKind::Dropped,
                  {"a_8x6.bmp", "a.bmp"},
                  {"a_8x6.bmp", "a.bmp"},
                  {},
                  {"Cannot write \"a_8x6.bmp\" for \"a.bmp\": it is a picture of this batch. "
                   "The file is skipped."},
                  {"a_8x6_8x6.bmp"},
                  {},
                  1,
                  1},
        FilesCase{"AnOutputThatIsAHardLinkOfASource",
                  BatchKind::CommandLine,
                  {"a.bmp", "c.bmp", "a_8x6.bmp=c.bmp"},
                  {"a.bmp", "c.bmp"},
                  {},
                  {"Cannot write \"a_8x6.bmp\" for \"a.bmp\": it is a picture of this batch. "
                   "The file is skipped."},
                  {"c_8x6.bmp"},
                  {},
                  1,
                  1},
        FilesCase{"AnOutputThatALinkedSourceNames",
                  BatchKind::CommandLine,
                  {"a.bmp", "a_8x6.bmp", "s.bmp->a_8x6.bmp"},
                  {"a.bmp", "s.bmp"},
                  {},
                  {"Cannot write \"a_8x6.bmp\" for \"a.bmp\": it is a picture of this batch. "
                   "The file is skipped."},
                  {"s_8x6.bmp"},
                  {},
                  1,
                  1},
        FilesCase{"ASourcesOwnOutputThroughALink",
                  BatchKind::CommandLine,
                  {"x_8x6.bmp", "x.bmp->x_8x6.bmp"},
                  {"x.bmp"},
                  {},
                  {"Cannot write \"x_8x6.bmp\" for \"x.bmp\": it is a picture of this batch. "
                   "The file is skipped."},
                  {},
                  {},
                  0,
                  1},
        // A list read as the batch goes: the path after the job at work is read already.
        FilesCase{"AListedSourceReadAhead",
                  BatchKind::CommandLine,
                  {"a.bmp", "a_8x6.bmp"},
                  {},
                  {"a.bmp", "a_8x6.bmp"},
                  {"Cannot write \"a_8x6.bmp\" for \"a.bmp\": it is a picture of this batch. "
                   "The file is skipped."},
                  {"a_8x6_8x6.bmp"},
                  {},
                  1,
                  1},
        // An output the list names later is never resized...
        FilesCase{"AListedOutput",
                  BatchKind::CommandLine,
                  {"a.bmp", "b.bmp", "c.bmp"},
                  {},
                  {"a.bmp", "b.bmp", "c.bmp", "a_8x6.bmp"},
                  {"Cannot resize \"a_8x6.bmp\": it is the output of \"a.bmp\" of this batch. "
                   "The file is skipped."},
                  {"a_8x6.bmp", "b_8x6.bmp", "c_8x6.bmp"},
                  {},
                  3,
                  1},
        // ... but a source named further on in a list than the batch has read is not known
        // yet: the output replaces it. The files named on the command line are all known.
        FilesCase{"AListedSourceNotReadYet",
                  BatchKind::CommandLine,
                  {"a.bmp", "b.bmp", "c.bmp", "a_8x6.bmp"},
                  {},
                  {"a.bmp", "b.bmp", "c.bmp", "a_8x6.bmp"},
                  {"Cannot resize \"a_8x6.bmp\": it is the output of \"a.bmp\" of this batch. "
                   "The file is skipped."},
                  {"b_8x6.bmp", "c_8x6.bmp"},
                  {"a_8x6.bmp"},
                  3,
                  1},
        FilesCase{"ANamedSourceBeforeTheList",
                  BatchKind::CommandLine,
                  {"a.bmp", "b.bmp", "c.bmp", "a_8x6.bmp"},
                  {"a_8x6.bmp"},
                  {"a.bmp", "b.bmp", "c.bmp"},
                  {"Cannot write \"a_8x6.bmp\" for \"a.bmp\": it is a picture of this batch. "
                   "The file is skipped."},
                  {"a_8x6_8x6.bmp", "b_8x6.bmp", "c_8x6.bmp"},
                  {},
                  3,
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// A second run with skipUpToDate sees what the first saw: the output of one stem is the first
// source's, and the second source is skipped again rather than counted as up to date.
TEST_F(BatchTest, ASecondRunOverSourcesOfOneStemSkipsTheSame) {
    const std::vector<std::string> files = {Image("a.bmp"), Image("a.dib")};
    const BatchCounts first = rig.Run(BatchKind::CommandLine, files);
    rig.services.skipUpToDate = true;
    const BatchCounts second = rig.Run(BatchKind::CommandLine, files);
    EXPECT_EQ(first.written, 1u);
    EXPECT_EQ(first.skipped, 1u);
    EXPECT_EQ(second.upToDate, 1u);
    EXPECT_EQ(second.skipped, 1u);
    ASSERT_EQ(rig.prompt.texts.size(), 2u);
    EXPECT_EQ(rig.prompt.texts[0], rig.prompt.texts[1]);
}

// The message of a file skipped for its output is answered as the others: Cancel stops the
// batch. A file given twice writes its output twice, as before.
TEST_F(BatchTest, CancelOnAnOutputOfAnotherSourceStopsTheBatch) {
    rig.prompt.answers = {Answer::Cancel};
    const BatchCounts counts = rig.Run(
        BatchKind::CommandLine, {Image("a.bmp"), dir / "a.bmp", Image("a.dib"), Image("b.bmp")});
    EXPECT_EQ(counts.written, 2u);
    EXPECT_EQ(counts.skipped, 2u);
    EXPECT_EQ(rig.prompt.texts.size(), 1u);
    EXPECT_FALSE(fs::exists(Output("b")));
}

// ---- A list read as the batch goes --------------------------------------------------

// The list is read a path ahead of the job at work, never whole; the count is known once it
// has been read to its end, and is the whole count at once without a list.
TEST_F(BatchTest, AListIsReadAsTheBatchGoes) {
    class ListWatcher : public test::RecordingObserver {
      public:
        explicit ListWatcher(const test::ScriptedStream& list) : list_(list) {}
        void Starting(std::size_t index, std::optional<std::size_t> count,
                      const std::string& path) override {
            RecordingObserver::Starting(index, count, path);
            readWhenStarting.push_back(list_.Given());
        }
        std::vector<std::size_t> readWhenStarting;

      private:
        const test::ScriptedStream& list_;
    };
    test::ScriptedStream list({Image("b.bmp"), Image("c.bmp"), Image("d.bmp")});
    ListWatcher watcher(list);
    BatchSettings settings;
    settings.readAheadWorkers = 0;
    RunBatch(BatchKind::CommandLine, BatchPaths({Image("a.bmp")}, &list), rig.options, rig.services,
             rig.abbruch, settings, watcher);
    using Count = std::optional<std::size_t>;
    EXPECT_EQ(watcher.readWhenStarting, (std::vector<std::size_t>{1, 2, 3, 3}));
    EXPECT_EQ(watcher.counts, (std::vector<Count>{{}, {}, {}, 4}));

    rig.Run(BatchKind::CommandLine, {Image("e.bmp"), Image("f.bmp")});
    EXPECT_EQ(rig.observer.counts, (std::vector<Count>{2, 2}));
}

// A list that cannot be read on ends there, as a failure of its own in its place - unless an
// error ended the batch before it.
TEST_F(BatchTest, AListThatCannotBeReadOnFailsInItsPlace) {
    for (const bool keepGoing : {true, false}) {
        rig.observer = {};
        test::WriteFileText(dir / "bad.bmp", "garbage");
        test::ScriptedStream list({Image("a.bmp"), dir / "bad.bmp", Image("c.bmp")},
                                  "Entry 4 of the list of files is too long");
        BatchSettings settings;
        settings.keepGoing = keepGoing;
        const BatchCounts counts = rig.Run(BatchKind::CommandLine, BatchPaths({}, &list), settings);
        ASSERT_EQ(rig.observer.failures.size(), keepGoing ? 2u : 1u);
        EXPECT_EQ(rig.observer.failures.back().text,
                  keepGoing ? "Entry 4 of the list of files is too long." : "Stream read error.");
        EXPECT_EQ(counts.failed, keepGoing ? 2u : 1u);
        EXPECT_EQ(counts.written, keepGoing ? 2u : 1u);
        EXPECT_EQ(counts.skipped, keepGoing ? 0u : 1u);
    }
}

// The folder the sources share, for the notification of a batch that took long.
TEST_F(BatchTest, CountsNameTheFolderTheSourcesShare) {
    EXPECT_EQ(rig.Run(BatchKind::CommandLine, {Image("a.bmp"), Image("b.bmp")}).sourcesFolder,
              dir.Path());
    fs::create_directory(dir / "sub");
    test::WritePatternBmp(dir / "sub/c.bmp", 16, 12);
    EXPECT_EQ(rig.Run(BatchKind::CommandLine, {Image("a.bmp"), dir / "sub/c.bmp"}).sourcesFolder,
              "");
}

}  // namespace
}  // namespace brenvik
