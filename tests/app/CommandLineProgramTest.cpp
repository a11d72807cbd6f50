// The built program's command line as scripts use it: --help and --version, usage errors,
// file lists, --keep-going, --skip-existing, GNU parallel over the files, and
// --new-resizer, each run as a separate process with its settings in a temporary home.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
        for (const char* folder : {"home", "config", "pics", "bin", "runtime"}) {
            fs::create_directories(root / folder);
        }
        fs::permissions(root / "runtime", fs::perms::owner_all);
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
    // The environment of a run on the X server's display.
    std::vector<std::string> OnDisplay(const test::XServer& server) const {
        return Environment({"DISPLAY=" + server.Display(), "XDG_RUNTIME_DIR=" + root / "runtime"});
    }
    void StoreSettings(const std::string& valueLines) const {
        fs::create_directories(root / "config/Brenvik");
        test::WriteFileText(root / "config/Brenvik/settings.reg",
                            "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Software\\Brenvik]\n" +
                                valueLines);
    }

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

// --summary prints its line whatever the number of files.
TEST_F(CommandLineProgramTest, SummaryForASingleFile) {
    const test::ProgramRun run = Run({"--summary", "--size", "4x0", Picture("a.bmp")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "Brenvik: 1 written, 0 skipped, 0 failed\n");
}

// ---- Folders ------------------------------------------------------------------------

// Every file below root, as paths below it, sorted: what a tree holds after a run.
std::vector<std::string> TreeBelow(const std::string& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_directory()) {
            files.push_back(entry.path().lexically_relative(root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A folder of three levels resized twice, its outputs beside the pictures or mirrored
// under --out: the second run with --skip-existing writes nothing new, one without it
// writes the same outputs again and never resizes an output (no _16x12_16x12 name).
TEST_F(CommandLineProgramTest, AFolderOfThreeLevelsResizedTwice) {
    for (const char* folder :
         {"Trip/", "Trip/Day1/", "Trip/Day1/Morning/", "Trip/.hidden/", "web/"}) {
        fs::create_directories(Pics(folder));
    }
    for (const char* name : {"Trip/a.bmp", "Trip/Day1/b.bmp", "Trip/Day1/Morning/c.bmp",
                             "Trip/.hidden/d.bmp", "Trip/holiday_1920x1080.bmp"}) {
        Picture(name, 32, 24);
    }
    test::WriteFileText(Pics("Trip/notes.txt"), "not a picture");
    const std::vector<std::string> sources = TreeBelow(Pics("Trip"));
    const std::vector<std::string> made = {"Day1/Morning/c_16x12.jpg", "Day1/b_16x12.jpg",
                                           "a_16x12.jpg", "holiday_1920x1080_16x12.jpg"};
    const auto beside = [&] {
        std::vector<std::string> tree = sources;
        tree.insert(tree.end(), made.begin(), made.end());
        std::sort(tree.begin(), tree.end());
        return tree;
    }();
    struct Case {
        std::vector<std::string> options;
        std::string outputs;  // where the outputs are
        std::vector<std::string> tree;
    };
    const Case cases[] = {
        {{}, Pics("Trip"), beside},
        {{"--out", Pics("web")}, Pics("web/Trip"), made},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"--summary", "--size", "16x0", Pics("Trip")});
        const test::ProgramRun first = Run(arguments);
        EXPECT_EQ(first.status, 0);
        EXPECT_EQ(first.errors, "Brenvik: 4 written, 0 skipped, 0 failed\n");
        EXPECT_EQ(TreeBelow(c.outputs), c.tree);

        const test::ProgramRun again = Run(arguments);
        EXPECT_EQ(again.errors, "Brenvik: 4 written, 0 skipped, 0 failed\n");
        arguments.insert(arguments.begin(), "--skip-existing");
        const test::ProgramRun skipping = Run(arguments);
        EXPECT_EQ(skipping.status, 0);
        EXPECT_EQ(skipping.errors, "Brenvik: 0 written, 0 skipped, 0 failed, 4 up to date\n");
        EXPECT_EQ(TreeBelow(c.outputs), c.tree);
    }
    EXPECT_EQ(TreeBelow(Pics("Trip")), beside);
}

// A folder is walked wherever it is named: on the command line, in a --files-from list, and
// as the desktop launcher passes it (a run given only files, with a display: its boxes and
// its progress window are not needed here).
TEST_F(CommandLineProgramTest, FoldersOnEveryWayIn) {
    const test::XServer server;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        bool display;
    };
    const Case cases[] = {
        {"named", {"--size", "4x0", Pics("Trip")}, "", false},
        {"listed", {"--size=4x0", "--files-from", "-"}, Pics("Trip") + "\n", false},
        {"launcher", {Pics("Trip")}, "", true},
    };
    for (const Case& c : cases) {
        if (c.display && server.Display().empty()) {
            continue;  // no Xvfb: the other ways are still tested
        }
        fs::remove_all(Pics("Trip"));
        fs::create_directories(Pics("Trip/Day1"));
        Picture("Trip/a.bmp", 16, 12);
        Picture("Trip/Day1/b.bmp", 16, 12);
        const test::ProgramRun run =
            test::RunProgram("brenvik", c.arguments, c.display ? OnDisplay(server) : Environment(),
                             c.input, std::chrono::seconds(60));
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.errors;
        const char* size = c.display ? "800x600" : "4x3";
        EXPECT_TRUE(fs::exists(Pics(std::string("Trip/a_") + size + ".jpg"))) << c.name;
        EXPECT_TRUE(fs::exists(Pics(std::string("Trip/Day1/b_") + size + ".jpg"))) << c.name;
    }
}

// A subfolder that cannot be read is one line naming it; with --keep-going the rest is
// resized and the run ends with status 1. (Run as an ordinary user: root reads any folder.)
TEST_F(CommandLineProgramTest, AnUnreadableSubfolderIsReportedAndTheRestGoesOn) {
    fs::create_directories(Pics("Trip/locked"));
    Picture("Trip/a.bmp");
    Picture("Trip/locked/b.bmp");
    Picture("Trip/z.bmp");
    for (const std::string& folder : {root.Path(), root / "pics", Pics("Trip"), root / "config"}) {
        fs::permissions(folder, fs::perms::all);
    }
    fs::permissions(Pics("Trip/locked"), fs::perms::none);
    std::vector<std::string> arguments = {"--keep-going", "--summary", Pics("Trip")};
    std::string program = "brenvik";
    if (::geteuid() == 0) {
        if (::access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "needs setpriv (util-linux) to run as an ordinary user";
        }
        arguments.insert(arguments.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             "--", root / "bin/brenvik"});
        program = "/usr/bin/setpriv";
    }
    const test::ProgramRun run = test::RunProgram(program, arguments, Environment());
    EXPECT_EQ(run.status, 1);
    const std::string locked = Pics("Trip/locked");
    EXPECT_EQ(run.errors, "Brenvik: Cannot read folder \"" + locked + "\". Permission denied. (" +
                              locked + ")\nBrenvik: 2 written, 0 skipped, 1 failed\n");
    EXPECT_TRUE(fs::exists(Pics("Trip/z_800x600.jpg")));
}

