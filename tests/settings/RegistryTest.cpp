/*
 * Runs the registry functions against real files: values of one key live in a text file laid out
 * like a regedit export. A test usually puts bytes at the key file's place, calls the Reg
 * functions, and then compares either the value returned or the whole file, since a write must
 * leave everything else alone. RegistryTest supplies the folder through TestHome, and the
 * parameterised fixtures derive from it to run tables of stored values, encodings and damaged
 * files. Environment changes and file damage have to come before the calls they are meant to
 * affect. The last test forks two writers to check that concurrent updates survive.
 */
#include "settings/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "settings/support/TestHome.h"

namespace brenvik {
namespace {

using test::ReadFileText;
using test::WriteFileText;

constexpr const char* kKey = "Brenvik";
// Three lines: header, blank line and key line. Expected file texts start with it, so a change in
// how a new file begins shows up in many tests at once.
constexpr const char* kHeaderAndKey =
    "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Brenvik]\n";
// Compared as a whole with what KeyFileProblem returns, so the wording must match exactly.
constexpr const char* kNoHeader = "does not begin with \"Windows Registry Editor Version 5.00\"";

// gtest builds a new fixture for each test, so stored files do not carry over from one test to the
// next.
class RegistryTest : public ::testing::Test {
  protected:
    // Built without calling KeyFilePath, so that the first test can check that function against
    // it.
    std::string KeyFile() const { return home_.Root() + "/config/Brenvik/settings.reg"; }
    // Replaces the whole file. The text goes in as given, with no line end added, which lets a
    // test leave the last line cut off.
    void StoreLines(const std::string& valueLines) {
        WriteFileText(KeyFile(), kHeaderAndKey + valueLines);
    }

    // Gives the test its own root and home folder; tests change the environment through it as
    // well.
    test::TestHome home_;
};

TEST_F(RegistryTest, KeyFileFollowsXdgConfigHome) {
    EXPECT_EQ(KeyFilePath(kKey), KeyFile());
    // With the variable unset the path falls back to .config under the home folder.
    test::TestHome::Set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(KeyFilePath(kKey), home_.Home() + "/.config/Brenvik/settings.reg");
    // A relative path counts as if the variable were unset, so the result is the same as before
    // and does not depend on the working directory.
    test::TestHome::Set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(KeyFilePath(kKey), home_.Home() + "/.config/Brenvik/settings.reg");
    // The configuration variable is still relative here, so without HOME there is no folder left
    // to use. The path is then empty, a write reports failure and a read gives its default.
    test::TestHome::Set("HOME", std::nullopt);
    EXPECT_EQ(KeyFilePath(kKey), "");
    EXPECT_FALSE(RegWriteInteger(kKey, "A", 1));
    EXPECT_EQ(RegReadInteger(kKey, "A", 5), 5);
}

TEST_F(RegistryTest, KeyNamesThatWouldLeaveTheFolderAreRefused) {
    // The key name becomes one folder name in the path and part of the bracketed key line. Dots
    // and slashes would lead to another folder, and a line break would split the key line.
    for (const char* keyName : {"", ".", "..", "a/b", "../Brenvik", "a\nb"}) {
        EXPECT_EQ(KeyFilePath(keyName), "") << keyName;
        EXPECT_FALSE(RegWriteInteger(keyName, "A", 1)) << keyName;
    }
    // The refusal must come before any folder is created, so not even the parent may exist.
    EXPECT_FALSE(std::filesystem::exists(home_.Root() + "/config"));
}

TEST_F(RegistryTest, FirstWriteCreatesTheKeyFile) {
    // The value written next equals this default, so the file check also shows that a value is
    // stored even when it matches what a reader would have assumed.
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Width", 800), 800);
    EXPECT_TRUE(RegWriteInteger(kKey, "Brenvik-Width", 800));
    EXPECT_TRUE(RegWriteString(kKey, "Brenvik-TargetDir", "/home/ana/Pictures/small"));
    // New values are added in the order written. 800 is 3*256 + 2*16, hence 320 in hexadecimal,
    // padded to eight digits.
    EXPECT_EQ(ReadFileText(KeyFile()), std::string(kHeaderAndKey) +
                                           "\"Brenvik-Width\"=dword:00000320\n"
                                           "\"Brenvik-TargetDir\"=\"/home/ana/Pictures/small\"\n");
    // Only the key file and its lock file are left: no temporaries.
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(home_.Root() + "/config/Brenvik")) {
        names.push_back(entry.path().filename());
    }
    // A directory iterator gives its entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"settings.reg", "settings.reg.lock"}));
}

enum class ReadAs { Integer, Bool, String };

// One stored value, the type it is read as and the result as text, so that a single table serves
// all three read functions.
struct StoredCase {
    const char* label;
    // May hold a line break, as the continued hexadecimal case does; the test adds just the final
    // one.
    const char* data;  // text after "Brenvik-X"=
    ReadAs readAs;
    // Integer and Bool cases pass this through std::stoi, which throws on text that is no number;
    // String cases use it as it stands.
    const char* defaultValue;  // integers and booleans in decimal
    const char* expected;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of StoredCase.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.label;
}

// Turns every result into text, booleans into "1" or "0", so that the test can compare with one
// field whatever type was read.
std::string ReadStored(const StoredCase& c) {
    switch (c.readAs) {
        case ReadAs::Integer:
            return std::to_string(RegReadInteger(kKey, "Brenvik-X", std::stoi(c.defaultValue)));
        case ReadAs::Bool:
            return RegReadBool(kKey, "Brenvik-X", std::stoi(c.defaultValue) != 0) ? "1" : "0";
        case ReadAs::String:
            return RegReadString(kKey, "Brenvik-X", c.defaultValue);
    }
    // Not reached for the three enumerators; it gives the function a return value on every path.
    return "";
}

// Takes WithParamInterface rather than TestWithParam, because RegistryTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class StoredValueTest : public RegistryTest, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(StoredValueTest, ReadsWithTheStoredTypeOrTheDefault) {
    StoreLines(std::string("\"Brenvik-X\"=") + GetParam().data + "\n");
    EXPECT_EQ(ReadStored(GetParam()), GetParam().expected);
}

