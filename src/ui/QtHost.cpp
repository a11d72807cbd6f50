#include "ui/QtHost.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <cerrno>

#include "base/Error.h"
#include "base/FileIo.h"
#include "imaging/Bitmap.h"
#include "ui/Application.h"
#include "ui/ClipboardTransfer.h"

extern char** environ;

namespace brenvik {

namespace {

// How long the program waits at its end for the keeper to take the clipboard.
constexpr int kKeeperStartMilliseconds = 5000;
// How long a program that placed its picture without input waits at its end for a Wayland
// compositor to show that it took the picture.
constexpr int kCompositorAnswerMilliseconds = 1000;

}  // namespace

Prompt::Answer MessageBoxPrompt::AskOkCancel(const std::string& text, const std::string& path) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("Brenvik"),
                    QString::fromStdString(BoxText({text, {}, path})),
                    QMessageBox::Ok | QMessageBox::Cancel, parent_);
    box.setEscapeButton(QMessageBox::Cancel);
    // A batch shows the busy cursor; the box itself takes the ordinary pointer.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const int answer = box.exec();
    QGuiApplication::restoreOverrideCursor();
    return answer == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void ErrorBoxObserver::Failed(const Message& message) {
    ShowErrorMessage(message);
}

bool WindowPlacesKnown() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

JpegPixelFormat DecodeDepthForScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr && screen->depth() <= 8 ? JpegPixelFormat::jf8Bit
                                                     : JpegPixelFormat::jf24Bit;
}

QImage ToQImage(const Bitmap& picture) {
    if (picture.Empty()) {
        return {};
    }
    const Bitmap* rgb = &picture;
    Bitmap converted;
    if (picture.Format() != PixelFormat::Rgb24) {
        converted.Assign(picture);
        converted.SetPixelFormat(PixelFormat::Rgb24);
        rgb = &converted;
    }
    QImage image(rgb->Width(), rgb->Height(), QImage::Format_RGB888);
    if (image.isNull()) {
        throw OutOfResourcesError();
    }
    for (int y = 0; y < rgb->Height(); ++y) {
        const std::uint8_t* from = rgb->RowPointer(y);
        uchar* to = image.scanLine(y);
        for (int x = 0; x < rgb->Width(); ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    return image;
}

void QtClipboard::CopyToClipboard(const Bitmap& picture) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        throw Error(Tr("Cannot open clipboard"));
    }
    QImage image = ToQImage(picture);
    clipboard->clear();
    placed_ = QImage();
    if (!image.isNull()) {
        clipboard->setMimeData(new PictureMimeData(image));
        placed_ = std::move(image);
    }
}

QtClipboard::~QtClipboard() {
    // An X11 clipboard's content disappears with the program that placed it.
    if (placed_.isNull() || QCoreApplication::instance() == nullptr ||
        QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard != nullptr && clipboard->ownsClipboard()) {
        HandClipboardToKeeper(placed_);
    }
}

bool OwnsWaylandClipboard() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
        clipboard == nullptr || !clipboard->ownsClipboard()) {
        return false;
    }
    const auto* picture = dynamic_cast<const PictureMimeData*>(clipboard->mimeData());
    if (picture == nullptr) {
        return false;
    }
    // Compositors give the clipboard to a program with input. One may refuse it to a
    // program without, and may do so without a word (weston does while it holds a picture
    // placed with newer input); a picture placed so is taken for ours only when another
    // program asks for it: a compositor that keeps a copy of the clipboard (weston does)
    // asks at once. Otherwise the program could wait for nothing, to the end of the session.
    if (picture->PlacedWithFocus()) {
        return true;
    }
    const QDeadlineTimer deadline(kCompositorAnswerMilliseconds);
    while (clipboard->ownsClipboard() && !picture->AskedFor() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return clipboard->ownsClipboard() && picture->AskedFor();
}

void ServeClipboardUntilTakenOver() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr || !clipboard->ownsClipboard()) {
        return;
    }
    QEventLoop serving;
    QObject::connect(clipboard, &QClipboard::changed, &serving, [&](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) {
            serving.quit();
        }
    });
    serving.exec();
}

bool HandClipboardToKeeper(const QImage& picture) {
    const QByteArray keeperPath =
        QFile::encodeName(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                          QLatin1String(kClipboardKeeperName));
    // The picture goes through an anonymous memory file, so the keeper reads it at its own
    // pace and nothing touches the disk.
    FileDescriptor picturesFile(::memfd_create("brenvik-clipboard", MFD_CLOEXEC));
    const QByteArray encoded = EncodeClipboardPicture(picture);
    if (picturesFile.Get() < 0 ||
        !WriteAll(picturesFile.Get(), encoded.constData(),
                  static_cast<std::size_t>(encoded.size())) ||
        ::lseek(picturesFile.Get(), 0, SEEK_SET) != 0) {
        return false;
    }
    int readyPipe[2];
    if (::pipe2(readyPipe, O_CLOEXEC) != 0) {
        return false;
    }
    FileDescriptor readyRead(readyPipe[0]);
    FileDescriptor readyWrite(readyPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, picturesFile.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, readyWrite.Get(), STDOUT_FILENO);
    // Its own session: closing the terminal that started Brenvik does not end it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* const arguments[] = {const_cast<char*>(kClipboardKeeperName), nullptr};
    pid_t keeper = 0;
    const int spawned =
        ::posix_spawn(&keeper, keeperPath.constData(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return false;
    }
    readyWrite.Reset();

    pollfd ready{readyRead.Get(), POLLIN, 0};
    int polled = 0;
    do {
        polled = ::poll(&ready, 1, kKeeperStartMilliseconds);
    } while (polled < 0 && errno == EINTR);
    char line[8] = {};
    const bool owns = polled > 0 && ::read(readyRead.Get(), line, sizeof line) > 0;
    if (!owns) {
        ::kill(keeper, SIGTERM);
        ::waitpid(keeper, nullptr, 0);
    }
    // A keeper that serves the clipboard outlives this program; it is not waited for.
    return owns;
}

}  // namespace brenvik
