#include "ui/Application.h"

#include <QMessageBox>
#include <QString>

#include "pipeline/Host.h"

namespace brenvik {

namespace {

void ShowErrorText(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Brenvik"), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

}  // namespace

void ShowErrorBox(const std::string& message) {
    ShowErrorText(ErrorBoxText(message));
}

void ShowErrorMessage(const Message& message) {
    ShowErrorText(BoxText(message));
}

BrenvikApplication::BrenvikApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Brenvik"));
    setWindowIcon(QIcon(QStringLiteral(":/brenvik/Brenvik.png")));
}

bool BrenvikApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunHandler([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace brenvik
