/*
 * Checks the code that joins the program's own pictures, prompts and errors to Qt: conversion to
 * QImage, the clipboard and its byte form, message boxes and the program icon. Picture builds one
 * small image in a chosen pixel format and CheckPicture holds a result against the same table of
 * colours, so the conversion, clipboard and transfer tests share one expectation. The message box
 * tests queue their click before opening the box, because the call that opens it blocks until the
 * box is closed.
 */
#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "base/Error.h"
#include "imaging/Bitmap.h"
#include "ui/Application.h"
#include "ui/ClipboardTransfer.h"
#include "ui/QtHost.h"

using namespace brenvik;

namespace {

// A 3 x 2 picture: top row red, green, blue; bottom row white, black, grey.
const QRgb kExpected[2][3] = {{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)},
                              {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(128, 128, 128)}};

// Writes the expected colours straight into the rows, in the byte order blue, green, red. It
// covers the two indexed formats handled first and formats with whole bytes per pixel; one-bit
// pictures have a test of their own.
Bitmap Picture(PixelFormat format) {
    Bitmap picture;
    picture.SetPixelFormat(format);
    picture.SetSize(3, 2);
    if (format == PixelFormat::Indexed8 || format == PixelFormat::Indexed4) {
        auto& table = picture.ColorTable();
        // Sixteen entries are all that a 4-bit index can reach. The six pixels use entries 0 to 5,
        // each with a different colour, so a mixed-up index shows as a wrong colour.
        table.assign(16, ColorEntry{});
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const int index = y * 3 + x;
                table[index] = {static_cast<std::uint8_t>(qBlue(kExpected[y][x])),
                                static_cast<std::uint8_t>(qGreen(kExpected[y][x])),
                                static_cast<std::uint8_t>(qRed(kExpected[y][x])), 0};
                std::uint8_t* row = picture.RowPointer(y);
                if (format == PixelFormat::Indexed8) {
                    row[x] = static_cast<std::uint8_t>(index);
                } else {
                    // Two pixels share a byte, the even column in the high half, and each write
                    // keeps the other half. The lower row has the indices 3, 4 and 5: the first
                    // two make the byte 0x34, and 5 goes into the high half of the next byte.
                    row[x / 2] =
                        static_cast<std::uint8_t>(x % 2 == 0 ? (row[x / 2] & 0x0F) | (index << 4)
                                                             : (row[x / 2] & 0xF0) | index);
                }
            }
        }
        return picture;
    }
    const int bytes = BitsPerPixel(format) / 8;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* pixel = picture.RowPointer(y) + x * bytes;
            pixel[0] = static_cast<std::uint8_t>(qBlue(kExpected[y][x]));
            pixel[1] = static_cast<std::uint8_t>(qGreen(kExpected[y][x]));
            pixel[2] = static_cast<std::uint8_t>(qRed(kExpected[y][x]));
            if (bytes == 4) {
                pixel[3] = 0x5A;  // the fourth byte plays no part
            }
        }
    }
    return picture;
}

void CheckPicture(const QImage& image) {
    // A wrong size returns here, before any pixel is read, so a null or smaller image is not read
    // out of range.
    QCOMPARE(image.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            QCOMPARE(image.pixel(x, y) & RGB_MASK, kExpected[y][x] & RGB_MASK);
        }
    }
}

}  // namespace

