// A drop of files on the main window against the command-line batch of the same files, in one
// run: bench/drop-vs-cli.sh runs it under Xvfb. Each round resizes the files once through the
// built program (brenvik FILES..., without a display, as a script runs it) and once by a drop
// on the real window (Qt's drop events on TForm1, the batch running as a real drop runs it),
// both with the default settings (800 x 600 JPEG at quality 80 beside each source), and
// prints per-round times, the medians and their ratio.
//
// Usage: DropBench BRENVIK ROUNDS FILE...

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/MainWindow.h"

namespace {

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double CommandLineSeconds(const QString& program, const QStringList& files) {
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    run.start(program, files);
    run.waitForFinished(-1);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (run.exitCode() != 0) {
        std::fprintf(stderr, "brenvik failed: %s\n", run.readAllStandardError().constData());
    }
    return seconds;
}

double DropSeconds(brenvik::TForm1& window, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) {
        urls.append(QUrl::fromLocalFile(file));
    }
    data.setUrls(urls);
    const QPoint at(100, 100);
    QElapsedTimer timer;
    timer.start();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    while (window.BatchRunning()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return timer.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: DropBench BRENVIK ROUNDS FILE...\n");
        return 2;
    }
    // Default settings for the program and the window alike.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication application(argc, argv);
    const QString program = QString::fromLocal8Bit(argv[1]);
    const int rounds = std::max(1, std::atoi(argv[2]));
    QStringList files;
    for (int i = 3; i < argc; ++i) {
        files.append(QString::fromLocal8Bit(argv[i]));
    }
    brenvik::TForm1 window(QStringLiteral("dropbench").toStdString(), argv[0]);
    window.show();

    std::vector<double> commandLine, dropped;
    DropSeconds(window, files);  // warm-up: both read the files once, build the weights
    CommandLineSeconds(program, files);
    for (int round = 0; round < rounds; ++round) {
        commandLine.push_back(CommandLineSeconds(program, files));
        dropped.push_back(DropSeconds(window, files));
        std::printf("round %d: command line %.3f s, drop %.3f s\n", round + 1, commandLine.back(),
                    dropped.back());
    }
    const double perImageCli = Median(commandLine) / files.size() * 1000;
    const double perImageDrop = Median(dropped) / files.size() * 1000;
    std::printf(
        "median per image: command line %.1f ms, drop %.1f ms; drop / command line = "
        "%.2fx\n",
        perImageCli, perImageDrop, perImageDrop / perImageCli);
    return 0;
}