// Where the data is to be accepted, the default differs from the expected result, so a fallback
// cannot pass for a read. A dword is a signed 32-bit number: ffffffff reads as -1. The hexadecimal
// forms list bytes with the low one first, so 07,00,00,00 is 7 and 2f,00 is the UTF-16 unit for
// "/". The pair 3d,d8,00,de holds units D83D and DE00, which join to U+1F600. An empty string
// gives the default in both string forms.
INSTANTIATE_TEST_SUITE_P(
    Registry, StoredValueTest,
    ::testing::Values(
        StoredCase{"dword", "dword:00000320", ReadAs::Integer, "1", "800"},
        StoredCase{"dwordUpperCase", "DWORD:0000ABCD", ReadAs::Integer, "1", "43981"},
        StoredCase{"negative", "dword:ffffffff", ReadAs::Integer, "1", "-1"},
        StoredCase{"mostNegative", "dword:80000000", ReadAs::Integer, "1", "-2147483648"},
        StoredCase{"dwordAsHex4", "hex(4):07,00,00,00", ReadAs::Integer, "1", "7"},
        StoredCase{"stringIsNoInteger", "\"640\"", ReadAs::Integer, "800", "800"},
        StoredCase{"badDigits", "dword:0000032g", ReadAs::Integer, "800", "800"},
        StoredCase{"nineDigits", "dword:000000320", ReadAs::Integer, "800", "800"},
        StoredCase{"noDigits", "dword:", ReadAs::Integer, "800", "800"},
        StoredCase{"binary", "hex:20,03,00,00", ReadAs::Integer, "800", "800"},
        StoredCase{"deletion", "-", ReadAs::Integer, "800", "800"},
        StoredCase{"boolSeven", "dword:00000007", ReadAs::Bool, "0", "1"},
        StoredCase{"boolZero", "dword:00000000", ReadAs::Bool, "1", "0"},
        StoredCase{"boolFromString", "\"1\"", ReadAs::Bool, "0", "0"},
        StoredCase{"string", "\"/home/ana/Pictures\"", ReadAs::String, "d", "/home/ana/Pictures"},
        StoredCase{"escapes", R"("a\\b \"q\"")", ReadAs::String, "d", R"(a\b "q")"},
        StoredCase{"loneBackslash", R"("C:\Temp")", ReadAs::String, "d", R"(C:\Temp)"},
        StoredCase{"utf8", "\"Bilder/Ü日本\"", ReadAs::String, "d", "Bilder/Ü日本"},
        StoredCase{"emptyGivesDefault", "\"\"", ReadAs::String, "d", "d"},
        StoredCase{"unterminated", "\"/home/an", ReadAs::String, "d", "d"},
        StoredCase{"textAfterQuote", "\"a\" b", ReadAs::String, "d", "d"},
        StoredCase{"dwordIsNoString", "dword:00000001", ReadAs::String, "d", "d"},
        StoredCase{"expandString", "hex(2):2f,00,74,00,6d,00,70,00,00,00", ReadAs::String, "d",
                   "/tmp"},
        StoredCase{"expandStringSurrogates", "hex(2):dc,00,3d,d8,00,de,00,00", ReadAs::String, "d",
                   "Ü\xF0\x9F\x98\x80"},
        StoredCase{"expandStringStopsAtNull", "hex(2):41,00,00,00,42,00,00,00", ReadAs::String, "d",
                   "A"},
        StoredCase{"expandStringContinued", "hex(2):41,00,\\\n  42,00,00,00", ReadAs::String, "d",
                   "AB"},
        StoredCase{"expandStringCut", "hex(2):41,00,", ReadAs::String, "d", "d"},
        StoredCase{"expandStringEmpty", "hex(2):00,00", ReadAs::String, "d", "d"},
        StoredCase{"multiString", "hex(7):41,00,00,00,00,00", ReadAs::String, "d", "d"}),
    [](const auto& info) { return std::string(info.param.label); });