// ---- Runs given options at a desktop ----------------------------------------------------

// With a display, a run given options - any option, "--" too - is a script's or a person's
// at a terminal: a damaged file is one line on standard error, and nothing waits for an
// answer (a message box would wait for ever).
TEST_F(CommandLineProgramTest, WithADisplayARunGivenOptionsWaitsForNobody) {
    const test::XServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    }
    const std::string a = Picture("a.bmp");
    const std::string c = Picture("c.bmp");
    test::WriteFileText(Pics("broken.jpg"), "not a JPEG file at all");
    const std::string error = "Brenvik: JPEG error #53. Not a JPEG file: starts with 0x6e 0x6f (" +
                              Pics("broken.jpg") + ")\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        const char* lastOutput;  // nullptr: the error ends the run before it
    };
    const Case cases[] = {
        {{"--keep-going", "--size", "4x0", a, Pics("broken.jpg"), c}, "", "c_4x3.jpg"},
        {{"--files-from", "-", "--null", "--keep-going", "--size=4x0"},
         a + '\0' + Pics("broken.jpg") + '\0' + c + '\0',
         "c_4x3.jpg"},
        {{"--", a, Pics("broken.jpg"), c}, "", nullptr},
    };
    for (const Case& run : cases) {
        const test::ProgramRun outcome = test::RunProgram(
            "brenvik", run.arguments, OnDisplay(server), run.input, std::chrono::seconds(30));
        EXPECT_EQ(outcome.status, 1) << run.arguments.front();
        EXPECT_EQ(outcome.errors, error);
        if (run.lastOutput != nullptr) {
            EXPECT_TRUE(fs::remove(Pics(run.lastOutput))) << run.lastOutput;
        } else {
            EXPECT_FALSE(fs::exists(Pics("c_800x600.jpg")));
        }
    }
}

