/*
 * Checks the help page, its animated picture and the window that shows them, inside a throwaway
 * home folder. The first slots compare the files the program writes there with its embedded
 * resources, the middle ones examine the page and the GIF, and the last ones drive a live
 * TFormHelp with synthetic mouse, menu and key events. Qt Test runs the slots in declaration order
 * after initTestCase, and the first one needs that, since it expects the data folder to be still
 * missing. The folder and the XDG variables are shared, so a slot that redirects them has to put
 * them back.
 */
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QPixmap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <filesystem>

#include "base/Error.h"
#include "pipeline/SourceReader.h"
#include "ui/HelpWindow.h"
#include "ui/OutlookBtn.h"

using brenvik::TFormHelp;

namespace {

// A file that cannot be opened gives the same empty array as an empty file. Two missing things
// would therefore compare equal, which is why a caller comparing contents should also check once
// that they are not empty.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failing QVERIFY records the failure but returns from this helper alone, so the calling slot
// still runs on. The bytes are flushed when file is destroyed at the end, so callers can read them
// back at once.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    // Qt reports the buttons held after the event: a press includes its own button, a release no
    // longer does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// Sends a right-click context menu request to widget and tells whether a menu came up.
// A menu runs its own event loop, so it is looked for, and closed, from a timer.
bool ContextMenuShown(QWidget* widget) {
    bool shown = false;
    QTimer probe;
    probe.setSingleShot(true);
    QObject::connect(&probe, &QTimer::timeout, [&shown] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            shown = qobject_cast<QMenu*>(popup) != nullptr;
            // Closing the popup ends the menu's loop; without it sendEvent below would not return.
            popup->close();
        }
    });
    // With a delay of 0 the probe fires in whichever event loop runs next. That is the menu's own
    // loop if sendEvent opens one, and otherwise the processEvents call below, where no popup is
    // found and shown stays false.
    probe.start(0);
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QApplication::processEvents();
    return shown;
}

