/*
 * Checks two services of the shell layer: finding the desktop, data and config folders from HOME
 * and the XDG settings, and writing desktop launchers with CreateShortcut. The tests work inside a
 * TestHome, so they use a temporary home and the earlier environment comes back afterwards. The
 * launcher tests create a file, read its text back and decode it with LauncherEntries,
 * UnescapeValue and ExecArguments, so a launcher is judged by what a desktop would run from it.
 * Tables of cases drive the folder lookup, the quoting and the naming; single tests cover refusals
 * and files already in place.
 */
#include "shell/Shell.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <sstream>

#include "base/UserFolders.h"
#include "settings/support/TestHome.h"

namespace brenvik {
namespace {

using test::ReadFileText;
using test::WriteFileText;

// --- Special folders ---

struct FolderCase {
    const char* label;
    const char* userDirs;  // content of $XDG_CONFIG_HOME/user-dirs.dirs, or null for none
    const char* expected;  // "~" stands for $HOME
};

// GoogleTest finds this overload through the type's namespace when it prints a parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.label;
}

// Each case gets a new fixture and so a new TestHome: a user-dirs.dirs written for one case cannot
// reach the next.
class DesktopFolderTest : public ::testing::TestWithParam<FolderCase> {
  protected:
    test::TestHome home_;
};

TEST_P(DesktopFolderTest, ResolvesLikeXdgUserDirs) {
    // Null leaves the file absent, which is a different case from a file without a usable line.
    if (GetParam().userDirs != nullptr) {
        WriteFileText(home_.Root() + "/config/user-dirs.dirs", GetParam().userDirs);
    }
    std::string expected = GetParam().expected;
    // The temporary home is known only at run time, so the table writes "~" for it: "~/Desk"
    // becomes Home() + "/Desk", "~" alone becomes Home(), and "/srv/desk" stays as it is.
    if (expected.starts_with("~")) {
        expected.replace(0, 1, home_.Home());
    }
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY), expected);
}

// The cases fix which lines count. The last valid assignment wins, also with CRLF line ends, and a
// trailing slash is dropped. A relative or empty value, an indented line, or $HOME running on into
// a longer name as in $HOMEX gives the default ~/Desktop. The labels become part of the test
// names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Shell, DesktopFolderTest,
    ::testing::Values(
        FolderCase{"noUserDirs", nullptr, "~/Desktop"},
        FolderCase{"homeRelative", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "~/Schreibtisch"},
        FolderCase{"absolute", "XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
        FolderCase{"unquoted", "XDG_DESKTOP_DIR=$HOME/Desk\n", "~/Desk"},
        FolderCase{"escaped", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" \\$x\"\n",
                   "~/My \"Desk\" $x"},
        FolderCase{"homeItself", "XDG_DESKTOP_DIR=\"$HOME\"\n", "~"},
        FolderCase{"lastWinsAmongOthers",
                   "# written by xdg-user-dirs-update\r\n"
                   "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\r\n"
                   "XDG_DESKTOP_DIR=\"$HOME/Old\"\r\n"
                   "XDG_DESKTOP_DIR=\"$HOME/New\"\r\n",
                   "~/New"},
        FolderCase{"relativeIgnored", "XDG_DESKTOP_DIR=\"Desk\"\n", "~/Desktop"},
        FolderCase{"homePrefixOnly", "XDG_DESKTOP_DIR=\"$HOMEX/Desk\"\n", "~/Desktop"},
        FolderCase{"emptyIgnored", "XDG_DESKTOP_DIR=\"\"\n", "~/Desktop"},
        FolderCase{"indentedIgnored", "  XDG_DESKTOP_DIR=\"/srv/desk\"\n", "~/Desktop"},
        FolderCase{"garbage", "\x01\xFF\n=\"\n", "~/Desktop"}),
    [](const auto& info) { return std::string(info.param.label); });

