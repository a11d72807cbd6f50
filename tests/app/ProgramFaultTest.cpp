// The built program, run headless from the command line, when its output folder is
// read-only, gone or full, and when its settings file is damaged: one clear line on
// standard error, exit status 1 when not every output was written, and nothing already on
// disk lost, half written or left behind as a temporary file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "imaging/Bitmap.h"
#include "pipeline/support/FaultRig.h"
#include "settings/Schema.h"
#include "support/Files.h"
#include "support/TempFolder.h"

extern char** environ;

namespace brenvik {
namespace {

namespace fs = std::filesystem;

// The program beside this test in the build tree: <build>/tests/ -> <build>/src/app/.
std::string ProgramUnderTest() {
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src/app/brenvik")
        .string();
}

struct RunResult {
    int exitStatus = -1;
    std::string errorText;
};

std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void WriteWhiteBmp(const std::string& path, std::int32_t width, std::int32_t height) {
    Bitmap bitmap;
    bitmap.SetSize(width, height);
    bitmap.SaveBmpFile(path);
}

class ProgramFaultTest : public testing::Test {
  protected:
    ProgramFaultTest() {
        fs::create_directories(dir / "src");
        fs::create_directories(OutFolder());
        WriteWhiteBmp(dir / "src/a.bmp", 4, 3);
        WriteWhiteBmp(dir / "src/b.bmp", 300, 300);
        options.sameAsSource = false;
        options.targetFolder = true;
        options.targetDir = OutFolder();
        options.outputJpg = false;
        options.outputBmp = true;
        options.pixel = false;
        options.percent = true;
        options.imageWidth = 100;
        options.imageHeight = 100;
    }

    void SetUp() override {
        if (!fs::exists(ProgramUnderTest())) {
            FAIL() << ProgramUnderTest() << " is not built";
        }
        ASSERT_TRUE(WriteOptions("brenvik", options));
    }

    std::string OutFolder() const { return dir / "out"; }
    std::string Out(const std::string& name) const { return OutFolder() + "/" + name; }

