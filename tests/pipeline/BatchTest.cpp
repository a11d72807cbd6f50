#include "pipeline/Batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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

// A folder the user may not write, also as root: one on a read-only file system, holding
// the entries given (test::MakeTree). Returns its path, or "" when no such folder can be made
// here.
std::string ReadOnlyFolder(const TempFolder& dir, test::PrivateTmpfs& tmpfs,
                           const std::vector<std::string>& entries = {}) {
    if (tmpfs.Mount(64 * 1024).empty()) {
        fs::create_directory(tmpfs.Folder() + "/locked");
        test::MakeTree(tmpfs.Folder() + "/locked", entries);
        if (tmpfs.MakeReadOnly()) {
            return tmpfs.Folder() + "/locked";
        }
    }
    fs::create_directory(dir / "locked");
    test::MakeTree(dir / "locked", entries);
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

// Names from a pattern are protected as the default names are: "{name}" gives "a.bmp" its own
// name beside it, and "a.bmp" and "a.dib" one name in the output folder.
TEST_F(BatchTest, PatternedNamesNeitherReplaceASourceNorEachOther) {
    rig.options.namePattern = "{name}";
    const BatchCounts beside = rig.Run(BatchKind::CommandLine, {Image("a.bmp")});
    EXPECT_EQ(beside.written, 0u);
    EXPECT_EQ(beside.skipped, 1u);
    TempFolder out;
    rig.options.sameAsSource = false;
    rig.options.targetFolder = true;
    rig.options.targetDir = out.Path();
    const BatchCounts inFolder = rig.Run(BatchKind::CommandLine, {dir / "a.bmp", Image("a.dib")});
    EXPECT_EQ(inFolder.written, 1u);
    EXPECT_EQ(inFolder.skipped, 1u);
    EXPECT_EQ(rig.prompt.texts,
              (std::vector<std::string>{
                  "Cannot write \"a.bmp\" for \"a.bmp\": it is a picture of this batch. The "
                  "file is skipped.",
                  "Cannot write \"a.bmp\" for \"a.dib\": \"a.bmp\" of this batch writes it. The "
                  "file is skipped."}));
    EXPECT_EQ(out.Names(), std::vector<std::string>{"a.bmp"});
    EXPECT_EQ(test::ReadFileText(dir / "a.bmp"), test::ReadFileText(Image("c.bmp")));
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

// ---- Folders -------------------------------------------------------------------------

// The outputs a tree holds besides its sources: every file below root whose name the
// batch's 8 x 6 bitmap outputs have, as paths below root, sorted.
std::vector<std::string> OutputsBelow(const std::string& root) {
    std::vector<std::string> outputs;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().find("_8x6") != std::string::npos) {
            outputs.push_back(entry.path().lexically_relative(root).string());
        }
    }
    std::sort(outputs.begin(), outputs.end());
    return outputs;
}

// A folder given or listed stands for the pictures in it and its subfolders, on every way in
// and whatever its attributes (hidden, read-only, named like a picture); its other files are
// passed over without a message. (A plain folder dropped was passed over, and any other
// folder reported as an unsupported file, before.)
struct FolderCase {
    const char* name;
    BatchKind kind;
    const char* folder;
    bool listed;    // the folder and the file after it come from a list
    bool readOnly;  // on a read-only file system: the outputs go into a chosen folder
};

class FolderWaysInTest : public BatchTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderWaysInTest, AFolderStandsForItsPictures) {
    const FolderCase& c = GetParam();
    const std::vector<std::string> tree = {"b.bmp", "sub/c.bmp", "notes.txt", "sub/d.gif"};
    test::PrivateTmpfs tmpfs(dir / "mnt");
    std::string folder = dir / c.folder;
    if (c.readOnly) {
        folder = ReadOnlyFolder(dir, tmpfs, tree);
        if (folder.empty()) {
            GTEST_SKIP() << "no read-only folder can be made here";
        }
        fs::create_directory(dir / "out");
        rig.options.sameAsSource = false;
        rig.options.targetFolder = true;
        rig.options.targetDir = dir / "out";
    } else {
        test::MakeTree(folder, tree);
    }
    const std::string a = Image("a.bmp");
    const std::string e = Image("e.bmp");
    test::ScriptedStream list({folder, e});
    const BatchPaths paths = c.listed ? BatchPaths({a}, &list) : BatchPaths({a, folder, e});
    const BatchCounts counts = rig.Run(c.kind, paths);

