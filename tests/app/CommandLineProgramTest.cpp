// The built program's command line as scripts use it: --help and --version, usage errors,
// file lists, --keep-going, --skip-existing, GNU parallel over the files, and
// --new-resizer, each run as a separate process with its settings in a temporary home.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/support/ProgramRun.h"
#include "app/support/XServer.h"
#include "imaging/Bitmap.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = BRENVIK_PROGRAM;

class CommandLineProgramTest : public testing::Test {
  protected:
    CommandLineProgramTest() {
        for (const char* folder : {"home", "config", "pics", "bin"}) {
            fs::create_directories(root / folder);
        }
        fs::create_symlink(kProgram, root / "bin/brenvik");
    }

    std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> environment = {
            "HOME=" + root / "home",
            "XDG_CONFIG_HOME=" + root / "config",
            "XDG_DATA_HOME=" + root / "data",
            "PATH=" + root / "bin" + ":" + root / "home/.local/bin" + ":/usr/bin:/bin",
        };
        environment.insert(environment.end(), extra.begin(), extra.end());
        return environment;
    }
    test::ProgramRun Run(const std::vector<std::string>& arguments, const std::string& input = {},
                         const std::string& program = "brenvik") const {
        return test::RunProgram(program, arguments, Environment(), input);
    }
    std::string Picture(const std::string& name, std::int32_t width = 8,
                        std::int32_t height = 6) const {
        Bitmap bitmap;
        bitmap.SetSize(width, height);
        bitmap.SaveBmpFile(Pics(name));
        return Pics(name);
    }
    std::string Pics(const std::string& name) const { return root / ("pics/" + name); }
    std::string KeyFile() const { return test::ReadFileText(root / "config/Brenvik/settings.reg"); }

    test::TempFolder root;
};

TEST_F(CommandLineProgramTest, HelpAndVersionOnStandardOutput) {
    const test::ProgramRun help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: brenvik [OPTION]... [FILE]...\n")) << help.out;
    EXPECT_EQ(help.errors, "");
    fs::create_symlink(kProgram, root / "bin/resize-small");
    EXPECT_TRUE(Run({"-h"}, {}, "resize-small").out.starts_with("Usage: resize-small "));
    for (const char* version : {"--version", "-V"}) {
        const test::ProgramRun run = Run({version});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "brenvik 1.4b\n");
    }
}

// A usage error: one line, exit status 2, nothing processed, nothing stored - and, with a
// display, no window and no box (the run ends before the window program is started).
TEST_F(CommandLineProgramTest, AUsageErrorIsOneLineAndNothingElse) {
    const std::string picture = Picture("a.bmp");
    std::vector<std::vector<std::string>> displays = {{}};
    test::XServer server;
    if (!server.Display().empty()) {
        displays.push_back({"DISPLAY=" + server.Display()});
    }
    for (const auto& display : displays) {
        const test::ProgramRun run =
            test::RunProgram("brenvik", {picture, "--sise", "800x600"}, Environment(display));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errors, "brenvik: unknown option \"--sise\" (see brenvik --help)\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(fs::exists(Pics("a_800x600.jpg")), false);
        EXPECT_FALSE(fs::exists(root / "config/Brenvik"));
    }
}

// --files-from takes the paths as they are: spaces, a leading dash, bytes that are not UTF-8,
// and with --null even line breaks; from a file or standard input.
TEST_F(CommandLineProgramTest, FilesFromTakesOddNamesAsTheyAre) {
    const std::vector<std::string> names = {"a b.bmp", "-dash.bmp", "\xe9t\xe9.bmp",
                                            "new\nline.bmp"};
    std::string nulList;
    std::string lineList;
    for (const std::string& name : names) {
        nulList += Picture(name) + '\0';
        if (name.find('\n') == std::string::npos) {
            lineList += Picture(name) + "\n";
        }
    }
    const test::ProgramRun fromInput =
        Run({"--size", "4x0", "--format", "bmp", "--files-from", "-", "--null"}, nulList);
    EXPECT_EQ(fromInput.status, 0) << fromInput.errors;
    for (const std::string& name : names) {
        const std::string output = Pics(name.substr(0, name.size() - 4) + "_4x3.bmp");
        EXPECT_TRUE(fs::exists(output)) << output;
        fs::remove(output);
    }
    test::WriteFileText(root / "list.txt", lineList);
    const test::ProgramRun fromFile =
        Run({"--files-from", root / "list.txt", "--size=4x0", "--format=bmp"});
    EXPECT_EQ(fromFile.status, 0) << fromFile.errors;
    EXPECT_TRUE(fs::exists(Pics("a b_4x3.bmp")));
    EXPECT_TRUE(fs::exists(Pics("-dash_4x3.bmp")));
    EXPECT_FALSE(fs::exists(Pics("new\nline_4x3.bmp")));
}

