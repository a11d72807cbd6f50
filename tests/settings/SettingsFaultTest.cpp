// The settings file under faults: damaged or cut short, unreadable even for root, on a full
// or read-only disk, and written by two copies of the program closing at the same moment.
// Reading never fails and gives defaults for what it cannot use; a write that cannot be
// done changes nothing and leaves no temporary file; no value of another copy is lost.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "pipeline/support/FaultRig.h"
#include "settings/Schema.h"
#include "settings/support/TestHome.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;
using test::ReadFileText;
using test::WriteFileText;

// Every stored value as one line of text, so that a difference shows which value it is.
std::string Describe(const Options& options) {
    std::ostringstream text;
    for (const SchemaEntry& setting : SettingsSchema()) {
        std::visit([&](auto field) { text << setting.suffix << '=' << options.*field << ' '; },
                   setting.field);
    }
    return text.str();
}

// Options differing from the defaults in every value; `n` makes copies differ from each
// other.
Options Distinct(int n) {
    Options options;
    options.top = 100 + n;
    options.left = 200 + n;
    options.ratio = true;
    options.imageWidth = 300 + n;
    options.imageHeight = 0;
    options.sameAsSource = false;
    options.targetFolder = true;
    options.targetDir = "/srv/pictures/" + std::to_string(n);
    options.jpgQuality = 30 + n % 70;
    options.stayOnTop = true;
    options.outputJpg = false;
    options.outputBmp = true;
    return options;
}

constexpr std::int32_t kTop = 10;
constexpr std::int32_t kLeft = 20;

class SettingsFaultTest : public testing::Test {
  protected:
    std::string Folder() const { return home.Root() + "/config/Brenvik"; }
    std::string KeyFile() const { return Folder() + "/settings.reg"; }
    Options Read(const std::string& appName) const { return ReadOptions(appName, kTop, kLeft); }
    static Options Defaults() { return ReadOptions("never-written", kTop, kLeft); }
    // Only the key file and its lock file: no temporary file stays behind.
    void ExpectNoStrayFiles() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Folder())) {
            names.insert(entry.path().filename().string());
        }
        names.erase("settings.reg.lock");
        EXPECT_EQ(names, std::set<std::string>{"settings.reg"});
    }

    test::TestHome home;
};

TEST_F(SettingsFaultTest, FileCutShortAnywhereStillReadsAndIsRepairedByTheNextWrite) {
    ASSERT_TRUE(WriteOptions("first", Distinct(1)));
    ASSERT_TRUE(WriteOptions("second", Distinct(2)));
    const std::string whole = ReadFileText(KeyFile());
    const std::string_view kHeader = "Windows Registry Editor Version 5.00";
    ASSERT_EQ(whole.substr(0, kHeader.size()), kHeader);
    for (std::size_t length = 0; length < whole.size(); length += 5) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
        WriteFileText(KeyFile(), whole.substr(0, length));
        const Options cut = Read("second");
        EXPECT_GE(cut.jpgQuality, 25);
        EXPECT_LE(cut.jpgQuality, 100);
        if (length > 0 && length < kHeader.size()) {
            // What is left of the header does not show the file to be a key file: it is
            // not this program's to overwrite.
            EXPECT_FALSE(WriteOptions("second", Distinct(2)));
            EXPECT_EQ(ReadFileText(KeyFile()), whole.substr(0, length));
            continue;
        }
        // The program closing writes every value of its own again.
        ASSERT_TRUE(WriteOptions("second", Distinct(2)));
        EXPECT_EQ(Describe(Read("second")), Describe(Distinct(2)));
        ExpectNoStrayFiles();
    }
}

TEST_F(SettingsFaultTest, CorruptBytesNeverBreakReading) {
    ASSERT_TRUE(WriteOptions("first", Distinct(1)));
    const std::string whole = ReadFileText(KeyFile());
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::string damaged = whole;
        for (int k = 0; k < 4; ++k) {
            damaged[random() % damaged.size()] = static_cast<char>(random());
        }
        WriteFileText(KeyFile(), damaged);
        const Options read = Read("first");
        EXPECT_GE(read.jpgQuality, 25);
        EXPECT_LE(read.jpgQuality, 100);
        // Whatever the damage, a write either replaces the values or changes nothing.
        if (WriteOptions("first", Distinct(1))) {
            EXPECT_EQ(Describe(Read("first")), Describe(Distinct(1)));
        } else {
            EXPECT_EQ(ReadFileText(KeyFile()), damaged);
        }
    }
}

