/*
 * Tests the about box: its fixed layout, the logo's transparency, the notice text, and what mouse
 * and keyboard do in it. Tests of closing and of the links run the box modally through RunModal,
 * which queues the checks to run inside exec(); the others create the box and look at it directly
 * or after show(). Pages the box opens are not shown but collected in opened_, which is emptied
 * before each test. The home and data folders point into a temporary folder before the first box
 * is created.
 */
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include "ui/AboutWindow.h"
#include "ui/HelpWindow.h"
#include "ui/LinkLabel.h"

using brenvik::TFormAbout;

namespace {

// Clicks the middle of the widget, in the widget's own coordinates.
void ClickWidget(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Runs the box modally, calls check once it is shown, and returns the box's result.
// check must close the box (or leave it for the guard to close, which counts as failed).
template <typename Check>
int RunModal(TFormAbout& form, Check check) {
    // exec() blocks until the box closes, so the checks are queued first; the zero timer fires
    // once exec() has started the event loop.
    QTimer::singleShot(0, &form, [&form, check] {
        // A failing QCOMPARE or QVERIFY returns from check only. Without this guard the box would
        // then stay open and exec() would not return. The -1 differs from both Accepted (1) and
        // Rejected (0).
        const auto closeOnFailure = qScopeGuard([&form] {
            if (form.isVisible()) {
                form.done(-1);
            }
        });
        check();
    });
    return form.exec();
}

}  // namespace

// Qt Test runs the private slots as tests, apart from its reserved names such as init and the
// _data functions. OpenUrl is a public slot, so it is not run as one.
class AboutWindowTest : public QObject {
    Q_OBJECT
  private:
    // Stands in for the user's home; the help page and its picture are expected below its data
    // folder.
    QTemporaryDir home_;
    // The addresses opened during the current test, in order, with repeats kept.
    QList<QUrl> opened_;

  public slots:
    // QDesktopServices calls this by its name through the meta-object, so it must stay a slot with
    // this exact name.
    void OpenUrl(const QUrl& url) { opened_ << url; }

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
        // Opening a page is recorded here instead of starting a browser.
        QDesktopServices::setUrlHandler("file", this, "OpenUrl");
        QDesktopServices::setUrlHandler("http", this, "OpenUrl");
        QDesktopServices::setUrlHandler("https", this, "OpenUrl");
    }

    // The handlers refer to this object, so they are taken away before it is destroyed.
    void cleanupTestCase() {
        QDesktopServices::unsetUrlHandler("file");
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }

    void init() { opened_.clear(); }

    void WindowDesign() {
        TFormAbout form;
        QCOMPARE(form.windowTitle(), QString("About..."));
        QCOMPARE(form.size(), QSize(576, 288));
        // An equal minimum and maximum keep the window from being resized.
        QCOMPARE(form.minimumSize(), QSize(576, 288));
        QCOMPARE(form.maximumSize(), QSize(576, 288));
        QVERIFY(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

        QCOMPARE(form.OKButton()->geometry(), QRect(240, 255, 75, 25));
        QCOMPARE(form.OKButton()->text(), QString("&OK"));  // shown "OK", Alt+O
        QVERIFY(form.OKButton()->isDefault());

        auto* panel = form.findChild<QFrame*>("Panel1");
        QVERIFY(panel);
        QCOMPARE(panel->geometry(), QRect(8, 8, 561, 241));
        QCOMPARE(panel->frameShape(), QFrame::Box);  // lowered outside, raised inside
        QCOMPARE(panel->frameShadow(), QFrame::Sunken);

        // Searching from the panel instead of the form also shows that the labels are inside it;
        // their positions below are relative to the panel.
        const auto label = [panel](const char* name) { return panel->findChild<QLabel*>(name); };
        QCOMPARE(label("ProductName")->geometry(), QRect(16, 16, 120, 16));
        QCOMPARE(label("ProductName")->text(), QString("Brenvik"));
        QVERIFY(label("ProductName")->font().bold());
        QCOMPARE(label("ProductName")->font().pixelSize(), 13);
        QCOMPARE(label("Label1")->pos(), QPoint(16, 48));
        QCOMPARE(label("Label1")->text(), QString("Version:"));
        QCOMPARE(label("Version")->pos(), QPoint(61, 48));
        QCOMPARE(label("Version")->text(), QString("v1.4b"));
        QCOMPARE(label("Date")->pos(), QPoint(217, 48));
        QCOMPARE(label("Date")->text(), QString("Feb  2019"));

        QLabel* link = form.Label2();
        QCOMPARE(link->geometry(), QRect(118, 182, 155, 13));
        QCOMPARE(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(link->font().underline());
        QCOMPARE(link->font().pixelSize(), 11);
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!link->text().isEmpty());

        QCOMPARE(form.Image1()->geometry(), QRect(16, 104, 250, 46));
        QCOMPARE(form.Image1()->cursor().shape(), Qt::PointingHandCursor);

        QPlainTextEdit* memo = form.Memo1();
        QCOMPARE(memo->geometry(), QRect(280, 15, 273, 209));
        QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!memo->isReadOnly());
    }

