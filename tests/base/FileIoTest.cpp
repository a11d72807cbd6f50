/*
 * Tests reading whole files and writing them atomically, on real files in a folder of each test's
 * own. Reading is checked for content, size limits and the refusal of anything but regular files,
 * with the exact error texts. Writing is checked from the outside: the final file's bytes, and the
 * number of folder entries, which shows whether a temporary was left behind. Signals are tried in
 * a forked child, and full disks with a small tmpfs or a file size limit.
 */
#include "base/FileIo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/Error.h"
#include "pipeline/support/FaultRig.h"
#include "support/Errors.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik {
namespace {

using test::ErrorMessageOf;

namespace fs = std::filesystem;
using Bytes = ByteBuffer;

// 2 to the power of 40 bytes, far above what these tests write, so the limit plays no part where
// it is passed.
constexpr std::size_t kNoLimit = std::size_t{1} << 40;

class FileIoTest : public ::testing::Test {
  protected:
    std::string PathOf(const std::string& name) const { return dir_ / name; }

    std::vector<std::uint8_t> Contents(const std::string& name) const {
        return test::ReadFileBytes(PathOf(name));
    }

    // Counts the names in the folder. After a write, 1 means that only the final file is there; a
    // leftover temporary would make it 2.
    std::size_t EntryCount() const { return dir_.Names().size(); }

    test::TempFolder dir_;
};

TEST_F(FileIoTest, ReadsAWholeFileLargerThanOneBuffer) {
    Bytes content(200000);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(i * 7);
    }
    WriteFileAtomically(PathOf("big"), content.data(), content.size());
    EXPECT_EQ(ReadWholeFile(PathOf("big"), kNoLimit), content);
}

// Files of megabytes go into buffers of their own kind (aligned to huge pages); their bytes
// and growth behave like any vector's.
TEST_F(FileIoTest, ReadsAFileOfSeveralMegabytes) {
    Bytes content((std::size_t{5} << 20) + 123);
    for (std::size_t i = 0; i < content.size(); ++i) {
        // i * 13 alone repeats every 256 bytes; the shifted term changes the pattern every 64 KiB,
        // so blocks in the wrong order show up. Byte 0 is 0, while byte 65536 is 1.
        content[i] = static_cast<std::uint8_t>(i * 13 + (i >> 16));
    }
    WriteFileAtomically(PathOf("large"), content.data(), content.size());
    Bytes read = ReadWholeFile(PathOf("large"), kNoLimit);
    EXPECT_EQ(read, content);
    // The buffer has to start on a 2 MiB boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(read.data()) % (std::uintptr_t{2} << 20), 0u);
    read.insert(read.end(), content.begin(), content.end());
    // Compares the appended half, which begins at offset content.size(), after the buffer has had
    // to hold twice the data.
    EXPECT_TRUE(std::equal(content.begin(), content.end(), read.begin() + content.size()));
}

TEST_F(FileIoTest, ReadsAnEmptyFile) {
    // A null pointer is valid input as long as the size is 0.
    WriteFileAtomically(PathOf("empty"), nullptr, 0);
    EXPECT_TRUE(ReadWholeFile(PathOf("empty"), kNoLimit).empty());
}

