#include "ui/Application.h"

#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QString>

#include "base/Version.h"
#include "pipeline/Host.h"
#include "ui/Translation.h"

// The program's pictures live in a static library; its resources must be registered
// before first use. Qt's macro only works outside a namespace.
static void InitProgramResources() {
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

void RegisterMainResources() {
    InitProgramResources();
}

QIcon ProgramIcon() {
    RegisterMainResources();
    QIcon drawn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        drawn.addFile(QStringLiteral(":/brenvik/icons/%1.png").arg(size), QSize(size, size));
    }
    return QIcon::fromTheme(QString::fromLatin1(kApplicationId), drawn);
}

QString ResizerTitle(const std::string& appName) {
    const QString name = QFile::decodeName(QByteArray::fromStdString(appName));
    const QString program = QStringLiteral("Brenvik");
    return name.isEmpty() || name.compare(program, Qt::CaseInsensitive) == 0 ? program : name;
}

BrenvikApplication::BrenvikApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The application name is the class of every window on X11 (the desktop entry's
    // StartupWMClass); the desktop file name is the application id on Wayland.
    setApplicationName(QStringLiteral("Brenvik"));
    setDesktopFileName(QLatin1String(kApplicationId));
    setWindowIcon(ProgramIcon());
    LoadQtTranslations();
}

bool BrenvikApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunHandler([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace brenvik
