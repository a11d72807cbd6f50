#pragma once

// The program's texts in the user's language, through GNU gettext: one catalog, "brenvik",
// for the command line, the pipeline's messages and the windows alike (po/ holds the
// translations; po/README.md says how to add one).
//
// To mark a text, write it as the argument of Tr (or TrN, TrC, TrLater; QTr in the windows):
// xgettext finds it there, and the program shows its translation. The English text is the
// key and the text shown wherever no translation is in use (LANG=C, English locales), so it
// must be a plain string literal. A text with values takes them as %1 to %9 (Fill), in
// whatever order the translation needs them:
//
//     throw Error(Fill(Tr("Cannot read %1 file \"%2\". %3"), {kind, path, reason}));
//
// A comment starting "TRANSLATORS:" on the line before a marked text is shown to translators.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brenvik {

// The catalog's name: share/locale/<language>/LC_MESSAGES/brenvik.mo.
inline constexpr char kTextDomain[] = "brenvik";

// text in the user's language; text itself when the catalog has no translation of it.
std::string Tr(const char* text);

// The form of one or many for count (English: one when count is 1), in the user's language,
// whose catalog may have more forms: TrN("%1 picture", "%1 pictures", n). %1 is not filled in.
std::string TrN(const char* one, const char* many, std::size_t count);

// text with a context that tells the translator which of several meanings is meant (and
// keeps two meanings of one English text apart in the catalog).
std::string TrC(const char* context, const char* text);

// Marks text for translation where it cannot be translated yet (a table made before the
// catalog is chosen); Tr(text) translates it where it is used.
constexpr const char* TrLater(const char* text) {
    return text;
}

// pattern with each %1 to %9 replaced by the value of that number, in one pass: a value is
// never searched for markers itself. A "%" before anything else stays as it is.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

// count with its digits grouped by threes with the language's separator: "9,998" in English,
// "9.998" in German.
std::string GroupedCount(std::size_t count);

// The folder of the running program's catalogs: "locale" beside it in the build tree, or the
// share/locale of the installation it belongs to (bin/ or libexec/brenvik/); "" when neither
// is there (gettext then looks in its own folder).
std::string CatalogFolder();

// Takes the user's language from the environment as gettext does (LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG) and the catalogs from folder ("": gettext's own folder). Texts come in
// UTF-8 whatever the locale's character set.
void UseTranslations(const std::string& folder);

// The language of the catalog in use ("de"), "" when the texts are shown as written.
std::string TranslationLanguage();

}  // namespace brenvik
