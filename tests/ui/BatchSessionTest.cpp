// A batch run off the user-interface thread: the progress window only after its delay and
// with files left, its counts, its Cancel, the message boxes in order over it, and the
// user-interface thread free to handle events while the jobs work.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/CommandLine.h"
#include "imaging/Bitmap.h"
#include "ui/BatchSession.h"
#include "ui/QtHost.h"
#include "ui/support/BoxAnswerer.h"

using namespace brenvik;
using brenvik::test::BoxAnswerer;

namespace {

// The visible progress window, or nullptr.
TFormProgress* ShownProgress() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* progress = qobject_cast<TFormProgress*>(widget);
            progress != nullptr && progress->isVisible()) {
            return progress;
        }
    }
    return nullptr;
}

// Notes whether a progress window was ever shown.
class ProgressWatcher : public QObject {
  public:
    ProgressWatcher() { qApp->installEventFilter(this); }
    ~ProgressWatcher() override { qApp->removeEventFilter(this); }
    bool shown = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && qobject_cast<TFormProgress*>(watched) != nullptr) {
            shown = true;
        }
        return false;
    }
};

// A clipboard that cannot exist here (no display), counting what is put on it all the same.
class AbsentClipboard : public Clipboard {
  public:
    void CopyToClipboard(const Bitmap&) override { ++copies; }
    bool Available() const override { return false; }
    int copies = 0;
};

// How a test runs its batch, besides the paths.
struct Setup {
    std::string appName = "brenvik";
    BatchSession::Clock clock;       // the steady clock when empty
    Clipboard* clipboard = nullptr;  // the system's when null
    bool toClipboard = false;        // else BMP files beside the sources
};

}  // namespace

class BatchSessionTest : public QObject {
    Q_OBJECT

    QString Picture(const QString& name, int width = 16, int height = 12) {
        Bitmap bitmap;
        bitmap.SetSize(width, height);
        bitmap.SaveBmpFile(folder_.filePath(name).toStdString());
        return folder_.filePath(name);
    }
    std::string Path(const QString& name) { return folder_.filePath(name).toStdString(); }
    bool Exists(const QString& name) { return QFile::exists(folder_.filePath(name)); }

    static BatchRequest Request(const std::vector<std::string>& paths, bool toClipboard) {
        BatchRequest request;
        request.kind = BatchKind::Dropped;
        request.paths = paths;
        request.options.imageWidth = 8;
        request.options.imageHeight = 6;
        request.options.outputJpg = false;
        request.options.outputBmp = true;
        request.options.sameAsSource = !toClipboard;
        request.options.clipboard = toClipboard;
        return request;
    }

    // Starts the batch and returns its end once the event loop has seen it, or an empty end
    // when it did not end within a minute.
    BatchEnd Run(const std::vector<std::string>& paths, const Setup& setup = Setup()) {
        QtClipboard systemClipboard;
        NoWindowStyle style;
        BatchSession session(nullptr,
                             setup.clipboard != nullptr ? *setup.clipboard : systemClipboard, style,
                             setup.appName);
        if (setup.clock) {
            session.SetClock(setup.clock);
        }
        BatchEnd end;
        bool ended = false;
        connect(&session, &BatchSession::finished, this, [&](const BatchEnd& batchEnd) {
            end = batchEnd;
            ended = true;
        });
        session.Start(Request(paths, setup.toClipboard));
        // Start returns at once; the batch ends while this thread handles events.
        started_ = session.Running() && !ended;
        if (!QTest::qWaitFor([&] { return ended; }, 60000)) {
            return {};
        }
        return end;
    }

  private slots:
    // However long the machine takes, a batch that the clock says ended before the delay shows
    // no progress window.
    void QuickBatchShowsNoProgress() {
        ProgressWatcher watcher;
        const auto now = std::chrono::steady_clock::now();
        Setup stillClock;
        stillClock.clock = [now] { return now; };
        const BatchEnd end =
            Run({Picture("a.bmp").toStdString(), Picture("b.bmp").toStdString()}, stillClock);
        QCOMPARE(end.counts.written, std::size_t{2});
        QVERIFY(!watcher.shown);
    }