TEST_F(FileIoTest, FileThatCannotBeOpenedNamesThePathAndTheReason) {
    const std::string missing = PathOf("missing.bmp");
    EXPECT_EQ(ErrorMessageOf([&] { ReadWholeFile(missing, kNoLimit); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    const std::string folder = dir_.Path();
    // Linux lets a folder be opened for reading, so a successful open alone is not enough to
    // accept a path.
    EXPECT_EQ(ErrorMessageOf([&] { ReadWholeFile(folder, kNoLimit); }),
              "Cannot open file \"" + folder + "\". Is a directory");
}

// Opening must not wait for a FIFO's writer, and nothing but a regular file is read: a FIFO
// named like a picture, or a device behind a link, is refused at once.
TEST_F(FileIoTest, AnythingButARegularFileIsRefusedWithoutBeingRead) {
    const std::string fifo = PathOf("p.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = PathOf("z.jpg");
    fs::create_symlink("/dev/zero", device);
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end,
    // so a missing check would show as a hanging test. The link also shows that the target's type
    // counts.
    for (const std::string& path : {fifo, device}) {
        EXPECT_EQ(ErrorMessageOf([&] { ReadWholeFile(path, kNoLimit); }),
                  "Cannot open file \"" + path + "\". Not a regular file");
        EXPECT_EQ(ErrorMessageOf([&] { OpenRegularFile(path); }),
                  "Cannot open file \"" + path + "\". Not a regular file");
    }
}

TEST_F(FileIoTest, FileLargerThanTheLimitIsRefusedUnread) {
    WriteFileAtomically(PathOf("eleven"), "eleven byte", 11);
    // The limit is inclusive: 11 bytes pass with a limit of 11 and are refused with 10.
    EXPECT_EQ(ReadWholeFile(PathOf("eleven"), 11).size(), 11u);
    EXPECT_EQ(ErrorMessageOf([&] { ReadWholeFile(PathOf("eleven"), 10); }),
              "Cannot open file \"" + PathOf("eleven") + "\". File too large");
}

TEST_F(FileIoTest, TemporaryFileSaysWhatItIs) {
    AtomicFileWriter writer(PathOf("Beach_800x600.jpg"));
    const std::string name = fs::path(writer.TemporaryPath()).filename().string();
    EXPECT_TRUE(name.starts_with(".Beach_800x600.jpg.brenvik-partial-")) << name;
    // Six characters that vary follow the fixed prefix, so just the length of that part can be
    // checked.
    EXPECT_EQ(name.size(), std::string(".Beach_800x600.jpg.brenvik-partial-").size() + 6);
    EXPECT_TRUE(fs::exists(writer.TemporaryPath()));
}

// A signal that ends the program while a file is being written takes the temporary with it;
// a signal the program was started ignoring stays ignored. Each case runs in a child
// process, which the signal ends.
struct SignalCase {
    const char* name;
    int signal;
    // Whether the child ignores the signal before it installs the cleanup, as a program started
    // under nohup would.
    bool ignoredAtStart;
};

class TemporaryOnSignalTest : public FileIoTest,
                              public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TemporaryOnSignalTest, TemporaryIsRemovedAndTheSignalEndsTheProgram) {
    const SignalCase& c = GetParam();
    const std::string path = PathOf("out.bmp");
    // The signal must not hit the test program itself. The child works in the parent's folder, so
    // the parent can see afterwards what was left there.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // This has to come before the handlers are installed, since they must find the signal
        // already ignored.
        if (c.ignoredAtStart) {
            ::signal(c.signal, SIG_IGN);
        }
        RemoveTemporaryFilesOnSignals();
        AtomicFileWriter writer(path);
        // Only the ignored case should get past the raise below; it exits with 0 if the temporary
        // still exists and with 3 if it is gone. _exit runs no destructors, so the child does not
        // remove the folder its parent still needs.
        writer.Write("partial", 7);
        ::raise(c.signal);
        ::_exit(fs::exists(writer.TemporaryPath()) ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.ignoredAtStart) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        // The child must die of the signal itself, not merely exit, so that whoever started the
        // program sees the true cause. The entry count is checked only here, as the ignored case
        // leaves its temporary behind through _exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(EntryCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TemporaryOnSignalTest,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT, false},
                                           SignalCase{"Terminate", SIGTERM, false},
                                           SignalCase{"HangUp", SIGHUP, false},
                                           SignalCase{"IgnoredHangUp", SIGHUP, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileIoTest, CommittedFileReplacesTheOldOneAndLeavesNoTemporary) {
    WriteFileAtomically(PathOf("out"), "old contents", 12);
    WriteFileAtomically(PathOf("out"), "new", 3);
    EXPECT_EQ(Contents("out"), (std::vector<std::uint8_t>{'n', 'e', 'w'}));
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileIoTest, AbandonedWriteLeavesTheOldFileUntouched) {
    WriteFileAtomically(PathOf("out"), "old", 3);
    {
        // The writer's destructor does the cleaning up, so this block must close before the
        // checks.
        AtomicFileWriter writer(PathOf("out"));
        writer.Write("partial", 7);
    }  // no Commit: as when an error leaves the save
    EXPECT_EQ(Contents("out"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileIoTest, FileInAMissingFolderCannotBeCreated) {
    const std::string path = PathOf("no/such/folder/out.bmp");
    // The message names the path the caller asked for, not the temporary one.
    EXPECT_EQ(ErrorMessageOf([&] { WriteFileAtomically(path, "x", 1); }),
              "Cannot create file \"" + path + "\". No such file or directory");
}

// A write the disk refuses keeps the text the user knows and says in its detail which file
// could not be written and why, in the system's words. Two full disks: a small tmpfs (needs
// a mount) and a limit on the size of the files this process writes (always possible).
struct FullDiskCase {
    const char* name;
    const char* reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FullDiskCase& c, std::ostream* os) {
    *os << c.name;
}

class FullDiskWriteTest : public FileIoTest, public testing::WithParamInterface<FullDiskCase> {};

TEST_P(FullDiskWriteTest, NamesTheFileAndTheReason) {
    constexpr std::size_t kRoom = 16 * 1024;
    test::PrivateTmpfs disk(dir_ / "disk");
    std::optional<test::FileSizeLimit> limit;
    if (GetParam().name == std::string("Tmpfs")) {
        // Mount returns why it failed, or an empty text. Where mounting is not possible the case
        // is skipped, and the file size case still covers the error path.
        if (const std::string why = disk.Mount(kRoom); !why.empty()) {
            GTEST_SKIP() << why;
        }
    } else {
        fs::create_directory(dir_ / "disk");
        limit.emplace(kRoom);
    }
    const std::string path = dir_ / "disk/Beach_800x600.bmp";
    // 32 KiB against 16 KiB of room, so the write cannot succeed in either case.
    const std::vector<char> bytes(2 * kRoom, 'x');
    std::string text;
    std::string detail;
    // If nothing is thrown, both texts stay empty and the comparisons below fail.
    try {
        WriteFileAtomically(path, bytes.data(), bytes.size());
    } catch (const Error& error) {
        text = error.what();
        detail = error.Detail();
    }
    // The limit holds for files this process writes in general, so it is lifted before results are
    // reported.
    limit.reset();
    EXPECT_EQ(text, "Stream write error");
    EXPECT_EQ(detail, "Cannot write file \"" + path + "\". " + GetParam().reason);
    // The refused write must also take its temporary away.
    EXPECT_TRUE(fs::is_empty(dir_ / "disk"));
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskWriteTest,
                         testing::Values(FullDiskCase{"Tmpfs", "No space left on device"},
                                         FullDiskCase{"FileSizeLimit", "File too large"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileIoTest, NameAtTheFileSystemLimitCanBeWritten) {
    // 255 bytes is the usual limit for one name on Linux file systems. The normal temporary name
    // adds 24 characters (a dot, the 17-character marker and 6 more), which would make 279, so a
    // long name needs a shorter temporary.
    const std::string name(255, 'n');
    WriteFileAtomically(PathOf(name), "x", 1);
    EXPECT_EQ(Contents(name), (std::vector<std::uint8_t>{'x'}));
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileIoTest, NewFilesGetTheUsualPermissions) {
    // The usual mode 0666 without the bits of 027 gives 0640: read and write for the owner, read
    // for the group. The umask belongs to the whole process, so it is put back before the check.
    const mode_t previous = ::umask(027);
    WriteFileAtomically(PathOf("out"), "x", 1);
    ::umask(previous);
    EXPECT_EQ(fs::status(PathOf("out")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace brenvik
