#include "pipeline/NamePattern.h"

#include <functional>
#include <optional>

#include "base/PathText.h"
#include "base/Translate.h"

namespace brenvik {

namespace {

// The end of each brace problem's text: what the fields are.
std::string FieldsHint() {
    return Tr(
        "the fields are {name}, {width}, {height} and {ext}, and {{ and }} stand for { and "
        "}");
}

// Walks the pattern: each piece of its own text goes to text, each field's name (between the
// braces) to field. Returns the problem of a brace that begins or ends nothing, "" if none.
std::string Walk(const std::string& pattern, const std::function<void(char)>& text,
                 const std::function<void(const std::string&)>& field) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const bool doubled = i + 1 < pattern.size() && pattern[i + 1] == c;
        if ((c == '{' || c == '}') && doubled) {
            text(c);
            ++i;
        } else if (c == '{') {
            const std::size_t end = pattern.find('}', i);
            if (end == std::string::npos) {
                // TRANSLATORS: %1 is the list of fields: "the fields are {name}, ...".
                return Fill(Tr("a \"{\" begins no field (%1)"), {FieldsHint()});
            }
            field(pattern.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '}') {
            // TRANSLATORS: %1 is the list of fields: "the fields are {name}, ...".
            return Fill(Tr("a \"}\" ends no field (%1)"), {FieldsHint()});
        } else {
            text(c);
        }
    }
    return {};
}

bool IsField(const std::string& name) {
    return name == "name" || name == "width" || name == "height" || name == "ext";
}

}  // namespace

std::string NamePatternProblem(const std::string& pattern) {
    if (pattern.empty()) {
        return Tr("a pattern that names the file is needed, such as {name}_{width}x{height}");
    }
    std::string ownText;
    std::optional<std::string> unknown;
    const std::string braces = Walk(
        pattern, [&](char c) { ownText += c; },
        [&](const std::string& field) {
            ownText += '\0';  // a field parts the text around it: "{{.{name}.}}" is fine
            if (!unknown && !IsField(field)) {
                unknown = field;
            }
        });
    if (!braces.empty()) {
        return braces;
    }
    if (unknown) {
        // TRANSLATORS: %1 is the unknown field's name, %2 the list of fields: "the fields are
        // {name}, ...".
        return Fill(Tr("{%1} is no field (%2)"), {*unknown, FieldsHint()});
    }
    // Fields never bring a "/": the source's name and extension are taken from its file name.
    if (ownText.find('/') != std::string::npos || ownText.find("..") != std::string::npos) {
        return Tr("a name may not hold \"/\" or \"..\": each output stays in its folder");
    }
    return {};
}

std::string ExpandNamePattern(const std::string& pattern, const std::string& sourceName,
                              TargetSize size) {
    std::string name;
    Walk(
        pattern, [&](char c) { name += c; },
        [&](const std::string& field) {
            if (field == "name") {
                name += RemoveExtension(sourceName);
            } else if (field == "width") {
                name += std::to_string(size.width);
            } else if (field == "height") {
                name += std::to_string(size.height);
            } else if (field == "ext") {
                name += ExtensionOf(sourceName);
            }
        });
    return name;
}

}  // namespace brenvik