    EXPECT_TRUE(rig.prompt.texts.empty());
    EXPECT_EQ(rig.observer.started,
              (std::vector<std::string>{a, folder + "/b.bmp", folder + "/sub/c.bmp", e}));
    EXPECT_EQ(counts.written, 4u);
    EXPECT_TRUE(counts.EveryOutputWritten());
    const std::string name = fs::path(folder).filename().string();
    if (c.readOnly) {
        EXPECT_EQ(OutputsBelow(dir / "out"),
                  (std::vector<std::string>{"a_8x6.bmp", "e_8x6.bmp", name + "/b_8x6.bmp",
                                            name + "/sub/c_8x6.bmp"}));
    } else {
        EXPECT_EQ(OutputsBelow(folder), (std::vector<std::string>{"b_8x6.bmp", "sub/c_8x6.bmp"}));
        EXPECT_TRUE(fs::exists(Output("a")));
        EXPECT_TRUE(fs::exists(Output("e")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FolderWaysInTest,
    testing::Values(FolderCase{"DroppedPlainFolder", BatchKind::Dropped, "folder", false, false},
                    FolderCase{"DroppedHiddenFolder", BatchKind::Dropped, ".hidden.d", false,
                               false},
                    FolderCase{"DroppedReadOnlyFolder", BatchKind::Dropped, "", false, true},
                    FolderCase{"CommandLineFolder", BatchKind::CommandLine, "folder", false, false},
                    FolderCase{"CommandLineFolderNamedLikeAPicture", BatchKind::CommandLine,
                               "album.jpg", false, false},
                    FolderCase{"ListedFolder", BatchKind::CommandLine, "folder", true, false},
                    FolderCase{"ListedReadOnlyFolder", BatchKind::CommandLine, "", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder resized again, with its outputs beside the sources or in a chosen folder (outside
// the folder or inside it): the earlier outputs are never resized again, so no _8x6_8x6 name
// ever appears; with skipUpToDate the second run writes nothing. A picture of the user's
// whose name merely ends in a size, without its source beside it, is resized.
struct AgainCase {
    const char* name;
    const char* out;  // the chosen folder, below dir; "" beside the sources
};

class FolderAgainTest : public BatchTest, public testing::WithParamInterface<AgainCase> {};

TEST_P(FolderAgainTest, EarlierOutputsAreNeverResized) {
    const AgainCase& c = GetParam();
    test::MakeTree(dir / "Trip", {"a.bmp", "holiday_1920x1080.bmp", "Day1/b.bmp",
                                  "Day1/Morning/c.bmp", "Day1/Morning/c.dib"});
    std::string outputs = dir / "Trip";
    if (*c.out != '\0') {
        fs::create_directories(dir / c.out);
        rig.options.sameAsSource = false;
        rig.options.targetFolder = true;
        rig.options.targetDir = dir / c.out;
        outputs = dir / c.out + "/Trip";
    }
    const std::vector<std::string> made = {"Day1/Morning/c_8x6.bmp", "Day1/b_8x6.bmp", "a_8x6.bmp",
                                           "holiday_1920x1080_8x6.bmp"};
    // c.dib writes c.bmp's output: skipped with its message, in every run.
    const BatchCounts first = rig.Run(BatchKind::CommandLine, {dir / "Trip"});
    EXPECT_EQ(first.written, 4u);
    EXPECT_EQ(first.skipped, 1u);
    EXPECT_EQ(OutputsBelow(outputs), made);

    for (const bool skipUpToDate : {false, true}) {
        rig.services.skipUpToDate = skipUpToDate;
        const BatchCounts again = rig.Run(BatchKind::CommandLine, {dir / "Trip"});
        EXPECT_EQ(again.written, skipUpToDate ? 0u : 4u);
        EXPECT_EQ(again.upToDate, skipUpToDate ? 4u : 0u);
        EXPECT_EQ(again.skipped, 1u);
        EXPECT_EQ(again.failed, 0u);
        EXPECT_EQ(OutputsBelow(outputs), made);
    }
    EXPECT_EQ(rig.prompt.texts.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Places, FolderAgainTest,
                         testing::Values(AgainCase{"BesideTheSources", ""},
                                         AgainCase{"IntoAFolderBeside", "web"},
                                         AgainCase{"IntoAFolderInside", "Trip/small"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Under a chosen folder, a folder's pictures go into its mirrored tree, the missing folders
// made as outputs are written; a file given directly keeps its output name.
TEST_F(BatchTest, AFoldersOutputsMirrorItsTreeInTheChosenFolder) {
    test::MakeTree(dir / "Trip", {"a.bmp", "Day1/b.bmp", "Day1/Morning/c.bmp", "Empty/"});
    fs::create_directories(dir / "web/Trip/Day1");
    rig.options.sameAsSource = false;
    rig.options.targetFolder = true;
    rig.options.targetDir = dir / "web/";
    rig.Run(BatchKind::Dropped, {Image("x.bmp"), dir / "Trip/"});
    EXPECT_EQ(OutputsBelow(dir / "web"),
              (std::vector<std::string>{"Trip/Day1/Morning/c_8x6.bmp", "Trip/Day1/b_8x6.bmp",
                                        "Trip/a_8x6.bmp", "x_8x6.bmp"}));
    EXPECT_FALSE(fs::exists(dir / "web/Trip/Empty"));
    EXPECT_TRUE(rig.prompt.texts.empty());
}

// A folder that cannot be made for an output fails that picture as a failed write does.
TEST_F(BatchTest, AMirroredFolderThatCannotBeMadeFailsItsPicture) {
    test::MakeTree(dir / "Trip", {"Day1/b.bmp", "Day2/c.bmp"});
    test::WriteFileText(dir / "web/Trip/Day1", "a file in the way");
    rig.options.sameAsSource = false;
    rig.options.targetFolder = true;
    rig.options.targetDir = dir / "web";
    BatchSettings settings;
    settings.keepGoing = true;
    const BatchCounts counts = rig.Run(BatchKind::CommandLine, {dir / "Trip"}, settings);
    ASSERT_EQ(rig.observer.failures.size(), 1u);
    EXPECT_EQ(rig.observer.failures[0].text,
              "Cannot create folder \"" + dir / "web/Trip/Day1" + "\". Not a directory.");
    EXPECT_EQ(rig.observer.failures[0].path, dir / "Trip/Day1/b.bmp");
    EXPECT_EQ(counts.written, 1u);
    EXPECT_TRUE(fs::exists(dir / "web/Trip/Day2/c_8x6.bmp"));
}

// A folder that cannot be read is reported, naming it, as a file that cannot be read is:
// it ends the batch, or with keepGoing the rest goes on.
TEST_F(BatchTest, AnUnreadableFolderFailsAsAnUnreadableFile) {
    test::MakeTree(dir / "Trip", {"a.bmp", "locked/b.bmp", "z.bmp"});
    for (const std::string& folder : {dir.Path(), dir / "Trip"}) {
        ::chmod(folder.c_str(), 0777);
    }
    ::chmod((dir / "Trip/locked").c_str(), 0);
    for (const bool keepGoing : {false, true}) {
        rig.observer = {};
        BatchSettings settings;
        settings.keepGoing = keepGoing;
        settings.readAheadWorkers = 0;
        BatchCounts counts;
        {
            const test::OrdinaryUser user;
            if (user.Failed()) {
                GTEST_SKIP() << "cannot take an ordinary user's ids";
            }
            counts = rig.Run(BatchKind::Dropped, {dir / "Trip"}, settings);
        }
        ASSERT_EQ(rig.observer.failures.size(), 1u);
        EXPECT_EQ(rig.observer.failures[0].text,
                  "Cannot read folder \"" + dir / "Trip/locked" + "\". Permission denied.");
        EXPECT_EQ(rig.observer.failures[0].path, dir / "Trip/locked");
        EXPECT_EQ(counts.failed, 1u);
        EXPECT_EQ(counts.written, keepGoing ? 2u : 1u);
        EXPECT_EQ(counts.skipped, keepGoing ? 0u : 1u);
        EXPECT_EQ(fs::exists(dir / "Trip/z_8x6.bmp"), keepGoing);
        EXPECT_FALSE(rig.abbruch);
    }
}

// While a folder is being walked the count is not known ("37", not "37 of 120"); it is known
// at the last picture, once the walk has ended. Cancel skips the rest of the folder.
TEST_F(BatchTest, TheCountOfAWalkIsKnownOnceTheWalkHasEnded) {
    test::MakeTree(dir / "Trip", {"a.bmp", "b/c.bmp", "d.bmp"});
    BatchSettings settings;
    settings.readAheadWorkers = 0;
    rig.Run(BatchKind::Dropped, {dir / "Trip"}, settings);
    using Count = std::optional<std::size_t>;
    EXPECT_EQ(rig.observer.counts, (std::vector<Count>{{}, {}, 3}));

    rig.observer = {};
    rig.observer.cancelAt = 1;
    const BatchCounts counts = rig.Run(BatchKind::Dropped, {Image("x.bmp"), dir / "Trip"});
    EXPECT_EQ(counts.written, 1u);
    EXPECT_EQ(counts.skipped, 3u);
}

// The walk goes as the batch does: a folder is listed when the batch comes near it, not
// before its first picture is resized.
TEST_F(BatchTest, AFolderIsWalkedAsTheBatchGoes) {
    class MakingObserver : public test::RecordingObserver {
      public:
        explicit MakingObserver(std::string root) : root_(std::move(root)) {}
        void Starting(std::size_t index, std::optional<std::size_t> count,
                      const std::string& path) override {
            RecordingObserver::Starting(index, count, path);
            if (index == 0) {
                test::MakeTree(root_, {"z/new.bmp"});
            }
        }

      private:
        std::string root_;
    };
    test::MakeTree(dir / "Trip", {"a/1.bmp", "a/2.bmp", "a/3.bmp", "z/"});
    MakingObserver observer(dir / "Trip");
    BatchSettings settings;
    settings.readAheadWorkers = 0;
    RunBatch(BatchKind::CommandLine, BatchPaths({dir / "Trip"}), rig.options, rig.services,
             rig.abbruch, settings, observer);
    EXPECT_EQ(observer.started.back(), dir / "Trip/z/new.bmp");
    EXPECT_TRUE(fs::exists(dir / "Trip/z/new_8x6.bmp"));
}

}  // namespace
}  // namespace brenvik
