#include "base/Translate.h"

#include <libintl.h>

#include <clocale>
#include <filesystem>
#include <system_error>

namespace brenvik {

std::string Tr(const char* text) {
    // The empty text is the key of the catalog's header.
    return text[0] == '\0' ? std::string() : std::string(::dgettext(kTextDomain, text));
}

std::string TrN(const char* one, const char* many, std::size_t count) {
    return ::dngettext(kTextDomain, one, many, static_cast<unsigned long>(count));
}

std::string TrC(const char* context, const char* text) {
    // A catalog keeps a text with its context as "context\004text" (GNU gettext's pgettext).
    const std::string key = std::string(context) + '\004' + text;
    const char* translated = ::dgettext(kTextDomain, key.c_str());
    return translated == key.c_str() ? std::string(text) : std::string(translated);
}

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
    std::string text;
    text.reserve(pattern.size());
    for (std::size_t at = 0; at < pattern.size(); ++at) {
        const char marker = at + 1 < pattern.size() ? pattern[at + 1] : '\0';
        const std::size_t number = marker >= '1' && marker <= '9' ? marker - '0' : 0;
        if (pattern[at] == '%' && number >= 1 && number <= values.size()) {
            text += values.begin()[number - 1];
            ++at;
        } else {
            text += pattern[at];
        }
    }
    return text;
}

std::string GroupedCount(std::size_t count) {
    // TRANSLATORS: what separates groups of three digits in a count ("9,998"): German ".".
    const std::string separator = TrC("digit group separator", ",");
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += separator;
        }
        text += digits[i];
    }
    return text;
}

std::string CatalogFolder() {
    std::error_code error;
    // The kernel's name for the running file: links the user started it through resolved.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    const std::filesystem::path folder = executable.parent_path();
    for (const auto& candidate :
         {folder / "locale", folder / "../share/locale", folder / "../../share/locale"}) {
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate.lexically_normal().string();
        }
    }
    return {};
}

void UseTranslations(const std::string& folder) {
    // Only the language of messages and the character set (in which the C library gives its
    // own messages, such as strerror's) follow the user; numbers and the rest stay as in the
    // C locale, which the formats the program reads and writes depend on.
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
    if (!folder.empty()) {
        ::bindtextdomain(kTextDomain, folder.c_str());
    }
    ::bind_textdomain_codeset(kTextDomain, "UTF-8");
}

std::string TranslationLanguage() {
    // The catalog's header says which language it is in ("Language: de").
    const std::string_view header = ::dgettext(kTextDomain, "");
    constexpr std::string_view kField = "Language:";
    const std::size_t field = header.find(kField);
    if (field == std::string_view::npos) {
        return {};
    }
    std::string_view value = header.substr(field + kField.size());
    value = value.substr(0, value.find('\n'));
    const std::size_t first = value.find_first_not_of(' ');
    const std::size_t last = value.find_last_not_of(' ');
    return first == std::string_view::npos ? std::string()
                                           : std::string(value.substr(first, last - first + 1));
}

}  // namespace brenvik
