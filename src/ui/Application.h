#pragma once

#include <QApplication>
#include <QIcon>
#include <exception>
#include <string>
#include <utility>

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
        ShowErrorBox("Unknown error");
    }
}

// The application object with the program's title. Any exception that still reaches the
// event dispatch is shown in the error box instead of ending the program.
class BrenvikApplication : public QApplication {
  public:
    BrenvikApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace brenvik
