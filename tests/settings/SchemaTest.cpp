/*
 * Checks how an Options object is turned into named values of one key file and back. Values carry
 * the program or preset name as a prefix, so several sets share the file. Tests either store raw
 * value lines and look at what ReadOptions makes of them, or write options and inspect the file's
 * text and a second read. The comparison and Describe walk the same SettingsSchema table and so
 * cover its fifteen fields; the extra values and the "More options" choices are checked
 * separately, the latter through Choices.
 */
#include "settings/Schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "settings/Registry.h"
#include "settings/support/TestHome.h"

namespace brenvik {
namespace {

using test::ReadFileText;
using test::WriteFileText;

// Passed to ReadOptions as the place to use when none is stored. The numbers differ from each
// other, so a mix-up of top and left would show.
constexpr std::int32_t kTop = 360;
constexpr std::int32_t kLeft = 520;

// Each table entry holds a pointer to a member of Options, and std::visit picks the comparison for
// that member's type. Fields outside the table, such as keepDate or the resize mode, do not affect
// the result.
bool operator==(const Options& a, const Options& b) {
    for (const SchemaEntry& setting : SettingsSchema()) {
        const bool same =
            std::visit([&](auto field) { return a.*field == b.*field; }, setting.field);
        if (!same) {
            return false;
        }
    }
    return true;
}

// Lists the same fields that operator== compares, so the message of a failed comparison shows the
// field that differs.
std::string Describe(const Options& options) {
    std::string text;
    for (const SchemaEntry& setting : SettingsSchema()) {
        std::visit(
            [&](auto field) {
                // A stream takes numbers, booleans and strings alike, which std::to_string would
                // not.
                std::ostringstream value;
                value << options.*field;
                text += std::string(setting.suffix) + "=" + value.str() + " ";
            },
            setting.field);
    }
    return text;
}

class SchemaTest : public ::testing::Test {
  protected:
    std::string KeyFile() const { return home_.Root() + "/config/Brenvik/settings.reg"; }
    // Stores value lines of the program "resize" as they would appear in the key file.
    void Store(const std::string& lines) {
        // Replaces the file, so a second call in a test starts afresh and does not add to the
        // first.
        WriteFileText(KeyFile(),
                      "Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_CURRENT_USER\\Software\\Brenvik]\n" +
                          lines);
    }
    // Always reads under "resize"; tests that use another name call ReadOptions themselves.
    Options Read() const { return ReadOptions("resize", kTop, kLeft); }

