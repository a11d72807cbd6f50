/*
 * Exercises whole-file reading and atomic writing against the real file system. Each test gets its
 * own fresh folder, removed afterwards, so a count of its entries shows whether a write left
 * anything beside its target. Contents are mostly read back through a plain stream, independent of
 * the reader under test. Failures are compared by their full message, including the system's
 * reason.
 */
#include "imaging/FileIo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/Error.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using Bytes = ByteBuffer;

// An action that throws nothing yields "(no error)", so a missing failure shows up as a text
// mismatch. Exceptions other than Error pass through and fail the test.
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

class FileIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "FileIoTest.XXXXXX").string();
        // mkdtemp replaces the X's in place, so pattern must be a writable string; afterwards it
        // holds the folder's real name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    Bytes Contents(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::size_t EntryCount() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(FileIoTest, ReadsAWholeFileLargerThanOneBuffer) {
    Bytes content(200000);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(i * 7);
    }
    WriteFileAtomically(PathOf("big"), content.data(), content.size());
    EXPECT_EQ(ReadWholeFile(PathOf("big")), content);
}

// Files of megabytes go into buffers of their own kind (aligned to huge pages); their bytes
// and growth behave like any vector's.
TEST_F(FileIoTest, ReadsAFileOfSeveralMegabytes) {
    // 5 MiB + 123 bytes, so the size is no multiple of a block. The i >> 16 term shifts the
    // pattern every 64 KiB: byte 0 is 0 and byte 65536 is 1, so swapped blocks would be noticed.
    Bytes content((std::size_t{5} << 20) + 123);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(i * 13 + (i >> 16));
    }
    WriteFileAtomically(PathOf("large"), content.data(), content.size());
    Bytes read = ReadWholeFile(PathOf("large"));
    EXPECT_EQ(read, content);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(read.data()) % (std::uintptr_t{2} << 20), 0u);
    // The source is another vector, so its iterators stay valid when read reallocates.
    read.insert(read.end(), content.begin(), content.end());
    EXPECT_TRUE(std::equal(content.begin(), content.end(), read.begin() + content.size()));
}

TEST_F(FileIoTest, ReadsAnEmptyFile) {
    WriteFileAtomically(PathOf("empty"), nullptr, 0);
    EXPECT_TRUE(ReadWholeFile(PathOf("empty")).empty());
}

TEST_F(FileIoTest, FileThatCannotBeOpenedNamesThePathAndTheReason) {
    const std::string missing = PathOf("missing.bmp");
    EXPECT_EQ(MessageOf([&] { ReadWholeFile(missing); }),
              "Cannot open file \"" + missing + "\". No such file or directory");
    // On Linux a directory can be opened for reading and only the read itself fails, yet the same
    // "Cannot open" wording is expected.
    const std::string folder = dir_.string();
    EXPECT_EQ(MessageOf([&] { ReadWholeFile(folder); }),
              "Cannot open file \"" + folder + "\". Is a directory");
}

TEST_F(FileIoTest, CommittedFileReplacesTheOldOneAndLeavesNoTemporary) {
    WriteFileAtomically(PathOf("out"), "old contents", 12);
    // Shorter than the old contents, so any leftover tail would show.
    WriteFileAtomically(PathOf("out"), "new", 3);
    EXPECT_EQ(Contents("out"), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileIoTest, AbandonedWriteLeavesTheOldFileUntouched) {
    WriteFileAtomically(PathOf("out"), "old", 3);
    {
        // The inner scope destroys the writer before the checks look at the folder.
        AtomicFileWriter writer(PathOf("out"));
        writer.Write("partial", 7);
    }  // no Commit: as when an error leaves the save
    EXPECT_EQ(Contents("out"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileIoTest, FileInAMissingFolderCannotBeCreated) {
    const std::string path = PathOf("no/such/folder/out.bmp");
    EXPECT_EQ(MessageOf([&] { WriteFileAtomically(path, "x", 1); }),
              "Cannot create file \"" + path + "\". No such file or directory");
}

TEST_F(FileIoTest, NameAtTheFileSystemLimitCanBeWritten) {
    // 255 bytes is the usual Linux limit for one name, leaving no room for a temporary name that
    // appends a suffix.
    const std::string name(255, 'n');
    WriteFileAtomically(PathOf(name), "x", 1);
    EXPECT_EQ(Contents(name), (Bytes{'x'}));
    EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FileIoTest, NewFilesGetTheUsualPermissions) {
    // The umask belongs to the whole process, so it is restored before the check. With 022, the
    // usual 0666 becomes 0644.
    const mode_t previous = ::umask(022);
    WriteFileAtomically(PathOf("out"), "x", 1);
    ::umask(previous);
    EXPECT_EQ(fs::status(PathOf("out")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
}

}  // namespace
}  // namespace brenvik