// Such a run with --clipboard still uses the display's clipboard, without boxes or windows:
// the last picture stays pasteable after the run.
TEST_F(CommandLineProgramTest, WithADisplayAClipboardRunGivenOptionsKeepsThePicture) {
    const test::XServer server;
    if (server.Display().empty() || ::access("/usr/bin/xclip", X_OK) != 0) {
        GTEST_SKIP() << "needs Xvfb and xclip (scripts/setup installs them)";
    }
    test::WriteFileText(Pics("broken.jpg"), "not a JPEG file at all");
    const test::ProgramRun run = test::RunProgram("brenvik",
                                                  {"--clipboard", "--keep-going", "--size", "8x0",
                                                   Picture("a.bmp", 16, 12), Pics("broken.jpg")},
                                                  OnDisplay(server), {}, std::chrono::seconds(30));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "Brenvik: JPEG error #53. Not a JPEG file: starts with 0x6e 0x6f (" +
                              Pics("broken.jpg") + ")\n");

    const test::ProgramRun pasted =
        test::RunProgram("/usr/bin/xclip", {"-selection", "clipboard", "-t", "image/png", "-o"},
                         OnDisplay(server), {}, std::chrono::seconds(30));
    ASSERT_EQ(pasted.status, 0) << pasted.errors;
    // A PNG whose header says 8 x 6.
    ASSERT_GE(pasted.out.size(), 24u);
    EXPECT_EQ(pasted.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(pasted.out.substr(16, 8), std::string("\0\0\0\x08\0\0\0\x06", 8));
}

// On a terminal at a desktop: a run given options draws its progress line and ends with the
// summary; a run given only files keeps its boxes and progress window (none are needed
// here) and ends with the summary as well.
TEST_F(CommandLineProgramTest, WithADisplayATerminalSeesTheProgressAndTheSummary) {
    const test::XServer server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "Xvfb is not installed or did not start";
    }
    const std::string a = Picture("a.bmp");
    const std::string c = Picture("c.bmp");
    const std::string summary = "Brenvik: 2 written, 0 skipped, 0 failed\n";

    const test::ProgramRun options =
        test::RunProgramOnTerminal("brenvik", {"--size", "4x0", a, c}, OnDisplay(server));
    EXPECT_EQ(options.status, 0);
    EXPECT_EQ(options.errors, "\r[1/2] a.bmp\x1b[K\r[2/2] c.bmp\x1b[K\r\x1b[K" + summary);

    const test::ProgramRun files = test::RunProgramOnTerminal("brenvik", {a, c}, OnDisplay(server));
    EXPECT_EQ(files.status, 0);
    EXPECT_TRUE(files.errors.ends_with(summary)) << files.errors;
    EXPECT_TRUE(fs::exists(Pics("c_800x600.jpg")));
}

// ---- Languages ----------------------------------------------------------------------------

