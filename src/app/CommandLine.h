#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Arguments.h"
#include "app/StartUp.h"
#include "imaging/JpegImage.h"
#include "pipeline/Batch.h"
#include "pipeline/Host.h"
#include "pipeline/Options.h"

namespace brenvik {

// Exit statuses of the program.
inline constexpr int kExitEveryOutputWritten = 0;
inline constexpr int kExitNotEveryOutputWritten = 1;  // a file skipped, cancelled or failed
inline constexpr int kExitUsage = 2;                  // the command line is wrong
inline constexpr int kExitNoWindow = 2;

// The stored options of appName with the request's changes, checked. Throws UsageError.
Options RunOptions(const std::string& appName, const RunRequest& request);

// The message that the settings file is ignored (it is there but cannot be read or is no
// registry export), saying why and naming it; none when it is usable or missing.
std::optional<Message> IgnoredSettingsMessage();

// A line about the command line for standard error: the program's name, ": " and the text,
// shown as PrintableText.
std::string UsageLine(const std::string& appName, const std::string& text);

// The files of a resize request: those named, then those of the --files-from list, read from
// it as the batch goes.
struct RequestedFiles {
    std::unique_ptr<FileList> list;  // none without --files-from
    BatchPaths paths;
};
// Opens the request's list. Throws UsageError when it cannot be read.
RequestedFiles OpenRequestedFiles(const RunRequest& request);

// How a batch of the command line runs: --keep-going, --skip-existing.
BatchSettings BatchSettingsFor(const RunRequest& request);

// The summary line's counts: "9,998 written, 2 skipped, 0 failed" (and how many were up to
// date already, when any were). The line --summary asks for is read by scripts, so it is the
// same in every language.
std::string SummaryText(const BatchCounts& counts);
// The summary for a person at a terminal, in the user's language ("9.998 geschrieben, ...").
std::string SummaryForPeople(const BatchCounts& counts);

// The exit status for a batch's counts.
int ExitStatusFor(const BatchCounts& counts);

// The lines a run without windows writes to standard error: every message and error as one
// line (MessageLine), and - only when the stream is a terminal - one progress line redrawn
// in place ("[37/120] Beach.JPG"), cleared before any other line and at the end.
class LineReporter : public BatchObserver {
  public:
    // columns: the terminal's width, to keep the progress line on one row (0: unknown).
    LineReporter(std::ostream& stream, bool terminal, std::size_t columns = 0);

    void Print(const Message& message);
    // "[37/120] Beach.JPG", or "[37] Beach.JPG" while the count is not known.
    void Starting(std::size_t index, std::optional<std::size_t> count,
                  const std::string& path) override;
    void Failed(const Message& message) override { Print(message); }
    // Clears the progress line; then the summary: as scripts read it when summary is set
    // (whatever the number of files), else in the user's language when the stream is a
    // terminal and more than one file was named.
    void Finish(const BatchCounts& counts, std::size_t files, bool summary);

  private:
    void ClearProgress();

    std::ostream& stream_;
    bool terminal_;
    std::size_t columns_;
    bool progressShown_ = false;
};

// Standard error as a run that writes lines sees it.
struct LineOutput {
    std::ostream& stream;
    bool terminal = false;    // progress line and automatic summary
    std::size_t columns = 0;  // the terminal's width (0: unknown)
};

// The process's standard error.
LineOutput StandardErrorLines();

// Runs without boxes: every message becomes a line and is answered OK.
class StreamPrompt : public Prompt {
  public:
    explicit StreamPrompt(LineReporter& lines) : lines_(lines) {}
    Answer AskOkCancel(const std::string& text, const std::string& path) override;

  private:
    LineReporter& lines_;
};

// Headless runs have no clipboard; the job skips files meant for it.
class NoClipboard : public Clipboard {
  public:
    void CopyToClipboard(const Bitmap& picture) override;
    bool Available() const override { return false; }
};

// The whole resize request with its messages and errors as lines that ask nothing: options,
// the stored settings of startUp.appName with the request's changes as RunOptions gave them
// (a line first when the settings file is ignored), pictures for the clipboard given to
// clipboard, JPEG sources decoded to depth. Returns the exit status.
int RunWithLines(const StartUp& startUp, const RunRequest& request, const Options& options,
                 const LineOutput& output, Clipboard& clipboard,
                 JpegPixelFormat depth = JpegPixelFormat::jf24Bit);

// RunWithLines without a display: files meant for the clipboard are skipped.
int RunHeadless(const StartUp& startUp, const RunRequest& request, const Options& options,
                std::ostream& errorStream, bool errorsOnTerminal, std::size_t terminalColumns = 0);

}  // namespace brenvik