TEST_F(SettingsFaultTest, FileNoOneCanOpenGivesDefaultsAndIsLeftAlone) {
    // A link to itself cannot be opened, by root either.
    fs::create_directories(Folder());
    fs::create_symlink("settings.reg", KeyFile());
    EXPECT_EQ(Describe(Read("first")), Describe(Defaults()));
    EXPECT_FALSE(WriteOptions("first", Distinct(1)));
    EXPECT_TRUE(fs::is_symlink(KeyFile()));
    EXPECT_EQ(fs::read_symlink(KeyFile()), "settings.reg");
}

TEST_F(SettingsFaultTest, FullDiskKeepsTheEarlierSettings) {
    ASSERT_TRUE(WriteOptions("first", Distinct(1)));
    const std::string before = ReadFileText(KeyFile());
    {
        const test::FileSizeLimit limit(before.size() + 10);
        EXPECT_FALSE(WriteOptions("second", Distinct(2)));
    }
    EXPECT_EQ(ReadFileText(KeyFile()), before);
    ExpectNoStrayFiles();
}

TEST_F(SettingsFaultTest, FullTmpfsKeepsTheEarlierSettings) {
    test::PrivateTmpfs disk(home.Root() + "/config");
    if (const std::string why = disk.Mount(4096); !why.empty()) {
        GTEST_SKIP() << why;
    }
    ASSERT_TRUE(WriteOptions("first", Distinct(1)));
    const std::string before = ReadFileText(KeyFile());
    // Fill the rest of the disk.
    WriteFileText(home.Root() + "/config/filler", std::string(8192, 'x'));
    EXPECT_FALSE(WriteOptions("first", Distinct(2)));
    EXPECT_EQ(ReadFileText(KeyFile()), before);
    EXPECT_EQ(Describe(Read("first")), Describe(Distinct(1)));
    ExpectNoStrayFiles();
}

TEST_F(SettingsFaultTest, ReadOnlyDiskKeepsTheEarlierSettings) {
    test::PrivateTmpfs disk(home.Root() + "/config");
    if (const std::string why = disk.Mount(1 << 20); !why.empty()) {
        GTEST_SKIP() << "a read-only folder needs a mount (root ignores permission bits): " << why;
    }
    ASSERT_TRUE(WriteOptions("first", Distinct(1)));
    const std::string before = ReadFileText(KeyFile());
    ASSERT_TRUE(disk.MakeReadOnly());
    EXPECT_FALSE(WriteOptions("first", Distinct(2)));
    EXPECT_EQ(ReadFileText(KeyFile()), before);
    EXPECT_EQ(Describe(Read("first")), Describe(Distinct(1)));
}

// Two copies of the program, under two names, closing at the same moment: each writes all
// of its values at once. Repeated so that the writes really overlap.
TEST_F(SettingsFaultTest, TwoCopiesClosingTogetherKeepEveryValue) {
    ASSERT_TRUE(WriteOptions("third", Distinct(3)));
    constexpr int kRounds = 25;
    for (int round = 0; round < kRounds; ++round) {
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        pid_t children[2];
        for (int copy = 0; copy < 2; ++copy) {
            children[copy] = ::fork();
            ASSERT_GE(children[copy], 0);
            if (children[copy] == 0) {
                ::close(start[1]);
                char go;
                // Both wait here until the parent lets them go together.
                const bool started = ::read(start[0], &go, 1) == 0;
                const bool written =
                    WriteOptions(copy == 0 ? "first" : "second", Distinct(round * 2 + copy));
                ::_exit(started && written ? 0 : 1);
            }
        }
        ::close(start[0]);
        ::close(start[1]);
        for (const pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        EXPECT_EQ(Describe(Read("first")), Describe(Distinct(round * 2)));
        EXPECT_EQ(Describe(Read("second")), Describe(Distinct(round * 2 + 1)));
    }
    EXPECT_EQ(Describe(Read("third")), Describe(Distinct(3)));
    ExpectNoStrayFiles();
}

}  // namespace
}  // namespace brenvik