    test::TestHome home_;
};

// Sets each of the fifteen table fields by hand, so the expected defaults are spelled out here and
// do not follow a change of the initial values in Options.
Options FirstStartOptions() {
    Options options;
    options.top = kTop;
    options.left = kLeft;
    options.ratio = false;
    options.imageWidth = 800;
    options.imageHeight = 600;
    options.sameAsSource = true;
    options.targetFolder = false;
    options.clipboard = false;
    options.targetDir = "";
    options.jpgQuality = 80;
    options.stayOnTop = false;
    options.outputJpg = true;
    options.outputBmp = false;
    options.pixel = true;
    options.percent = false;
    return options;
}

// The order matters beyond this test: new values reach the file in table order, and in a group of
// buttons the later stored true wins.
TEST_F(SchemaTest, TableListsTheFifteenValuesInOrder) {
    std::vector<std::string> suffixes;
    for (const SchemaEntry& setting : SettingsSchema()) {
        suffixes.push_back(setting.suffix);
    }
    EXPECT_EQ(suffixes, (std::vector<std::string>{
                            "-Top", "-Left", "-Ratio", "-Width", "-Height", "-SameAsSource",
                            "-TargetFolder", "-Clipboard", "-TargetDir", "-JPGQuality",
                            "-StayOnTop", "-OutputJPG", "-OutputBMP", "-Pixel", "-Percent"}));
}

// Nothing has been stored, so every field has to come from its default, and the place from the two
// numbers passed in.
TEST_F(SchemaTest, FirstStartReadsEveryDefault) {
    const Options options = Read();
    EXPECT_TRUE(options == FirstStartOptions()) << Describe(options);
}

TEST_F(SchemaTest, WritesTheFifteenValuesInOrderAndReadsThemBack) {
    Options options;
    // A window can lie partly off the screen, so a negative place must survive: -20 is stored as
    // 2^32 - 20, or ffffffec.
    options.top = -20;
    options.left = 1900;
    options.ratio = true;
    options.imageWidth = 0;
    options.imageHeight = 1080;
    options.sameAsSource = false;
    options.targetFolder = true;
    options.targetDir = "/home/ana/Bilder \"klein\"";
    options.jpgQuality = 95;
    options.stayOnTop = true;
    options.outputJpg = false;
    options.outputBmp = true;
    EXPECT_TRUE(WriteOptions("resize", options));
    // Compares the whole file, so names, order, number format and escaping are all fixed here.
    // 1900 is 76c in hexadecimal, 1080 is 438 and 95 is 5f. Clipboard, Pixel and Percent were not
    // set above and show the initial values of Options.
    EXPECT_EQ(ReadFileText(KeyFile()),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software\\Brenvik]\n"
              "\"resize-Top\"=dword:ffffffec\n"
              "\"resize-Left\"=dword:0000076c\n"
              "\"resize-Ratio\"=dword:00000001\n"
              "\"resize-Width\"=dword:00000000\n"
              "\"resize-Height\"=dword:00000438\n"
              "\"resize-SameAsSource\"=dword:00000000\n"
              "\"resize-TargetFolder\"=dword:00000001\n"
              "\"resize-Clipboard\"=dword:00000000\n"
              "\"resize-TargetDir\"=\"/home/ana/Bilder \\\"klein\\\"\"\n"
              "\"resize-JPGQuality\"=dword:0000005f\n"
              "\"resize-StayOnTop\"=dword:00000001\n"
              "\"resize-OutputJPG\"=dword:00000000\n"
              "\"resize-OutputBMP\"=dword:00000001\n"
              "\"resize-Pixel\"=dword:00000001\n"
              "\"resize-Percent\"=dword:00000000\n");
    const Options read = Read();
    EXPECT_TRUE(read == options) << Describe(read);
}

// A window whose place cannot be read writes the other thirteen values and leaves the
// stored place as it was, or missing.
TEST_F(SchemaTest, AnUnknownPlaceLeavesTheStoredPlaceAsItIs) {
    // Runs once with a stored place and once without one, as "left alone" means something
    // different in each: the old lines stay, or none appear.
    for (const std::string stored :
         {"\"resize-Top\"=dword:00000064\n\"resize-Left\"=dword:ffffffd8\n", ""}) {
        Store(stored + "\"resize-Width\"=dword:00000190\n");
        Options options = Read();
        // These numbers stand for a place that could not be read; they must not reach the file.
        options.top = 0;
        options.left = -3;
        options.imageWidth = 1024;
        options.stayOnTop = true;
        EXPECT_TRUE(WriteOptions("resize", options, WindowPlace::Unknown));
        const std::string written = ReadFileText(KeyFile());
        // An empty text is found in any string, so in the second round this proves nothing, and
        // the two checks below show that no place was added.
        EXPECT_NE(written.find(stored), std::string::npos) << written;
        EXPECT_EQ(written.find("\"resize-Top\"") != std::string::npos, !stored.empty());
        EXPECT_EQ(written.find("\"resize-Left\"") != std::string::npos, !stored.empty());
        // The other values are still written: 1024 is 400 in hexadecimal.
        EXPECT_NE(written.find("\"resize-Width\"=dword:00000400\n"), std::string::npos);
        EXPECT_NE(written.find("\"resize-StayOnTop\"=dword:00000001\n"), std::string::npos);
        EXPECT_NE(written.find("\"resize-Percent\"=dword:00000000\n"), std::string::npos);
    }
}

// The values the window has no controls for: read with the rest (AutoRotate on by default, a
// value of another type read as its default), and left as they are by the window's write.
TEST_F(SchemaTest, ExtraValuesAreReadAndNeverWrittenByTheWindow) {
    // No file exists yet, so these are the defaults.
    EXPECT_TRUE(Read().autoRotate);
    EXPECT_FALSE(Read().keepMetadata);
    EXPECT_FALSE(Read().keepDate);
    // KeepDate is stored as text, so it must read as false. A rewrite would turn it into a dword
    // and break the match with this text further down.
    const std::string extras =
        "\"resize-AutoRotate\"=dword:00000000\n"
        "\"resize-KeepMetadata\"=dword:00000001\n"
        "\"resize-KeepDate\"=\"yes\"\n";
    Store(extras);
    const Options read = Read();
    EXPECT_FALSE(read.autoRotate);
    EXPECT_TRUE(read.keepMetadata);
    EXPECT_FALSE(read.keepDate);
    EXPECT_TRUE(WriteOptions("resize", read));
    const std::string written = ReadFileText(KeyFile());
    // Finds the three lines as one block, so neither their text nor their order may change.
    EXPECT_NE(written.find(extras), std::string::npos) << written;
    EXPECT_EQ(ExtraSettingsSchema().size(), 3u);
}

// The "More options" values besides those three, as one describes them ("size, shrink 0,
// limit 0, format buttons, pattern {name}_{width}x{height}").
std::string Choices(const Options& options) {
    // std::to_string turns a boolean into 0 or 1. An empty format means that the JPG and BMP
    // buttons decide, shown as "buttons".
    return ResizeModeName(options.resizeMode) + ", shrink " + std::to_string(options.shrinkOnly) +
           ", limit " + std::to_string(options.maxFileSize) + ", format " +
           (options.format ? ExtensionFor(*options.format) : "buttons") + ", pattern " +
           options.namePattern;
}

// What Choices gives when none of these values is stored, and equally when each stored one is
// refused.
const std::string kDefaultChoices =
    "size, shrink 0, limit 0, format buttons, pattern {name}_{width}x{height}";

struct ChoiceCase {
    const char* name;
    const char* lines;  // stored value lines of "resize"
    std::string expected;
};

class ChoiceValuesTest : public SchemaTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Read with the others; a value of another type, or text that is none of its values, reads
// as its default, value by value.
TEST_P(ChoiceValuesTest, AreReadOrGiveTheirDefaults) {
    Store(GetParam().lines);
    EXPECT_EQ(Choices(Read()), GetParam().expected);
}

// Sizes count in thousands, not in 1024: 200K is 200000 and 2m is 2000000. "200 KB" is refused
// rather than read as 200. A dword of 1000 hexadecimal is no size text, so the limit stays 0 and
// does not become 4096. The pattern that leads out of the folder and the empty one both give the
// default pattern.
INSTANTIATE_TEST_SUITE_P(
    Schema, ChoiceValuesTest,
    ::testing::Values(
        ChoiceCase{"Missing", "", kDefaultChoices},
        ChoiceCase{"All",
                   "\"resize-ResizeMode\"=\"fill\"\n\"resize-ShrinkOnly\"=dword:00000001\n"
                   "\"resize-MaxFileSize\"=\"200K\"\n\"resize-Format\"=\"webp\"\n"
                   "\"resize-NamePattern\"=\"{name}-{ext}\"\n",
                   "fill, shrink 1, limit 200000, format webp, pattern {name}-{ext}"},
        ChoiceCase{"AnyCase",
                   "\"resize-ResizeMode\"=\"Fit\"\n\"resize-Format\"=\"AVIF\"\n"
                   "\"resize-MaxFileSize\"=\"2m\"\n",
                   "fit, shrink 0, limit 2000000, format avif, pattern {name}_{width}x{height}"},
        ChoiceCase{"Bad",
                   "\"resize-ResizeMode\"=\"stretch\"\n\"resize-ShrinkOnly\"=\"1\"\n"
                   "\"resize-MaxFileSize\"=\"200 KB\"\n\"resize-Format\"=\"gif\"\n"
                   "\"resize-NamePattern\"=\"../{name}\"\n",
                   kDefaultChoices},
        ChoiceCase{"OtherTypes",
                   "\"resize-ResizeMode\"=dword:00000001\n\"resize-MaxFileSize\"=dword:00001000\n"
                   "\"resize-NamePattern\"=\"\"\n",
                   kDefaultChoices},
        // JPEG and BMP are the buttons' own values.
        ChoiceCase{"ButtonsFormats", "\"resize-Format\"=\"jpg\"\n", kDefaultChoices}),
    [](const auto& info) { return std::string(info.param.name); });

// The window writes the values of its "More options" dialog only where the user changed them:
// one left alone stays as the key file holds it, even unreadable or missing.
TEST_F(SchemaTest, WindowWritesOnlyTheChoicesChanged) {
    // Neither line is in the form a write would give it: "gif" is no known format, and a boolean
    // true is written as 1, not 7. If either were rewritten, the text would change.
    const std::string kept = "\"resize-Format\"=\"gif\"\n\"resize-KeepDate\"=dword:00000007\n";
    Store(kept);
    // The state to compare with. A choice is written when it differs from this object, not when it
    // differs from the file.
    const Options asRead = Read();
    Options changed = asRead;
    changed.resizeMode = ResizeMode::Fit;
    // Comes out as "1500K", since it is a whole number of thousands.
    changed.maxFileSize = 1'500'000;
    changed.autoRotate = false;
    changed.namePattern = "{name} (small)";
    changed.shrinkOnly = true;
    changed.shrinkOnly = false;  // and back: not changed
    // Five choices were touched, but ShrinkOnly is equal to its first state again and so does not
    // count as changed.
    EXPECT_TRUE(WriteOptions("resize", changed, asRead));
    const std::string written = ReadFileText(KeyFile());
    for (const char* line :
         {"\"resize-ResizeMode\"=\"fit\"\n", "\"resize-MaxFileSize\"=\"1500K\"\n",
          "\"resize-AutoRotate\"=dword:00000000\n", "\"resize-NamePattern\"=\"{name} (small)\"\n",
          "\"resize-Format\"=\"gif\"\n", "\"resize-KeepDate\"=dword:00000007\n",
          "\"resize-Width\"=dword:00000320\n"}) {
        // The width was not changed either, yet it is written as 320, its default of 800: the
        // fifteen table values are stored every time.
        EXPECT_NE(written.find(line), std::string::npos) << line << written;
    }
    // Values that were neither stored nor changed must not appear, so they go on following their
    // defaults.
    for (const char* absent : {"resize-ShrinkOnly", "resize-KeepMetadata"}) {
        EXPECT_EQ(written.find(absent), std::string::npos) << absent << written;
    }
    EXPECT_EQ(Choices(Read()),
              "fit, shrink 0, limit 1500000, format buttons, pattern {name} (small)");

    // Unchanged, nothing but the fifteen is written.
    Store(kept);
    // The options equal the state they are compared with, so both kept lines survive as one block.
    EXPECT_TRUE(WriteOptions("resize", Read(), Read()));
    EXPECT_NE(ReadFileText(KeyFile()).find(kept), std::string::npos);
}

// A preset stores every value but the window's place, and reads back as it was made.
TEST_F(SchemaTest, PresetStoresEveryValueButThePlace) {
    Options options = FirstStartOptions();
    options.resizeMode = ResizeMode::Fill;
    options.imageWidth = 400;
    options.imageHeight = 400;
    options.format = OutputFormat::Avif;
    // Not a whole number of thousands, so it must be stored without being rounded to one.
    options.maxFileSize = 123;
    options.keepDate = true;
    EXPECT_TRUE(WritePresetOptions("web", options));
    const std::string written = ReadFileText(KeyFile());
    EXPECT_EQ(written.find("web-Top"), std::string::npos);
    EXPECT_EQ(written.find("web-Left"), std::string::npos);
    const std::ptrdiff_t lines = std::count(written.begin(), written.end(), '\n');
    // The file has three lines before its values. Then come thirteen of the fifteen table values,
    // as top and left are left out, three extra values, and one line for each choice.
    EXPECT_EQ(lines, 3 + 13 + 3 + static_cast<std::ptrdiff_t>(ChoiceSettingSuffixes().size()));
    // No place was stored, so the one passed in comes back. It equals the place in
    // FirstStartOptions, which is why the full comparison below can hold.
    const Options read = ReadOptions("web", kTop, kLeft);
    EXPECT_TRUE(read == options) << Describe(read);
    EXPECT_EQ(Choices(read), Choices(options));
    // Checked by itself, since neither the comparison nor Choices covers this field.
    EXPECT_TRUE(read.keepDate);
    // A name with only such a value stored has settings already.
    Store("\"other-NamePattern\"=\"{name}\"\n");
    EXPECT_TRUE(HasStoredSettings("other"));
}

TEST_F(SchemaTest, WidthStoredAsTextReadsAsTheDefault) {
    // The width is text and gives its default of 800, but this does not spoil its neighbour: 1e0
    // is 480.
    Store("\"resize-Width\"=\"640\"\n\"resize-Height\"=dword:000001e0\n");
    EXPECT_EQ(Read().imageWidth, 800);
    EXPECT_EQ(Read().imageHeight, 480);
}

TEST_F(SchemaTest, StayOnTopSevenReadsTrueAndIsWrittenBackAsOne) {
    // Any number but zero reads as true. The 7 itself is not remembered, so writing the options
    // back stores a plain 1.
    Store("\"resize-StayOnTop\"=dword:00000007\n");
    const Options options = Read();
    EXPECT_TRUE(options.stayOnTop);
    EXPECT_TRUE(WriteOptions("resize", options));
    EXPECT_NE(ReadFileText(KeyFile()).find("\"resize-StayOnTop\"=dword:00000001\n"),
              std::string::npos);
}

TEST_F(SchemaTest, EmptyTargetDirReadsAsTheEmptyDefault) {
    // The registry functions give the default for an empty string. The default is empty too, so
    // the result is the same.
    Store("\"resize-TargetDir\"=\"\"\n");
    EXPECT_EQ(Read().targetDir, "");
}

TEST_F(SchemaTest, QualityIsHeldWithinItsRangeAndStoredSo) {
    // The first entry names std::pair, and the type of the other braces follows from it. The
    // quality is held between 25 and 100: a is 10 and rises to 25, 3e8 is 1000 and drops to 100,
    // ffffffff is -1 and becomes 25, while 32 is 50 and stays.
    for (const auto& [stored, expected] : {std::pair{"0000000a", 25},
                                           {"00000019", 25},
                                           {"00000064", 100},
                                           {"000003e8", 100},
                                           {"ffffffff", 25},
                                           {"00000032", 50}}) {
        Store(std::string("\"resize-JPGQuality\"=dword:") + stored + "\n");
        const Options options = Read();
        EXPECT_EQ(options.jpgQuality, expected) << stored;
        EXPECT_TRUE(WriteOptions("resize", options));
        EXPECT_EQ(Read().jpgQuality, expected) << stored;
    }
}

// The sizes used equal the sizes shown: unless pixels are selected, the unit handler shows
// sizes above 100 as 100.
struct UnitCase {
    const char* label;
    // Left empty, both defaults hold, which means pixels.
    const char* units;  // stored "-Pixel" and "-Percent" lines
    std::int32_t width;
    std::int32_t height;
};

void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << c.label;
}

