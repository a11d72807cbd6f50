#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/StartUp.h"
#include "pipeline/Host.h"
#include "pipeline/Options.h"
#include "pipeline/ResizeJob.h"

namespace brenvik {

// Exit statuses of the program.
inline constexpr int kExitEveryOutputWritten = 0;
inline constexpr int kExitNotEveryOutputWritten = 1;  // a file skipped, cancelled or failed
inline constexpr int kExitNoWindow = 2;

// Shows the text of the error that ended a command-line batch.
using ShowError = std::function<void(const std::string& boxText)>;

// Runs the command-line batch over files and gives the exit status. This is the one place
// where an error that ends a command-line batch is caught: its text is shown once, and the
// remaining files are skipped.
int RunCommandLine(const std::vector<std::string>& files, const Options& options,
                   JobServices& services, const ShowError& showError);

// A command-line run shows no main window, so there is no style to switch.
class NoWindowStyle : public WindowStyle {
  public:
    void SetStayOnTop(bool) override {}
};

// A message as one line of standard error: "Brenvik: " and the text, with control
// characters (a newline in a file name) shown as "?".
std::string MessageLine(const std::string& text);

// Headless runs: every message becomes one line on a stream and is answered OK.
class StreamPrompt : public Prompt {
  public:
    explicit StreamPrompt(std::ostream& stream) : stream_(stream) {}
    Answer AskOkCancel(const std::string& text) override;

  private:
    std::ostream& stream_;
};

// Headless runs have no clipboard; the job skips files meant for it.
class NoClipboard : public Clipboard {
  public:
    void CopyToClipboard(const Bitmap& picture) override;
    bool Available() const override { return false; }
};

// The whole command-line run without a display: the stored settings of startUp.appName,
// messages and errors as lines on errorStream. Returns the exit status.
int RunHeadless(const StartUp& startUp, std::ostream& errorStream);

}  // namespace brenvik
