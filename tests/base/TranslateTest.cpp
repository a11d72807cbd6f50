// The texts' mechanics: values filled into a text in any order, counts grouped by the
// language's separator, and the catalog chosen by the locale.

#include "base/Translate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace brenvik {
namespace {

// The language of the texts as the environment gives it; C, with nothing set.
class Language {
  public:
    explicit Language(const char* lang, const char* language = nullptr) {
        ::setenv("LANG", lang, 1);
        language != nullptr ? ::setenv("LANGUAGE", language, 1) : ::unsetenv("LANGUAGE");
        UseTranslations(BRENVIK_CATALOG_DIR);
    }
    ~Language() {
        ::setenv("LANG", "C", 1);
        ::unsetenv("LANGUAGE");
        UseTranslations(BRENVIK_CATALOG_DIR);
    }
};

TEST(TranslateTest, FillPutsEachValueAtItsNumber) {
    const struct {
        const char* pattern;
        std::string expected;
    } cases[] = {
        {"%1 of %2", "a of b"}, {"%2 von %1", "b von a"},
        {"%1%1", "aa"},         {"50 % and %3", "50 % and %3"},  // no such value: left as it is
        {"100%", "100%"},       {"%", "%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fill(c.pattern, {"a", "b"}), c.expected) << c.pattern;
    }
    // A value is never searched for markers itself.
    EXPECT_EQ(Fill("%1 %2", {"%2", "x"}), "%2 x");
}

TEST(TranslateTest, CountsAreGroupedInTheLanguage) {
    const std::pair<std::size_t, std::string> english[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {9998, "9,998"}, {1234567, "1,234,567"}};
    for (const auto& [count, text] : english) {
        EXPECT_EQ(GroupedCount(count), text);
    }
    const Language german("de_DE.UTF-8");
    EXPECT_EQ(GroupedCount(9998), "9.998");
    EXPECT_EQ(GroupedCount(1234567), "1.234.567");
    EXPECT_EQ(GroupedCount(999), "999");
}

TEST(TranslateTest, TheLocaleChoosesTheCatalog) {
    EXPECT_EQ(Tr("Out of system resources"), "Out of system resources");
    EXPECT_EQ(TranslationLanguage(), "");
    {
        const Language german("de_DE.UTF-8");
        EXPECT_EQ(Tr("Out of system resources"), "Nicht genügend Systemressourcen");
        EXPECT_EQ(TranslationLanguage(), "de");
        EXPECT_EQ(Fill(TrN("%1 picture", "%1 pictures", 1), {"1"}), "1 Bild");
        EXPECT_EQ(Fill(TrN("%1 picture", "%1 pictures", 2), {"2"}), "2 Bilder");
        EXPECT_EQ(Tr(""), "");  // the catalog's header is no text
    }
    {
        const Language english("en_US.UTF-8");
        EXPECT_EQ(Tr("Out of system resources"), "Out of system resources");
        EXPECT_EQ(Fill(TrN("%1 picture", "%1 pictures", 1), {"1"}), "1 picture");
        EXPECT_EQ(TranslationLanguage(), "");
    }
    {
        // A language the program has no catalog for: the texts as written.
        const Language french("en_US.UTF-8", "fr");
        EXPECT_EQ(Tr("Out of system resources"), "Out of system resources");
    }
}

}  // namespace
}  // namespace brenvik
