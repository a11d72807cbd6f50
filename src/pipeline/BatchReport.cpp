#include "pipeline/BatchReport.h"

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

}  // namespace

std::string BatchDoneText(const BatchCounts& counts, const Options& options,
                          const std::string& home) {
    std::string text = Pictures(counts.written) + " resized to " + SizeText(options) + " " +
                       PlaceText(options, counts.sourcesFolder, home);
    if (counts.upToDate > 0) {
        text += ", " + std::to_string(counts.upToDate) + " up to date";
    }
    if (counts.skipped > 0) {
        text += ", " + std::to_string(counts.skipped) + " skipped";
    }
    if (counts.failed > 0) {
        text += ", " + std::to_string(counts.failed) + " failed";
    }
    return text;
}

}  // namespace brenvik