// Under C and English locales --help and the messages are byte for byte as they were before
// the program had translations (fixtures/help-en.txt); LANGUAGE=en_US beside them changes
// nothing either.
TEST_F(CommandLineProgramTest, EnglishStaysAsItWas) {
    const std::string help = test::ReadFileText(BRENVIK_FIXTURE_DIR "/help-en.txt");
    ASSERT_FALSE(help.empty());
    const std::vector<std::vector<std::string>> englishes = {
        {},
        {"LANG=C"},
        {"LANG=C.UTF-8"},
        {"LANG=en_US.UTF-8"},
        {"LC_ALL=en_US.UTF-8", "LANGUAGE=en_US"},
        {"LANG=C", "LANGUAGE=de"}};
    for (const auto& language : englishes) {
        const std::string named = language.empty() ? "no locale" : language.front();
        EXPECT_EQ(test::RunProgram("brenvik", {"--help"}, Environment(language)).out, help)
            << named;
        const test::ProgramRun wrong =
            test::RunProgram("brenvik", {"--sise", "800x600"}, Environment(language));
        EXPECT_EQ(wrong.errors, "brenvik: unknown option \"--sise\" (see brenvik --help)\n")
            << named;
    }
}

// Under a German locale (LANG, LC_ALL, LC_MESSAGES, or LANGUAGE beside another locale, as
// gettext reads them) --help, the usage errors, the pipeline's messages and the summary for
// people are German; the --summary line that scripts read stays as it is.
TEST_F(CommandLineProgramTest, GermanUnderAGermanLocale) {
    const std::vector<std::vector<std::string>> germans = {
        {"LANG=de_DE.UTF-8"},
        {"LC_ALL=de_DE.UTF-8"},
        {"LANG=C.UTF-8", "LC_MESSAGES=de_DE.UTF-8"},
        {"LANG=en_US.UTF-8", "LANGUAGE=de"},
        {"LANG=C.UTF-8", "LANGUAGE=de"}};
    for (const auto& language : germans) {
        const std::string named = language.back();
        const test::ProgramRun help =
            test::RunProgram("brenvik", {"--help"}, Environment(language));
        EXPECT_TRUE(help.out.starts_with("Aufruf: brenvik [OPTION]... [DATEI]...\n")) << named;
        EXPECT_NE(help.out.find("  --size BxH          Breite und Höhe;"), std::string::npos);
        const test::ProgramRun wrong =
            test::RunProgram("brenvik", {"--sise", "800x600"}, Environment(language));
        EXPECT_EQ(wrong.errors, "brenvik: unbekannte Option „--sise“ (siehe brenvik --help)\n")
            << named;
        EXPECT_EQ(wrong.status, 2);
    }
    const std::vector<std::string> german = {"LANG=de_DE.UTF-8"};
    const std::string missing = Pics("missing.bmp");
    const test::ProgramRun summary = test::RunProgram(
        "brenvik", {"--summary", "--keep-going", "--size", "4x0", Picture("a.bmp"), missing},
        Environment(german));
    EXPECT_EQ(summary.status, 1);
    EXPECT_EQ(summary.errors, "Brenvik: Datei „" + missing +
                                  "“ kann nicht geöffnet werden. Datei oder Verzeichnis nicht "
                                  "gefunden. (" +
                                  missing +
                                  ")\n"
                                  "Brenvik: 1 written, 0 skipped, 1 failed\n");
    const test::ProgramRun people = test::RunProgramOnTerminal(
        "brenvik", {"--size", "4x0", Picture("b.bmp"), Picture("c.bmp")}, Environment(german));
    EXPECT_EQ(people.status, 0);
    EXPECT_TRUE(
        people.errors.ends_with("Brenvik: 2 geschrieben, 0 übersprungen, 0 fehlgeschlagen\n"))
        << people.errors;
}

// ---- Presets ----------------------------------------------------------------------------