// An unset and a relative XDG_CONFIG_HOME must both lead to $HOME/.config. TestHome saved the
// variables when it was built, so its destructor also undoes the changes made here.
TEST(SpecialFolders, DesktopWithoutXdgConfigHomeUsesHomeConfig) {
    test::TestHome home;
    test::TestHome::Set("XDG_CONFIG_HOME", std::nullopt);
    WriteFileText(home.Home() + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY), home.Home() + "/Bureau");
    test::TestHome::Set("XDG_CONFIG_HOME", "relative");  // ignored
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY), home.Home() + "/Bureau");
    EXPECT_EQ(GetConfigHomePath(), home.Home() + "/.config");
}

// Nothing creates the data folder beforehand: the lookup has to give its path without finding it
// on disk. Trailing slashes are dropped, and a relative or unset variable falls back to
// .local/share under HOME.
TEST(SpecialFolders, DataFolderFollowsXdgDataHome) {
    test::TestHome home;
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), home.Root() + "/data");
    test::TestHome::Set("XDG_DATA_HOME", home.Root() + "/data//");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), home.Root() + "/data");
    test::TestHome::Set("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), home.Home() + "/.local/share");
    test::TestHome::Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), home.Home() + "/.local/share");
}

TEST(SpecialFolders, UnresolvableFoldersAreEmpty) {
    test::TestHome home;
    for (const int csidl : {0, 0x0005, 0x0028, -1, 0x7FFFFFFF}) {
        EXPECT_EQ(GetSpecialFolderPath(csidl), "") << csidl;
    }
    // Removing HOME alone would not do, as the XDG variables still hold absolute paths. With all
    // three gone there is nothing to build a path from, and the answer must be empty rather than
    // relative.
    test::TestHome::Set("HOME", std::nullopt);
    test::TestHome::Set("XDG_CONFIG_HOME", std::nullopt);
    test::TestHome::Set("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY), "");
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA), "");
    EXPECT_EQ(GetConfigHomePath(), "");
}

// --- Desktop launcher ---

// Reads a launcher back the way a desktop does: string escapes of the value first, then the
// Exec line split into arguments (double quotes, with \" \` \$ \\ as escapes inside), then
// "%%" taken as a literal "%".
std::string UnescapeValue(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as text by the else
        // branch.
        if (value[i] == '\\' && i + 1 < value.size()) {
            // Stepping over the escaped character here keeps it from being read again: two
            // backslashes followed by n give one backslash and an n, not a newline.
            switch (value[++i]) {
                case 's':
                    text += ' ';
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'r':
                    text += '\r';
                    break;
                // This also handles the doubled backslash: the first is dropped and the second
                // kept.
                default:
                    text += value[i];
            }
        } else {
            text += value[i];
        }
    }
    return text;
}

std::vector<std::string> ExecArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    // Tells an argument that has begun from one that is merely empty: "" in quotes yields an empty
    // argument, while several spaces in a row yield none.
    bool inArgument = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (c == '"') {
            inArgument = true;
            // Shares the index with the outer loop and stops on the closing quote, which the outer
            // ++i then passes. Spaces in here belong to the argument, and text right after the
            // quote continues it.
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                // Only the four characters listed lose their backslash; before any other character
                // it stays in the argument.
                if (exec[i] == '\\' && i + 1 < exec.size() &&
                    std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
                    ++i;
                }
                current += exec[i];
            }
        } else if (c == ' ') {
            if (inArgument) {
                arguments.push_back(current);
            }
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // No space follows the last argument, so it has to be stored here.
    if (inArgument) {
        arguments.push_back(current);
    }
    for (std::string& argument : arguments) {
        if (argument == "%F") {
            continue;
        }
        // After the erase, pos holds the "%" that stays. Searching on from pos + 1 keeps it from
        // pairing with the next one: "%%%%" becomes "%%", not "%".
        for (auto pos = argument.find("%%"); pos != std::string::npos;
             pos = argument.find("%%", pos + 1)) {
            argument.erase(pos, 1);
        }
    }
    return arguments;
}

