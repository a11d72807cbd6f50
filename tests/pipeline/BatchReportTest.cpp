/*
 * Checks the sentence BatchDoneText builds for a finished batch, in English and in German. Each
 * table row is a DoneCase, which CountsOf and OptionsOf turn into the counts and options the
 * function takes; the result must equal the row's text exactly. The German suite makes the same
 * comparison, but its fixture changes the process environment before each test and sets it to the
 * C locale afterwards, so the two suites can share one program.
 */
#include "pipeline/BatchReport.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/Translate.h"

namespace brenvik {
namespace {

// Rows fill this by position, so the field order is part of every row: two counts swapped still
// compile. A new field belongs at the end, with a default.
struct DoneCase {
    const char* name;
    std::size_t written, skipped, failed, upToDate;
    // A 0 leaves that side out of the text: 800 and 0 read "a width of 800", 0 and 50 with percent
    // "a height of 50 %".
    std::int32_t width, height;
    bool percent;
    const char* place;    // "beside", "clipboard" or a folder
    const char* sources;  // the folder the sources share, "" when they are in several
    const char* text;
    // Left empty when several pictures went to the clipboard, the text says "the last one" instead
    // of a file name.
    std::string onClipboard = {};  // the source whose picture the clipboard holds
};

class BatchDoneTextTest : public testing::TestWithParam<DoneCase> {};

BatchCounts CountsOf(const DoneCase& c) {
    BatchCounts counts;
    counts.written = c.written;
    counts.skipped = c.skipped;
    counts.failed = c.failed;
    counts.upToDate = c.upToDate;
    counts.sourcesFolder = c.sources;
    return counts;
}

Options OptionsOf(const DoneCase& c) {
    Options options;
    options.imageWidth = c.width;
    options.imageHeight = c.height;
    options.percent = c.percent;
    // A std::string, so that == compares characters and not pointers.
    const std::string place = c.place;
    options.sameAsSource = place == "beside";
    options.clipboard = place == "clipboard";
    // Exactly one of the three places is set: whatever is not one of the two keywords, such as
    // "/srv/web", counts as a folder path.
    options.targetFolder = !options.sameAsSource && !options.clipboard;
    options.targetDir = options.targetFolder ? place : "";
    return options;
}

TEST_P(BatchDoneTextTest, SaysWhatWasDone) {
    const DoneCase& c = GetParam();
    // "/home/ana" is the home folder, which the text shortens: "/home/ana/Pictures" becomes
    // "~/Pictures", while "/srv/web" stays whole.
    EXPECT_EQ(BatchDoneText(CountsOf(c), OptionsOf(c), "/home/ana", c.onClipboard), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchDoneTextTest,
    testing::Values(
        DoneCase{"OneFolder", 120, 0, 0, 0, 800, 600, false, "beside", "/home/ana/Pictures",
                 "120 pictures resized to 800 \u00d7 600 in ~/Pictures"},
        DoneCase{"SeveralFolders", 1, 2, 1, 0, 800, 0, false, "beside", "",
                 "1 picture resized to a width of 800 beside their sources, 2 skipped, 1 failed"},
        DoneCase{"ChosenFolder", 5, 0, 0, 3, 0, 50, true, "/srv/web", "/home/ana",
                 "5 pictures resized to a height of 50 % in /srv/web, 3 up to date"},
        DoneCase{"Home", 2, 0, 0, 0, 50, 50, true, "/home/ana", "/x",
                 "2 pictures resized to 50 % \u00d7 50 % in ~"},
        DoneCase{"Clipboard", 1, 0, 0, 0, 800, 600, false, "clipboard", "/x",
                 "1 picture resized to 800 \u00d7 600 onto the clipboard", "/x/a.jpg"},
        // Each picture put on the clipboard replaced the one before.
        DoneCase{"SeveralOntoTheClipboard", 3, 1, 0, 0, 800, 600, false, "clipboard", "/x",
                 "3 pictures resized to 800 \u00d7 600, 1 skipped; only the last, \"c.jpg\", is "
                 "on the clipboard",
                 "/x/c.jpg"},
        DoneCase{"SeveralOntoTheClipboardLastUnknown", 2, 0, 0, 0, 0, 50, true, "clipboard", "/x",
                 "2 pictures resized to a height of 50 %; only the last one is on the clipboard"},
        DoneCase{"NoneOntoTheClipboard", 0, 0, 2, 0, 800, 600, false, "clipboard", "/x",
                 "0 pictures resized to 800 \u00d7 600 onto the clipboard, 2 failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The notification under a German locale: the counts' forms, the size and the place.
class GermanBatchDoneTextTest : public BatchDoneTextTest {
  protected:
    // C.UTF-8 is built into the C library, so German needs no generated locale here (nor
    // under qemu, where the arm64 build runs these tests).
    GermanBatchDoneTextTest() {
        ::setenv("LANG", "C.UTF-8", 1);
        ::setenv("LANGUAGE", "de", 1);
        // Only the catalog folder is passed, so the language must be in the environment before
        // this call.
        UseTranslations(BRENVIK_CATALOG_DIR);
    }
    ~GermanBatchDoneTextTest() override {
        ::setenv("LANG", "C", 1);
        ::unsetenv("LANGUAGE");
        UseTranslations(BRENVIK_CATALOG_DIR);
    }
};

// A derived fixture does not inherit its base's TEST_P bodies, so the comparison is repeated here.
TEST_P(GermanBatchDoneTextTest, SaysWhatWasDoneInGerman) {
    const DoneCase& c = GetParam();
    EXPECT_EQ(BatchDoneText(CountsOf(c), OptionsOf(c), "/home/ana", c.onClipboard), c.text);
}

// The inputs equal those of the English rows of the same names; 120 and 1 written cover "Bilder"
// and "Bild".
INSTANTIATE_TEST_SUITE_P(
    Batches, GermanBatchDoneTextTest,
    testing::Values(
        DoneCase{"OneFolder", 120, 0, 0, 0, 800, 600, false, "beside", "/home/ana/Pictures",
                 "120 Bilder auf 800 \u00d7 600 skaliert, gespeichert in ~/Pictures"},
        DoneCase{"SeveralFolders", 1, 2, 1, 0, 800, 0, false, "beside", "",
                 "1 Bild auf eine Breite von 800 skaliert, neben ihren Quellen gespeichert, 2 "
                 "\u00fcbersprungen, 1 fehlgeschlagen"},
        DoneCase{"ChosenFolder", 5, 0, 0, 3, 0, 50, true, "/srv/web", "/home/ana",
                 "5 Bilder auf eine H\u00f6he von 50 % skaliert, gespeichert in /srv/web, 3 "
                 "bereits aktuell"},
        DoneCase{"SeveralOntoTheClipboard", 3, 1, 0, 0, 800, 600, false, "clipboard", "/x",
                 "3 Bilder auf 800 \u00d7 600 skaliert, 1 \u00fcbersprungen; nur das letzte, "
                 "\u201ec.jpg\u201c, ist in der Zwischenablage",
                 "/x/c.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brenvik