// An existing NAME is never replaced: a name with stored settings (the README's
// resize-small, set up by hand) or a command of that name in PATH (brenvik itself) is
// refused, and nothing is made or changed.
TEST_F(CommandLineProgramTest, NewResizerNeverReplacesAName) {
    StoreSettings("\"resize-small-Width\"=dword:00000190\n");
    const std::string keyFile = KeyFile();
    const std::string stored = "settings of resize-small are stored already in \"" +
                               root /
                                   "config/Brenvik/settings.reg\": resize-small is left as it is "
                                   "(choose another name)";
    const std::pair<const char*, std::string> cases[] = {
        {"resize-small", "brenvik: " + stored + "\n"},
        {"brenvik", "brenvik: \"" + root / "bin/brenvik" +
                        "\" exists already: brenvik is left as it is (choose another name)\n"},
    };
    for (const auto& [name, refusal] : cases) {
        const test::ProgramRun run = Run({"--new-resizer", name, "--width", "99"});
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_EQ(run.errors, refusal);
        EXPECT_EQ(KeyFile(), keyFile);
        EXPECT_FALSE(fs::exists(root / ("home/.local/bin/" + std::string(name))));
        EXPECT_FALSE(
            fs::exists(root / ("data/applications/brenvik-" + std::string(name) + ".desktop")));
    }
}

// The README's example: a preset is made before its first use, so its --out folder is made
// at once (and stored absolute); a file in its way is refused and nothing is made.
TEST_F(CommandLineProgramTest, NewResizerMakesItsOutFolder) {
    const test::ProgramRun made = Run({"--new-resizer", "web-small", "--size", "800x0", "--quality",
                                       "85", "--out", root / "home/Pictures/web"});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_TRUE(fs::is_directory(root / "home/Pictures/web"));
    EXPECT_NE(KeyFile().find("\"web-small-TargetDir\"=\"" + root / "home/Pictures/web\""),
              std::string::npos)
        << KeyFile();

    const std::string inPics =
        "cd '" + root / "pics" + "' && brenvik --new-resizer here --out ./out/";
    ASSERT_EQ(test::RunProgram("/bin/sh", {"-c", inPics}, Environment()).status, 0);
    EXPECT_TRUE(fs::is_directory(Pics("out")));
    EXPECT_NE(KeyFile().find("\"here-TargetDir\"=\"" + Pics("out") + "\""), std::string::npos);

    test::WriteFileText(root / "home/file", "in the way");
    const test::ProgramRun blocked =
        Run({"--new-resizer", "blocked", "--out", root / "home/file/web"});
    EXPECT_EQ(blocked.status, 2);
    EXPECT_EQ(blocked.errors, "brenvik: cannot make the folder \"" + root / "home/file/web" +
                                  "\" given to --out: Not a directory\n");
    EXPECT_EQ(KeyFile().find("blocked-"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "home/.local/bin/blocked"));
    EXPECT_FALSE(fs::exists(root / "data/applications/brenvik-blocked.desktop"));
}

// File managers offer a new entry in "Open with" once the desktop's cache knows it:
// update-desktop-database is run on the folder of entries, and a missing tool is no error.
TEST_F(CommandLineProgramTest, NewResizerRefreshesTheDesktopDatabase) {
    test::WriteFileText(root / "bin/update-desktop-database",
                        "#!/bin/sh\necho \"$@\" >> '" + root / "database.log" + "'\n");
    fs::permissions(root / "bin/update-desktop-database", fs::perms::owner_all);
    const test::ProgramRun made = Run({"--new-resizer", "small"});
    ASSERT_EQ(made.status, 0) << made.errors;
    EXPECT_EQ(test::ReadFileText(root / "database.log"), "-q " + root / "data/applications\n");

    fs::remove(root / "bin/update-desktop-database");
    std::vector<std::string> withoutSystemFolders = Environment();
    std::erase_if(withoutSystemFolders,
                  [](const std::string& variable) { return variable.starts_with("PATH="); });
    withoutSystemFolders.push_back("PATH=" + root / "bin");
    const test::ProgramRun withoutTool =
        test::RunProgram("brenvik", {"--new-resizer", "other"}, withoutSystemFolders);
    EXPECT_EQ(withoutTool.status, 0) << withoutTool.errors;
    EXPECT_EQ(withoutTool.errors, "");
    EXPECT_TRUE(fs::exists(root / "data/applications/brenvik-other.desktop"));
}

}  // namespace
}  // namespace brenvik