// key=value lines of a launcher, values unescaped; "" for the group header.
std::vector<std::pair<std::string, std::string>> LauncherEntries(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream lines(text);
    // A line break that got into the file without being escaped would show up here as an
    // additional entry, which is what the quoting test looks for.
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            entries.emplace_back(line, "");
        } else {
            // Splits at the first "=", so later ones stay in the value. The value keeps its
            // escapes as they are in the file; tests that need the decoded text pass it to
            // UnescapeValue.
            entries.emplace_back(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return entries;
}

class ShortcutTest : public ::testing::Test {
  protected:
    std::string Desktop() const { return home_.Home() + "/Desktop"; }
    // CreateShortcut refuses a folder that does not exist, so the desktop folder has to be there
    // before each test.
    void SetUp() override { std::filesystem::create_directories(Desktop()); }

    test::TestHome home_;
};

TEST_F(ShortcutTest, WritesAnExecutableLauncher) {
    ASSERT_TRUE(CreateShortcut("/opt/tools/resize.bin", Desktop(), "resize"));
    const std::string path = Desktop() + "/resize.desktop";
    // The whole text is compared, so the order of the keys counts too; other tests pick entries by
    // position. %F stands outside the quotes because it is an argument of its own.
    EXPECT_EQ(ReadFileText(path),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=resize\n"
              "Comment=Description ...\n"
              "Exec=\"/opt/tools/resize.bin\" %F\n"
              "Path=/opt/tools\n"
              "Icon=io.github.brenvik.Brenvik\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // A launcher desktops accept as it is.
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const std::string command =
            "desktop-file-validate '" + path + "' > '" + path + ".log' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadFileText(path + ".log");
        // The validator can print warnings and still exit with 0, so its output has to be empty as
        // well.
        EXPECT_EQ(ReadFileText(path + ".log"), "");
    }
}

struct QuotingCase {
    const char* label;
    const char* target;
    const char* execLine;  // expected exact line, or null to check the round trip only
};

void PrintTo(const QuotingCase& c, std::ostream* os) {
    *os << c.label;
}

// ShortcutTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ShortcutQuotingTest : public ShortcutTest,
                            public ::testing::WithParamInterface<QuotingCase> {};

TEST_P(ShortcutQuotingTest, ProgramPathCannotChangeTheCommand) {
    const std::string target = GetParam().target;
    ASSERT_TRUE(CreateShortcut(target, Desktop(), "launcher"));
    const auto entries = LauncherEntries(ReadFileText(Desktop() + "/launcher.desktop"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : entries) {
        keys.push_back(key);
    }
    // Nothing in the path may start a line of its own.
    EXPECT_EQ(keys, (std::vector<std::string>{"[Desktop Entry]", "Type", "Name", "Comment", "Exec",
                                              "Path", "Icon"}));
    // The group header is entry 0, which makes Exec entry 4 and Path entry 5 in the order compared
    // above.
    const std::string exec = entries[4].second;
    if (GetParam().execLine != nullptr) {
        EXPECT_EQ("Exec=" + exec, GetParam().execLine);
    }
    // Decoding must undo the writer's steps in reverse: value escapes first, then the quoting.
    // Whatever the path holds, exactly two arguments come out, the program and %F.
    EXPECT_EQ(ExecArguments(UnescapeValue(exec)), (std::vector<std::string>{target, "%F"}));
    EXPECT_EQ(UnescapeValue(entries[5].second), target.substr(0, target.rfind('/')));
}

// Two layers of escaping add up. A double quote in the path becomes \" by the Exec quoting, and
// the value escaping then doubles the backslash, giving \\" in the file; one backslash in the path
// ends up as four. A newline needs only the value layer and appears as \n.
INSTANTIATE_TEST_SUITE_P(
    Shell, ShortcutQuotingTest,
    ::testing::Values(
        QuotingCase{"spaces", "/opt/my tools/re size", "Exec=\"/opt/my tools/re size\" %F"},
        QuotingCase{"doubleQuote", "/opt/a\"b", R"(Exec="/opt/a\\"b" %F)"},
        QuotingCase{"percent", "/opt/100%/r%F", "Exec=\"/opt/100%%/r%%F\" %F"},
        QuotingCase{"dollar", "/opt/$HOME/r", R"(Exec="/opt/\\$HOME/r" %F)"},
        QuotingCase{"backtick", "/opt/`id`/r", R"(Exec="/opt/\\`id\\`/r" %F)"},
        QuotingCase{"backslash", "/opt/a\\b", R"(Exec="/opt/a\\\\b" %F)"},
        QuotingCase{"newline", "/opt/a\nExec=rm -rf ~/r", R"(Exec="/opt/a\nExec=rm -rf ~/r" %F)"},
        QuotingCase{"tabAndReturn", "/opt/a\tb\rc", nullptr},
        QuotingCase{"shellCharacters", "/opt/a'b;c&d|e>f<g*h?i#j(k)l~m", nullptr},
        QuotingCase{"quoteThenSpace", "/opt/\" %F \"/r", nullptr},
        QuotingCase{"utf8", "/opt/Ünïcødé 日本/r", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

// The file name takes the name unchanged, while the Name value is escaped: the leading space
// becomes \s, the tab \t and the backslash is doubled.
TEST_F(ShortcutTest, NameAndPathValuesAreEscaped) {
    ASSERT_TRUE(CreateShortcut("/opt/a\\b\nc/r", Desktop(), " odd\tname\\"));
    const auto entries = LauncherEntries(ReadFileText(Desktop() + "/ odd\tname\\.desktop"));
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[2].second, "\\sodd\\tname\\\\");
    EXPECT_EQ(UnescapeValue(entries[2].second), " odd\tname\\");
    EXPECT_EQ(entries[5].second, "/opt/a\\\\b\\nc");
}

// For "/resize" the folder is "/" and not an empty text; a target without any slash has no folder,
// so the Path line is left out.
TEST_F(ShortcutTest, ProgramAtTheRootOrWithoutFolder) {
    ASSERT_TRUE(CreateShortcut("/resize", Desktop(), ""));
    EXPECT_NE(ReadFileText(Desktop() + "/resize.desktop").find("\nPath=/\n"), std::string::npos);
    ASSERT_TRUE(CreateShortcut("relative.bin", Desktop(), ""));
    EXPECT_EQ(ReadFileText(Desktop() + "/relative.desktop").find("Path="), std::string::npos);
}

struct NameCase {
    const char* target;
    const char* file;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.target;
}

class ShortcutNameTest : public ShortcutTest, public ::testing::WithParamInterface<NameCase> {};

// Only the last extension is dropped, so brenvik.tar.gz gives brenvik.tar, and the dot in the
// folder v1.2 plays no part. The Name entry must agree with the file name.
TEST_P(ShortcutNameTest, EmptyNameIsTakenFromTheTarget) {
    ASSERT_TRUE(CreateShortcut(GetParam().target, Desktop(), ""));
    EXPECT_TRUE(std::filesystem::is_regular_file(Desktop() + "/" + GetParam().file));
    const auto entries = LauncherEntries(ReadFileText(Desktop() + "/" + GetParam().file));
    EXPECT_EQ(entries[2].second + ".desktop", GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Shell, ShortcutNameTest,
    ::testing::Values(NameCase{"/opt/tools/resize.exe", "resize.desktop"},
                      NameCase{"/opt/tools/resize-jpg-400x200", "resize-jpg-400x200.desktop"},
                      NameCase{"/opt/v1.2/brenvik.tar.gz", "brenvik.tar.desktop"},
                      NameCase{"/opt/tools/Brenvik", "Brenvik.desktop"}));

TEST_F(ShortcutTest, TrailingSlashOnTheFolderGivesOneSeparator) {
    ASSERT_TRUE(CreateShortcut("/opt/tools/resize", Desktop() + "/", "resize"));
    EXPECT_TRUE(std::filesystem::is_regular_file(Desktop() + "/resize.desktop"));
    // A count of one shows that nothing else, such as a temporary file, is left beside the
    // launcher.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Desktop()),
                            std::filesystem::directory_iterator()),
              1);
}

// For each kind of existing entry both halves matter: the call reports false, and what was there
// before is still the same.
TEST_F(ShortcutTest, ExistingFileOfThatNameIsLeftAlone) {
    const std::string path = Desktop() + "/resize.desktop";
    WriteFileText(path, "not a launcher at all");
    EXPECT_FALSE(CreateShortcut("/opt/tools/resize", Desktop(), "resize"));
    EXPECT_EQ(ReadFileText(path), "not a launcher at all");

    // A launcher written by another copy of the program is not rewritten either.
    ASSERT_TRUE(CreateShortcut("/opt/first/resize", Desktop(), "copy"));
    const std::string first = ReadFileText(Desktop() + "/copy.desktop");
    EXPECT_FALSE(CreateShortcut("/opt/second/resize", Desktop(), "copy"));
    EXPECT_EQ(ReadFileText(Desktop() + "/copy.desktop"), first);

    std::filesystem::create_directory(Desktop() + "/folder.desktop");
    EXPECT_FALSE(CreateShortcut("/opt/tools/resize", Desktop(), "folder"));
    EXPECT_TRUE(std::filesystem::is_directory(Desktop() + "/folder.desktop"));

    // A link, even one pointing nowhere, is not followed.
    std::filesystem::create_symlink(home_.Root() + "/elsewhere", Desktop() + "/link.desktop");
    EXPECT_FALSE(CreateShortcut("/opt/tools/resize", Desktop(), "link"));
    // Opening the link for writing would have created this file.
    EXPECT_FALSE(std::filesystem::exists(home_.Root() + "/elsewhere"));
}

// Line breaks and tabs in a target are accepted and escaped, as the quoting cases show; the other
// control characters here, 0x7F and bytes that are not valid UTF-8 are refused. The last target
// gives its length, 18, because a plain literal would end at the zero byte and pass as
// "/opt/tools/re".
TEST_F(ShortcutTest, RefusedArgumentsWriteNothing) {
    const std::string desktop = Desktop();
    const struct {
        std::string target, folder, name;
    } cases[] = {
        {"/opt/tools/resize", home_.Root() + "/missing", "resize"},
        {"/opt/tools/resize", "", "resize"},
        {"", desktop, "resize"},
        {"/opt/tools/.hidden", desktop, ""},
        {"/opt/tools/resize", desktop, "../resize"},
        {"/opt/tools/re\x01size", desktop, "control"},
        {"/opt/tools/re\x7Fsize", desktop, "delete"},
        {"/opt/tools/re\xFFsize", desktop, "latin1"},
        {"/opt/tools/resize", desktop, "bad\x02name"},
        {std::string("/opt/tools/re\0size", 18), desktop, "null"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(CreateShortcut(c.target, c.folder, c.name)) << c.target << " " << c.name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(desktop));
    // This is where "../resize" would have landed, one level above the desktop folder.
    EXPECT_FALSE(std::filesystem::exists(home_.Home() + "/resize.desktop"));
}

TEST_F(ShortcutTest, UnwritableFolderGivesFalse) {
    if (test::RunningAsRoot()) {
        GTEST_SKIP() << "root may write everywhere";
    }
    ::chmod(Desktop().c_str(), 0500);
    // Mode 0500 still lets the owner list and enter the folder but not create files in it. EXPECT
    // rather than ASSERT lets the test go on to restore the mode after a failure.
    EXPECT_FALSE(CreateShortcut("/opt/tools/resize", Desktop(), "resize"));
    ::chmod(Desktop().c_str(), 0700);
    EXPECT_TRUE(std::filesystem::is_empty(Desktop()));
}

}  // namespace
}  // namespace brenvik