// Goes one step further each time: no file, then a file without the key, then the key without the
// value. Each step must end in the caller's default.
TEST_F(RegistryTest, MissingFileKeyOrValueGivesTheDefault) {
    EXPECT_EQ(RegReadString(kKey, "Brenvik-X", "d"), "d");
    // Stands at the right path but holds another key, so the value under it must not be taken for
    // this one.
    WriteFileText(KeyFile(),
                  "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n"
                  "\"Brenvik-X\"=dword:00000001\n");
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-X", 9), 9);
    EXPECT_EQ(RegReadInteger("Other", "Brenvik-X", 9), 9);  // a different key file
    StoreLines("\"Brenvik-Y\"=dword:00000001\n");
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-X", 9), 9);
}

// Matching ignores case, but spelling is not normalised: the write leaves the key line as found,
// while the value line takes the name as the caller spelled it.
TEST_F(RegistryTest, ValueNamesAndKeyPathIgnoreLetterCase) {
    WriteFileText(KeyFile(),
                  "Windows Registry Editor Version 5.00\n\n[hkey_current_user\\SOFTWARE\\brenvik]\n"
                  "\"brenvik-width\"=dword:00000001\n");
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Width", 9), 1);
    EXPECT_TRUE(RegWriteInteger(kKey, "BRENVIK-WIDTH", 2));
    EXPECT_EQ(ReadFileText(KeyFile()),
              "Windows Registry Editor Version 5.00\n\n[hkey_current_user\\SOFTWARE\\brenvik]\n"
              "\"BRENVIK-WIDTH\"=dword:00000002\n");
}

// Reading takes the later A, 2. The write then removes both old lines and leaves one A, which
// stands after B; keeping the first would put it before B.
TEST_F(RegistryTest, LastOfRepeatedValuesCountsAndAWriteLeavesOne) {
    StoreLines("\"A\"=dword:00000001\n\"B\"=dword:00000005\n\"A\"=dword:00000002\n");
    EXPECT_EQ(RegReadInteger(kKey, "A", 0), 2);
    EXPECT_TRUE(RegWriteInteger(kKey, "A", 3));
    EXPECT_EQ(ReadFileText(KeyFile()),
              std::string(kHeaderAndKey) + "\"B\"=dword:00000005\n\"A\"=dword:00000003\n");
}

// The empty name means the default value of the key, stored as a bare @ and not as an empty pair
// of quotes.
TEST_F(RegistryTest, DefaultValueIsTheAtSign) {
    StoreLines("@=\"default\"\n");
    EXPECT_EQ(RegReadString(kKey, "", "d"), "default");
    EXPECT_TRUE(RegWriteString(kKey, "", "new"));
    EXPECT_EQ(ReadFileText(KeyFile()), std::string(kHeaderAndKey) + "@=\"new\"\n");
}

