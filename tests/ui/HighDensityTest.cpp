// On a screen of twice the density (QT_SCALE_FACTOR=2, set before the application starts)
// the folder button and the About logo paint pictures drawn at twice the pixels, not the
// 1x pictures enlarged, and the window icon offers sizes for it. In a dark palette the logo
// is the one with light letters.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/AboutWindow.h"
#include "ui/Application.h"
#include "ui/HelpWindow.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/OutlookBtn.h"
#include "ui/support/DarkPalette.h"

using namespace brenvik;

class HighDensityTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir home_;

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        const QByteArray root = home_.path().toLocal8Bit();
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }

    void FolderButtonPaintsItsDoubledPicture() {
        TForm1 form("HighDensityTest", "/usr/bin/brenvik-test");
        form.RadioButtonTarget->click();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage drawn(QStringLiteral(":/brenvik/FolderActive@2x.png"));
        QCOMPARE(drawn.size(), QSize(34, 34));
        QCOMPARE(form.FolderBtn->Bitmap().size(), QSize(34, 34));
        QCOMPARE(form.FolderBtn->BitmapSize(), QSize(17, 17));
        QCOMPARE(form.FolderBtnInActive->Bitmap().size(), QSize(34, 34));

        // The button (25 x 21, so 50 x 42 pixels) shows the drawing pixel for pixel at
        // (4, 2) in its own units, its magenta left out.
        const QImage shown = form.FolderBtn->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), QSize(50, 42));
        const QRgb key = drawn.pixel(0, 33) & RGB_MASK;
        int compared = 0;
        for (int y = 0; y < 34; ++y) {
            for (int x = 0; x < 34; ++x) {
                const QRgb colour = drawn.pixel(x, y) & RGB_MASK;
                if (colour != key) {
                    QCOMPARE(shown.pixel(8 + x, 4 + y) & RGB_MASK, colour);
                    ++compared;
                }
            }
        }
        QVERIFY(compared > 300);
    }

    void LogoIsDrawnForTheDensityAndThePalette_data() {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("resource");
        QTest::newRow("light") << false << ":/about/logo@2x";
        QTest::newRow("dark") << true << ":/about/logo-dark@2x";
    }

    void LogoIsDrawnForTheDensityAndThePalette() {
        QFETCH(bool, dark);
        QFETCH(QString, resource);
        const QPalette before = QApplication::palette();
        if (dark) {
            QApplication::setPalette(test::DarkPalette());
        }
        TFormAbout form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPixmap logo = form.Image1()->pixmap();
        QCOMPARE(logo.devicePixelRatio(), 2.0);
        QCOMPARE(logo.size(), QSize(500, 92));
        const QImage drawn = QImage::fromData(ResourceBytes(resource));
        const QImage shown = logo.toImage();
        const QRgb key = drawn.pixel(0, 91) & RGB_MASK;
        int compared = 0;
        for (int y = 0; y < 92; ++y) {
            for (int x = 0; x < 500; ++x) {
                if ((drawn.pixel(x, y) & RGB_MASK) != key) {
                    QCOMPARE(shown.pixel(x, y) & RGB_MASK, drawn.pixel(x, y) & RGB_MASK);
                    ++compared;
                }
            }
        }
        QVERIFY(compared > 5000);
        QApplication::setPalette(before);
    }

    // The window icon has drawings up to 256 pixels: at 2x a 32-pixel icon comes from the
    // 64-pixel drawing.
    void WindowIconHasLargeDrawings() {
        const QIcon icon = ProgramIcon();
        QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
        const QPixmap doubled = icon.pixmap(QSize(32, 32), 2.0);
        QCOMPARE(doubled.size(), QSize(64, 64));
        QImage drawn(QStringLiteral(":/brenvik/icons/64.png"));
        drawn.setDevicePixelRatio(2.0);
        // The pixmap holds premultiplied pixels, so nearly transparent ones may round by a
        // unit or two; a picture enlarged from 32 pixels would differ by far more.
        const QImage shown = doubled.toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage expected = drawn.convertToFormat(QImage::Format_ARGB32);
        int largest = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const int alpha = std::max(qAlpha(a), qAlpha(b));
                for (const int shift : {0, 8, 16, 24}) {
                    const int difference =
                        std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
                    largest = std::max(largest, difference * alpha / 255);
                }
            }
        }
        QVERIFY2(largest <= 2, qPrintable(QString::number(largest)));
    }

    // An icon theme that has the program's icon (as the installed program puts it in
    // hicolor) is preferred to the program's own drawings.
    void WindowIconComesFromTheThemeFirst() {
        QTemporaryDir icons;
        const QString folder = icons.path() + "/hicolor/48x48/apps";
        QVERIFY(QDir().mkpath(folder));
        QFile index(icons.path() + "/hicolor/index.theme");
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write(
            "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
            "[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        QImage themed(48, 48, QImage::Format_ARGB32);
        themed.fill(QColor(10, 200, 30));
        QVERIFY(themed.save(folder + "/io.github.brenvik.Brenvik.png"));
        const QStringList paths = QIcon::themeSearchPaths();
        const QString theme = QIcon::themeName();
        QIcon::setThemeSearchPaths({icons.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        const QImage shown = ProgramIcon().pixmap(QSize(48, 48), 1.0).toImage();
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(theme);
        QCOMPARE(shown.pixelColor(24, 24), QColor(10, 200, 30));
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HighDensityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HighDensityTest.moc"
