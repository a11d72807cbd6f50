#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>
#include <exception>
#include <string>
#include <utility>

#include "base/Translate.h"
#include "pipeline/Host.h"

namespace brenvik {

// The program's icon: the desktop theme's (as installed with the program, or as a theme
// draws it), else the program's own drawings from 16 to 256 pixels.
QIcon ProgramIcon();

// Shows an error's text in the application's error box: titled "Brenvik", the critical
// icon and OK, a full stop appended as ErrorBoxText does.
void ShowErrorBox(const std::string& message);

// Shows a message in the error box as it is (BoxText: the error's text, its detail and its
// file, each on a line of its own).
void ShowErrorMessage(const Message& message);

// Runs one event handler so that no exception leaves it into Qt: an error ends the handler
// there and is shown in the error box; the program goes on with the next event.
template <typename Handler>
void RunHandler(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowErrorBox(error.what());
    } catch (...) {
        ShowErrorBox(Tr("Unknown error"));
    }
}

// Registers the program's pictures (the logo, the icon, the folder buttons) before first use:
// they live in a static library.
void RegisterMainResources();

// The program's icon: the installed one of the desktop's icon theme, or the one built in.
QIcon ProgramIcon();

// The title of a window whose title is the program's to choose: "Brenvik" for the program
// under its own name, else the name it was started under (a preset), so that two resizers at
// work side by side can be told apart.
QString ResizerTitle(const std::string& appName);

// The application object with the program's title, icon and desktop entry (the windows'
// class and application id, which docks and task bars match with the menu entry). Any exception
// that still reaches the event dispatch is shown in the error box instead of ending the program.
class BrenvikApplication : public QApplication {
  public:
    BrenvikApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace brenvik
