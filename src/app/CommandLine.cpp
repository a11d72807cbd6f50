/*
 * Runs a resize request as lines of text on one stream, without windows. RunHeadless adds a
 * clipboard that takes nothing and hands over to RunWithLines, which opens the requested files,
 * reports an ignored settings file, runs the batch and turns its counts into the exit status. The
 * batch, as its observer, and StreamPrompt both write through the same LineReporter, so a message
 * first clears the progress line instead of being written into it.
 */
#include "app/CommandLine.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <iostream>
#include <ostream>

#include "base/Error.h"
#include "base/PathText.h"
#include "base/Translate.h"
#include "settings/Registry.h"
#include "settings/Schema.h"

namespace brenvik {

namespace {

// 9998 as "9,998".
std::string WithThousands(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, this one included, are a multiple of
        // three: in "9998" that is i = 1, with three left. The test i > 0 keeps "120" from
        // becoming ",120".
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

// The first `count` characters of UTF-8 text, so that a line cut to the terminal's width
// never ends inside a character.
std::string FirstCharacters(const std::string& text, std::size_t count) {
    std::size_t characters = 0;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
        const bool startsCharacter = (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
        // The count is compared before it is raised, so the cut falls just before the character
        // that would be one too many. For "aéb" and count 2, "b" at byte 3 finds characters == 2
        // and the first three bytes are returned.
        if (startsCharacter && characters++ == count) {
            return text.substr(0, pos);
        }
    }
    return text;
}

}  // namespace

Options RunOptions(const std::string& appName, const RunRequest& request) {
    // The window position is never used: a command-line run shows no window and stores
    // nothing.
    return ApplyChanges(ReadOptions(appName, 0, 0), request.changes);
}

std::optional<Message> IgnoredSettingsMessage() {
    const std::string problem = KeyFileProblem(kSettingsKey);
    if (problem.empty()) {
        return std::nullopt;
    }
    // TRANSLATORS: %1 says what is wrong with the file, as in "is not a regular file".
    return Message{Fill(Tr("The settings file %1: it is left as it is, and the default settings "
                           "are used."),
                        {problem}),
                   {},
                   KeyFilePath(kSettingsKey)};
}

std::string UsageLine(const std::string& appName, const std::string& text) {
    return PrintableText(appName + ": " + text);
}

RequestedFiles OpenRequestedFiles(const RunRequest& request) {
    std::unique_ptr<FileList> list;
    if (request.filesFrom) {
        list = std::make_unique<FileList>(*request.filesFrom, request.nullSeparated);
    }
    // paths reads from the list through a plain pointer, null without a list. Moving the
    // unique_ptr below does not move the FileList itself, so the pointer stays valid as long as
    // the returned list lives.
    BatchPaths paths(request.files, list.get());
    return {std::move(list), std::move(paths)};
}

BatchSettings BatchSettingsFor(const RunRequest& request) {
    BatchSettings settings;
    settings.keepGoing = request.keepGoing;
    return settings;
}

std::string SummaryForPeople(const BatchCounts& counts) {
    const std::string written = GroupedCount(counts.written);
    const std::string skipped = GroupedCount(counts.skipped);
    const std::string failed = GroupedCount(counts.failed);
    if (counts.upToDate > 0) {
        // Each form is a complete text for the translator, not a sentence with a piece appended,
        // so word order can differ between languages.
        return Fill(Tr("%1 written, %2 skipped, %3 failed, %4 up to date"),
                    {written, skipped, failed, GroupedCount(counts.upToDate)});
    }
    return Fill(Tr("%1 written, %2 skipped, %3 failed"), {written, skipped, failed});
}

std::string SummaryText(const BatchCounts& counts) {
    std::string text = WithThousands(counts.written) + " written, " +
                       WithThousands(counts.skipped) + " skipped, " + WithThousands(counts.failed) +
                       " failed";
    if (counts.upToDate > 0) {
        text += ", " + WithThousands(counts.upToDate) + " up to date";
    }
    return text;
}

int ExitStatusFor(const BatchCounts& counts) {
    return counts.EveryOutputWritten() ? kExitEveryOutputWritten : kExitNotEveryOutputWritten;
}

LineReporter::LineReporter(std::ostream& stream, bool terminal, std::size_t columns)
    : stream_(stream), terminal_(terminal), columns_(columns) {}

void LineReporter::ClearProgress() {
    // Only Starting sets progressShown_, and only on a terminal, so the control sequence never
    // reaches a redirected stream.
    if (progressShown_) {
        stream_ << "\r\x1b[K" << std::flush;
        progressShown_ = false;
    }
}

void LineReporter::Print(const Message& message) {
    ClearProgress();
    stream_ << MessageLine(message) << std::endl;
}

void LineReporter::Starting(std::size_t index, std::optional<std::size_t> count,
                            const std::string& path) {
    if (!terminal_) {
        return;
    }
    const std::string total = count ? "/" + std::to_string(*count) : "";
    std::string line =
        "[" + std::to_string(index + 1) + total + "] " + PrintableText(FileNamePart(path));
    // One column stays free, 79 characters at most on 80 columns: a line that wrapped would leave
    // "\r" returning to the start of the wrong row. An unknown width (0) leaves the line uncut.
    if (columns_ > 1) {
        line = FirstCharacters(line, columns_ - 1);
    }
    // Erasing after the text removes what a longer previous name left behind. The flush is needed
    // because no newline ends the line.
    stream_ << "\r" << line << "\x1b[K" << std::flush;
    progressShown_ = true;
}

void LineReporter::Finish(const BatchCounts& counts, std::size_t files, bool summary) {
    ClearProgress();
    if (summary) {
        stream_ << "Brenvik: " << SummaryText(counts) << std::endl;
    } else if (terminal_ && files > 1) {
        stream_ << "Brenvik: " << SummaryForPeople(counts) << std::endl;
    }
}

Prompt::Answer StreamPrompt::AskOkCancel(const std::string& text, const std::string& path) {
    lines_.Print({text, {}, path});
    return Answer::Ok;
}

void NoClipboard::CopyToClipboard(const Bitmap&) {
    throw Error(Tr("Cannot open clipboard: no display is available"));
}

LineOutput StandardErrorLines() {
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    winsize size{};
    // The width is asked for only on a terminal; if the call fails, 0 is passed on as unknown.
    const bool sized = terminal && ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0;
    return {std::cerr, terminal, sized ? size.ws_col : std::size_t{0}};
}

int RunWithLines(const StartUp& startUp, const RunRequest& request, const Options& options,
                 const LineOutput& output, Clipboard& clipboard, JpegPixelFormat depth) {
    // Optional so that it can be filled inside the try block and still live until the batch has
    // read its last path.
    std::optional<RequestedFiles> files;
    try {
        files = OpenRequestedFiles(request);
    } catch (const UsageError& error) {
        output.stream << UsageLine(startUp.appName, error.what()) << std::endl;
        return kExitUsage;
    }
    LineReporter lines(output.stream, output.terminal, output.columns);
    if (const std::optional<Message> ignored = IgnoredSettingsMessage()) {
        lines.Print(*ignored);
    }
    StreamPrompt prompt(lines);
    NoWindowStyle windowStyle;
    JobServices services{prompt, clipboard, windowStyle, depth};
    // skipExisting reaches the job through the services, while keepGoing goes through
    // BatchSettingsFor.
    services.skipUpToDate = request.skipExisting;
    bool abbruch = false;
    const BatchCounts counts = RunBatch(BatchKind::CommandLine, files->paths, options, services,
                                        abbruch, BatchSettingsFor(request), lines);
    // Needed even when no summary is due, since it also clears the last progress line.
    lines.Finish(counts, counts.Entries(), request.summary);
    return ExitStatusFor(counts);
}

int RunHeadless(const StartUp& startUp, const RunRequest& request, const Options& options,
                std::ostream& errorStream, bool errorsOnTerminal, std::size_t terminalColumns) {
    NoClipboard clipboard;
    return RunWithLines(startUp, request, options, {errorStream, errorsOnTerminal, terminalColumns},
                        clipboard);
}

}  // namespace brenvik