TEST_F(RegistryTest, WritesKeepEverythingTheyDoNotChange) {
    // Line ends, comments, other keys, values of other types and lines that are no values
    // all survive, byte for byte; only the written value changes.
    const std::string before =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; kept by hand\r\n"
        "[HKEY_CURRENT_USER\\Software\\Brenvik]\r\n"
        "\"other-Width\"=dword:00000064\r\n"
        "\"Brenvik-Width\"=dword:00000001\r\n"
        "\"Brenvik-Blob\"=hex:01,02,\\\r\n"
        "  03\r\n"
        "this line means nothing\r\n"
        "\"Brenvik-Multi\"=hex(7):41,00,00,00,00,00\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
        "\"Brenvik-Width\"=dword:00000002\r\n";
    WriteFileText(KeyFile(), before);
    // Two writes cover both paths: the first changes a value that is there, the second adds one
    // that is not.
    EXPECT_TRUE(RegWriteInteger(kKey, "Brenvik-Width", 640));
    EXPECT_TRUE(RegWriteString(kKey, "Brenvik-New", "x"));
    std::string expected = before;
    // Finds the first match, which is the width under the tested key; the same name under the
    // other key holds 2 and must stay. The text is 14 characters long before and after, and 640 is
    // 280 in hexadecimal.
    expected.replace(expected.find("dword:00000001"), 14, "dword:00000280");
    // The search text begins with the line end of the last value, and + 2 steps past its CR and
    // LF. The new value therefore goes before the blank line, inside its own key, and ends in CRLF
    // like its neighbours.
    expected.insert(expected.find("\r\n\r\n[HKEY_CURRENT_USER\\Software\\Elsewhere]") + 2,
                    "\"Brenvik-New\"=\"x\"\r\n");
    EXPECT_EQ(ReadFileText(KeyFile()), expected);
    // Hexadecimal 64 is 100: a value that was never written here still reads correctly after both
    // writes.
    EXPECT_EQ(RegReadInteger(kKey, "other-Width", 0), 100);
}

TEST_F(RegistryTest, MixedLineEndsAreKeptLineByLine) {
    // The last line has no line end. Writing B must supply one, or C would be joined to the same
    // line; here it is a plain LF, while the CRLF lines above keep theirs.
    StoreLines("\"A\"=dword:00000001\r\n; edited elsewhere\r\n\"B\"=dword:00000002");
    EXPECT_EQ(RegReadInteger(kKey, "A", 0), 1);
    EXPECT_TRUE(RegWriteInteger(kKey, "B", 3));
    EXPECT_TRUE(RegWriteInteger(kKey, "C", 4));
    EXPECT_EQ(ReadFileText(KeyFile()), std::string(kHeaderAndKey) +
                                           "\"A\"=dword:00000001\r\n; edited elsewhere\r\n"
                                           "\"B\"=dword:00000003\n\"C\"=dword:00000004\n");
}

TEST_F(RegistryTest, IntegersRoundTrip) {
    // Includes both ends of the 32-bit range and both sides of zero, where a wrong sign conversion
    // would show.
    for (const std::int32_t value : {0, 1, -1, 800, INT_MAX, INT_MIN}) {
        EXPECT_TRUE(RegWriteInteger(kKey, "N", value));
        // The default is none of the values in the list, so a failed read cannot look like a
        // match.
        EXPECT_EQ(RegReadInteger(kKey, "N", 12345), value);
    }
    // Negative numbers are stored in two's complement: -2 is 2^32 - 2, or fffffffe.
    EXPECT_TRUE(RegWriteInteger(kKey, "N", -2));
    EXPECT_EQ(ReadFileText(KeyFile()), std::string(kHeaderAndKey) + "\"N\"=dword:fffffffe\n");
    // A boolean has no stored form of its own. It replaces the integer of the same name with a
    // dword of 1.
    EXPECT_TRUE(RegWriteBool(kKey, "N", true));
    EXPECT_EQ(ReadFileText(KeyFile()), std::string(kHeaderAndKey) + "\"N\"=dword:00000001\n");
}

TEST_F(RegistryTest, StringsRoundTrip) {
    // Each text holds something that could upset the line format: quotes and backslashes that need
    // escaping, a final backslash before the closing quote, an equals sign, line breaks, outer
    // spaces, or bytes that are not UTF-8.
    const std::string texts[] = {
        R"(/home/ana/"quoted" \ back\slash\\)",
        "Fotos/Übersicht/日本/\xF0\x9F\x98\x80",
        "  leading and trailing spaces  ",
        "line\nbreak and\r\nCRLF",  // written in the hexadecimal string form
        "=\"=\\\"",
        "invalid UTF-8 \xFF\xC3 kept",
    };
    for (const std::string& text : texts) {
        EXPECT_TRUE(RegWriteString(kKey, "S", text)) << text;
        // The default "d" is none of the texts, so a value that fails to parse is noticed.
        EXPECT_EQ(RegReadString(kKey, "S", "d"), text);
        EXPECT_TRUE(RegWriteInteger(kKey, "After", 1));  // the next value still parses
        EXPECT_EQ(RegReadInteger(kKey, "After", 0), 1);
    }
    // A registry string ends at its first null character.
    EXPECT_TRUE(RegWriteString(kKey, "S", std::string("ab\0cd", 5)));
    // The explicit length of 5 is what gets the null into the string; built from the literal alone
    // it would already end after "ab" and test nothing.
    EXPECT_EQ(RegReadString(kKey, "S", "d"), "ab");
}

