#include "pipeline/BatchReport.h"

#include "base/PathText.h"

namespace brenvik {

namespace {

std::string Pictures(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " picture" : " pictures");
}

// "800 × 600", "a width of 800", "50 %" ...
std::string SizeText(const Options& options) {
    const std::string unit = options.percent ? " %" : "";
    const std::string width = std::to_string(options.imageWidth) + unit;
    const std::string height = std::to_string(options.imageHeight) + unit;
    if (options.imageWidth != 0 && options.imageHeight != 0) {
        return width + " \u00d7 " + height;
    }
    if (options.imageWidth != 0) {
        return "a width of " + width;
    }
    return "a height of " + height;
}

std::string WithHome(const std::string& folder, const std::string& home) {
    if (!home.empty() && home != "/" && (folder == home || folder.starts_with(home + "/"))) {
        return "~" + folder.substr(home.size());
    }
    return folder;
}

std::string PlaceText(const Options& options, const std::string& sourcesFolder,
                      const std::string& home) {
    if (options.clipboard) {
        return "onto the clipboard";
    }
    const std::string folder = options.targetFolder ? options.targetDir : sourcesFolder;
    return folder.empty() ? "beside their sources" : "in " + WithHome(folder, home);
}

// Each picture put on the clipboard replaces the one before: of several, one is left.
bool SeveralOnTheClipboard(const BatchCounts& counts, const Options& options) {
    return options.clipboard && counts.written > 1;
}

std::string LastOnTheClipboardText(const std::string& onClipboard) {
    return onClipboard.empty()
               ? "; only the last one is on the clipboard"
               : "; only the last, \"" + FileNamePart(onClipboard) + "\", is on the clipboard";
}

}  // namespace

std::string BatchDoneText(const BatchCounts& counts, const Options& options,
                          const std::string& home, const std::string& onClipboard) {
    const bool severalOnTheClipboard = SeveralOnTheClipboard(counts, options);
    std::string text = Pictures(counts.written) + " resized to " + SizeText(options);
    if (!severalOnTheClipboard) {
        text += " " + PlaceText(options, counts.sourcesFolder, home);
    }
    if (counts.upToDate > 0) {
        text += ", " + std::to_string(counts.upToDate) + " up to date";
    }
    if (counts.skipped > 0) {
        text += ", " + std::to_string(counts.skipped) + " skipped";
    }
    if (counts.failed > 0) {
        text += ", " + std::to_string(counts.failed) + " failed";
    }
    if (severalOnTheClipboard) {
        text += LastOnTheClipboardText(onClipboard);
    }
    return text;
}

}  // namespace brenvik
