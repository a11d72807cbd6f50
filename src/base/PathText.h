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

}  // namespace brenvik
