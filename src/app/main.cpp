// Program entry: resizes the files named on the command line with the stored settings, or
// opens the main window when there are none. A run without a display, and a run given
// options whose pictures do not go to the clipboard, is done here, without the window
// toolkit; everything else that needs the display - the window, message boxes, the
// clipboard - is done by the window program, which replaces this one.

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "app/Arguments.h"
#include "app/CommandLine.h"
#include "app/Display.h"
#include "app/NewResizer.h"
#include "app/StartUp.h"
#include "app/WindowProgram.h"
#include "base/FileIo.h"
#include "base/Translate.h"
#include "imaging/TiffReader.h"

namespace {

using namespace brenvik;

// True when the user asked Qt for a platform that needs no display (offscreen, minimal).
bool DisplaylessPlatformRequested() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr) {
        return false;
    }
    const std::string name(platform);
    return name.starts_with("offscreen") || name.starts_with("minimal");
}

// A command line as read, with the options of a resize run: the settings are read once.
struct Request {
    RunRequest run;
    Options options;
};

int ResizeHeadless(const StartUp& startUp, const Request& request) {
    NoClipboard clipboard;
    return RunWithLines(startUp, request.run, request.options, StandardErrorLines(), clipboard);
}

// A run given options answers itself; it needs the display only for the clipboard, and then
// the window program, which shows no box or window for it either.
bool NeedsNoDisplay(const Request& request) {
    return request.run.optionsGiven && !request.options.clipboard;
}

// Reads the command line; a usage error ends the program here, before any window, box or
// file is touched.
std::optional<Request> ReadRequest(const StartUp& startUp) {
    try {
        Request request{ParseArguments(startUp.arguments, startUp.appName), {}};
        if (request.run.action == RunRequest::Action::Resize) {
            // Checks the values against the settings.
            request.options = RunOptions(startUp.appName, request.run);
        }
        return request;
    } catch (const UsageError& error) {
        std::cerr << UsageLine(startUp.appName, error.what()) << std::endl;
        return std::nullopt;
    }
}

}  // namespace

int main(int argc, char** argv) {
    UseTranslations(CatalogFolder());
    SilenceTiffMessages();
    RemoveTemporaryFilesOnSignals();
    const StartUp startUp = ReadStartUp(argc, argv);
    const std::optional<Request> request = ReadRequest(startUp);
    if (!request) {
        return kExitUsage;
    }
    switch (request->run.action) {
        case RunRequest::Action::Help:
            std::cout << UsageText(startUp.appName);
            return std::cout.flush() ? 0 : kExitNotEveryOutputWritten;
        case RunRequest::Action::Version:
            std::cout << "brenvik " << ProgramVersion() << std::endl;
            return 0;
        case RunRequest::Action::NewResizer:
            return MakeNewResizer(startUp, request->run, std::cout, std::cerr);
        case RunRequest::Action::Resize:
        case RunRequest::Action::Window:
            break;
    }
    const bool resize = request->run.action == RunRequest::Action::Resize;
    if (resize && NeedsNoDisplay(*request)) {
        return ResizeHeadless(startUp, *request);
    }
    const DisplayProbe display;
    if (resize && !display.QtPlatform()) {
        // Starts fast and runs where the toolkit could not.
        return ResizeHeadless(startUp, *request);
    }
    if (!resize && !display.QtPlatform() && !DisplaylessPlatformRequested()) {
        // Qt would abort without a display; say what the program can do instead.
        std::cerr << MessageLine({Tr("no display is available for the window; name the image "
                                     "files to resize them from the command line."),
                                  {},
                                  {}})
                  << '\n';
        return kExitNoWindow;
    }
    if (display.QtPlatform()) {
        ::setenv("QT_QPA_PLATFORM", display.QtPlatform()->c_str(), 1);
    }
    const std::string failure = StartWindowProgram(startUp, argc, argv, display);
    // TRANSLATORS: %1 is why, in the system's words.
    std::cerr << MessageLine({Fill(Tr("the window could not be started (%1)"), {failure}), {}, {}})
              << '\n';
    if (!resize) {
        return kExitNoWindow;
    }
    // The files are still resized, with the messages on standard error.
    return ResizeHeadless(startUp, *request);
}
