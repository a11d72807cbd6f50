/*
 * Words errors and messages for the user. An exception becomes a Message, which is then laid out
 * either as lines for a box or as one line for standard error, with the path made absolute in
 * both.
 */
#include "pipeline/Host.h"

#include <filesystem>
#include <system_error>

#include "base/Error.h"
#include "base/PathText.h"

namespace brenvik {

std::string ErrorBoxText(const std::string& message) {
    // Compared as unsigned, since the last byte of a non-ASCII letter in UTF-8 may be negative as
    // a char. "Failed!" stays as it is, "Failed" gets a full stop.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

namespace {

std::string AbsolutePath(const std::string& path) {
    // An empty path stays empty, so that no line is added for it.
    if (path.empty() || path.front() == '/') {
        return path;
    }
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

std::string BoxText(const Message& message) {
    std::string text = message.text;
    for (const std::string& line : {message.detail, AbsolutePath(message.path)}) {
        if (!line.empty()) {
            text += "\n" + line;
        }
    }
    return text;
}

std::string MessageLine(const Message& message) {
    std::string line = "Brenvik: " + message.text;
    if (!message.detail.empty()) {
        line += " " + message.detail;
    }
    if (!message.path.empty()) {
        line += " (" + AbsolutePath(message.path) + ")";
    }
    return PrintableText(line);
}

Message ErrorMessage(const std::exception& error, const std::string& path) {
    const auto* own = dynamic_cast<const Error*>(&error);
    return {ErrorBoxText(error.what()), own != nullptr ? own->Detail() : std::string(), path};
}

}  // namespace brenvik
