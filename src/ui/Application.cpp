#include "ui/Application.h"

#include <QIcon>
#include <QMessageBox>
#include <QString>

#include "base/Version.h"
#include "pipeline/Host.h"

// The program's pictures live in a static library; its resources must be registered
// before first use. Qt's macro only works outside a namespace.
static void RegisterProgramIcons() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(main);
        return true;
    }();
    (void)registered;
}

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

QIcon ProgramIcon() {
    RegisterProgramIcons();
    QIcon drawn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        drawn.addFile(QStringLiteral(":/brenvik/icons/%1.png").arg(size), QSize(size, size));
    }
    return QIcon::fromTheme(QString::fromLatin1(kApplicationId), drawn);
}

BrenvikApplication::BrenvikApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Brenvik"));
    setWindowIcon(ProgramIcon());
}

bool BrenvikApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunHandler([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace brenvik
