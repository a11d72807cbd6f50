#include "base/PathText.h"

namespace brenvik {

namespace {

// Position of the dot that begins the extension, or npos.
std::string::size_type ExtensionDot(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) {
        return std::string::npos;
    }
    return dot;
}

// The length of the valid UTF-8 sequence at text[pos], or 0 when the byte there does not
// begin one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or
// cut short).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    const bool valid = code >= minimum && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid ? length : 0;
}

bool IsControlCharacter(const std::string& text, std::size_t pos, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (length == 1) {
        return lead < 0x20 || lead == 0x7F;
    }
    // U+0080..U+009F are the two-byte sequences C2 80..C2 9F.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[pos + 1]) <= 0x9F;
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
        const std::size_t length = Utf8SequenceLength(text, pos);
        if (length == 0 || IsControlCharacter(text, pos, length)) {
            shown += '?';
            pos += length == 0 ? 1 : length;
        } else {
            shown.append(text, pos, length);
            pos += length;
        }
    }
    return shown;
}

}  // namespace brenvik
