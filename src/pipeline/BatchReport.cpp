/*
 * Builds the sentence about a finished batch from translated fragments. The count, the size and
 * the place are worded separately and joined by one template, then a clause is appended for each
 * count above zero. When several pictures went to the clipboard, the place is left out and a
 * closing clause says what is left there.
 */
#include "pipeline/BatchReport.h"

#include "base/PathText.h"
#include "base/Translate.h"

namespace brenvik {

namespace {

std::string Pictures(std::size_t count) {
    return Fill(TrN("%1 picture", "%1 pictures", count), {std::to_string(count)});
}

// "800 × 600", "a width of 800", "50 %" ...
std::string SizeText(const Options& options) {
    const std::string unit = options.percent ? " %" : "";
    const std::string width = std::to_string(options.imageWidth) + unit;
    const std::string height = std::to_string(options.imageHeight) + unit;
    // A side of 0 is left out of the text: 800 and 0 in percent give "a width of 800 %".
    if (options.imageWidth != 0 && options.imageHeight != 0) {
        return width + " \u00d7 " + height;
    }
    if (options.imageWidth != 0) {
        return Fill(Tr("a width of %1"), {width});
    }
    return Fill(Tr("a height of %1"), {height});
}

std::string WithHome(const std::string& folder, const std::string& home) {
    // The "/" after home keeps a sibling folder from matching: with home "/home/u",
    // "/home/u/Pictures" becomes "~/Pictures" but "/home/u2" stays as it is.
    if (!home.empty() && home != "/" && (folder == home || folder.starts_with(home + "/"))) {
        return "~" + folder.substr(home.size());
    }
    return folder;
}

std::string PlaceText(const Options& options, const std::string& sourcesFolder,
                      const std::string& home) {
    if (options.clipboard) {
        return Tr("onto the clipboard");
    }
    // An empty folder here means that no single place can be named.
    const std::string folder = options.targetFolder ? options.targetDir : sourcesFolder;
    return folder.empty() ? Tr("beside their sources")
                          : Fill(Tr("in %1"), {WithHome(folder, home)});
}

// Each picture put on the clipboard replaces the one before: of several, one is left.
bool SeveralOnTheClipboard(const BatchCounts& counts, const Options& options) {
    return options.clipboard && counts.written > 1;
}

// The clause brings its own "; ", so it is appended without a separator. Only the file name of the
// path is shown.
std::string LastOnTheClipboardText(const std::string& onClipboard) {
    return onClipboard.empty() ? Tr("; only the last one is on the clipboard")
                               : Fill(Tr("; only the last, \"%1\", is on the clipboard"),
                                      {FileNamePart(onClipboard)});
}

}  // namespace

std::string BatchDoneText(const BatchCounts& counts, const Options& options,
                          const std::string& home, const std::string& onClipboard) {
    const bool severalOnTheClipboard = SeveralOnTheClipboard(counts, options);
    const std::string pictures = Pictures(counts.written);
    const std::string size = SizeText(options);
    std::string text;
    // Naming the clipboard as the place of all the pictures would be untrue here, as each replaced
    // the one before.
    if (severalOnTheClipboard) {
        // TRANSLATORS: %1 is "120 pictures", %2 the size ("800 × 600", "a width of 800").
        text = Fill(Tr("%1 resized to %2"), {pictures, size});
    } else {
        const std::string place = PlaceText(options, counts.sourcesFolder, home);
        // TRANSLATORS: %1 is "120 pictures", %2 the size ("800 × 600", "a width of 800"), %3
        // where they went ("in ~/Pictures", "beside their sources", "onto the clipboard").
        text = Fill(Tr("%1 resized to %2 %3"), {pictures, size, place});
    }
    // Each clause starts with its own comma, so any of them can be missing: 3 up to date, 0
    // skipped and 1 failed add ", 3 up to date, 1 failed".
    if (counts.upToDate > 0) {
        text += Fill(Tr(", %1 up to date"), {std::to_string(counts.upToDate)});
    }
    if (counts.skipped > 0) {
        text += Fill(Tr(", %1 skipped"), {std::to_string(counts.skipped)});
    }
    if (counts.failed > 0) {
        text += Fill(Tr(", %1 failed"), {std::to_string(counts.failed)});
    }
    if (severalOnTheClipboard) {
        text += LastOnTheClipboardText(onClipboard);
    }
    return text;
}

}  // namespace brenvik