TEST_F(RegistryTest, ValueNamesWithQuotesAndBackslashesRoundTrip) {
    // The name holds an equals sign and quotes, so the reader has to find the closing quote of the
    // name before it looks for the separator.
    const std::string name = R"(odd "name" with \ and = )";
    EXPECT_TRUE(RegWriteInteger(kKey, name, 42));
    EXPECT_EQ(RegReadInteger(kKey, name, 0), 42);
    // A name must fit on one line, so a line break is refused, and the value stored before must
    // still be readable.
    EXPECT_FALSE(RegWriteInteger(kKey, "two\nlines", 1));
    EXPECT_EQ(RegReadInteger(kKey, name, 0), 42);
}

TEST_F(RegistryTest, ABatchIsWrittenWhollyOrNotAtAll) {
    EXPECT_TRUE(RegWriteValues(kKey, {{"A", std::int32_t{1}}, {"B", std::string("b")}}));
    EXPECT_EQ(RegReadInteger(kKey, "A", 0), 1);
    EXPECT_EQ(RegReadString(kKey, "B", ""), "b");
    const std::string before = ReadFileText(KeyFile());
    // The good value comes before the bad one on purpose: writing one by one would already have
    // stored A as 2 when the second name is refused. The unchanged file shows that this does not
    // happen.
    EXPECT_FALSE(RegWriteValues(kKey, {{"A", std::int32_t{2}}, {"bad\nname", std::int32_t{3}}}));
    EXPECT_EQ(ReadFileText(KeyFile()), before);
}

TEST_F(RegistryTest, ReaderSeesOneStateOfTheFile) {
    StoreLines("\"A\"=dword:00000001\n\"B\"=\"b\"\n");
    // Has to be created before the write below. It goes on answering with A as 1 although the file
    // now holds 2, so values read through one reader belong together.
    const RegKeyReader reader(kKey);
    EXPECT_TRUE(RegWriteInteger(kKey, "A", 2));
    EXPECT_EQ(reader.ReadInteger("A", 0), 1);
    EXPECT_EQ(reader.ReadString("B", ""), "b");
    EXPECT_TRUE(reader.ReadBool("A", false));
}

TEST_F(RegistryTest, CutFileKeepsTheValuesBeforeTheCut) {
    // The second line breaks off within its type, as after an interrupted copy. The complete line
    // before it must still count: hexadecimal 280 is 640, not the default 800.
    StoreLines("\"Brenvik-Width\"=dword:00000280\n\"Brenvik-Height\"=dwo");
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Width", 800), 640);
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Height", 600), 600);
    // A damaged line must not block its name: after the write the new value is the one read.
    EXPECT_TRUE(RegWriteInteger(kKey, "Brenvik-Height", 480));
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Height", 600), 480);
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Width", 800), 640);
}

TEST_F(RegistryTest, FileCutAfterAContinuationDoesNotSwallowNewValues) {
    // A backslash at the end joins the next line to this one. A value appended after it would be
    // read as more bytes of the blob.
    StoreLines("\"Brenvik-Blob\"=hex:01,\\");
    EXPECT_TRUE(RegWriteInteger(kKey, "Brenvik-Width", 640));
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Width", 800), 640);
    // The new value is therefore placed before the unfinished one, which keeps its backslash and
    // gains just a line end.
    EXPECT_EQ(ReadFileText(KeyFile()), std::string(kHeaderAndKey) +
                                           "\"Brenvik-Width\"=dword:00000280\n"
                                           "\"Brenvik-Blob\"=hex:01,\\\n");
}