TEST_F(CommandLineProgramTest, KeepGoingPastADamagedFileInTheMiddle) {
    test::WriteFileText(Pics("broken.jpg"), "not a JPEG file at all");
    const test::ProgramRun run = Run({"--keep-going", "--width", "4", "--keep-ratio",
                                      Picture("a.bmp"), Pics("broken.jpg"), Picture("c.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(Pics("a_4x3.jpg")));
    EXPECT_TRUE(fs::exists(Pics("c_4x3.jpg")));
    EXPECT_EQ(run.errors, "Brenvik: JPEG error #53. Not a JPEG file: starts with 0x6e 0x6f (" +
                              Pics("broken.jpg") + ")\n");
}

// The list is read as the batch goes: a file is resized while the program that writes the
// list is still at work - here it names the next file only once the first output is there.
TEST_F(CommandLineProgramTest, AListIsReadAsItIsWritten) {
    const std::string script =
        "{ echo \"$1\"; i=0; while [ ! -s \"$2\" ] && [ $i -lt 300 ]; do sleep 0.1; "
        "i=$((i+1)); done; [ -s \"$2\" ] && echo seen > \"$4\"; echo \"$3\"; } | "
        "brenvik --files-from - --size 4x0";
    const test::ProgramRun run = test::RunProgram(
        "/bin/sh",
        {"-c", script, "sh", Picture("a.bmp"), Pics("a_4x3.jpg"), Picture("b.bmp"), Pics("seen")},
        Environment());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(fs::exists(Pics("seen")));
    EXPECT_TRUE(fs::exists(Pics("b_4x3.jpg")));
}

// A list that is no list: endless, a folder. Each is said in one line, and nothing is held
// or written for it.
TEST_F(CommandLineProgramTest, AListThatIsNoListIsSaidSo) {
    const test::ProgramRun endless = Run({"--files-from", "/dev/zero", Picture("a.bmp")});
    EXPECT_EQ(endless.status, 1);
    EXPECT_EQ(endless.errors,
              "Brenvik: Entry 1 of the list of files \"/dev/zero\" is longer than 4095 bytes, so "
              "it names no file; the list is read no further.\n");
    EXPECT_TRUE(fs::exists(Pics("a_800x600.jpg")));  // named before the list
    fs::remove(Pics("a_800x600.jpg"));
    const test::ProgramRun folder = Run({"--files-from", root / "pics", Pics("a.bmp")});
    EXPECT_EQ(folder.status, 2);
    EXPECT_EQ(folder.errors,
              "brenvik: cannot read the list of files \"" + root / "pics" + "\": Is a directory\n");
    EXPECT_FALSE(fs::exists(Pics("a_800x600.jpg")));
}

// Sources of one stem (a.bmp, a.dib) write one output: the summary and a second run with
// --skip-existing say so, and neither takes the other's output for its own.
TEST_F(CommandLineProgramTest, SourcesOfOneStemWriteOneOutput) {
    const std::vector<std::string> arguments = {
        "--summary", "--size", "4x0", Picture("a.bmp"), Picture("a.dib", 16, 12), Picture("b.bmp")};
    const std::string skipped =
        "Brenvik: Cannot write \"a_4x3.jpg\" for \"a.dib\": \"a.bmp\" of "
        "this batch writes it. The file is skipped. (" +
        Pics("a.dib") + ")\n";
    const test::ProgramRun first = Run(arguments);
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.errors, skipped + "Brenvik: 2 written, 1 skipped, 0 failed\n");
    std::vector<std::string> again = arguments;
    again.insert(again.begin(), "--skip-existing");
    const test::ProgramRun second = Run(again);
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.errors, skipped + "Brenvik: 0 written, 1 skipped, 0 failed, 2 up to date\n");
}

// A run stopped half-way and started again with --skip-existing does only what is left: the
// outputs made before are not touched.
TEST_F(CommandLineProgramTest, SkipExistingDoesOnlyWhatIsLeft) {
    const std::vector<std::string> all = {Picture("1.bmp"), Picture("2.bmp"), Picture("3.bmp"),
                                          Picture("4.bmp")};
    ASSERT_EQ(Run({all[0], all[1]}).status, 0);  // the first, interrupted run
    struct stat before {};
    ASSERT_EQ(::stat(Pics("1_800x600.jpg").c_str(), &before), 0);

    const test::ProgramRun again =
        Run({"--skip-existing", "--summary", all[0], all[1], all[2], all[3]});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.errors, "Brenvik: 2 written, 0 skipped, 0 failed, 2 up to date\n");
    struct stat after {};
    ASSERT_EQ(::stat(Pics("1_800x600.jpg").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_TRUE(fs::exists(Pics("4_800x600.jpg")));
}

// The resume recipe of the README, run twice: find leaves out the outputs of the first run, so
// the second finds everything done and resizes no output again.
TEST_F(CommandLineProgramTest, TheResumeRecipeLeavesItsOutputsAlone) {
    for (const char* name : {"a.jpg", "b c.jpg"}) {
        fs::copy_file(
            std::string(BRENVIK_TESTDATA_DIR) + "/jpeg-decoder/reftest-mozilla/jpg-size-33x33.jpg",
            Pics(name));
    }
    const std::string recipe =
        "cd " + root / "pics" +
        " && find . -name '*.jpg' -regextype posix-extended ! -regex '.*_[0-9]+x[0-9]+\\.jpg' "
        "-print0 | brenvik --files-from - --null --keep-going --skip-existing --size 16x0 "
        "--summary";
    const test::ProgramRun first = test::RunProgram("/bin/sh", {"-c", recipe}, Environment());
    EXPECT_EQ(first.errors, "Brenvik: 2 written, 0 skipped, 0 failed\n");
    const test::ProgramRun again = test::RunProgram("/bin/sh", {"-c", recipe}, Environment());
    EXPECT_EQ(again.errors, "Brenvik: 0 written, 0 skipped, 0 failed, 2 up to date\n");
    EXPECT_EQ(fs::exists(Pics("a_16x16_16x16.jpg")), false);
}

// The recipe of the README for many machines, with local job slots: find hands the names to
// GNU parallel, which runs several resizers, each on a share of them.
TEST_F(CommandLineProgramTest, GnuParallelSpreadsTheFilesOverSeveralRuns) {
    if (::access("/usr/bin/parallel", X_OK) != 0) {
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup installs it)";
    }
    for (int i = 0; i < 12; ++i) {
        Picture("p" + std::to_string(i) + " x.bmp", 16, 12);
    }
    const std::string recipe = "cd " + root / "pics" +
                               " && find . -name '*.bmp' -print0 | parallel --will-cite -0 -X "
                               "-j 3 brenvik --size 8x0 --keep-going --skip-existing";
    const test::ProgramRun run = test::RunProgram("/bin/sh", {"-c", recipe}, Environment());
    EXPECT_EQ(run.status, 0) << run.errors;
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(fs::exists(Pics("p" + std::to_string(i) + " x_8x6.jpg"))) << i;
    }
}