// The plain text the page shows, with runs of white space as single spaces.
QString PageWords(const QTextDocument& document) {
    // toPlainText puts a line feed between paragraphs, so simplifying lets the expected texts be
    // written as one line each.
    return document.toPlainText().simplified();
}

}  // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir home_;
    // Set once in initTestCase and kept, so that the slot which points XDG_DATA_HOME elsewhere can
    // restore it from here.
    QString dataHome_;
    // Built from the test's own variables rather than asked of the program, so that HelpFolder()
    // can be compared with it.
    QString Folder() const { return dataHome_ + "/Brenvik"; }

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        // Several missing levels above the help folder.
        dataHome_ = home_.path() + "/not/yet/there";
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_DATA_HOME", dataHome_.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
    }

    void WritesBothFilesCreatingMissingFolders() {
        // Holds just as long as no earlier slot has written help files; a slot that does must come
        // after this one.
        QVERIFY(!QFileInfo::exists(dataHome_));
        brenvik::WriteHelpFiles();
        QCOMPARE(QString::fromStdString(brenvik::HelpFolder()), Folder());
        QCOMPARE(QString::fromStdString(brenvik::HelpPagePath()), Folder() + "/index.htm");
        QCOMPARE(FileBytes(Folder() + "/index.htm"), brenvik::ResourceBytes(":/help/hilfe"));
        QCOMPARE(FileBytes(Folder() + "/quick1.gif"), brenvik::ResourceBytes(":/help/gif1"));
        // Guards the two comparisons above, which would also pass if file and resource were both
        // empty.
        QVERIFY(!FileBytes(Folder() + "/index.htm").isEmpty());
    }

    void OverwritesChangedCopies() {
        brenvik::WriteHelpFiles();
        WriteBytes(Folder() + "/index.htm", "<html>changed by the user</html>");
        WriteBytes(Folder() + "/quick1.gif", "GIF89a but not really");
        brenvik::WriteHelpFiles();
        QCOMPARE(FileBytes(Folder() + "/index.htm"), brenvik::ResourceBytes(":/help/hilfe"));
        QCOMPARE(FileBytes(Folder() + "/quick1.gif"), brenvik::ResourceBytes(":/help/gif1"));
    }

    void FailureNamesTheFileAndLeavesNothingHalfWritten() {
        // A plain file where the help folder should be: nothing can be created inside.
        const QString blocked = home_.path() + "/blocked";
        WriteBytes(blocked, "a file, not a folder");
        // The help folder would now be blocked + "/Brenvik", a path below a plain file, which no
        // mkdir can create.
        qputenv("XDG_DATA_HOME", blocked.toUtf8());
        bool thrown = false;
        try {
            brenvik::WriteHelpFiles();
        } catch (const brenvik::Error& error) {
            thrown = true;
            QVERIFY2(QString(error.what()).contains(blocked + "/Brenvik/index.htm"), error.what());
        }
        // Restored before thrown is checked: a failing QVERIFY leaves the slot at once, and the
        // slots after it would otherwise inherit the blocked path.
        qputenv("XDG_DATA_HOME", dataHome_.toUtf8());
        QVERIFY(thrown);
        QCOMPARE(FileBytes(blocked), QByteArray("a file, not a folder"));
    }

    void PageSourceUsesCharacterReferencesAndTheRelativePicture() {
        // Looks at the raw source, because a parsed document has already resolved the character
        // references and folded the line breaks that are checked here.
        const QString source = QString::fromUtf8(brenvik::ResourceBytes(":/help/hilfe"));
        QVERIFY(source.contains("<title>Brenvik</title>"));
        QVERIFY(source.contains("Drag &amp; Drop"));
        QVERIFY(source.contains("&quot;<i>resize-jpg-400x200</i>&quot;..."));
        QVERIFY(source.contains(R"(<img border="0" src="quick1.gif" width="384" height="192")"));
        // The picture says in words what it shows, for a browser's screen reader.
        QVERIFY(source.contains("alt=\"The animation shows a file manager with three photos"));
        QVERIFY(source.contains(R"(link="#0000FF" vlink="#0000FF" alink="#0000FF")"));
        // An ampersand between two spaces would be one that was not written as a character
        // reference.
        QVERIFY(!source.contains(" & "));
        // The long paragraphs are broken into source lines.
        QVERIFY(source.contains("Then simply\nDrag &amp; Drop"));
        QVERIFY(source.contains("(.jpg, .jpeg, .jpe),\nWindows Bitmap"));
        QVERIFY(source.contains("just copy\nthe application"));
    }

    // The page names every format the program reads, by its name and every extension, so
    // that it keeps in step as formats are added.
    void PageNamesEveryFormatTheProgramReads() {
        QTextDocument document;
        document.setHtml(QString::fromUtf8(brenvik::ResourceBytes(":/help/hilfe")));
        const QString words = PageWords(document);
        // Walks the program's own format table, so a format added there fails here until the page
        // mentions it. Extensions are stored without their dot, hence the "." put in front.
        for (const brenvik::SourceFormat& format : brenvik::SourceFormats()) {
            QVERIFY2(words.contains(QString::fromStdString(format.name)), format.name.c_str());
            for (const std::string& extension : format.extensions) {
                QVERIFY2(words.contains(QString::fromStdString("." + extension)),
                         extension.c_str());
            }
        }
    }

    void PageShowsTheTextsWithTheirFormatting() {
        QTextDocument document;
        document.setHtml(QString::fromUtf8(brenvik::ResourceBytes(":/help/hilfe")));
        const QString words = PageWords(document);
        // Whole paragraphs as a reader sees them: references resolved, so a plain &, and no trace
        // of the breaks in the source.
        const QStringList texts = {
            "Brenvik",
            "Start Application and set your output file options. Then simply Drag & Drop the "
            "images in to the Brenvik window, or just over the desktop shortcut. The desktop "
            "shortcut icon is created automatically when application is started the first "
            "time.",
            "Supported file formats are JPEG (.jpg, .jpeg, .jpe), Windows Bitmap (.bmp, .dib), "
            "TIFF (.tif, .tiff), PNG (.png), WebP (.webp), HEIC/HEIF (.heic, .heif, .hif) and "
            "AVIF (.avif).",
            "Tip:",
            "To have an additional resizer, with its own settings, just copy the application "
            "and give it a different name - e.g. \"resize-jpg-400x200\"...",
        };
        for (const QString& text : texts) {
            QVERIFY2(words.contains(text), qPrintable(text));
        }
        QCOMPARE(document.metaInformation(QTextDocument::DocumentTitle), QString("Brenvik"));

        // Heading and "Tip:" bold green; the example name in italics; all text Arial.
        const auto formatOf = [&document](const QString& text) {
            QTextCursor cursor = document.find(text);
            return cursor.charFormat();
        };
        // Taken by position, as the first fragment of the first block, because the heading's word
        // occurs again further down the page.
        QTextCharFormat heading = document.begin().begin().fragment().charFormat();
        QCOMPARE(heading.foreground().color(), QColor("#008000"));
        QCOMPARE(heading.fontWeight(), int(QFont::Bold));
        const QTextCharFormat tip = formatOf("Tip:");
        QCOMPARE(tip.foreground().color(), QColor("#008000"));
        QCOMPARE(tip.fontWeight(), int(QFont::Bold));
        QVERIFY(tip.fontItalic());
        QVERIFY(formatOf("resize-jpg-400x200").fontItalic());
        QVERIFY(formatOf("Supported").fontFamilies().toStringList().contains("Arial"));
        QVERIFY(formatOf("Start").fontFamilies().toStringList().contains("Arial"));
    }

    void PictureIsA31FrameLoopingGif() {
        const QByteArray gif = brenvik::ResourceBytes(":/help/gif1");
        QVERIFY(gif.startsWith("GIF89a"));
        // NETSCAPE2.0 application block, sub-block 1, loop count 0 (endless).
        QVERIFY(gif.contains(QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19)));

        QBuffer buffer;
        buffer.setData(gif);
        QImageReader reader(&buffer, "gif");
        QVERIFY(reader.canRead());
        QCOMPARE(reader.imageCount(), 31);
        // Qt reports the NETSCAPE count 0 as -1: repeat forever.
        QCOMPARE(reader.loopCount(), -1);
        int frames = 0;
        // Frames are counted while decoding as well, since imageCount alone would not show that
        // each of them can be read.
        while (reader.canRead()) {
            const QImage frame = reader.read();
            QVERIFY2(!frame.isNull(), qPrintable(reader.errorString()));
            QCOMPARE(frame.size(), QSize(384, 192));
            QCOMPARE(reader.nextImageDelay(), 200);
            ++frames;
        }
        QCOMPARE(frames, 31);
    }

    // Walks the GIF's blocks by hand. A decoder hands out composed pictures, so the size and
    // colour table stored with each frame can be seen only in the bytes themselves.
    void EveryFrameIsFullSizeWithItsOwnColourTable() {
        const QByteArray gif = brenvik::ResourceBytes(":/help/gif1");
        const auto byte = [&gif](qsizetype at) { return quint8(gif.at(at)); };
        // GIF numbers are little-endian: 384 is stored as 0x80 0x01, and 0x80 | 0x01 << 8 gives
        // 128 + 256.
        QCOMPARE(byte(6) | byte(7) << 8, 384);
        QCOMPARE(byte(8) | byte(9) << 8, 192);
        QCOMPARE(byte(10) & 0x80, 0);  // no global colour table
        // Signature and screen descriptor take 6 + 7 bytes, and with no global colour table the
        // first block follows them directly.
        qsizetype at = 13;
        int frames = 0;
        while (at < gif.size() && byte(at) != 0x3B) {
            if (byte(at) == 0x21) {  // extension: label, then sub-blocks
                if (byte(at + 1) == 0xF9) {
                    QCOMPARE(byte(at + 4) | byte(at + 5) << 8, 20);  // delay, 1/100 s
                }
                // Steps over the introducer and the label. Each sub-block is a length byte and
                // that many bytes, and a length of 0 ends the chain.
                at += 2;
                while (byte(at) != 0) {
                    at += byte(at) + 1;
                }
                ++at;
            } else {
                QCOMPARE(byte(at), quint8(0x2C));  // image descriptor
                QCOMPARE(byte(at + 1) | byte(at + 2) << 8, 0);
                QCOMPARE(byte(at + 3) | byte(at + 4) << 8, 0);
                QCOMPARE(byte(at + 5) | byte(at + 6) << 8, 384);
                QCOMPARE(byte(at + 7) | byte(at + 8) << 8, 192);
                const quint8 packed = byte(at + 9);
                QVERIFY2(packed & 0x80, "frame without a local colour table");
                // The descriptor is 10 bytes long and its low three bits give the table size. With
                // 7 there are 2 << 7 = 256 colours of 3 bytes, so the step is 10 + 768 + 1 = 779.
                at += 10 + 3 * (2 << (packed & 7)) + 1;  // table, then LZW code size
                while (byte(at) != 0) {
                    at += byte(at) + 1;
                }
                ++at;
                ++frames;
            }
        }
        QCOMPARE(frames, 31);
        // The walk must stop on the trailer byte, and that byte must be the last one of the file.
        QCOMPARE(at, gif.size() - 1);
    }

    void WindowDesign() {
        TFormHelp form;
        QVERIFY(form.windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(form.size(), QSize(566, 522));
        QCOMPARE(form.palette().color(QPalette::Window), QColor(192, 192, 192));
        QCOMPARE(form.WebBrowser1()->geometry(), QRect(7, 8, 552, 489));
        brenvik::TOutlookBtn* close = form.OutlookBtn1();
        QCOMPARE(close->geometry(), QRect(506, 498, 52, 22));
        QCOMPARE(close->Caption(), QString("[x] &Close"));  // shown "[x] Close", Alt+C
        QCOMPARE(close->Style(), brenvik::BStyle::bsNone);
        QVERIFY(close->font().bold());
        QCOMPARE(close->font().pixelSize(), 11);
        QCOMPARE(close->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(close->Bitmap().isNull());

        // Shown before it is resized, because Qt holds back the resize event of a hidden widget,
        // and the browser could not have followed yet.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.resize(700, 600);  // the browser follows all four sides
        // The margins are those of the designed size: 566 - 552 = 14 across and 522 - 489 = 33
        // down, giving 686 x 567 here. The button keeps its place.
        QCOMPARE(form.WebBrowser1()->geometry(), QRect(7, 8, 700 - 14, 600 - 33));
        QCOMPARE(close->geometry(), QRect(506, 498, 52, 22));
    }

    void ShowHelpShowsTheWrittenPageAnimatedAndCloseEndsIt() {
        QWidget mainWindow;
        mainWindow.setGeometry(220, 137, 361, 327);  // mid-screen: the help window fits around it
        mainWindow.show();
        TFormHelp form(&mainWindow);
        // Removed so that the page found at the end must have been written by ShowHelp.
        QFile::remove(Folder() + "/index.htm");

        bool checked = false;
        // ShowHelp does not return until the window is closed, so the checks are queued first and
        // run inside its event loop.
        QTimer::singleShot(0, &form, [&] {
            // A failing check returns from the lambda alone. The guard then closes the window, as
            // ShowHelp would otherwise wait for ever.
            const auto closeOnFailure = qScopeGuard([&form] { form.close(); });
            QTextBrowser* browser = form.WebBrowser1();
            QVERIFY(form.isVisible());
            QCOMPARE(browser->source(), QUrl::fromLocalFile(Folder() + "/index.htm"));
            QVERIFY(PageWords(*browser->document()).contains("Start Application"));
            // The main window's rectangle is centred on (400, 300): 220 + 580 halved, and 137 +
            // 463 halved.
            QCOMPARE(form.frameGeometry().center(), mainWindow.frameGeometry().center());

            // The picture's frames replace each other while the window is shown.
            const QUrl picture("quick1.gif");
            // Reads the picture as the document currently holds it under its relative name, so a
            // change here means that another frame was put in its place.
            const auto shown = [&] {
                return qvariant_cast<QPixmap>(
                           browser->document()->resource(QTextDocument::ImageResource, picture))
                    .toImage();
            };
            QTRY_VERIFY(!shown().isNull());
            QCOMPARE(shown().size(), QSize(384, 192));
            const QImage first = shown();
            QTRY_VERIFY_WITH_TIMEOUT(shown() != first, 10000);  // generous on a busy machine
            checked = true;
            // (26, 11) is the middle of the 52 x 22 button.
            QTest::mouseClick(form.OutlookBtn1(), Qt::LeftButton, Qt::NoModifier, QPoint(26, 11));
        });
        brenvik::ShowHelp(form);
        QVERIFY(checked);
        QVERIFY(!form.isVisible());
        QVERIFY(QFileInfo::exists(Folder() + "/index.htm"));

        // The next Help writes the files again and shows the page afresh.
        WriteBytes(Folder() + "/index.htm", "<html><body>stale page</body></html>");
        QString words;
        QTimer::singleShot(0, &form, [&] {
            // Read before the window closes; the clicked() call after it is what lets ShowHelp
            // return.
            words = PageWords(*form.WebBrowser1()->document());
            form.OutlookBtn1()->clicked();
        });
        brenvik::ShowHelp(form);
        QVERIFY(words.contains("Supported file formats"));
        QVERIFY(!words.contains("stale"));
    }

    void RightClickInsideThePageShowsNoMenuButElsewhereItDoes() {
        brenvik::WriteHelpFiles();
        TFormHelp form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTextBrowser* browser = form.WebBrowser1();
        QCOMPARE(browser->contextMenuPolicy(), Qt::NoContextMenu);
        // Both are asked, because the viewport gets the mouse events on the page while the browser
        // is the widget around it.
        QVERIFY(!ContextMenuShown(browser->viewport()));
        QVERIFY(!ContextMenuShown(browser));

        QLineEdit elsewhere;  // another part of the program keeps its usual menu
        elsewhere.show();
        QVERIFY(QTest::qWaitForWindowExposed(&elsewhere));
        // Also proves that ContextMenuShown can see a menu at all, without which the two checks
        // above would mean little.
        QVERIFY(ContextMenuShown(&elsewhere));
    }

    void RightButtonPressAndReleaseInsideThePageAreDiscarded() {
        brenvik::WriteHelpFiles();
        TFormHelp form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTextBrowser* browser = form.WebBrowser1();
        // The selection serves as the detector for a press that got through to the page.
        browser->selectAll();
        QVERIFY(browser->textCursor().hasSelection());
        // A left press would clear the selection; a swallowed right press cannot.
        SendMouse(browser->viewport(), QEvent::MouseButtonPress, QPoint(30, 30), Qt::RightButton);
        SendMouse(browser->viewport(), QEvent::MouseButtonRelease, QPoint(30, 30), Qt::RightButton);
        QVERIFY(browser->textCursor().hasSelection());
        // The same press with the left button does clear the selection, so the place and the way
        // of sending were right.
        SendMouse(browser->viewport(), QEvent::MouseButtonPress, QPoint(30, 30), Qt::LeftButton);
        SendMouse(browser->viewport(), QEvent::MouseButtonRelease, QPoint(30, 30), Qt::LeftButton);
        QVERIFY(!browser->textCursor().hasSelection());
    }

    void DraggingTheSilverMarginMovesTheWindow() {
        brenvik::WriteHelpFiles();
        TFormHelp form;
        form.move(50, 60);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QPoint start = form.pos();
        const QPoint grip(3, 300);  // left margin, beside the browser
        SendMouse(&form, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        // The pointer's global position is worked out before the window moves, so the window
        // should follow by exactly (40, 25).
        QMouseEvent move(QEvent::MouseMove, grip + QPoint(40, 25),
                         form.mapToGlobal(grip) + QPoint(40, 25), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&form, &move);
        QCOMPARE(form.pos(), start + QPoint(40, 25));
        SendMouse(&form, QEvent::MouseButtonRelease, grip, Qt::LeftButton);
        QMouseEvent after(QEvent::MouseMove, grip, form.mapToGlobal(grip) + QPoint(90, 90),
                          Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &after);
        QCOMPARE(form.pos(), start + QPoint(40, 25));  // released: the move has ended
    }

    // No keyboard trap: Escape anywhere, Alt+C, and the Close button reached by Tab and
    // pressed with Space or Enter each close the window.
    void KeysCloseTheWindow_data() {
        QTest::addColumn<QString>("keys");
        QTest::newRow("Escape in the page") << "page Escape";
        QTest::newRow("Escape on Close") << "page Tab Escape";
        QTest::newRow("Alt+C") << "page Alt+C";
        QTest::newRow("Tab, Space") << "page Tab Space";
        QTest::newRow("Tab, Enter") << "page Tab Return";
        QTest::newRow("Tab, keypad Enter") << "page Tab Enter";
    }

    void KeysCloseTheWindow() {
        QFETCH(QString, keys);
        brenvik::WriteHelpFiles();
        TFormHelp form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // QApplication::focusWidget() looks at the active window, so the form has to be made
        // active before its focus can be read.
        QApplication::setActiveWindow(&form);
        form.WebBrowser1()->setFocus();
        QCOMPARE(QApplication::focusWidget(), form.WebBrowser1());
        const QStringList steps = keys.split(' ').mid(1);
        for (int i = 0; i < steps.size(); ++i) {
            // Checked before each key, so just the last one may close the window.
            QVERIFY2(form.isVisible(), "closed too early");
            // Asked anew for each step, as Tab moves the focus and the next key has to go to the
            // Close button.
            QWidget* target = QApplication::focusWidget();
            const QKeySequence key = QKeySequence::fromString(steps[i]);
            QTest::keySequence(target, key);
            if (steps[i] == "Tab") {
                QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.OutlookBtn1()));
            }
        }
        QVERIFY(!form.isVisible());
    }
};

QTEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
