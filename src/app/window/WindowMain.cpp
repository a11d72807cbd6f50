// The window program, started by brenvik in its place when a display is available: the main
// window when no files are named, else the command-line batch with real message boxes. The
// platform to use is already in QT_QPA_PLATFORM.

#include <QApplication>
#include <iostream>

#include "app/Arguments.h"
#include "app/CommandLine.h"
#include "app/StartUp.h"
#include "app/WindowProgram.h"
#include "base/FileIo.h"
#include "imaging/TiffReader.h"
#include "settings/Schema.h"
#include "ui/Application.h"
#include "ui/DisplayedBatch.h"
#include "ui/MainWindow.h"
#include "ui/QtHost.h"

namespace {

using namespace brenvik;

// The command-line batch with real message boxes; no main window is created.
int RunWithDisplay(char* programArgument, const StartUp& startUp, const RunRequest& request) {
    Options options;
    std::optional<RequestedFiles> files;
    try {
        options = RunOptions(startUp.appName, request);
        files = OpenRequestedFiles(request);
    } catch (const UsageError& error) {
        std::cerr << startUp.appName << ": " << error.what() << std::endl;
        return kExitUsage;
    }
    // Qt sees only the program name: a file called "-platform" is a file to resize, not an
    // option for Qt.
    int qtArgc = 1;
    char* qtArgv[] = {programArgument, nullptr};
    QApplication application(qtArgc, qtArgv);
    CloseInheritedDisplayProbe();
    return ExitStatusFor(
        RunDisplayedBatch(files->paths, options, BatchSettingsFor(request), request.skipExisting));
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
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTiffMessages();
    RemoveTemporaryFilesOnSignals();
    const StartUp startUp = ReadStartUp(argc, argv);
    RunRequest request;
    try {
        // brenvik has read the command line already; it is read again here alike.
        request = ParseArguments(startUp.arguments, startUp.appName);
    } catch (const UsageError& error) {
        std::cerr << startUp.appName << ": " << error.what() << std::endl;
        return kExitUsage;
    }
    if (request.action == RunRequest::Action::Resize) {
        return RunWithDisplay(argv[0], startUp, request);
    }
    return RunWindow(argv[0], startUp);
}
