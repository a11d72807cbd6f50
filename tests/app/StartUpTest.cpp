/*
 * Tests how a program start is read: the path it was invoked by, the application name taken from
 * that path, and its arguments. The path lookup receives PATH and the current folder as plain
 * strings, so its cases run in a temporary folder and leave the process's environment alone. The
 * tests that go through the real process compare with /proc/self/exe, which ties them to Linux.
 */
#include "app/StartUp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TempFolder.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

class ResolveProgramPathTest : public testing::Test {
  protected:
    // resize-small links to bin/brenvik from outside bin, so a result that followed the link would
    // name another path and fail.
    ResolveProgramPathTest() {
        fs::create_directory(dir / "bin");
        MakeFile(dir / "bin/brenvik", fs::perms::owner_all);
        MakeFile(dir / "bin/notexec", fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(dir / "bin/brenvik", dir / "resize-small");
    }
    static void MakeFile(const std::string& path, fs::perms perms) {
        std::ofstream(path) << "#!/bin/sh\n";
        fs::permissions(path, perms);
    }

    test::TempFolder dir;
};

// An empty PATH entry, between two colons or after the last, means the current folder:
// "/nonexistent:" run in bin finds bin/brenvik. A wholly empty PATH finds nothing, and "bin" is
// rejected as a folder.
TEST_F(ResolveProgramPathTest, MakesTheInvokedNameAbsoluteWithoutResolvingLinks) {
    const std::string bin = dir / "bin";
    const struct {
        std::string argv0, pathVariable, currentDir, expected;
    } cases[] = {
        {bin + "/brenvik", "", "/", bin + "/brenvik"},
        {"bin/brenvik", "", dir.Path(), bin + "/brenvik"},
        {"./bin/./brenvik", "", dir.Path(), bin + "/brenvik"},
        {"brenvik", "/nonexistent:" + bin, "/", bin + "/brenvik"},
        {"brenvik", "/nonexistent::/also-not", bin, bin + "/brenvik"},
        {"brenvik", "/nonexistent:", bin, bin + "/brenvik"},
        {"brenvik", "bin", dir.Path(), bin + "/brenvik"},
        {"resize-small", dir.Path(), "/", dir / "resize-small"},
        {"./resize-small", "", dir.Path(), dir / "resize-small"},
        // Not found: the caller falls back to the running executable.
        {"notexec", bin, "/", ""},
        {"missing", bin, "/", ""},
        {"bin", dir.Path(), "/", ""},
        {"brenvik", "", bin, ""},
        {"", bin, bin, ""},
        {"./missing", "", dir.Path(), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveProgramPath(c.argv0, c.pathVariable, c.currentDir), c.expected)
            << c.argv0 << " PATH=" << c.pathVariable << " in " << c.currentDir;
    }
}

TEST(ProgramPathTest, FallsBackToTheRunningExecutable) {
    EXPECT_EQ(ProgramPath("no-such-program-anywhere"), fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(ProgramPath(nullptr), fs::read_symlink("/proc/self/exe"));
}

// Only the last extension goes, and dots in folder names do not count.
TEST(AppNameTest, IsTheFileNameWithoutExtension) {
    const struct {
        const char* programPath;
        const char* appName;
    } cases[] = {
        {"/usr/bin/brenvik", "brenvik"}, {"/home/ana/bin/resize-jpg-400x200", "resize-jpg-400x200"},
        {"/opt/Brenvik.exe", "Brenvik"}, {"/opt/my.tool.v2", "my.tool"},
        {"/opt.d/brenvik", "brenvik"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppNameOf(c.programPath), c.appName) << c.programPath;
    }
}

// The given path does not exist, so programPath and appName come from the running test, whose
// executable must therefore be named StartUpTest.
TEST(ReadStartUpTest, KeepsTheArgumentsAsGiven) {
    const char* argv[] = {"/no/such/dir/brenvik", "", "a.jpg", "--width", "b c.jpg", nullptr};
    const StartUp startUp = ReadStartUp(5, argv);
    EXPECT_EQ(startUp.arguments, (std::vector<std::string>{"", "a.jpg", "--width", "b c.jpg"}));
    EXPECT_EQ(startUp.programPath, fs::read_symlink("/proc/self/exe"));
    EXPECT_EQ(startUp.appName, "StartUpTest");
    const char* none[] = {nullptr};
    EXPECT_TRUE(ReadStartUp(0, none).arguments.empty());
}

}  // namespace
}  // namespace brenvik