class QtHostTest : public QObject {
    Q_OBJECT
  private slots:
    void EveryPixelFormatBecomesTheSamePicture_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("Rgb24") << static_cast<int>(PixelFormat::Rgb24);
        QTest::newRow("Rgb32") << static_cast<int>(PixelFormat::Rgb32);
        QTest::newRow("Indexed8") << static_cast<int>(PixelFormat::Indexed8);
        QTest::newRow("Indexed4") << static_cast<int>(PixelFormat::Indexed4);
    }
    void EveryPixelFormatBecomesTheSamePicture() {
        QFETCH(int, format);
        const Bitmap picture = Picture(static_cast<PixelFormat>(format));
        CheckPicture(ToQImage(picture));
        QCOMPARE(picture.Format(), static_cast<PixelFormat>(format));  // left unchanged
    }

    void MonochromePictureKeepsBlackAndWhite() {
        Bitmap picture;
        picture.SetPixelFormat(PixelFormat::Indexed1);
        picture.SetSize(9, 1);
        picture.ColorTable() = {ColorEntry{0, 0, 0, 0}, ColorEntry{255, 255, 255, 0}};
        // The leftmost pixel is the highest bit, so this byte makes pixels 0 and 2 white. The
        // ninth pixel is the top bit of the second byte, and a conversion that stopped after one
        // byte would lose it.
        picture.RowPointer(0)[0] = 0b10100000;
        picture.RowPointer(0)[1] = 0b10000000;
        const QImage image = ToQImage(picture);
        QCOMPARE(image.pixel(0, 0) & RGB_MASK, qRgb(255, 255, 255) & RGB_MASK);
        QCOMPARE(image.pixel(1, 0) & RGB_MASK, qRgb(0, 0, 0) & RGB_MASK);
        QCOMPARE(image.pixel(2, 0) & RGB_MASK, qRgb(255, 255, 255) & RGB_MASK);
        QCOMPARE(image.pixel(8, 0) & RGB_MASK, qRgb(255, 255, 255) & RGB_MASK);
    }

    void ClipboardReceivesThePicture() {
        QtClipboard clipboard;
        clipboard.CopyToClipboard(Picture(PixelFormat::Rgb24));
        CheckPicture(QGuiApplication::clipboard()->image());
    }

    void EmptyPictureLeavesNoPictureOnTheClipboard() {
        // The text is there to be replaced: copying an empty picture has to clear the clipboard,
        // not leave the old content on it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QtClipboard clipboard;
        clipboard.CopyToClipboard(Bitmap());
        QVERIFY(QGuiApplication::clipboard()->image().isNull());
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    }

    void TransferRoundTrips() {
        const QImage picture = ToQImage(Picture(PixelFormat::Rgb24));
        CheckPicture(DecodeClipboardPicture(EncodeClipboardPicture(picture)));
    }

    void DamagedTransfersGiveNoPicture_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = EncodeClipboardPicture(ToQImage(Picture(PixelFormat::Rgb24)));
        QTest::newRow("empty") << QByteArray();
        // One byte too few and one too many must both be refused, so the length has to fit the
        // picture exactly.
        QTest::newRow("short") << good.left(good.size() - 1);
        QTest::newRow("long") << good + "x";
        QByteArray wrongMagic = good;
        wrongMagic[0] = 'X';
        QTest::newRow("magic") << wrongMagic;
        // Only twelve bytes are kept, while the size they claim is far beyond any data that
        // follows.
        QByteArray huge = good.left(12);
        huge[4] = huge[5] = huge[6] = '\xFF';
        huge[8] = huge[9] = huge[10] = '\xFF';
        QTest::newRow("huge") << huge;
        QByteArray zero = good.left(12);
        zero[4] = zero[5] = zero[6] = zero[7] = 0;
        QTest::newRow("zero width") << zero;
    }
    void DamagedTransfersGiveNoPicture() {
        QFETCH(QByteArray, bytes);
        QVERIFY(DecodeClipboardPicture(bytes).isNull());
    }

    void MessageBoxAnswers() {
        for (const auto& [button, answer] :
             {std::pair{QMessageBox::Ok, Prompt::Answer::Ok},
              std::pair{QMessageBox::Cancel, Prompt::Answer::Cancel}}) {
            QString title;
            QString text;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            // The zero timer fires in the message box's own event loop, where the box is the
            // active modal widget. It notes what the box shows and then clicks, which lets
            // AskOkCancel return. The button is captured by an initialiser because C++17 does not
            // allow a structured binding to be captured directly.
            QTimer::singleShot(0, [&, button = button] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                box->button(button)->click();
            });
            MessageBoxPrompt prompt;
            QCOMPARE(prompt.AskOkCancel("File type not supported", "/pics/a.png"), answer);
            QCOMPARE(title, QStringLiteral("Brenvik"));
            // The message's text first, then the file it concerns on a line of its own.
            QCOMPARE(text, QStringLiteral("File type not supported\n/pics/a.png"));
            QCOMPARE(icon, QMessageBox::Information);
        }
    }

    void ErrorLeavingAHandlerIsShownInTheErrorBox() {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            QCOMPARE(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        });
        bool after = false;
        // RunHandler must catch the error, show it and return normally, or the checks below would
        // not be reached. The text shown gains a full stop that the thrown message does not have.
        RunHandler([&] {
            throw Error("Bitmap image is not valid");
            after = true;
        });
        QVERIFY(!after);
        QCOMPARE(title, QStringLiteral("Brenvik"));
        QCOMPARE(text, QStringLiteral("Bitmap image is not valid."));
        QCOMPARE(icon, QMessageBox::Critical);
    }

    // The program's icon is the one installed in the desktop's icon theme, and the one built
    // into the program where none is installed.
    void ProgramIconIsTheThemesElseTheBuiltInOne_data() {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed in the theme") << true;
        QTest::newRow("not installed") << false;
    }

    void ProgramIconIsTheThemesElseTheBuiltInOne() {
        QFETCH(bool, installed);
        QTemporaryDir icons;
        const QDir theme(icons.filePath(QStringLiteral("hicolor")));
        QVERIFY(theme.mkpath(QStringLiteral("48x48/apps")));
        QFile index(theme.filePath(QStringLiteral("index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // Qt recognises a folder as an icon theme by its index.theme. It is written in both cases,
        // so the two rows differ only in whether the icon file exists.
        index.write(
            "[Icon Theme]\nName=hicolor\nDirectories=48x48/apps\n\n"
            "[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        // A plain colour at exactly the requested size can be compared pixel by pixel, with no
        // scaling in between.
        QImage themed(48, 48, QImage::Format_RGB32);
        themed.fill(QColor(1, 2, 3));
        if (installed) {
            QVERIFY(themed.save(
                theme.filePath(QStringLiteral("48x48/apps/io.github.brenvik.Brenvik.png"))));
        }
        // Replaces the list of theme folders, so the machine's own themes there play no part. The
        // settings apply to the whole process and have to be made before the icon is asked for.
        QIcon::setThemeSearchPaths({icons.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));

        const QImage shown = ProgramIcon().pixmap(48, 48).toImage();
        const QImage builtIn = QImage(QStringLiteral(":/brenvik/Brenvik.png"));
        // A null image would mean that the resource is not built into the test program.
        QVERIFY(!builtIn.isNull());
        if (installed) {
            QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), themed);
        } else {
            // The built-in picture need not be 48 pixels wide, so it is scaled to the size that
            // came out. ARGB32 keeps transparency in the comparison.
            QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32),
                     builtIn.scaled(shown.size()).convertToFormat(QImage::Format_ARGB32));
        }
    }
};

QTEST_MAIN(QtHostTest)
#include "QtHostTest.moc"
