// Program entry: resizes the files named on the command line with the stored settings,
// with message boxes when a display is available and as lines on standard error when not.

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QString>

#include <cstdlib>
#include <iostream>

#include "app/CommandLine.h"
#include "app/Display.h"
#include "app/StartUp.h"
#include "imaging/TiffReader.h"
#include "settings/Schema.h"
#include "ui/MainWindow.h"
#include "ui/QtHost.h"

namespace {

using namespace brenvik;

JpegPixelFormat DecodeDepthForScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->depth() <= 8 ? JpegPixelFormat::jf8Bit
                                                     : JpegPixelFormat::jf24Bit;
}

void ShowErrorBox(const std::string& boxText) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Brenvik"),
                    QString::fromStdString(boxText), QMessageBox::Ok);
    box.exec();
}

// The command-line batch with real message boxes; no main window is created.
int RunWithDisplay(char* programArgument, const StartUp& startUp) {
    // Qt sees only the program name: a file called "-platform" is a file to resize, not an
    // option for Qt.
    int qtArgc = 1;
    char* qtArgv[] = {programArgument, nullptr};
    QApplication application(qtArgc, qtArgv);
    const Options options = ReadOptions(startUp.appName, 0, 0);
    MessageBoxPrompt prompt;
    QtClipboard clipboard;
    NoWindowStyle windowStyle;
    JobServices services{prompt, clipboard, windowStyle, DecodeDepthForScreen()};
    return RunCommandLine(startUp.files, options, services, ShowErrorBox);
}

// The program started without files: the main window.
int RunWindow(char* programArgument, const StartUp& startUp) {
    // As for a command-line run, Qt sees only the program name.
    int qtArgc = 1;
    char* qtArgv[] = {programArgument, nullptr};
    return RunMainWindow(qtArgc, qtArgv, startUp.appName, startUp.programPath);
}

// True when the user asked Qt for a platform that needs no display (offscreen, minimal).
bool DisplaylessPlatformRequested() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr) {
        return false;
    }
    const std::string name(platform);
    return name.starts_with("offscreen") || name.starts_with("minimal");
}

}  // namespace

int main(int argc, char** argv) {
    SilenceTiffMessages();
    const StartUp startUp = ReadStartUp(argc, argv);
    const DisplayProbe display;
    if (startUp.files.empty()) {
        if (display.QtPlatform()) {
            ::setenv("QT_QPA_PLATFORM", display.QtPlatform()->c_str(), 1);
        } else if (!DisplaylessPlatformRequested()) {
            // Qt would abort without a display; say what the program can do instead.
            std::cerr << "Brenvik: no display is available for the window; name the image "
                         "files to resize them from the command line.\n";
            return 2;
        }
        return RunWindow(argv[0], startUp);
    }
    if (!display.QtPlatform()) {
        // No Qt object at all: starts fast and runs where Qt could not.
        return RunHeadless(startUp, std::cerr);
    }
    ::setenv("QT_QPA_PLATFORM", display.QtPlatform()->c_str(), 1);
    return RunWithDisplay(argv[0], startUp);
}