class PercentLimitTest : public SchemaTest, public ::testing::WithParamInterface<UnitCase> {};

// The width is stored as 800 and the height as 0, so a single read shows both that a large size is
// cut and that a zero is not raised.
TEST_P(PercentLimitTest, SizesAboveOneHundredAreLimited) {
    Store(std::string("\"resize-Width\"=dword:00000320\n\"resize-Height\"=dword:00000000\n") +
          GetParam().units);
    const Options options = Read();
    EXPECT_EQ(options.imageWidth, GetParam().width);
    EXPECT_EQ(options.imageHeight, GetParam().height);
}

// In "percentWins" the pixel value is not stored and starts as true, but the stored percent clears
// it. In "noUnit" neither is selected and the limit still applies, so it depends on pixels being
// off, not on percent being on.
INSTANTIATE_TEST_SUITE_P(
    Schema, PercentLimitTest,
    ::testing::Values(
        UnitCase{"pixel", "", 800, 0},
        UnitCase{"percent", "\"resize-Pixel\"=dword:00000000\n\"resize-Percent\"=dword:00000001\n",
                 100, 0},
        UnitCase{"percentWins", "\"resize-Percent\"=dword:00000001\n", 100, 0},
        UnitCase{"bothTrue", "\"resize-Percent\"=dword:00000001\n\"resize-Pixel\"=dword:00000001\n",
                 100, 0},
        UnitCase{"noUnit", "\"resize-Pixel\"=dword:00000000\n", 100, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SchemaTest, PercentLimitAppliesToTheHeightToo) {
    // Hexadecimal 32 is 50 and is kept, while 258 is 600 and is cut to 100: each size is limited
    // on its own.
    Store(
        "\"resize-Width\"=dword:00000032\n\"resize-Height\"=dword:00000258\n"
        "\"resize-Percent\"=dword:00000001\n");
    const Options options = Read();
    EXPECT_EQ(options.imageWidth, 50);
    EXPECT_EQ(options.imageHeight, 100);
    // Pixel is not stored and is true by default, so its false here comes from percent clearing
    // it.
    EXPECT_TRUE(options.percent);
    EXPECT_FALSE(options.pixel);
}

// A stored true selects its button and clears the others of its group; a stored false
// clears only its own button. "-" stands for a value that is not stored (its default is read).
struct RadioCase {
    const char* label;
    // Listed in table order, because the outcome depends on which true comes later. Both texts
    // below have one character for each entry.
    std::vector<const char*> suffixes;
    std::string stored;    // one of '1', '0', '-' per suffix
    std::string expected;  // '1' or '0' per suffix
};

void PrintTo(const RadioCase& c, std::ostream* os) {
    *os << c.label;
}

class RadioGroupTest : public SchemaTest, public ::testing::WithParamInterface<RadioCase> {};

TEST_P(RadioGroupTest, LastTrueWinsAndAllFalseSelectsNone) {
    const RadioCase& c = GetParam();
    std::string lines;
    for (std::size_t i = 0; i < c.suffixes.size(); ++i) {
        // A dash leaves the line out altogether, which is not the same as storing 0.
        if (c.stored[i] != '-') {
            // The single digit follows seven zeros to make the eight that a dword has.
            lines +=
                std::string("\"resize") + c.suffixes[i] + "\"=dword:0000000" + c.stored[i] + "\n";
        }
    }
    Store(lines);
    const Options options = Read();
    std::string selected;
    for (const char* suffix : c.suffixes) {
        for (const SchemaEntry& setting : SettingsSchema()) {
            if (std::string(setting.suffix) == suffix) {
                // Every suffix in these groups belongs to a boolean. For a field of another type
                // std::get would throw.
                selected += options.*std::get<bool Options::*>(setting.field) ? '1' : '0';
            }
        }
    }
    EXPECT_EQ(selected, c.expected);
}

const std::vector<const char*> kPlaces = {"-SameAsSource", "-TargetFolder", "-Clipboard"};
const std::vector<const char*> kFormats = {"-OutputJPG", "-OutputBMP"};
const std::vector<const char*> kUnits = {"-Pixel", "-Percent"};

// In "placesFirstOnly" the first button is selected, the second is not stored and reads as false,
// and the third then takes over: 001. In "placesDefaultCleared" the first is on by default until
// the second clears it: 010. In "placesFalseAlone" the stored 0 clears the first and nothing
// selects another, so none remains, and the default does not come back.
INSTANTIATE_TEST_SUITE_P(Schema, RadioGroupTest,
                         ::testing::Values(RadioCase{"placesDefault", kPlaces, "---", "100"},
                                           RadioCase{"placesConsistent", kPlaces, "010", "010"},
                                           RadioCase{"placesAllFalse", kPlaces, "000", "000"},
                                           RadioCase{"placesTwoTrue", kPlaces, "110", "010"},
                                           RadioCase{"placesAllTrue", kPlaces, "111", "001"},
                                           RadioCase{"placesFirstOnly", kPlaces, "1-1", "001"},
                                           RadioCase{"placesDefaultCleared", kPlaces, "-1-", "010"},
                                           RadioCase{"placesFalseAlone", kPlaces, "0--", "000"},
                                           RadioCase{"formatsAllFalse", kFormats, "00", "00"},
                                           RadioCase{"formatsBothTrue", kFormats, "11", "01"},
                                           RadioCase{"formatsBmp", kFormats, "-1", "01"},
                                           RadioCase{"unitsBothTrue", kUnits, "11", "01"},
                                           RadioCase{"unitsAllFalse", kUnits, "00", "00"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SchemaTest, TwoProgramNamesKeepTheirOwnValues) {
    // Each set differs from the defaults in other fields than the second one does, so values that
    // crossed over would be noticed.
    Options first = FirstStartOptions();
    first.imageWidth = 400;
    first.imageHeight = 200;
    Options second = FirstStartOptions();
    second.outputJpg = false;
    second.outputBmp = true;
    second.targetDir = "/srv/out";
    EXPECT_TRUE(WriteOptions("resize-jpg-400x200", first));
    EXPECT_TRUE(WriteOptions("Brenvik", second));
    // The first name is written again after the second, which must neither disturb the other set
    // nor add its lines a second time.
    EXPECT_TRUE(WriteOptions("resize-jpg-400x200", first));  // closed again, in turn
    const Options readFirst = ReadOptions("resize-jpg-400x200", kTop, kLeft);
    const Options readSecond = ReadOptions("Brenvik", kTop, kLeft);
    EXPECT_TRUE(readFirst == first) << Describe(readFirst);
    EXPECT_TRUE(readSecond == second) << Describe(readSecond);
    const std::string text = ReadFileText(KeyFile());
    const std::ptrdiff_t lines = std::count(text.begin(), text.end(), '\n');
    // Three lines before the values and fifteen for each name; repeated lines from the third write
    // would raise the count.
    EXPECT_EQ(lines, 3 + 30);
}

TEST_F(SchemaTest, UnwritableStoreIsReportedNotRaised) {
    // Without both variables there is no folder for the key file. The write must return false
    // rather than throw, and a read still gives a full set of defaults.
    test::TestHome::Set("HOME", std::nullopt);
    test::TestHome::Set("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_FALSE(WriteOptions("resize", FirstStartOptions()));
    const Options options = Read();
    EXPECT_TRUE(options == FirstStartOptions()) << Describe(options);
}

}  // namespace
}  // namespace brenvik
