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

}  // namespace brenvik