    // Runs the program on the sources (a.bmp and b.bmp unless others are given), with
    // standard error in a file. whileRunning is called every millisecond until the program
    // ends; a program still running after kTimeLimit is killed.
    RunResult Run(std::vector<std::string> sources = {},
                  const std::function<void(pid_t)>& whileRunning = {}) const {
        if (sources.empty()) {
            sources = {dir / "src/a.bmp", dir / "src/b.bmp"};
        }
        const std::string program = ProgramUnderTest();
        const std::string errorFile = dir / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> arguments = {program};
        arguments.insert(arguments.end(), sources.begin(), sources.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        RunResult result;
        pid_t child = 0;
        if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
            int status = 0;
            while (::waitpid(child, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(child, SIGKILL);
                    ::waitpid(child, &status, 0);
                    ADD_FAILURE() << "the program did not end within the time limit";
                    break;
                }
                if (whileRunning) {
                    whileRunning(child);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.errorText = test::ReadFileText(errorFile);
        return result;
    }

    static constexpr std::chrono::seconds kTimeLimit{60};

    // A file from an earlier run under the name b's output takes.
    void PlaceEarlierOutput() const { std::ofstream(Out("b_300x300.bmp")) << kEarlier; }

    void ExpectEarlierOutputKept() const {
        EXPECT_EQ(NamesIn(OutFolder()), (std::set<std::string>{"a_4x3.bmp", "b_300x300.bmp"}));
        EXPECT_EQ(test::ReadFileText(Out("b_300x300.bmp")), kEarlier);
    }

    static constexpr const char* kEarlier = "an earlier output";
    test::TempFolder dir;
    test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    test::ScopedEnvironment platform{"QT_QPA_PLATFORM", "offscreen"};
    Options options;
};

TEST_F(ProgramFaultTest, ReadOnlyOutputFolder) {
    test::PrivateTmpfs out(OutFolder());
    if (const std::string why = out.Mount(1 << 20); !why.empty()) {
        GTEST_SKIP() << "a read-only folder needs a mount (root ignores permission bits): " << why;
    }
    WriteWhiteBmp(Out("a_4x3.bmp"), 1, 1);
    PlaceEarlierOutput();
    const std::string earlierA = test::ReadFileText(Out("a_4x3.bmp"));
    ASSERT_TRUE(out.MakeReadOnly());

    const RunResult run = Run();

    EXPECT_EQ(run.exitStatus, kExitNotEveryOutputWritten);
    EXPECT_EQ(run.errorText, "Brenvik: Cannot create file \"" + Out("a_4x3.bmp") +
                                 "\". Read-only file system. (" + dir / "src/a.bmp" + ")\n");
    ExpectEarlierOutputKept();
    EXPECT_EQ(test::ReadFileText(Out("a_4x3.bmp")), earlierA);
}

TEST_F(ProgramFaultTest, MissingOutputFolder) {
    fs::remove(OutFolder());

    const RunResult run = Run();

    EXPECT_EQ(run.exitStatus, kExitNotEveryOutputWritten);
    EXPECT_EQ(run.errorText, "Brenvik: Selected directory does not exist anymore!\n");
    EXPECT_FALSE(fs::exists(OutFolder()));
}

TEST_F(ProgramFaultTest, FullDisk) {
    test::PrivateTmpfs out(OutFolder());
    if (const std::string why = out.Mount(16 * 1024); !why.empty()) {
        GTEST_SKIP() << why;
    }
    PlaceEarlierOutput();

    const RunResult run = Run();

    EXPECT_EQ(run.exitStatus, kExitNotEveryOutputWritten);
    // The output that could not be written and why, then the source it was made from.
    EXPECT_EQ(run.errorText, "Brenvik: Stream write error. Cannot write file \"" +
                                 Out("b_300x300.bmp") + "\". No space left on device (" +
                                 dir / "src/b.bmp" + ")\n");
    ExpectEarlierOutputKept();
}

TEST_F(ProgramFaultTest, FileSizeLimitActsAsAFullDisk) {
    PlaceEarlierOutput();

    RunResult run;
    {
        // The program inherits the limit and the ignored signal.
        const test::FileSizeLimit limit(16 * 1024);
        run = Run();
    }

    EXPECT_EQ(run.exitStatus, kExitNotEveryOutputWritten);
    EXPECT_EQ(run.errorText, "Brenvik: Stream write error. Cannot write file \"" +
                                 Out("b_300x300.bmp") + "\". File too large (" + dir / "src/b.bmp" +
                                 ")\n");
    ExpectEarlierOutputKept();
}

// A source that is not a regular file is refused at once, unread: a FIFO named like a picture
// (opening it would wait for a writer for ever) or a device behind a link (/dev/zero would be
// read until the size limit).
class IrregularSourceTest : public ProgramFaultTest,
                            public testing::WithParamInterface<const char*> {};

TEST_P(IrregularSourceTest, IsRefusedAtOnceWithTheReason) {
    const std::string name = GetParam();
    const std::string source = dir / ("src/" + name);
    if (name.starts_with("fifo")) {
        ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    } else {
        fs::create_symlink("/dev/zero", source);
    }

    const RunResult run = Run({source, dir / "src/a.bmp"});

    EXPECT_EQ(run.exitStatus, kExitNotEveryOutputWritten);
    EXPECT_EQ(run.errorText, "Brenvik: Cannot open file \"" + source + "\". Not a regular file. (" +
                                 source + ")\n");
    EXPECT_TRUE(NamesIn(OutFolder()).empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, IrregularSourceTest,
                         testing::Values("fifo.jpg", "fifo.bmp", "fifo.tif", "zero.jpg",
                                         "zero.tiff"),
                         [](const auto& info) {
                             std::string name = info.param;
                             name[name.find('.')] = '_';
                             return name;
                         });

// Ctrl-C or SIGTERM while an output is being written: the program ends as the signal ends
// it, and its hidden temporary file goes with it.
class InterruptedWriteTest : public ProgramFaultTest, public testing::WithParamInterface<int> {};

TEST_P(InterruptedWriteTest, LeavesNoTemporaryFileBehind) {
    // 6000 x 4000 at 100 percent: a 72 MB bitmap file, written for long enough to be caught.
    WriteWhiteBmp(dir / "src/large.bmp", 6000, 4000);
    bool caught = false;
    const RunResult run = Run({dir / "src/large.bmp"}, [&](pid_t program) {
        for (const std::string& name : NamesIn(OutFolder())) {
            if (!caught && name.find(".brenvik-partial-") != std::string::npos) {
                caught = true;
                ::kill(program, GetParam());
            }
        }
    });

    ASSERT_TRUE(caught) << "the output was written before it could be interrupted";
    EXPECT_EQ(run.exitStatus, 128 + GetParam());
    // Nothing half-written is left. (The signal may find the output just renamed into place:
    // then it is there, whole.)
    const std::set<std::string> left = NamesIn(OutFolder());
    if (!left.empty()) {
        EXPECT_EQ(left, std::set<std::string>{"large_6000x4000.bmp"});
        EXPECT_EQ(fs::file_size(Out("large_6000x4000.bmp")), 54u + 6000u * 3 * 4000);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWriteTest, testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

// A settings file the program cannot use: it says so in a line naming the file and why,
// runs with the default settings (a 800 x 600 JPEG beside each source) and leaves the file
// as it was.
struct DamagedSettingsCase {
    const char* name;
    const char* reason;
};

void PrintTo(const DamagedSettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedSettingsTest : public ProgramFaultTest,
                            public testing::WithParamInterface<DamagedSettingsCase> {};

TEST_P(DamagedSettingsTest, ProgramSaysSoRunsWithDefaultsAndKeepsTheFile) {
    const std::string keyFile = dir / "config/Brenvik/settings.reg";
    const std::string kind = GetParam().name;
    fs::remove(keyFile);
    if (kind == "Directory") {
        fs::create_directory(keyFile);
    } else if (kind == "Binary") {
        std::ofstream(keyFile, std::ios::binary) << std::string("\x00\xFF\xFE[\x01", 5);
    } else if (kind == "LargerThan16MiB") {
        std::ofstream(keyFile, std::ios::binary)
            << "Windows Registry Editor Version 5.00\n; " << std::string(16 << 20, 'x');
    } else {
        fs::create_symlink("settings.reg", keyFile);
    }

    const RunResult run = Run();

    EXPECT_EQ(run.exitStatus, kExitEveryOutputWritten) << run.errorText;
    EXPECT_EQ(run.errorText, std::string("Brenvik: The settings file ") + GetParam().reason +
                                 ": it is left as it is, and the default settings are used. (" +
                                 keyFile + ")\n");
    EXPECT_TRUE(fs::exists(dir / "src/a_800x600.jpg"));
    EXPECT_TRUE(fs::exists(dir / "src/b_800x600.jpg"));
    EXPECT_TRUE(NamesIn(OutFolder()).empty());
    if (kind == "Directory") {
        EXPECT_TRUE(fs::is_directory(keyFile));
    } else if (kind == "Binary") {
        EXPECT_EQ(test::ReadFileText(keyFile), std::string("\x00\xFF\xFE[\x01", 5));
    } else if (kind == "LargerThan16MiB") {
        EXPECT_EQ(fs::file_size(keyFile), 39u + (16u << 20));
    } else {
        EXPECT_EQ(fs::read_symlink(keyFile), "settings.reg");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedSettingsTest,
    testing::Values(DamagedSettingsCase{"Directory", "is not a regular file"},
                    DamagedSettingsCase{
                        "Binary", "does not begin with \"Windows Registry Editor Version 5.00\""},
                    DamagedSettingsCase{"LargerThan16MiB", "is larger than 16 MiB"},
                    DamagedSettingsCase{"LinkToItself",
                                        "cannot be opened (Too many levels of symbolic links)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brenvik