TEST_F(CommandLineProgramTest, NewResizerMakesALinkItsSettingsAndAMenuEntry) {
    const test::ProgramRun made =
        Run({"--new-resizer", "small", "--size", "4x0", "--format", "bmp"});
    ASSERT_EQ(made.status, 0) << made.errors;
    const std::string link = root / "home/.local/bin/small";
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::canonical(link), fs::canonical(kProgram));
    const std::string keyFile = KeyFile();
    for (const char* value : {"\"small-Width\"=dword:00000004", "\"small-Height\"=dword:00000000",
                              "\"small-OutputBMP\"=dword:00000001"}) {
        EXPECT_NE(keyFile.find(value), std::string::npos) << value << "\n" << keyFile;
    }
    EXPECT_EQ(keyFile.find("small-Top"), std::string::npos);
    EXPECT_EQ(keyFile.find("\"brenvik-"), std::string::npos);  // nothing stored for brenvik
    const std::string entry = root / "data/applications/brenvik-small.desktop";
    const std::string text = test::ReadFileText(entry);
    EXPECT_NE(text.find("Exec=\"" + link + "\" %F\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=image/jpeg;"), std::string::npos) << text;
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const test::ProgramRun valid =
            test::RunProgram("/usr/bin/desktop-file-validate", {entry}, Environment());
        EXPECT_EQ(valid.status, 0) << valid.out << valid.errors;
        EXPECT_EQ(valid.out + valid.errors, "");
    }

    // The new name resizes with its own settings.
    const test::ProgramRun run = Run({Picture("a.bmp")}, {}, "small");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(fs::exists(Pics("a_4x3.bmp")));

    // An existing name is never replaced.
    const test::ProgramRun again = Run({"--new-resizer", "small", "--width", "99"});
    EXPECT_EQ(again.status, 2);
    EXPECT_EQ(
        again.errors,
        "brenvik: \"" + link + "\" exists already: small is left as it is (choose another name)\n");
    EXPECT_EQ(KeyFile(), keyFile);
}

}  // namespace
}  // namespace brenvik
