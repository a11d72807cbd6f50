#include "ui/Application.h"

#include <QMessageBox>
#include <QString>

#include "pipeline/Host.h"

namespace brenvik {

void ShowErrorBox(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Brenvik"),
                    QString::fromStdString(ErrorBoxText(message)), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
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
