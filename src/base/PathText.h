#pragma once

#include <string>

namespace brenvik {

// Path text as the job and the program name see it, with "/" as the only separator.

// The text after the last "/" (the whole path when it has none).
std::string FileNamePart(const std::string& path);

// The folder part of a path: the text before the last "/", "/" for a file in the root, and
// "." when the path has no "/".
std::string FolderPart(const std::string& path);

// The path without its extension: the extension starts at the last "." that has no "/"
// after it; without such a dot the path is returned unchanged.
std::string RemoveExtension(const std::string& path);

// The file name's extension without its dot ("" when there is none).
std::string ExtensionOf(const std::string& path);

// Replaces every "//" by "/", scanning from the left without overlap.
std::string CollapseDoubledSeparators(const std::string& path);

// The text as it may be written to a terminal: control characters - C0, DEL, and C1
// (U+0080..U+009F, which a terminal may take as the start of an escape sequence) - and each
// byte that is not part of valid UTF-8 shown as "?"; every other character as it is.
std::string PrintableText(const std::string& text);

}  // namespace brenvik
