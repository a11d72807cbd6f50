/*
 * Checks how a command line becomes settings, a run request or an error, and how a list of files
 * is read. Option rows go through ParseArguments and then ApplyChanges, starting from a default
 * Options with a few fields set, so many expected numbers rest on those defaults. Error rows
 * compare the whole text of the exception. The list tests read from temporary files, from
 * /dev/zero and from a pipe opened by way of /dev/fd, so they need a system that has these.
 */
#include "app/Arguments.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik {
namespace {

using Action = RunRequest::Action;

// Fixes the program's name, which is where the "(see brenvik --help)" in the expected errors comes
// from.
RunRequest Parse(const std::vector<std::string>& arguments) {
    return ParseArguments(arguments, "brenvik");
}

// ---- Options for one run --------------------------------------------------------------

// What a run's options make of the stored settings (800 x 600 pixels, aspect not kept,
// JPEG at 80 beside the source, unless the case says otherwise).
struct ChangeCase {
    // Becomes the last part of the test's name, so it must be unique within the table and keep to
    // letters, digits and underscores, as googletest demands.
    const char* name;
    std::vector<std::string> arguments;
    // The aspect setting before the run. It decides whether --width 400 alone leaves the stored
    // height (400 x 600) or makes it the derived side (400 x 0).
    bool storedRatio;
    // Also picks the stored sides: 50 x 40 when true, the defaults of Options when false.
    bool storedPercent;
    // Expected:
    std::int32_t width;
    // Either side may be 0, which stands for the side derived from the other. In this table that
    // happens exactly in the rows that expect ratio to be true.
    std::int32_t height;
    bool ratio;
    bool percent;
    // False stands for BMP: the test expects outputBmp to be the opposite of outputJpg.
    bool jpeg;
    std::int32_t quality;
    const char* place;  // "beside", "clipboard" or the folder
};

class ApplyChangesTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(ApplyChangesTest, GivesTheValuesTheJobReads) {
    const ChangeCase& c = GetParam();
    // The 800 x 600, the quality of 80 and the place beside the source are not set here but are
    // the defaults of Options; a new default there means new numbers in many rows.
    Options stored;
    stored.ratio = c.storedRatio;
    stored.percent = c.storedPercent;
    // percent and pixel are two flags for one choice, so both are set here, and the checks below
    // expect them to stay opposite.
    stored.pixel = !c.storedPercent;
    // 800 x 600 would lie above the limit of 100 percent, so percent rows store sides within it.
    // PixelsFromStoredPercent shows that a change of unit converts nothing: the stored height of
    // 40 percent is then 40 pixels.
    if (c.storedPercent) {
        stored.imageWidth = 50;
        stored.imageHeight = 40;
    }
    const RunRequest request = Parse(c.arguments);
    // The result is a separate Options and stored keeps its values, which lets the last checks
    // compare the two.
    const Options options = ApplyChanges(stored, request.changes);
    EXPECT_EQ(options.imageWidth, c.width);
    EXPECT_EQ(options.imageHeight, c.height);
    EXPECT_EQ(options.ratio, c.ratio);
    EXPECT_EQ(options.percent, c.percent);
    EXPECT_EQ(options.pixel, !c.percent);
    EXPECT_EQ(options.outputJpg, c.jpeg);
    EXPECT_EQ(options.outputBmp, !c.jpeg);
    EXPECT_EQ(options.jpgQuality, c.quality);
    const std::string place = c.place;
    EXPECT_EQ(options.sameAsSource, place == "beside");
    EXPECT_EQ(options.clipboard, place == "clipboard");
    // Exactly one of the three place flags is expected to be set; a place that is neither of the
    // two words is taken as a folder path.
    EXPECT_EQ(options.targetFolder, place != "beside" && place != "clipboard");
    // Only folder rows say what targetDir must hold; for the other places its value is left open.
    if (options.targetFolder) {
        EXPECT_EQ(options.targetDir, place);
    }
    // The stored window values are never touched.
    EXPECT_EQ(options.top, stored.top);
    EXPECT_EQ(options.stayOnTop, stored.stayOnTop);
}

// Both spellings of a value, "--size 640x0" and "--size=640x0", are covered, and "0X480" shows
// that a capital X separates the sides too. Giving both sides turns a kept aspect off (Size),
// while a 0 turns it on. HeightKeepingTheAspect starts from 800 x 600: --keep-ratio derives the
// height, then --height 300 makes the width the derived side, which leaves 0 x 300. The rows with
// /tmp need that folder to exist, because --out refuses a missing one.
INSTANTIATE_TEST_SUITE_P(
    Lines, ApplyChangesTest,
    testing::Values(
        ChangeCase{
            "NoOptions", {"a.jpg"}, false, false, 800, 600, false, false, true, 80, "beside"},
        ChangeCase{"Size",
                   {"--size", "1024x768", "a.jpg"},
                   true,
                   false,
                   1024,
                   768,
                   false,
                   false,
                   true,
                   80,
                   "beside"},
        ChangeCase{"SizeWithDerivedHeight",
                   {"--size=640x0", "a.jpg"},
                   false,
                   false,
                   640,
                   0,
                   true,
                   false,
                   true,
                   80,
                   "beside"},
        ChangeCase{"SizeWithDerivedWidth",
                   {"--size", "0X480", "a.jpg"},
                   false,
                   false,
                   0,
                   480,
                   true,
                   false,
                   true,
                   80,
                   "beside"},
        // As typing into the window's fields: with the aspect kept, the other side is derived.
        ChangeCase{"WidthKeepingTheAspect",
                   {"--width", "400", "a.jpg"},
                   true,
                   false,
                   400,
                   0,
                   true,
                   false,
                   true,
                   80,
                   "beside"},
        ChangeCase{"WidthAlone",
                   {"--width", "400", "a.jpg"},
                   false,
                   false,
                   400,
                   600,
                   false,
                   false,
                   true,
                   80,
                   "beside"},
        ChangeCase{"HeightKeepingTheAspect",
                   {"--keep-ratio", "--height", "300", "a.jpg"},
                   false,
                   false,
                   0,
                   300,
                   true,
                   false,
                   true,
                   80,
                   "beside"},
        // Ticking the box derives the height when both sides are given.
        ChangeCase{"KeepRatio",
                   {"--keep-ratio", "a.jpg"},
                   false,
                   false,
                   800,
                   0,
                   true,
                   false,
                   true,
                   80,
                   "beside"},
        ChangeCase{"NoKeepRatioLeavesTheSides",
                   {"--no-keep-ratio", "a.jpg"},
                   true,
                   false,
                   800,
                   600,
                   false,
                   false,
                   true,
                   80,
                   "beside"},
        // Selecting Percent limits stored sides to 100, as the window does.
        ChangeCase{"PercentLimitsStoredSides",
                   {"--percent", "a.jpg"},
                   false,
                   false,
                   100,
                   100,
                   false,
                   true,
                   true,
                   80,
                   "beside"},
        ChangeCase{"PercentSize",
                   {"--percent", "--size", "50x0", "a.jpg"},
                   false,
                   false,
                   50,
                   0,
                   true,
                   true,
                   true,
                   80,
                   "beside"},
        ChangeCase{"PixelsFromStoredPercent",
                   {"--pixels", "--width", "320", "a.jpg"},
                   false,
                   true,
                   320,
                   40,
                   false,
                   false,
                   true,
                   80,
                   "beside"},
        ChangeCase{"BmpOutput",
                   {"--format", "bmp", "a.jpg"},
                   false,
                   false,
                   800,
                   600,
                   false,
                   false,
                   false,
                   80,
                   "beside"},
        ChangeCase{"Quality",
                   {"--quality", "25", "--format=jpeg", "a.jpg"},
                   false,
                   false,
                   800,
                   600,
                   false,
                   false,
                   true,
                   25,
                   "beside"},
        ChangeCase{"Clipboard",
                   {"--clipboard", "a.jpg"},
                   false,
                   false,
                   800,
                   600,
                   false,
                   false,
                   true,
                   80,
                   "clipboard"},
        // Places are one group: the last one given counts.
        ChangeCase{"OutThenBeside",
                   {"--out", "/tmp", "--beside-source", "a.jpg"},
                   false,
                   false,
                   800,
                   600,
                   false,
                   false,
                   true,
                   80,
                   "beside"},
        ChangeCase{"Out",
                   {"--clipboard", "--out=/tmp", "a.jpg"},
                   false,
                   false,
                   800,
                   600,
                   false,
                   false,
                   true,
                   80,
                   "/tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command line the program cannot follow: one line, the program's name before it when it is
// printed, and nothing done.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* error;
};

// Separate from ApplyChangesTest because these rows have no resulting settings to compare, only a
// message.
class UsageErrorTest : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, NamesTheMistake) {
    const UsageCase& c = GetParam();
    try {
        // Parsing and applying both stand in the try block: a row passes whichever of the two
        // throws, so a check may move from one to the other without a change here.
        const RunRequest request = Parse(c.arguments);
        Options stored;
        ApplyChanges(stored, request.changes);
        // Reached only when both calls returned normally. Without it, a mistake that the program
        // accepts would pass the test unnoticed.
        ADD_FAILURE() << "no usage error";
    } catch (const UsageError& error) {
        // The full text is compared, so rewording a message means changing its rows, and the
        // quoted value must be what was typed. An exception of another type is not caught here and
        // fails the test.
        EXPECT_EQ(std::string(error.what()), c.error);
    }
}

// The quality is probed one step outside its range of 25 to 100, with 24 and 101. A width of
// 99999999999 does not fit 32 bits (at most 2147483647) and gets the same message as 0. A given
// side above 100 percent is an error whether --percent comes before or after it, whereas
// PercentLimitsStoredSides lowers a stored side to 100. Likewise --keep-ratio is refused when both
// sides are given, but derives the height when both are merely stored.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, UsageErrorTest,
    testing::Values(
        UsageCase{"Unknown",
                  {"--sise", "800x600", "a.jpg"},
                  "unknown option \"--sise\" (see brenvik --help)"},
        UsageCase{"UnknownShort", {"-x.jpg"}, "unknown option \"-x.jpg\" (see brenvik --help)"},
        UsageCase{"MissingValue",
                  {"a.jpg", "--width"},
                  "option --width needs a value (see brenvik --help)"},
        UsageCase{"ValueOnAFlag",
                  {"--percent=1", "a.jpg"},
                  "option --percent takes no value (see brenvik --help)"},
        UsageCase{"ZeroWidth",
                  {"--width", "0", "a.jpg"},
                  "bad value \"0\" for --width: a whole number of at least 1 is needed"},
        UsageCase{"NegativeHeight",
                  {"--height", "-5", "a.jpg"},
                  "bad value \"-5\" for --height: a whole number of at least 1 is needed"},
        UsageCase{"HugeWidth",
                  {"--width", "99999999999", "a.jpg"},
                  "bad value \"99999999999\" for --width: a whole number of at least 1 is needed"},
        UsageCase{"SizeForm",
                  {"--size", "800*600", "a.jpg"},
                  "bad value \"800*600\" for --size: WIDTHxHEIGHT is needed, such as 800x600 or "
                  "800x0"},
        UsageCase{"SizeWithoutPixels",
                  {"--size", "0x0", "a.jpg"},
                  "bad value \"0x0\" for --size: one side at least must be given (0 derives a "
                  "side)"},
        UsageCase{"Format",
                  {"--format", "gif", "a.jpg"},
                  "bad value \"gif\" for --format: jpg, bmp, png, webp or avif is needed"},
        UsageCase{"FitWithoutPixels",
                  {"--fit", "0x0", "a.jpg"},
                  "bad value \"0x0\" for --fit: one side at least must be given (0 is no "
                  "limit)"},
        UsageCase{"FillWithoutASide",
                  {"--fill", "400x0", "a.jpg"},
                  "bad value \"400x0\" for --fill: both sides of the box must be given"},
        UsageCase{"FillForm",
                  {"--fill", "400", "a.jpg"},
                  "bad value \"400\" for --fill: WIDTHxHEIGHT is needed, such as 400x400"},
        UsageCase{"FitPercentAbove100",
                  {"--percent", "--fit", "50x150", "a.jpg"},
                  "--fit 50x150: a size in percent is at most 100"},
        UsageCase{"MaxSizeUnit",
                  {"--max-size", "200KB", "a.jpg"},
                  "bad value \"200KB\" for --max-size: a number of bytes, or a number followed "
                  "by K (1,000 bytes) or M (1,000,000 bytes), such as 200K, is needed"},
        UsageCase{"MaxSizeZero",
                  {"--max-size=0", "a.jpg"},
                  "bad value \"0\" for --max-size: a limit of at least 1 byte is needed"},
        UsageCase{"NameLeavesTheFolder",
                  {"--name", "../{name}", "a.jpg"},
                  "bad value \"../{name}\" for --name: a name may not hold \"/\" or \"..\": "
                  "each output stays in its folder"},
        UsageCase{"NameEmpty",
                  {"--name=", "a.jpg"},
                  "bad value \"\" for --name: a pattern that names the file is needed, such as "
                  "{name}_{width}x{height}"},
        UsageCase{"NameUnknownField",
                  {"--name", "{name}_{w}", "a.jpg"},
                  "bad value \"{name}_{w}\" for --name: {w} is no field (the fields are {name}, "
                  "{width}, {height} and {ext}, and {{ and }} stand for { and })"},
        UsageCase{"QualityLow",
                  {"--quality", "24", "a.jpg"},
                  "bad value \"24\" for --quality: a JPEG quality from 25 to 100 is needed"},
        UsageCase{"QualityHigh",
                  {"--quality=101", "a.jpg"},
                  "bad value \"101\" for --quality: a JPEG quality from 25 to 100 is needed"},
        UsageCase{"PercentAbove100",
                  {"--percent", "--width", "150", "a.jpg"},
                  "--width 150: a size in percent is at most 100"},
        UsageCase{"PercentAfterSize",
                  {"--size", "50x200", "--percent", "a.jpg"},
                  "--size 50x200: a size in percent is at most 100"},
        UsageCase{"KeepRatioWithBothSides",
                  {"--keep-ratio", "--size", "800x600", "a.jpg"},
                  "--keep-ratio needs one side derived: give 0 for it, as in --size 800x0"},
        UsageCase{"MissingOutFolder",
                  {"--out", "/no/such/folder", "a.jpg"},
                  "the folder \"/no/such/folder\" given to --out does not exist"},
        UsageCase{"NullWithoutList",
                  {"--null", "a.jpg"},
                  "--null needs --files-from (see brenvik --help)"},
        UsageCase{"OptionsWithoutFiles",
                  {"--width", "400"},
                  "no files to resize: name them, or give --files-from (see brenvik --help)"},
        UsageCase{"ResizerName",
                  {"--new-resizer", "../evil"},
                  "bad value \"../evil\" for --new-resizer: a name of letters, digits, \".\", "
                  "\"_\" and \"-\" is needed"},
        UsageCase{"ResizerWithFiles",
                  {"--new-resizer", "small", "a.jpg"},
                  "--new-resizer takes options, not files (see brenvik --help)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test may share its name with the parameterized suite, because googletest registers that
// one under its prefix, as Lines/ApplyChangesTest.
TEST(ApplyChangesTest, OrientationMetadataAndDate) {
    Options stored;
    // Makes sure that the setting starts switched on; otherwise the --no-auto-rotate below would
    // have nothing to change and its check would prove nothing.
    EXPECT_TRUE(stored.autoRotate);
    const Options changed = ApplyChanges(
        stored, Parse({"--no-auto-rotate", "--keep-metadata", "--keep-date", "a.jpg"}).changes);
    EXPECT_FALSE(changed.autoRotate);
    EXPECT_TRUE(changed.keepMetadata);
    EXPECT_TRUE(changed.keepDate);
    // Starts from the changed settings, not from stored, so each of the three opposite options has
    // a value to turn back.
    const Options back = ApplyChanges(
        changed, Parse({"--auto-rotate", "--no-keep-metadata", "--no-keep-date", "a.jpg"}).changes);
    EXPECT_TRUE(back.autoRotate);
    EXPECT_FALSE(back.keepMetadata);
    EXPECT_FALSE(back.keepDate);
}

// The size modes, the limit, the formats and the name pattern: what the options make of
// stored settings (as one describes them: "fit 1600x1600, shrink 1, limit 200000, webp,
// {name}"), applied in the order given.
struct ChoiceChangeCase {
    const char* name;
    std::vector<std::string> arguments;
    // What Described() must give. It holds several settings at once, so a row also notices when an
    // option changes a setting it should leave alone.
    const char* expected;
};

// Puts the settings into one line that a row can spell out. shrinkOnly prints as 0 or 1, and a
// limit of 0 is how "no limit" appears. The BMP mark is read from outputBmp apart from the format,
// because the two can differ: after "--format bmp --format avif" the format is avif while the flag
// is still set.
std::string Described(const Options& options) {
    return ResizeModeName(options.resizeMode) + " " + std::to_string(options.imageWidth) + "x" +
           std::to_string(options.imageHeight) + ", shrink " + std::to_string(options.shrinkOnly) +
           ", limit " + std::to_string(options.maxFileSize) + ", " +
           ExtensionFor(OutputFormatOf(options)) + (options.outputBmp ? " (BMP button)" : "") +
           ", " + options.namePattern;
}

class ChoiceChangeTest : public testing::TestWithParam<ChoiceChangeCase> {};

TEST_P(ChoiceChangeTest, GivesTheValuesTheJobReads) {
    Options stored;
    // The mode, the limit and the format are set explicitly, so the rows do not depend on their
    // defaults. The row Stored gives no option and must get all three back.
    stored.resizeMode = ResizeMode::Fill;
    stored.maxFileSize = 500'000;
    stored.format = OutputFormat::Png;
    EXPECT_EQ(Described(ApplyChanges(stored, Parse(GetParam().arguments).changes)),
              GetParam().expected);
}

// Where options of one group meet, the last one counts: --fit 100x100 before --fill 64x48 ends as
// fill 64x48, and a second --name replaces the first. --size leaves the stored fill mode, while
// --width changes only a number and keeps it. The unit of a limit is decimal and may be a small
// letter: 2M is 2 x 1,000,000 = 2000000 bytes, and 200k is accepted before --no-max-size brings
// the limit to 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ChoiceChangeTest,
    testing::Values(
        ChoiceChangeCase{"Stored",
                         {"a.jpg"},
                         "fill 800x600, shrink 0, limit 500000, png, "
                         "{name}_{width}x{height}"},
        ChoiceChangeCase{"Fit",
                         {"--fit", "1600x1600", "--shrink-only", "a.jpg"},
                         "fit 1600x1600, shrink 1, limit 500000, png, {name}_{width}x{height}"},
        ChoiceChangeCase{"FitOneSide",
                         {"--fit=0x900", "a.jpg"},
                         "fit 0x900, shrink 0, limit 500000, png, {name}_{width}x{height}"},
        ChoiceChangeCase{"SizeIsSizeAgain",
                         {"--size", "640x0", "a.jpg"},
                         "size 640x0, shrink 0, limit 500000, png, {name}_{width}x{height}"},
        ChoiceChangeCase{"FillAfterFit",
                         {"--fit", "100x100", "--fill", "64x48", "a.jpg"},
                         "fill 64x48, shrink 0, limit 500000, png, {name}_{width}x{height}"},
        ChoiceChangeCase{"WidthKeepsTheMode",
                         {"--width", "300", "a.jpg"},
                         "fill 300x600, shrink 0, limit 500000, png, {name}_{width}x{height}"},
        ChoiceChangeCase{"Limit",
                         {"--max-size", "2M", "a.jpg"},
                         "fill 800x600, shrink 0, limit 2000000, png, {name}_{width}x{height}"},
        ChoiceChangeCase{"NoLimit",
                         {"--max-size", "200k", "--no-max-size", "a.jpg"},
                         "fill 800x600, shrink 0, limit 0, png, {name}_{width}x{height}"},
        ChoiceChangeCase{"Webp",
                         {"--format", "webp", "a.jpg"},
                         "fill 800x600, shrink 0, limit 500000, webp, {name}_{width}x{height}"},
        // jpg and bmp are what they always were: the buttons' choice, which a stored PNG,
        // WebP or AVIF gives way to.
        ChoiceChangeCase{"Jpeg",
                         {"--format", "jpg", "a.jpg"},
                         "fill 800x600, shrink 0, limit 500000, jpg, {name}_{width}x{height}"},
        ChoiceChangeCase{"Bmp",
                         {"--format", "bmp", "a.jpg"},
                         "fill 800x600, shrink 0, limit 500000, bmp (BMP button), "
                         "{name}_{width}x{height}"},
        ChoiceChangeCase{"AvifAfterBmp",
                         {"--format", "bmp", "--format", "avif", "a.jpg"},
                         "fill 800x600, shrink 0, limit 500000, avif (BMP button), "
                         "{name}_{width}x{height}"},
        ChoiceChangeCase{"Name",
                         {"--name", "{name}", "--name={name}-{ext}", "a.jpg"},
                         "fill 800x600, shrink 0, limit 500000, png, {name}-{ext}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseArgumentsTest, FilesAndWhatTheRunIsAskedToDo) {
    EXPECT_EQ(Parse({}).action, Action::Window);
    // Empty arguments count as absent, so a call with nothing but empty strings still opens the
    // window.
    EXPECT_EQ(Parse({"", ""}).action, Action::Window);
    for (const char* help : {"--help", "-h"}) {
        // The file given before the option does not turn the run into a resize: asking for help
        // comes first.
        EXPECT_EQ(Parse({"a.jpg", help}).action, Action::Help);
    }
    for (const char* version : {"--version", "-V"}) {
        EXPECT_EQ(Parse({version}).action, Action::Version);
    }
    // "--" ends the options; "-" and "./-x" are files.
    const RunRequest files = Parse({"a.jpg", "", "--", "-x.jpg", "--width"});
    EXPECT_EQ(files.action, Action::Resize);
    // The empty argument is dropped and "--" itself is not kept. Behind it "--width" is a file
    // name; before it, the same word at the end of the line would be an error for its missing
    // value.
    EXPECT_EQ(files.files, (std::vector<std::string>{"a.jpg", "-x.jpg", "--width"}));
    // Without "--", a file whose name starts with a dash needs a path in front: "./-x.jpg" is
    // taken as a file, while "-x.jpg" is an unknown option.
    EXPECT_EQ(Parse({"./-x.jpg", "-"}).files, (std::vector<std::string>{"./-x.jpg", "-"}));

    // The "-" after --files-from is taken as its value although it starts with a dash, and --null
    // is allowed because a list is given.
    const RunRequest list =
        Parse({"--files-from", "-", "--null", "--keep-going", "--skip-existing", "--summary"});
    EXPECT_EQ(list.action, Action::Resize);
    // No file is named, yet the run is a resize: the list stands in for the names. Without
    // --files-from, options alone are a usage error.
    EXPECT_TRUE(list.files.empty());
    EXPECT_EQ(list.filesFrom, std::optional<std::string>("-"));
    // One check for four flags, so a failure does not tell which of them was lost.
    EXPECT_TRUE(list.nullSeparated && list.keepGoing && list.skipExisting && list.summary);

    const RunRequest preset = Parse({"--new-resizer", "resize-small", "--width", "400"});
    EXPECT_EQ(preset.action, Action::NewResizer);
    EXPECT_EQ(preset.newResizerName, "resize-small");
    // Only --width counts as a change of settings; --new-resizer and its name are kept in fields
    // of their own.
    EXPECT_EQ(preset.changes.size(), 1u);
}

// A run given any option, "--" included, is a script's or a terminal's; the desktop starts the
// program with files only.
TEST(ParseArgumentsTest, AnyOptionMakesTheRunAnsweredByItself) {
    // Each row must hold at least one argument, because the loop names a failing row by its first
    // one. The second row shows what is not an option despite its look: an empty string, a lone
    // "-" and a path that starts with "./".
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"/p/a.jpg", "/p/b.jpg"}, false},
        {{"a.jpg", "", "-", "./-x.jpg"}, false},
        {{"--", "-x.jpg"}, true},
        {{"a.jpg", "--keep-going"}, true},
        {{"--summary", "a.jpg"}, true},
        {{"--size=8x0", "a.jpg"}, true},
        {{"--files-from", "list.txt"}, true},
        {{"--clipboard", "a.jpg"}, true},
    };
    for (const auto& [arguments, optionsGiven] : cases) {
        EXPECT_EQ(Parse(arguments).optionsGiven, optionsGiven) << arguments.front();
    }
}

// ---- File lists -----------------------------------------------------------------------

// Every entry of a list, read to its end.
std::vector<std::string> Entries(FileList& list) {
    std::vector<std::string> entries;
    // Next() gives an empty optional at the end of the list, which ends the loop. An error it
    // throws passes through and the entries gathered so far are lost, so this suits lists that are
    // expected to read to their end.
    while (std::optional<std::string> entry = list.Next()) {
        entries.push_back(*entry);
    }
    return entries;
}

struct ListCase {
    const char* name;
    // Written to the file byte for byte, so it may hold NUL bytes and bytes that are not valid
    // UTF-8.
    std::string content;
    bool nullSeparated;
    std::vector<std::string> entries;  // those read before the error, if any
    // Otherwise the number of the entry that is too long, as text, which the test puts into the
    // expected message.
    const char* error;                 // "" when the list reads to its end
};

class FileListTest : public testing::TestWithParam<ListCase> {};

TEST_P(FileListTest, TakesThePathsAsTheyAre) {
    const ListCase& c = GetParam();
    const test::TempFolder dir;
    test::WriteFileText(dir / "list", c.content);
    FileList list(dir / "list", c.nullSeparated);
    // Declared outside the try block and filled by a loop of its own instead of Entries(), so that
    // the paths read before an error are still there to compare.
    std::vector<std::string> entries;
    try {
        while (std::optional<std::string> entry = list.Next()) {
            entries.push_back(*entry);
        }
        // Reached only when the list came to its end without an error, so a row that expects one
        // fails here.
        EXPECT_STREQ("", c.error);
    } catch (const Error& error) {
        // The division binds more tightly than the additions, so the full path of the list stands
        // between the quotes.
        EXPECT_EQ(std::string(error.what()), "Entry " + std::string(c.error) +
                                                 " of the list of files \"" + dir / "list" +
                                                 "\" is longer than 4095 bytes, so it names no "
                                                 "file; the list is read no further");
    }
    // Stands after the try block to cover both outcomes: the paths before a bad entry must have
    // been handed out even when the list then failed.
    EXPECT_EQ(entries, c.entries);
    // Holds after an error too. In TooLong the line "b" follows the bad entry and must not be
    // given out by a further call.
    EXPECT_FALSE(list.Next().has_value());  // ended
}

// Exactly the longest entry that is accepted; the rows that add one more "n" to it expect an
// error.
const std::string kLongest(4095, 'n');

// Empty entries are skipped but still counted. In Blocks the 70000 line breaks are entries 1 to
// 70000, kLongest is 70001, and the 65530 letters are 70002, the number in the error. In TooLong
// the bad entry is the third, after "a" and an empty line. Nul gives its length because a string
// built from the literal alone would stop at the first NUL: 14 + 2 + 8 + 1 = 25 bytes. Leading
// blanks stay part of a name, and a last entry needs no separator.
INSTANTIATE_TEST_SUITE_P(
    Lists, FileListTest,
    testing::Values(
        ListCase{"Lines",
                 "a b.jpg\n\xff\xfe name.jpg\n\n  lead.jpg\nlast.jpg",
                 false,
                 {"a b.jpg", "\xff\xfe name.jpg", "  lead.jpg", "last.jpg"},
                 ""},
        ListCase{"Nul",
                 std::string("line\nbreak.jpg\0\0tab\t.jpg\0", 25),
                 true,
                 {"line\nbreak.jpg", "tab\t.jpg"},
                 ""},
        // Entries across the blocks the list is read in, and of the longest length a path has.
        ListCase{"Blocks",
                 std::string(70000, '\n') + kLongest + "\n" + std::string(65530, 'x') + "\nz",
                 false,
                 {kLongest},
                 "70002"},
        ListCase{"LongestLast", "a\n" + kLongest, false, {"a", kLongest}, ""},
        ListCase{"TooLong", "a\n\n" + kLongest + "n\nb\n", false, {"a"}, "3"},
        ListCase{"TooLongLast", std::string("a\0", 2) + kLongest + "n", true, {"a"}, "2"}),
    [](const auto& info) { return std::string(info.param.name); });

// A source of zeros is one endless entry without --null: the list says so at its first entry
// instead of holding more and more of it.
TEST(FileListSourceTest, AnEndlessEntryEndsTheList) {
    FileList list("/dev/zero", false);
    try {
        // No line break ever comes from this source, so only the limit on the length lets the call
        // return. If that limit were lost, the test would not fail cleanly but keep reading.
        list.Next();
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Entry 1 of the list of files \"/dev/zero\" is longer than 4095 bytes, so it "
                  "names no file; the list is read no further");
    }
}

// A list that cannot be read is a usage error before anything is read from it.
TEST(FileListSourceTest, AFolderOrAMissingFileIsAUsageError) {
    const test::TempFolder dir;
    // Both pairs must deduce to the same type, a string and a C string, or the braced list would
    // not compile. The reasons are the system's own texts for the two errors.
    for (const auto& [source, reason] : {std::pair{dir.Path(), "Is a directory"},
                                         std::pair{dir / "missing", "No such file or directory"}}) {
        try {
            // The constructor alone has to throw; Next() is not called. A folder needs this check
            // as much as a missing file, since opening one for reading can succeed and only the
            // read fails.
            FileList list(source, false);
            ADD_FAILURE() << "no usage error for " << source;
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "cannot read the list of files \"" + source + "\": " + reason);
        }
    }
}

