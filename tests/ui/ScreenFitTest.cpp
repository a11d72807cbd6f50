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

    // A stored place whose top edge - where the window is taken to move it - is off every
    // screen (a monitor unplugged) is given up for the default place, the window centred on
    // the 640 x 450 screen: 320 - 361 / 2 = 139.5 and 225 - 327 / 2 = 61.5, rounded to even.
    // A place whose top edge the user can reach is kept.
    void StoredPlacesOffTheScreenComeBack_data() {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("expected");
        const QPoint centred(140, 62);
        QTest::newRow("beyond the right and the bottom") << QPoint(5000, 5000) << centred;
        QTest::newRow("beyond the left") << QPoint(-3000, 40) << centred;
        QTest::newRow("far above") << QPoint(30, -2000) << centred;
        QTest::newRow("top edge above, body on the screen") << QPoint(30, -100) << centred;
        QTest::newRow("40 pixels of the top edge on the screen") << QPoint(600, 30) << centred;
        QTest::newRow("on the screen") << QPoint(20, 30) << QPoint(20, 30);
        QTest::newRow("140 pixels of the top edge on the screen")
            << QPoint(500, 30) << QPoint(500, 30);
    }

    void StoredPlacesOffTheScreenComeBack() {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, expected);
        test::TestHome home;
        Options options;
        options.left = stored.x();
        options.top = stored.y();
        QVERIFY(WriteOptions("ScreenFitTest", options));
        TForm1 form("ScreenFitTest", "/usr/bin/true");
        QCOMPARE(form.frameGeometry().size(), QSize(361, 327));  // no frame offscreen
        QCOMPARE(form.pos(), expected);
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