    void LogoIs24BitWithItsBottomLeftColourLeftOut() {
        const QByteArray bmp = brenvik::ResourceBytes(":/about/logo");
        QVERIFY(bmp.startsWith("BM"));
        // The two bytes are stored low byte first: 24 and 0 give 24 | 0 << 8 = 24.
        QCOMPARE(quint8(bmp.at(28)) | quint8(bmp.at(29)) << 8, 24);  // bits per pixel
        const QImage logo = QImage::fromData(bmp);
        QCOMPARE(logo.size(), QSize(250, 46));
        // Rows count from the top, so in a picture 46 high the bottom left pixel is (0, 45). Its
        // colour marks what is to be see-through.
        const QRgb key = logo.pixel(0, 45);

        TFormAbout form;
        const QImage shown = form.Image1()->pixmap().toImage();
        QCOMPARE(shown.size(), QSize(250, 46));
        int seeThrough = 0;
        for (int y = 0; y < 46; ++y) {
            for (int x = 0; x < 250; ++x) {
                // The mask drops the alpha byte, so that only red, green and blue are compared.
                const bool isKey = (logo.pixel(x, y) & RGB_MASK) == (key & RGB_MASK);
                // The alpha must be exactly 0 or 255; a half transparent edge pixel fails.
                QCOMPARE(qAlpha(shown.pixel(x, y)), isKey ? 0 : 255);
                seeThrough += isKey;
            }
        }
        // Of the 11500 pixels at least one must be see-through and at least one opaque, so neither
        // an empty nor a solid picture passes.
        QVERIFY(seeThrough > 0 && seeThrough < 250 * 46);
    }

    // The licence in German, then in English, then the disclaimer; every line fits the box.
    void NoticeStatesTheLicenceAndFitsTheBox() {
        TFormAbout form;
        form.show();
        // The lines are counted further down as laid out at the box's real width, so the window is
        // shown first.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTextDocument* text = form.Memo1()->document();
        QCOMPARE(text->blockCount(), 35);
        QVERIFY(text->findBlockByNumber(1).text().contains("MIT-Lizenz"));
        QVERIFY(text->findBlockByNumber(7).text().contains("MIT licence"));
        QVERIFY(!text->toPlainText().contains("Zustimmung des Autors"));
        // Blocks count from 0. Blocks 11 and 13 are the empty lines around the heading in block
        // 12.
        for (int empty : {5, 10, 11, 13}) {
            QVERIFY(text->findBlockByNumber(empty).text().isEmpty());
        }
        const QString heading = text->findBlockByNumber(12).text();
        // Text equal to its own upper case form has no small letters in it.
        QCOMPARE(heading, heading.toUpper());
        QVERIFY(heading.contains("HAFTUNG"));
        for (QTextBlock line = text->begin(); line.isValid(); line = line.next()) {
            // A line too long for the box wraps, and its block then has two or more layout lines.
            QVERIFY2(line.layout()->lineCount() <= 1, qPrintable(line.text()));
        }
    }

    void EnterOnOkClosesTheBox() {
        TFormAbout form;
        const int result = RunModal(form, [&form] {
            // The box must give OK the focus by itself; nothing here sets it.
            QCOMPARE(form.focusWidget(), form.OKButton());
            QTest::keyClick(form.OKButton(), Qt::Key_Return);
        });
        QCOMPARE(result, int(QDialog::Accepted));
        QVERIFY(!form.isVisible());
    }

    void EnterInTheTextBoxStartsANewLine() {
        TFormAbout form;
        // Noted while the box is open and checked after RunModal, because by then the box is
        // closed in either case.
        bool stillOpen = false;
        RunModal(form, [&form, &stillOpen] {
            form.Memo1()->setFocus();
            form.Memo1()->moveCursor(QTextCursor::End);
            QTest::keyClick(form.Memo1(), Qt::Key_Return);
            // The notice has 35 blocks, and one Return at its end makes 36. If the key had reached
            // the default button, the box would have closed instead.
            QCOMPARE(form.Memo1()->document()->blockCount(), 36);
            stillOpen = form.isVisible();
            form.OKButton()->click();
        });
        QVERIFY(stillOpen);
    }

    void EscapeDoesNotClose() {
        TFormAbout form;
        bool stillOpen = false;
        RunModal(form, [&form, &stillOpen] {
            // Both widgets get the key, since each could treat Escape in its own way or pass it on
            // to the dialog.
            QTest::keyClick(form.OKButton(), Qt::Key_Escape);
            QTest::keyClick(form.Memo1(), Qt::Key_Escape);
            stillOpen = form.isVisible();
            form.OKButton()->click();
        });
        QVERIFY(stillOpen);
    }

