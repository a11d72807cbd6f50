// brenvik-clipboard: keeps serving a picture on the clipboard after Brenvik has ended.
// X11 clipboards are served by the program that owns them; Brenvik starts this small keeper
// when it ends while its picture is still on the clipboard. (On Wayland no other program
// can take the clipboard over, and the window program serves it itself to the end.) The picture
// arrives on standard input; once the keeper owns the clipboard it writes one line to
// standard output, and it ends as soon as another program takes the clipboard over.

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "ui/ClipboardTransfer.h"

int main(int argc, char** argv) {
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return 1;
    }
    const QImage picture = brenvik::DecodeClipboardPicture(input.readAll());
    if (picture.isNull()) {
        return 1;
    }
    QGuiApplication application(argc, argv);
    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::changed, &application, [clipboard] {
        if (!clipboard->ownsClipboard()) {
            QCoreApplication::quit();
        }
    });
    clipboard->setMimeData(new brenvik::PictureMimeData(picture));
    if (!clipboard->ownsClipboard()) {
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fclose(stdout);
    return application.exec();
}