TEST_F(RegistryTest, SymbolicLinkToTheKeyFileIsKept) {
    const std::string real = home_.Root() + "/dotfiles/brenvik.reg";
    StoreLines("\"A\"=dword:00000001\n");
    std::filesystem::create_directories(home_.Root() + "/dotfiles");
    // Moves the file away and puts a link in its place, as people do who keep their settings in
    // another folder.
    std::filesystem::rename(KeyFile(), real);
    std::filesystem::create_symlink(real, KeyFile());
    EXPECT_TRUE(RegWriteInteger(kKey, "A", 2));
    // Replacing the file at the link's own path would turn the link into a regular file and leave
    // the real one at 1, so both are checked.
    EXPECT_TRUE(std::filesystem::is_symlink(KeyFile()));
    EXPECT_EQ(ReadFileText(real), std::string(kHeaderAndKey) + "\"A\"=dword:00000002\n");
}

// An export as regedit writes it: CRLF line ends, a blank last line, and a folder with
// characters beyond ASCII and beyond 16 bits. A macro, so that the same text is had as
// UTF-8 ("" REGEDIT_EXPORT) and as UTF-16 (u"" REGEDIT_EXPORT).
#define REGEDIT_EXPORT                                                               \
    "Windows Registry Editor Version 5.00\r\n\r\n"                                   \
    "[HKEY_CURRENT_USER\\Software\\Brenvik]\r\n"                                     \
    "\"Brenvik-Width\"=dword:00000280\r\n"                                           \
    "\"Brenvik-TargetDir\"=\"/home/ana/\u00dcbersicht/\u65e5\u672c/\U0001F600\"\r\n" \
    "\r\n"

enum class Encoding { Utf16Le, Utf16Be, Utf8WithMark };