    void CloseBoxCloses() {
        TFormAbout form;
        const int result = RunModal(form, [&form] { form.close(); });
        // A result of -1 would mean that close() left the box visible and the guard in RunModal
        // had to end it.
        QVERIFY(result != -1);
        QVERIFY(!form.isVisible());
    }

    void LogoAndLinkOpenTheHelpPageAndLeaveTheBoxOpen() {
        TFormAbout form;
        const QUrl page = QUrl::fromLocalFile(home_.path() + "/data/Brenvik/index.htm");
        bool stillOpen = false;
        RunModal(form, [&] {
            ClickWidget(form.Image1());
            // One click must open the page exactly once; a second entry here would fail the
            // comparison.
            QCOMPARE(opened_, QList<QUrl>{page});
            ClickWidget(form.Label2());
            QCOMPARE(opened_, (QList<QUrl>{page, page}));
            // The page's picture must be on disk as well, not just the page's address passed on.
            QVERIFY(QFileInfo::exists(home_.path() + "/data/Brenvik/quick1.gif"));
            stillOpen = form.isVisible();
            form.OKButton()->click();
        });
        QVERIFY(stillOpen);
    }

    void OtherLabelsAndThePanelDoNothing() {
        TFormAbout form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (const char* name : {"ProductName", "Label1", "Version", "Date"}) {
            ClickWidget(form.findChild<QLabel*>(name));
        }
        ClickWidget(form.findChild<QFrame*>("Panel1"));
        QVERIFY(opened_.isEmpty());
        QVERIFY(form.isVisible());
    }

    void PressOnLogoReleasedElsewhereIsNoClick() {
        TFormAbout form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mousePress(form.Image1(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The logo is 250 wide, so x = 300 lies outside it, while the press at (5, 5) was inside.
        QTest::mouseRelease(form.Image1(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 5));
        QVERIFY(opened_.isEmpty());
    }

    // The logo and the link are reached by Tab after the text box, show the focus, and open
    // their page on Space or Enter; the box stays open. Enter on OK still closes it.
    void LinksWorkFromTheKeyboard_data() {
        // The key is stored as an int and turned back into a Qt::Key where it is pressed. Each row
        // runs the test once, with opened_ emptied in between.
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
    }

    void LinksWorkFromTheKeyboard() {
        QFETCH(int, key);
        TFormAbout form;
        const QUrl page = QUrl::fromLocalFile(home_.path() + "/data/Brenvik/index.htm");
        // These are filled in while the box runs and compared after it has closed, so that a
        // mismatch in them fails the test itself and not just the check.
        QWidget* logoFocus = nullptr;
        QWidget* linkFocus = nullptr;
        QImage unfocused;
        QImage focused;
        bool stillOpen = false;
        const int result = RunModal(form, [&] {
            QApplication::setActiveWindow(&form);  // the focus frame shows in the active window
            QCOMPARE(form.focusWidget(), form.OKButton());
            QTest::keyClick(form.OKButton(), Qt::Key_Tab);
            QCOMPARE(form.focusWidget(), form.Memo1());
            // Taken while the text box still has the focus; the second picture follows right after
            // Tab has moved it to the logo.
            unfocused = form.Image1()->grab().toImage();
            // Tab must leave the text box here instead of being typed into it.
            QTest::keyClick(form.Memo1(), Qt::Key_Tab);
            logoFocus = form.focusWidget();
            focused = form.Image1()->grab().toImage();
            QTest::keyClick(logoFocus, Qt::Key(key));
            QTest::keyClick(logoFocus, Qt::Key_Tab);
            linkFocus = form.focusWidget();
            QTest::keyClick(linkFocus, Qt::Key(key));
            stillOpen = form.isVisible();
            // The fourth Tab closes the circle: OK, text box, logo, link and OK again.
            QTest::keyClick(linkFocus, Qt::Key_Tab);
            QCOMPARE(form.focusWidget(), form.OKButton());
            QTest::keyClick(form.OKButton(), Qt::Key_Return);
        });
        QCOMPARE(logoFocus, static_cast<QWidget*>(form.Image1()));
        QCOMPARE(linkFocus, static_cast<QWidget*>(form.Label2()));
        QVERIFY(focused != unfocused);  // the focus frame
        QCOMPARE(opened_, (QList<QUrl>{page, page}));
        QVERIFY(stillOpen);
        QCOMPARE(result, int(QDialog::Accepted));
    }

    // The link is the palette's link colour: blue on a light theme.
    void LinkFollowsThePalette() {
        TFormAbout form;
        QPalette custom = form.palette();
        // Set under the Link role but read back under WindowText, the role the label draws its
        // text with. The label must pick up the change after it was created.
        custom.setColor(QPalette::Link, QColor(0, 90, 0));
        form.setPalette(custom);
        QCOMPARE(form.Label2()->palette().color(QPalette::WindowText), QColor(0, 90, 0));
    }
};

// The class is declared in a .cpp file, so the moc output must be included below for its slots to
// be known.
QTEST_MAIN(AboutWindowTest)
#include "AboutWindowTest.moc"
