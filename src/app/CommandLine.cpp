#include "app/CommandLine.h"

#include <exception>
#include <ostream>

#include "base/Error.h"
#include "pipeline/Batch.h"
#include "settings/Schema.h"

namespace brenvik {

int RunCommandLine(const std::vector<std::string>& files, const Options& options,
                   JobServices& services, const ShowError& showError) {
    bool abbruch = false;
    try {
        return RunCommandLineBatch(files, options, services, abbruch) ? kExitEveryOutputWritten
                                                                      : kExitNotEveryOutputWritten;
    } catch (const std::exception& error) {
        showError(ErrorBoxText(error.what()));
        return kExitNotEveryOutputWritten;
    }
}

std::string MessageLine(const std::string& text) {
    std::string line = "Brenvik: " + text;
    for (char& c : line) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) {
            c = '?';
        }
    }
    return line;
}

Prompt::Answer StreamPrompt::AskOkCancel(const std::string& text) {
    stream_ << MessageLine(text) << std::endl;
    return Answer::Ok;
}

void NoClipboard::CopyToClipboard(const Bitmap&) {
    throw Error("Cannot open clipboard: no display is available");
}

int RunHeadless(const StartUp& startUp, std::ostream& errorStream) {
    // The window position is never used: a command-line run shows no window and stores
    // nothing.
    const Options options = ReadOptions(startUp.appName, 0, 0);
    StreamPrompt prompt(errorStream);
    NoClipboard clipboard;
    NoWindowStyle windowStyle;
    JobServices services{prompt, clipboard, windowStyle};
    return RunCommandLine(startUp.files, options, services, [&](const std::string& boxText) {
        errorStream << MessageLine(boxText) << std::endl;
    });
}

}  // namespace brenvik
