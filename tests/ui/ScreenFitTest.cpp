// Windows on a screen much enlarged: a 1280 x 900 screen at twice the scale (640 x 450
// logical pixels, smaller than the help window), on the offscreen platform.

#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "settings/Schema.h"
#include "settings/support/TestHome.h"
#include "ui/HelpWindow.h"
#include "ui/MainWindow.h"
#include "ui/OutlookBtn.h"

using namespace brenvik;

class ScreenFitTest : public QObject {
    Q_OBJECT

    static QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  private slots:
    void initTestCase() { QCOMPARE(Area().size(), QSize(640, 450)); }

    // A stored place off every screen (a monitor unplugged) is given up for the default
    // place; a place on the screen is kept.
    void OffScreenPlacesComeBack() {
        test::TestHome home;
        for (const QPoint stored : {QPoint(5000, 5000), QPoint(-3000, 40), QPoint(30, -2000)}) {
            Options options;
            options.left = stored.x();
            options.top = stored.y();
            QVERIFY(WriteOptions("ScreenFitTest", options));
            TForm1 form("ScreenFitTest", "/usr/bin/true");
            const QRect frame = form.frameGeometry();
            QVERIFY2(Area().intersects(frame),
                     qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
            QVERIFY(Area().contains(frame.topLeft()) || frame.top() < Area().top());
        }
        Options options;
        options.left = 20;
        options.top = 30;
        QVERIFY(WriteOptions("ScreenFitTest", options));
        TForm1 form("ScreenFitTest", "/usr/bin/true");
        QCOMPARE(form.pos(), QPoint(20, 30));
    }

    // The help window is made to fit the screen, so its Close button can be reached.
    void HelpWindowStaysOnTheScreen() {
        test::TestHome home;
        TForm1 form("ScreenFitTest", "/usr/bin/true");
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        TFormHelp& help = *form.FormHelp();
        QCOMPARE(help.windowTitle(), QStringLiteral("Brenvik Help"));
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        QVERIFY2(Area().contains(help.frameGeometry()), qPrintable(QStringLiteral("%1x%2+%3+%4")
                                                                       .arg(help.width())
                                                                       .arg(help.height())
                                                                       .arg(help.x())
                                                                       .arg(help.y())));
        const QRect close(help.OutlookBtn1()->mapTo(&help, QPoint()), help.OutlookBtn1()->size());
        QVERIFY(help.rect().contains(close));
        help.hide();
    }
};

int main(int argc, char** argv) {
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1280, "height": 900,
                       "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") <= 0) {
        return 1;
    }
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    ScreenFitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ScreenFitTest.moc"