// From a pipe, an entry is ready once its separator has come, or the writer has closed it.
TEST(FileListSourceTest, AnEntryIsReadyOnceItHasCome) {
    // ends[0] is the reading end and ends[1] the writing end.
    int ends[2];
    // An assertion that stops the test, because without the pipe the descriptors used below have
    // no valid value.
    ASSERT_EQ(::pipe(ends), 0);
    // Gives the open descriptor a path, as FileList takes its source by name. The path works only
    // while ends[0] is open, so the list must be constructed before that end is closed.
    const std::string listPath = "/dev/fd/" + std::to_string(ends[0]);
    const auto write = [&](const std::string& text) {
        // Inside the lambda a failed assertion leaves only the lambda, so the test goes on after
        // it. A short write counts as a failure too.
        ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    // One whole entry and the beginning of a second, so that the list must keep "b.j" until the
    // rest arrives.
    write("a.jpg\nb.j");
    FileList list(listPath, false);
    ::close(ends[0]);  // the list has its own descriptor
    EXPECT_TRUE(list.Ready());
    EXPECT_EQ(list.Next(), std::optional<std::string>("a.jpg"));
    // "b.j" may already have been read, but without its separator the entry is incomplete.
    EXPECT_FALSE(list.Ready());
    // Completes "b.jpg" and adds an empty line, which must not make the list ready again once
    // "b.jpg" is taken.
    write("pg\n\n");
    EXPECT_TRUE(list.Ready());
    EXPECT_EQ(list.Next(), std::optional<std::string>("b.jpg"));
    EXPECT_FALSE(list.Ready());
    write("c.jpg");
    // A name without its separator could still grow, so it is not given out while the writing end
    // is open.
    EXPECT_FALSE(list.Ready());
    ::close(ends[1]);
    // Closing the only writing end brings the end of the input, which completes "c.jpg" without a
    // separator.
    EXPECT_TRUE(list.Ready());
    EXPECT_EQ(Entries(list), std::vector<std::string>{"c.jpg"});
}

TEST(UsageTextTest, NamesTheProgramAndItsSettings) {
    // A name other than "brenvik" shows that the text uses the name it is given, both in its first
    // line and in front of a setting such as Width.
    const std::string text = UsageText("resize-small");
    EXPECT_TRUE(text.starts_with("Usage: resize-small [OPTION]... [FILE]...\n"));
    EXPECT_NE(text.find("resize-small-Width"), std::string::npos);
    EXPECT_NE(text.find("Exit status:"), std::string::npos);
    // The list is kept by hand: an option added to the program is checked here only once its name
    // is added too.
    for (const char* option :
         {"--size",          "--width",     "--height",      "--keep-ratio", "--no-keep-ratio",
          "--pixels",        "--percent",   "--format",      "--quality",    "--out",
          "--beside-source", "--clipboard", "--files-from",  "--null",       "--keep-going",
          "--skip-existing", "--summary",   "--new-resizer", "--help",       "--version",
          "--fit",           "--fill",      "--shrink-only", "--max-size",   "--no-max-size",
          "--name"}) {
        // The blank in front makes sure that the option starts a word of its own and is not found
        // inside a longer one. The option is printed on failure, as the loop shares one check.
        EXPECT_NE(text.find(std::string(" ") + option), std::string::npos) << option;
    }
}

}  // namespace
}  // namespace brenvik
