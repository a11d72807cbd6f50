// Program entry: resizes the files named on the command line with the stored settings, or
// opens the main window when there are none. A run without a display is done here, without
// the window toolkit; everything that shows a window or a message box is done by the window
// program, which replaces this one.

#include <cstdlib>
#include <iostream>
#include <string>

#include "app/CommandLine.h"
#include "app/Display.h"
#include "app/StartUp.h"
#include "app/WindowProgram.h"
#include "base/FileIo.h"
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

}  // namespace

int main(int argc, char** argv) {
    SilenceTiffMessages();
    RemoveTemporaryFilesOnSignals();
    const StartUp startUp = ReadStartUp(argc, argv);
    const DisplayProbe display;
    if (!startUp.files.empty() && !display.QtPlatform()) {
        // Starts fast and runs where the toolkit could not.
        return RunHeadless(startUp, std::cerr);
    }
    if (startUp.files.empty() && !display.QtPlatform() && !DisplaylessPlatformRequested()) {
        // Qt would abort without a display; say what the program can do instead.
        std::cerr << MessageLine(
                         "no display is available for the window; name the image "
                         "files to resize them from the command line.")
                  << '\n';
        return kExitNoWindow;
    }
    if (display.QtPlatform()) {
        ::setenv("QT_QPA_PLATFORM", display.QtPlatform()->c_str(), 1);
    }
    const std::string failure = StartWindowProgram(startUp, argc, argv, display);
    std::cerr << MessageLine("the window could not be started (" + failure + ")") << '\n';
    if (startUp.files.empty()) {
        return kExitNoWindow;
    }
    // The files are still resized, with the messages on standard error.
    return RunHeadless(startUp, std::cerr);
}
