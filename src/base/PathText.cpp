/*
 * Cuts paths apart by text search alone, without asking the file system, and makes text fit for
 * display. RemoveExtension and ExtensionOf both rely on ExtensionDot, so they agree on where a
 * name splits; PrintableText steps through its input with DecodeUtf8.
 */
#include "base/PathText.h"

#include "base/Utf8.h"

namespace brenvik {

namespace {

// Position of the dot that begins the extension, or npos.
std::string::size_type ExtensionDot(const std::string& path) {
    const auto dot = path.rfind('.');
    // In "a.b/c" the last dot belongs to a folder, so there is no extension; in ".profile" the dot
    // at 0 counts, leaving an empty name.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return std::string::npos;
    }
    return dot;
}

// U+0000..U+001F, U+007F and U+0080..U+009F: a terminal may act on them.
bool IsControlCharacter(char32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

std::string FileNamePart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RemoveExtension(const std::string& path) {
    // Without a dot the length is npos, which makes substr return the whole path.
    return path.substr(0, ExtensionDot(path));
}

std::string ExtensionOf(const std::string& path) {
    const auto dot = ExtensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string CollapseDoubledSeparators(const std::string& path) {
    std::string result;
    result.reserve(path.size());
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        result += path[i];
        // The second slash of a pair is skipped, so "///" becomes "//".
        if (path[i] == '/' && i + 1 < path.size() && path[i + 1] == '/') {
            ++i;
        }
    }
    return result;
}

std::string PrintableText(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const std::optional<char32_t> code = DecodeUtf8(text, pos);
        // A failed decode leaves pos where it was; without this step the loop would never end.
        if (!code) {
            ++pos;  // one "?" for each stray byte
        }
        if (!code || IsControlCharacter(*code)) {
            shown += '?';
        } else {
            shown.append(text, start, pos - start);
        }
    }
    return shown;
}

}  // namespace brenvik
