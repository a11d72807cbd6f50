/*
 * Checks the text the command line program puts on standard error and the outcome of a whole run
 * without a display. The first tests pass hand-made messages and counts to the formatting
 * functions, and drive a LineReporter over a string stream once as a terminal and once not. The
 * rest share a fixture that stores settings in a test home, makes small pictures there and takes
 * an argument list through parsing, option merging and RunHeadless. They then compare the exit
 * status, the collected error text and the output files.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "imaging/Bitmap.h"
#include "settings/Schema.h"
#include "settings/support/TestHome.h"
#include "support/Files.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

// ---- Lines on standard error ----------------------------------------------------------

TEST(MessageLineTest, KeepsEveryMessageOnOneLineAndNamesTheFile) {
    // Empty detail and path leave no trace: no trailing space and no empty parentheses.
    EXPECT_EQ(MessageLine({"Selected directory does not exist anymore!", {}, {}}),
              "Brenvik: Selected directory does not exist anymore!");
    EXPECT_EQ(MessageLine({"of \"a\nb\r\x7f.png\"", {}, {}}), "Brenvik: of \"a?b??.png\"");
    EXPECT_EQ(MessageLine({"caf\xc3\xa9", {}, {}}), "Brenvik: caf\xc3\xa9");
    EXPECT_EQ(MessageLine({"JPEG error #59.", "Premature end of JPEG file", "/p/a\nb.jpg"}),
              "Brenvik: JPEG error #59. Premature end of JPEG file (/p/a?b.jpg)");
    // A relative path is shown in full, so the expected text is built from the working directory
    // the test happens to run in.
    const std::string relative = MessageLine({"Does not support", {}, "x.png"});
    EXPECT_EQ(relative,
              "Brenvik: Does not support (" + (fs::current_path() / "x.png").string() + ")");
}

// What reaches a terminal: C0, DEL and C1 controls (a C1 CSI starts an escape sequence as
// ESC [ does) and bytes that are not UTF-8 become "?", one for each control character or
// stray byte; every other character passes as it is.
TEST(MessageLineTest, ShowsControlsAndBytesThatAreNotUtf8AsQuestionMarks) {
    // The CSI literal is split in two because a hex escape takes every hex digit that follows, so
    // "31" would become part of \x9b. The expected counts follow the encoding: the two bytes c2 9b
    // form one control character and give one "?", while the surrogate ed a0 80 is not valid UTF-8
    // and gives three. U+00A0 comes right after the last C1 control and has to pass unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"a\x1b[31mb", "a?[31mb"},
        {"csi\xc2\x9b"
         "31m",
         "csi?31m"},
        {"c1 first and last \xc2\x80\xc2\x9f", "c1 first and last ??"},
        {"nbsp\xc2\xa0 caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80",
         "nbsp\xc2\xa0 caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
        {"latin-1 \xe9t\xe9", "latin-1 ?t?"},
        {"cut \xe6\x97", "cut ??"},
        {"stray \x80\xbf", "stray ??"},
        {"overlong \xc0\xaf", "overlong ??"},
        {"surrogate \xed\xa0\x80", "surrogate ???"},
        {"beyond U+10FFFF \xf4\x90\x80\x80", "beyond U+10FFFF ????"},
    };
    for (const auto& [name, shown] : cases) {
        EXPECT_EQ(MessageLine({"Does not support", {}, "/p/" + name}),
                  "Brenvik: Does not support (/p/" + shown + ")")
            << shown;
    }
}

TEST(BoxTextTest, PutsTheDetailAndThePathOnLinesOfTheirOwn) {
    // Unlike MessageLine, there is no program name in front, and a part that is empty adds no
    // blank line, as the second case shows.
    EXPECT_EQ(BoxText({"JPEG error #59.", "Premature end of JPEG file", "/p/a.jpg"}),
              "JPEG error #59.\nPremature end of JPEG file\n/p/a.jpg");
    EXPECT_EQ(BoxText({"Selected directory does not exist anymore!", {}, {}}),
              "Selected directory does not exist anymore!");
}

TEST(SummaryTextTest, CountsWithThousandsSeparators) {
    BatchCounts counts;
    counts.written = 9998;
    counts.skipped = 2;
    // Zero failures are still listed, but the up-to-date count is left out while it is zero;
    // below, 1000 makes it appear at the end.
    EXPECT_EQ(SummaryText(counts), "9,998 written, 2 skipped, 0 failed");
    counts.written = 1234567;
    counts.upToDate = 1000;
    counts.failed = 12;
    EXPECT_EQ(SummaryText(counts), "1,234,567 written, 2 skipped, 12 failed, 1,000 up to date");
}

// On a terminal a progress line is drawn in place and cleared before every other line and at
// the end; elsewhere nothing is added to the lines a script reads.
TEST(LineReporterTest, ProgressOnlyOnATerminal) {
    BatchCounts counts;
    counts.written = 2;
    for (const bool terminal : {false, true}) {
        std::ostringstream stream;
        LineReporter lines(stream, terminal, 20);
        // The index counts from 0 and is shown from 1, so 0 of 3 gives "[1/3]". Without a total,
        // only the position is shown.
        lines.Starting(0, 3, "/p/Beach.JPG");
        lines.Print({"Does not support", {}, "/p/b.png"});
        lines.Starting(1, std::nullopt, "/p/c.jpg");  // a list still being read
        // At width 20 the line stops after 19 characters: "[3/3] " takes 6 and leaves 13 for
        // "a-very-long-f". The erase sequence after each progress line removes what a longer one
        // before it left behind.
        lines.Starting(2, 3, "/p/a-very-long-file-name.jpg");
        lines.Finish(counts, 3, false);
        if (terminal) {
            EXPECT_EQ(
                stream.str(),
                "\r[1/3] Beach.JPG\x1b[K\r\x1b[KBrenvik: Does not support (/p/b.png)\n"
                "\r[2] c.jpg\x1b[K"
                "\r[3/3] a-very-long-f\x1b[K\r\x1b[KBrenvik: 2 written, 0 skipped, 0 failed\n");
        } else {
            // Three files bring no summary here, since none was asked for and the stream is not a
            // terminal.
            EXPECT_EQ(stream.str(), "Brenvik: Does not support (/p/b.png)\n");
        }
    }
}

// The progress line is cut to the terminal's width between characters, and shows a file
// name's controls as "?" as every other line does.
TEST(LineReporterTest, ProgressLineIsCutBetweenCharacters) {
    for (const auto& [path, shown] : {std::pair{"/p/\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9.jpg",
                                                "[1/2] \xc3\xa9\xc3\xa9\xc3\xa9"},
                                      std::pair{"/p/a\xc2\x9b\xe9.jpg", "[1/2] a??"}}) {
        std::ostringstream stream;
        // The reporter is a temporary, gone before the stream is read, so the exact comparison
        // also shows that destroying it writes nothing more.
        LineReporter(stream, true, 10).Starting(0, 2, path);
        EXPECT_EQ(stream.str(), std::string("\r") + shown + "\x1b[K");
    }
}

TEST(LineReporterTest, SummaryWhenAskedOrOnATerminalForMoreThanOneFile) {
    const BatchCounts counts;
    // Each tuple holds terminal, asked, files and shown. Asking is enough by itself, even for one
    // file; a terminal without asking needs more than one.
    for (const auto& [terminal, asked, files, shown] :
         {std::tuple{false, false, 5, false}, std::tuple{false, true, 5, true},
          std::tuple{true, false, 5, true}, std::tuple{true, true, 1, true},
          std::tuple{false, true, 1, true}, std::tuple{true, false, 1, false}}) {
        std::ostringstream stream;
        LineReporter(stream, terminal).Finish(counts, files, asked);
        EXPECT_EQ(stream.str().find("written") != std::string::npos, shown)
            << terminal << asked << files;
    }
}

// ---- A whole run without a display ----------------------------------------------------

class RunHeadlessTest : public testing::Test {
  protected:
    // Members are constructed before this body runs, so the test home is already in place when the
    // settings are written. The stored choice of a 4 x 3 BMP is why outputs of runs without
    // options are named like a_4x3.bmp.
    RunHeadlessTest() {
        Options stored;
        stored.outputJpg = false;
        stored.outputBmp = true;
        stored.imageWidth = 4;
        stored.imageHeight = 3;
        EXPECT_TRUE(WriteOptions("brenvik", stored));
        keyFile = test::ReadFileText(home.Root() + "/config/Brenvik/settings.reg");
        fs::create_directories(Pics());
    }
    std::string Pics() const { return home.Root() + "/pics"; }
    // Writes an 8 x 6 bitmap and returns its path, so a call inside an argument list has created
    // the source before the run starts.
    std::string Image(const std::string& name) {
        Bitmap bitmap;
        bitmap.SetSize(8, 6);
        bitmap.SaveBmpFile(Pics() + "/" + name);
        return Pics() + "/" + name;
    }
    // The arguments start after the program name. The final false keeps progress lines and
    // unrequested summaries out of the collected text.
    int Run(const std::vector<std::string>& arguments) {
        StartUp startUp;
        startUp.appName = "brenvik";
        startUp.arguments = arguments;
        const RunRequest request = ParseArguments(arguments, "brenvik");
        return RunHeadless(startUp, request, RunOptions("brenvik", request), errors, false);
    }

    test::TestHome home;
    std::string keyFile;
    // Collects the text of every Run in a test; a test that wants one run's output by itself must
    // clear it in between.
    std::ostringstream errors;
};

TEST_F(RunHeadlessTest, OptionsApplyToThisRunOnlyAndAreNeverStored) {
    EXPECT_EQ(Run({"--size", "2x0", "--format", "jpg", "--quality", "90", Image("a.bmp")}),
              kExitEveryOutputWritten);
    // The height of 0 is replaced: 8 x 6 scaled to width 2 gives 1.5, and the output is 2 high.
    EXPECT_TRUE(fs::exists(Pics() + "/a_2x2.jpg"));
    EXPECT_EQ(test::ReadFileText(home.Root() + "/config/Brenvik/settings.reg"), keyFile);
    // The next run without options uses the stored settings again.
    EXPECT_EQ(Run({Image("b.bmp")}), kExitEveryOutputWritten);
    EXPECT_TRUE(fs::exists(Pics() + "/b_4x3.bmp"));
    EXPECT_EQ(errors.str(), "");
}

TEST_F(RunHeadlessTest, AnErrorNamesItsFileAndKeepGoingGoesOn) {
    test::WriteFileText(Pics() + "/bad.jpg", "not a JPEG");
    const std::vector<std::string> files = {Image("a.bmp"), Pics() + "/bad.jpg", Image("c.bmp")};
    EXPECT_EQ(Run(files), kExitNotEveryOutputWritten);
    // Must be checked before the second run, which creates this file. Without --keep-going the run
    // ends at the bad file, so the source after it is not converted.
    EXPECT_FALSE(fs::exists(Pics() + "/c_4x3.bmp"));
    std::vector<std::string> withKeepGoing = files;
    withKeepGoing.insert(withKeepGoing.begin(), "--keep-going");
    EXPECT_EQ(Run(withKeepGoing), kExitNotEveryOutputWritten);
    EXPECT_TRUE(fs::exists(Pics() + "/c_4x3.bmp"));
    const std::string line = "Brenvik: JPEG error #53. Not a JPEG file: starts with 0x6e 0x6f (" +
                             Pics() + "/bad.jpg)\n";
    // The same line appears twice, once from each run, as the stream is not cleared. The bytes
    // 0x6e 0x6f are the "no" of "not a JPEG".
    EXPECT_EQ(errors.str(), line + line);
}

TEST_F(RunHeadlessTest, AnUnreadableFileListIsAUsageError) {
    EXPECT_EQ(Run({"--files-from", Pics() + "/missing.txt"}), kExitUsage);
    EXPECT_EQ(errors.str(), "brenvik: cannot read the list of files \"" + Pics() +
                                "/missing.txt\": No such file or directory\n");
    errors.str("");
    const std::string source = Image("a.bmp");
    // A folder given as the list fails with its own reason.
    EXPECT_EQ(Run({source, "--files-from", Pics()}), kExitUsage);
    EXPECT_EQ(errors.str(),
              "brenvik: cannot read the list of files \"" + Pics() + "\": Is a directory\n");
    // The named source was valid and came first, yet has no output: an unreadable list ends the
    // run before any conversion.
    EXPECT_FALSE(fs::exists(Pics() + "/a_4x3.bmp"));
}

// The files named come first, then the list's; a list that ends in an entry no file can have
// is reported in its place, and the summary counts it among the failures.
TEST_F(RunHeadlessTest, AListIsReadAfterTheNamedFiles) {
    // The last entry has 5000 bytes, over the limit of 4095, and no newline after it.
    test::WriteFileText(home.Root() + "/list",
                        Image("b.bmp") + "\n" + Image("c.bmp") + "\n" + std::string(5000, 'x'));
    // The summary has to be requested, since this run does not count as one on a terminal.
    EXPECT_EQ(Run({"--summary", Image("a.bmp"), "--files-from", home.Root() + "/list"}),
              kExitNotEveryOutputWritten);
    for (const char* output : {"/a_4x3.bmp", "/b_4x3.bmp", "/c_4x3.bmp"}) {
        EXPECT_TRUE(fs::exists(Pics() + output)) << output;
    }
    EXPECT_EQ(errors.str(), "Brenvik: Entry 3 of the list of files \"" + home.Root() +
                                "/list\" is longer than 4095 bytes, so it names no file; the "
                                "list is read no further.\n"
                                "Brenvik: 3 written, 0 skipped, 1 failed\n");
}

TEST_F(RunHeadlessTest, ClipboardOutputSkipsTheFileWithAMessage) {
    // Although the message calls the file skipped, the exit status reports that an output is
    // lacking.
    EXPECT_EQ(Run({"--clipboard", Image("a.bmp")}), kExitNotEveryOutputWritten);
    EXPECT_EQ(errors.str(),
              "Brenvik: Cannot put \"a.bmp\" on the clipboard: no display is available. The "
              "file is skipped. (" +
                  Pics() + "/a.bmp)\n");
}

}  // namespace
}  // namespace brenvik
