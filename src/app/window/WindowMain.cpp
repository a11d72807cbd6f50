// The window program, started by brenvik in its place when a display is available: the main
// window when no files are named; the command-line batch with real message boxes when only
// files are named; and a run given options whose pictures go to the clipboard, with its
// messages as lines on standard error as without a display. The platform to use is already
// in QT_QPA_PLATFORM. On Wayland a picture left on the clipboard is served by this program
// itself: its starter is let go when the work is done, and the program stays, without
// windows, until another program takes the clipboard over.

#include <QApplication>
#include <iostream>
#include <optional>

#include "app/Arguments.h"
#include "app/CommandLine.h"
#include "app/StartUp.h"
#include "app/WindowProgram.h"
#include "base/FileIo.h"
#include "base/Translate.h"
#include "imaging/TiffReader.h"
#include "settings/Schema.h"
#include "ui/Application.h"
#include "ui/DisplayedBatch.h"
#include "ui/MainWindow.h"
#include "ui/QtHost.h"

namespace {

using namespace brenvik;

// The end of every run: on Wayland, a picture still on the clipboard is served from here on.
int Finish(int status) {
    if (OwnsWaylandClipboard()) {
        ReleaseStarter(status);
        ServeClipboardUntilTakenOver();
    }
    return status;
}

// The options of the run, read once; a usage error is said on standard error.
std::optional<Options> ReadRunOptions(const StartUp& startUp, const RunRequest& request) {
    try {
        return RunOptions(startUp.appName, request);
    } catch (const UsageError& error) {
        std::cerr << UsageLine(startUp.appName, error.what()) << std::endl;
        return std::nullopt;
    }
}

// A run given options: the display's clipboard, and lines on standard error that ask nothing.
int RunWithClipboard(char* programArgument, const StartUp& startUp, const RunRequest& request) {
    const std::optional<Options> options = ReadRunOptions(startUp, request);
    if (!options) {
        return kExitUsage;
    }
    // Qt sees only the program name: a file called "-platform" is a file to resize, not an
    // option for Qt.
    int qtArgc = 1;
    char* qtArgv[] = {programArgument, nullptr};
    QApplication application(qtArgc, qtArgv);
    CloseInheritedDisplayProbe();
    // Hands its last picture to the clipboard keeper when it goes, before the application.
    QtClipboard clipboard;
    return Finish(RunWithLines(startUp, request, *options, StandardErrorLines(), clipboard,
                               DecodeDepthForScreen()));
}

// The command-line batch of a run given only files, with real message boxes; no main window
// is created. On a terminal the summary ends it as it ends a run without a display.
int RunWithBoxes(char* programArgument, const StartUp& startUp, const RunRequest& request) {
    const std::optional<Options> options = ReadRunOptions(startUp, request);
    if (!options) {
        return kExitUsage;
    }
    std::optional<RequestedFiles> files;
    try {
        files = OpenRequestedFiles(request);
    } catch (const UsageError& error) {
        std::cerr << UsageLine(startUp.appName, error.what()) << std::endl;
        return kExitUsage;
    }
    int qtArgc = 1;
    char* qtArgv[] = {programArgument, nullptr};
    BrenvikApplication application(qtArgc, qtArgv);
    CloseInheritedDisplayProbe();
    // Cancel stops before any file is resized with settings the user did not mean.
    if (const std::optional<Message> ignored = IgnoredSettingsMessage();
        ignored &&
        MessageBoxPrompt().AskOkCancel(ignored->text, ignored->path) == Prompt::Answer::Cancel) {
        return kExitNotEveryOutputWritten;
    }
    const BatchCounts counts = RunDisplayedBatch(startUp.appName, files->paths, *options,
                                                 BatchSettingsFor(request), request.skipExisting);
    const LineOutput errors = StandardErrorLines();
    LineReporter(errors.stream, errors.terminal).Finish(counts, counts.Entries(), request.summary);
    return Finish(ExitStatusFor(counts));
}

// The program started without files: the application object, the main window with the
// stored settings, and the event loop.
int RunWindow(char* programArgument, const StartUp& startUp) {
    // As for a command-line run, Qt sees only the program name.
    int qtArgc = 1;
    char* qtArgv[] = {programArgument, nullptr};
    BrenvikApplication application(qtArgc, qtArgv);
    CloseInheritedDisplayProbe();
    TForm1 form(startUp.appName, startUp.programPath);
    form.show();
    // The window shows the defaults: the user learns why before changing them.
    if (const std::optional<Message> ignored = IgnoredSettingsMessage()) {
        ShowErrorMessage(*ignored);
    }
    return Finish(application.exec());
}

}  // namespace

int main(int argc, char** argv) {
    UseTranslations(CatalogFolder());
    SilenceTiffMessages();
    RemoveTemporaryFilesOnSignals();
    const StartUp startUp = ReadStartUp(argc, argv);
    RunRequest request;
    try {
        // brenvik has read the command line already; it is read again here alike.
        request = ParseArguments(startUp.arguments, startUp.appName);
    } catch (const UsageError& error) {
        std::cerr << UsageLine(startUp.appName, error.what()) << std::endl;
        return kExitUsage;
    }
    if (WaylandPlatformChosen()) {
        ContinueInReleasableChild();
    }
    if (request.action == RunRequest::Action::Resize) {
        return request.optionsGiven ? RunWithClipboard(argv[0], startUp, request)
                                    : RunWithBoxes(argv[0], startUp, request);
    }
    return RunWindow(argv[0], startUp);
}