// The export's bytes in the encoding, the width stored as `width` (eight hex digits).
std::string ExportBytes(Encoding encoding, const std::string& width) {
    // The empty prefixed literal makes the whole joined text UTF-16; the unprefixed one below
    // stays narrow.
    std::u16string utf16 = u"" REGEDIT_EXPORT;
    std::string utf8 = "" REGEDIT_EXPORT;
    // Hexadecimal digits are ASCII, so each char becomes one UTF-16 unit and the iterator
    // constructor is enough. Eight units replace eight, so the length stays the same.
    utf16.replace(utf16.find(u"00000280"), 8, std::u16string(width.begin(), width.end()));
    utf8.replace(utf8.find("00000280"), 8, width);
    if (encoding == Encoding::Utf8WithMark) {
        return "\xEF\xBB\xBF" + utf8;
    }
    const bool bigEndian = encoding == Encoding::Utf16Be;
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Works on units, not characters, so the two halves of a surrogate pair are each written in
    // the chosen byte order. "W" is 0057: bytes 57 00 in little-endian, 00 57 in big-endian.
    for (const char16_t unit : utf16) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

class EncodedKeyFileTest : public RegistryTest, public ::testing::WithParamInterface<Encoding> {};

// regedit exports UTF-16 with a byte order mark (little-endian unless asked otherwise): such
// a file is read, and written back in its own encoding, every other line as it was.
TEST_P(EncodedKeyFileTest, IsReadAndWrittenBackInItsEncoding) {
    WriteFileText(KeyFile(), ExportBytes(GetParam(), "00000280"));
    // An empty text means that the file is in use and not ignored.
    EXPECT_EQ(KeyFileProblem(kKey), "");
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Width", 800), 640);
    EXPECT_EQ(RegReadString(kKey, "Brenvik-TargetDir", ""),
              "/home/ana/\u00dcbersicht/\u65e5\u672c/\U0001F600");

    EXPECT_TRUE(RegWriteInteger(kKey, "Brenvik-Width", 1024));
    // Compares every byte with a freshly built export, so a changed mark, byte order or line end
    // would fail as well as a wrong width. 1024 is 400 in hexadecimal.
    EXPECT_EQ(ReadFileText(KeyFile()), ExportBytes(GetParam(), "00000400"));
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Width", 800), 1024);
    // A name that is not UTF-8 has no UTF-16 form: a UTF-16 file refuses it unchanged.
    const bool utf16 = GetParam() != Encoding::Utf8WithMark;
    // The lone E9 bytes are not valid UTF-8. A UTF-8 file can hold them as they are, so the write
    // succeeds there.
    EXPECT_EQ(RegWriteString(kKey, "Brenvik-TargetDir", "/home/\xE9t\xE9"), !utf16);
    if (utf16) {
        EXPECT_EQ(ReadFileText(KeyFile()), ExportBytes(GetParam(), "00000400"));
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, EncodedKeyFileTest,
                         ::testing::Values(Encoding::Utf16Le, Encoding::Utf16Be,
                                           Encoding::Utf8WithMark),
                         [](const auto& info) {
                             // The names become part of the test names, where gtest accepts just
                             // letters, digits and underscores.
                             switch (info.param) {
                                 case Encoding::Utf16Le:
                                     return std::string("Utf16LittleEndian");
                                 case Encoding::Utf16Be:
                                     return std::string("Utf16BigEndian");
                                 case Encoding::Utf8WithMark:
                                     break;
                             }
                             return std::string("Utf8WithByteOrderMark");
                         });

// Key files that cannot be read, are not key files, or cannot be replaced: reads give what
// can be read (else the default), a write fails without changing anything, and the reason a
// file is ignored is there to be shown.
struct DamagedCase {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the key file
    // and the root folder are handed in instead.
    void (*damage)(const std::string& keyFile, const std::string& root);
    // The stored width is 640 and the default 800, so this tells whether the file was used or
    // ignored.
    std::int32_t widthRead;
    bool needsPermissions;  // meaningless when running as root
    const char* problem;    // why the file is ignored ("" when it is not)
};

void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.label;
}

class DamagedKeyFileTest : public RegistryTest, public ::testing::WithParamInterface<DamagedCase> {
  protected:
    // Type, permissions and content of whatever is at the key file's place.
    std::string State() const {
        // lstat looks at a link itself. stat would follow the link that points to itself and fail.
        struct stat info {};
        if (::lstat(KeyFile().c_str(), &info) != 0) {
            return "missing";
        }
        std::string state = std::to_string(info.st_mode);
        // Reads the content of regular files alone, because opening a FIFO that has no writer
        // would block. The mode is opened to 0600 for the read and then put back, since one case
        // takes all permissions away.
        if (S_ISREG(info.st_mode)) {
            ::chmod(KeyFile().c_str(), 0600);
            state += ":" + ReadFileText(KeyFile());
            ::chmod(KeyFile().c_str(), info.st_mode & 07777);
        }
        return state;
    }
};

TEST_P(DamagedKeyFileTest, ReadsWhatItCanAndWriteChangesNothing) {
    // Root passes permission checks, so the damage would have no effect and the writes would
    // succeed.
    if (GetParam().needsPermissions && test::RunningAsRoot()) {
        GTEST_SKIP() << "root may read and write everything";
    }
    // Starts from a good file, so that the damage is the one reason for what follows. The state is
    // taken after the damage and before any call, and must be the same after both writes.
    StoreLines("\"Brenvik-Width\"=dword:00000280\n");
    GetParam().damage(KeyFile(), home_.Root());
    const std::string before = State();
    EXPECT_EQ(RegReadInteger(kKey, "Brenvik-Width", 800), GetParam().widthRead);
    EXPECT_FALSE(RegWriteInteger(kKey, "Brenvik-Width", 1024));
    EXPECT_FALSE(RegWriteString(kKey, "Brenvik-TargetDir", "/tmp"));
    EXPECT_EQ(State(), before);
    EXPECT_EQ(KeyFileProblem(kKey), GetParam().problem);
}

// Nearly every case ends in the default width. The folder without write permission is the
// exception: its file stays readable, so 640 is read and no problem is reported, although writes
// fail.
INSTANTIATE_TEST_SUITE_P(
    Registry, DamagedKeyFileTest,
    ::testing::Values(
        DamagedCase{"directory",
                    [](const std::string& keyFile, const std::string&) {
                        // The file has to go first, since a directory cannot be created over it.
                        std::filesystem::remove(keyFile);
                        std::filesystem::create_directory(keyFile);
                    },
                    800, false, "is not a regular file"},
        DamagedCase{"fifo",
                    [](const std::string& keyFile, const std::string&) {
                        // A reader that simply opened the FIFO would wait for a writer and hang
                        // the test, so the file type has to be noticed without that.
                        std::filesystem::remove(keyFile);
                        ::mkfifo(keyFile.c_str(), 0600);
                    },
                    800, false, "is not a regular file"},
        DamagedCase{"foreignText",
                    [](const std::string& keyFile, const std::string&) {
                        WriteFileText(keyFile,
                                      "\"Brenvik-Width\"=dword:00000280\nnot a key file\n");
                    },
                    800, false, kNoHeader},
        DamagedCase{"utf16Export",
                    [](const std::string& keyFile, const std::string&) {
                        // The length is given because the text contains nulls: two bytes of mark
                        // and three units make 8. The encoding is sound, so it is the header that
                        // fails.
                        WriteFileText(keyFile, std::string("\xFF\xFEW\0i\0n\0", 8));
                    },
                    800, false, kNoHeader},
        DamagedCase{"configHomeIsAFile",
                    [](const std::string&, const std::string& root) {
                        // A plain file stands where a folder is expected, so opening a path
                        // beneath it fails. The original key file is still there but no longer the
                        // one looked up.
                        WriteFileText(root + "/plain", "x");
                        ::setenv("XDG_CONFIG_HOME", (root + "/plain").c_str(), 1);
                    },
                    800, false, "cannot be opened (Not a directory)"},
        DamagedCase{
            "unreadable",
            [](const std::string& keyFile, const std::string&) { ::chmod(keyFile.c_str(), 0); },
            800, true, "cannot be opened (Permission denied)"},
        DamagedCase{"folderNotWritable",
                    [](const std::string& keyFile, const std::string&) {
                        ::chmod(std::filesystem::path(keyFile).parent_path().c_str(), 0500);
                    },
                    640, true, ""},
        // Values under the key but no header line: not an export, so not read.
        DamagedCase{"headerMissing",
                    [](const std::string& keyFile, const std::string&) {
                        // Cuts off everything before the key line and keeps the valid width, which
                        // must not be read.
                        const std::string text = ReadFileText(keyFile);
                        WriteFileText(keyFile, text.substr(text.find('[')));
                    },
                    800, false, kNoHeader},
        DamagedCase{"linkToItself",
                    [](const std::string& keyFile, const std::string&) {
                        std::filesystem::remove(keyFile);
                        // The relative target is resolved in the link's own folder, so the link
                        // leads back to itself.
                        std::filesystem::create_symlink("settings.reg", keyFile);
                    },
                    800, false, "cannot be opened (Too many levels of symbolic links)"},
        DamagedCase{"largerThan16MiB",
                    [](const std::string& keyFile, const std::string&) {
                        // 16 << 20 is exactly 16 MiB of filler, and the valid text before it takes
                        // the file over the limit. All of the filler is one comment, so size is
                        // the sole reason to ignore the file.
                        WriteFileText(keyFile,
                                      ReadFileText(keyFile) + "; " + std::string(16 << 20, 'x'));
                    },
                    800, false, "is larger than 16 MiB"},
        // An export in UTF-16 cut in the middle of a character.
        DamagedCase{"utf16OddLength",
                    [](const std::string& keyFile, const std::string&) {
                        // Two bytes of mark and three of text leave half a unit at the end.
                        WriteFileText(keyFile, std::string("\xFF\xFEW\0i", 5));
                    },
                    800, false, "holds damaged UTF-16 text"},
        DamagedCase{"utf16UnpairedSurrogate",
                    [](const std::string& keyFile, const std::string&) {
                        // In big-endian order, D83D is the first half of a surrogate pair, but
                        // 0057 follows, which is no second half.
                        WriteFileText(keyFile, std::string("\xFE\xFF\xD8\x3D\0W", 6));
                    },
                    800, false, "holds damaged UTF-16 text"}),
    [](const auto& info) { return std::string(info.param.label); });

// Each write reads the file, changes it and replaces it. If two of these overlapped, the later one
// would drop the value the other had just added.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 100;
    const auto writer = [](const char* prefix) {
        bool ok = true;
        for (int i = 0; i < kWrites; ++i) {
            // The call stands before && ok, so the remaining writes are still made after one has
            // failed.
            ok = RegWriteInteger(kKey, prefix + std::to_string(i), i) && ok;
        }
        ::_exit(ok ? 0 : 1);
    };
    // The writer leaves through _exit, so a child neither returns into the test nor runs the
    // fixture's destructor on the folder it shares with the parent.
    const pid_t first = ::fork();
    if (first == 0) {
        writer("first-");
    }
    const pid_t second = ::fork();
    if (second == 0) {
        writer("second-");
    }
    for (const pid_t child : {first, second}) {
        int status = 0;
        // Stops the test if the wait fails, since the status would then mean nothing. Both
        // children must be done before the file is checked.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // One reader serves all 200 lookups from a single state of the file. The default -1 is never
    // written, so a lost value is told apart from a stored 0.
    const RegKeyReader reader(kKey);
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(reader.ReadInteger("first-" + std::to_string(i), -1), i);
        EXPECT_EQ(reader.ReadInteger("second-" + std::to_string(i), -1), i);
    }
}

}  // namespace
}  // namespace brenvik