    // The batch waits on a message for longer than the delay: the progress window appears
    // over it with the job at work, titled with the resizer's name, and closes when the batch
    // ends.
    void ProgressAppearsAfterTheDelayAndCounts_data() {
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("expectedTitle");
        QTest::newRow("the program") << QStringLiteral("brenvik") << QStringLiteral("Brenvik");
        QTest::newRow("a preset") << QStringLiteral("web-small") << QStringLiteral("web-small");
    }

    void ProgressAppearsAfterTheDelayAndCounts() {
        QFETCH(QString, appName);
        QFETCH(QString, expectedTitle);
        Setup named;
        named.appName = appName.toStdString();
        const std::vector<std::string> paths = {Picture("a.bmp").toStdString(), Path("x.txt"),
                                                Picture("b.bmp").toStdString(),
                                                Picture("c.bmp").toStdString()};
        BoxAnswerer answers({QMessageBox::Ok});
        QString count, file, title;
        int value = -1, maximum = -1;
        const auto started = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration shownAfter{};
        answers.whileShown = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(ShownProgress() != nullptr, 10000);
            shownAfter = std::chrono::steady_clock::now() - started;
            TFormProgress* progress = ShownProgress();
            title = progress->windowTitle();
            count = progress->LabelCount()->text();
            file = progress->LabelFile()->text();
            value = progress->ProgressBar()->value();
            maximum = progress->ProgressBar()->maximum();
        };
        const BatchCounts counts = Run(paths, named).counts;
        QVERIFY(shownAfter >= BatchSession::kProgressDelay);
        QCOMPARE(title, expectedTitle);
        QCOMPARE(count, QStringLiteral("Resizing 2 of 4"));
        QCOMPARE(file, QStringLiteral("x.txt"));
        QCOMPARE(value, 1);
        QCOMPARE(maximum, 4);
        QCOMPARE(counts.written, std::size_t{3});
        QCOMPARE(counts.skipped, std::size_t{1});
        QVERIFY(ShownProgress() == nullptr);
    }

    // Cancel in the progress window acts as Cancel on a message: the file at work is finished,
    // the rest are skipped, and nothing half-written is left.
    void CancelSkipsTheRestAndLeavesNoPartialFile() {
        // A message held open past the delay brings the progress window up; Cancel is clicked
        // once the message is answered (while it is up, the window takes no clicks).
        std::vector<std::string> paths = {Path("x.txt")};
        for (int i = 0; i < 40; ++i) {
            paths.push_back(Picture(QStringLiteral("p%1.bmp").arg(i), 1000, 750).toStdString());
        }
        BoxAnswerer answers({QMessageBox::Ok});
        answers.whileShown = [&] { QTRY_VERIFY_WITH_TIMEOUT(ShownProgress() != nullptr, 10000); };
        QTimer canceller;
        bool clicked = false;
        connect(&canceller, &QTimer::timeout, this, [&] {
            if (!clicked && ShownProgress() != nullptr &&
                QApplication::activeModalWidget() == nullptr) {
                QTest::mouseClick(ShownProgress()->CancelBtn(), Qt::LeftButton);
                clicked = true;
            }
        });
        canceller.start(10);
        const BatchCounts counts = Run(paths).counts;
        QVERIFY(clicked);
        QVERIFY(counts.written < paths.size() - 1);
        QCOMPARE(counts.written + counts.skipped, paths.size());
        for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
            QCOMPARE(Exists(QStringLiteral("p%1_8x6.bmp").arg(i)), i < counts.written);
        }
        const QStringList left = QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.filter(QStringLiteral("brenvik-partial")).isEmpty(),
                 qPrintable(left.join(QLatin1Char(' '))));
    }

    // The jobs' boxes come one at a time, in the batch's order, each naming its file, also
    // while the progress window shows.
    void BoxesComeInOrderOverTheProgressWindow() {
        const std::vector<std::string> paths = {Picture("a.bmp").toStdString(), Path("x.txt"),
                                                Path("y.gif"), Picture("b.bmp").toStdString()};
        BoxAnswerer answers({QMessageBox::Ok, QMessageBox::Ok});
        QList<bool> progressShown;
        answers.whileShown = [&] {
            if (answers.texts.size() == 1) {
                QTRY_VERIFY_WITH_TIMEOUT(ShownProgress() != nullptr, 10000);
            }
            progressShown.append(ShownProgress() != nullptr);
        };
        Run(paths);
        QCOMPARE(
            answers.texts,
            (QStringList{QStringLiteral("Does not support selected file format of \"x.txt\"\n") +
                             folder_.filePath(QStringLiteral("x.txt")),
                         QStringLiteral("Does not support selected file format of \"y.gif\"\n") +
                             folder_.filePath(QStringLiteral("y.gif"))}));
        QCOMPARE(progressShown, (QList<bool>{true, true}));
        QVERIFY(Exists(QStringLiteral("b_8x6.bmp")));
    }

    // Start returns at once, and while the jobs work this thread handles its events: the
    // windows repaint.
    void EventsAreHandledWhileTheJobsWork() {
        std::vector<std::string> paths;
        for (int i = 0; i < 6; ++i) {
            paths.push_back(Picture(QStringLiteral("big%1.bmp").arg(i), 2000, 1500).toStdString());
        }
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(5);
        const BatchCounts counts = Run(paths).counts;
        QVERIFY(started_);
        QCOMPARE(counts.written, std::size_t{6});
        QVERIFY2(ticks > 0, "no event was handled during the batch");
    }

    // The batch asks its clipboard whether one can exist: where none can, the files meant for
    // it are skipped with a message each, not resized.
    void AClipboardThatCannotExistSkipsItsFiles() {
        AbsentClipboard clipboard;
        Setup toAbsentClipboard;
        toAbsentClipboard.clipboard = &clipboard;
        toAbsentClipboard.toClipboard = true;
        BoxAnswerer answers({QMessageBox::Ok, QMessageBox::Ok});
        const BatchEnd end = Run({Picture("a.bmp").toStdString(), Picture("b.bmp").toStdString()},
                                 toAbsentClipboard);
        QCOMPARE(end.counts.written, std::size_t{0});
        QCOMPARE(end.counts.skipped, std::size_t{2});
        QCOMPARE(clipboard.copies, 0);
        QCOMPARE(answers.texts.size(), 2);
        QVERIFY2(answers.texts[0].startsWith(QStringLiteral(
                     "Cannot put \"a.bmp\" on the clipboard: no display is available.")),
                 qPrintable(answers.texts[0]));
    }

    // A session that goes away while its batch waits on a message (the window closing with the
    // program) does not wait for an answer: the message is answered Cancel unseen, the file at
    // work is finished and the rest are skipped, and nothing half-written is left.
    void ASessionGoingAwayCancelsItsBatch() {
        std::vector<std::string> paths = {Path("x.txt")};
        for (int i = 0; i < 5; ++i) {
            paths.push_back(Picture(QStringLiteral("left%1.bmp").arg(i)).toStdString());
        }
        BoxAnswerer answers({QMessageBox::Ok});
        {
            QtClipboard clipboard;
            NoWindowStyle style;
            BatchSession session(nullptr, clipboard, style, "brenvik");
            session.Start(Request(paths, false));
            // This thread handles no event meanwhile: the worker reaches the first file's
            // message and waits for its answer.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        QCOMPARE(answers.texts, QStringList());
        const QStringList left = QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(left.filter(QStringLiteral("left")).filter(QStringLiteral("_8x6")), QStringList());
        QCOMPARE(left.filter(QStringLiteral("brenvik-partial")), QStringList());
    }

  private:
    QTemporaryDir folder_;
    bool started_ = false;  // the last Run's Start returned with its batch still running
};

QTEST_MAIN(BatchSessionTest)
#include "BatchSessionTest.moc"
