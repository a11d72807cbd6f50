/*
 * Tests the button by comparing pixels of its rendered window, and by sending it mouse, hover and
 * key events while signal spies count clicked and mouseDown. Before each test, init builds a fresh
 * green window with the button in its top-left corner, and cleanup deletes it. CheckPictureAt is
 * the shared check: it predicts the colour of the button's pixels from the offset of the picture,
 * so that a push shows as a move from (4, 2) to (5, 3). Colours are compared under RGB_MASK, which
 * leaves the alpha byte out.
 */
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "ui/OutlookBtn.h"
#include "ui/Palette.h"

using brenvik::BStyle;
using brenvik::TOutlookBtn;

namespace {

const QRgb kBackground = qRgb(0, 160, 0);
const QRgb kMagenta = qRgb(254, 0, 254);
// One step of red away from kMagenta: a colour match with any tolerance would drop these pixels
// too and fail the checks.
const QRgb kNearMagenta = qRgb(253, 0, 254);

// 17 x 17 picture: bottom-left pixel magenta (the see-through colour), a magenta diagonal,
// and everything else one unit away from magenta.
QImage MagentaPicture() {
    QImage picture(17, 17, QImage::Format_RGB32);
    picture.fill(kNearMagenta);
    for (int i = 0; i < 17; ++i) {
        picture.setPixel(i, i, kMagenta);
    }
    // The diagonal ends at the bottom right, (16, 16), so the bottom-left pixel that names the
    // see-through colour has to be set separately.
    picture.setPixel(0, 16, kMagenta);
    // One dark pixel stands out from the near-magenta fill. With the picture at (4, 2) it must
    // show at (9, 3) of the button.
    picture.setPixel(5, 1, qRgb(10, 20, 30));
    return picture;
}

// Hands the event straight to the widget, whatever lies under the point, so a release outside the
// button still reaches it, as it does when a pressed widget has grabbed the mouse. The buttons
// argument is the state after the event: none held after a release, the left one otherwise.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

class OutlookBtnTest : public QObject {
    Q_OBJECT
  private:
    QWidget* parent_ = nullptr;
    TOutlookBtn* button_ = nullptr;

    // Grabs the parent rather than the button, so that the window's green shows wherever the
    // button paints nothing. As the button lies at (0, 0), its coordinates are also those of the
    // image, given a device pixel ratio of 1.
    QImage Rendered() { return parent_->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Gives the third argument of CheckPictureAt a readable name at the calls that expect the
    // focus frame.
    static constexpr bool kFocused = true;

    // Checks that the picture lies with its top-left corner at (x, y) of the button at
    // (0, 0), magenta pixels left out, and that nothing else was painted but, when focused,
    // the focus frame on the edge of the button (of style bsNone, so without a 3-D frame).
    void CheckPictureAt(int x, int y, bool focused = false) {
        const QImage shown = Rendered();
        const QImage picture = button_->Bitmap();
        for (int row = 0; row < 21; ++row) {
            for (int column = 0; column < 25; ++column) {
                QRgb expected = kBackground;
                const bool onFrame = column == 0 || column == 24 || row == 0 || row == 20;
                if (focused && onFrame) {
                    expected = FocusColour();
                }
                // Position inside the 17 x 17 picture. At (4, 2) the picture covers columns 4 to
                // 20 and rows 2 to 18, and at (5, 3) columns 5 to 21 and rows 3 to 19, so it never
                // meets the frame on column 24 or row 20.
                const int px = column - x;
                const int py = row - y;
                if (px >= 0 && py >= 0 && px < 17 && py < 17) {
                    const QRgb colour = picture.pixel(px, py);
                    if ((colour & RGB_MASK) != (kMagenta & RGB_MASK)) {
                        expected = colour;
                    }
                }
                // A mismatch returns from this helper only: the test is recorded as failed, but
                // the caller carries on with its next statement.
                QCOMPARE(shown.pixel(column, row) & RGB_MASK, expected & RGB_MASK);
            }
        }
    }

    // Derives the expected frame colour from the button's own palette instead of fixing a value,
    // so the check holds for whatever highlight the platform's palette supplies.
    QRgb FocusColour() const {
        const QColor frame = brenvik::ReadableOn(button_->palette().color(QPalette::Highlight),
                                                 QColor(kBackground), brenvik::kFrameContrast);
        return frame.rgb();
    }

  private slots:
    void init() {
        parent_ = new QWidget;
        parent_->setFixedSize(60, 40);
        QPalette palette = parent_->palette();
        palette.setColor(QPalette::Window, QColor(kBackground));
        parent_->setPalette(palette);
        parent_->setAutoFillBackground(true);
        button_ = new TOutlookBtn(parent_);
        // These sizes fix the offsets used in the tests: a 17 x 17 picture centred in 25 x 21
        // starts at ((25 - 17) / 2, (21 - 17) / 2) = (4, 2).
        button_->setGeometry(0, 0, 25, 21);
        button_->SetStyle(BStyle::bsNone);
        button_->SetBitmap(MagentaPicture());
        // The window keeps the focus, so the button paints without its focus frame.
        parent_->setFocusPolicy(Qt::StrongFocus);
        parent_->setFocus();
        parent_->show();
        // When this fails, Qt Test does not run the test function that init was preparing.
        QVERIFY(QTest::qWaitForWindowExposed(parent_));
    }
    // The button is a child of the window and is deleted with it. Both pointers are stale until
    // the next init sets them.
    void cleanup() { delete parent_; }

    void PictureIsCentredWithMagentaLeftOut() { CheckPictureAt(4, 2); }

    void PushedPictureMovesOnePixel() {
        SendMouse(button_, QEvent::MouseButtonPress, QPoint(10, 10));
        QVERIFY(button_->Pushed());
        CheckPictureAt(5, 3);
        SendMouse(button_, QEvent::MouseButtonRelease, QPoint(10, 10));
        QVERIFY(!button_->Pushed());
        CheckPictureAt(4, 2);
    }

    void ClickFiresWhileStillPushed() {
        bool pushedDuringClick = false;
        // Sender and receiver live in one thread, so the lambda runs inside the emission and sees
        // the state at that very moment. Reading Pushed() after the mouse click would only show
        // the released state.
        connect(button_, &TOutlookBtn::clicked, this,
                [&] { pushedDuringClick = button_->Pushed(); });
        QSignalSpy clicks(button_, &TOutlookBtn::clicked);
        QSignalSpy downs(button_, &TOutlookBtn::mouseDown);
        QTest::mouseClick(button_, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(downs.count(), 1);
        QVERIFY(pushedDuringClick);
    }

    void ReleaseOutsideGivesNoClick() {
        QSignalSpy clicks(button_, &TOutlookBtn::clicked);
        SendMouse(button_, QEvent::MouseButtonPress, QPoint(3, 3));
        // (40, 30) is still inside the 60 x 40 window but outside the 25 x 21 button.
        SendMouse(button_, QEvent::MouseButtonRelease, QPoint(40, 30));
        QCOMPARE(clicks.count(), 0);
        QVERIFY(!button_->Pushed());
        CheckPictureAt(4, 2);
    }

    void SecondPressOfDoubleClickNeitherPushesNorClicks() {
        QSignalSpy clicks(button_, &TOutlookBtn::clicked);
        QSignalSpy downs(button_, &TOutlookBtn::mouseDown);
        const QPoint at(5, 5);
        SendMouse(button_, QEvent::MouseButtonPress, at);
        SendMouse(button_, QEvent::MouseButtonRelease, at);
        SendMouse(button_, QEvent::MouseButtonPress, at);
        // The whole sequence is press, release, press, double click, release. The two presses
        // account for the two mouseDown signals; the double-click event must leave the button
        // unpushed, so that the last release adds no second click.
        SendMouse(button_, QEvent::MouseButtonDblClick, at);
        QVERIFY(!button_->Pushed());
        CheckPictureAt(4, 2);
        SendMouse(button_, QEvent::MouseButtonRelease, at);
        QCOMPARE(downs.count(), 2);
        QCOMPARE(clicks.count(), 1);
    }

    void DisabledButtonPaintsAlikeAndIgnoresTheMouse() {
        button_->setEnabled(false);
        CheckPictureAt(4, 2);
        QSignalSpy clicks(button_, &TOutlookBtn::clicked);
        QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!button_->Pushed());
        QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks.count(), 0);
    }

    void RepaintsOnlyOnChangeButAlwaysForBitmap() {
        // Counts are compared with a starting value, since creating and showing the button may
        // already have asked for repaints. The first three calls set what is already in force and
        // add nothing; the next three each change something and add one. SetBitmap adds one more
        // even though it gets the picture the button already has.
        int before = button_->RepaintRequests();
        button_->SetChecked(false);
        button_->SetStyle(BStyle::bsNone);
        button_->SetCaption(QString());
        QCOMPARE(button_->RepaintRequests(), before);
        button_->SetChecked(true);
        button_->SetStyle(BStyle::bsNormal);
        button_->SetCaption(QStringLiteral("x"));
        QCOMPARE(button_->RepaintRequests(), before + 3);
        button_->SetBitmap(button_->Bitmap());
        QCOMPARE(button_->RepaintRequests(), before + 4);
    }

    void TransparentColourIsBottomLeftOrWhiteForMonochrome() {
        QCOMPARE(TOutlookBtn::TransparentColor(MagentaPicture()) & RGB_MASK, kMagenta & RGB_MASK);
        QImage mono(8, 8, QImage::Format_Mono);
        // Index 0 of a new Format_Mono image is black, so the white expected below cannot have
        // been read from the bottom-left pixel.
        mono.fill(0);
        QCOMPARE(TOutlookBtn::TransparentColor(mono) & RGB_MASK, qRgb(255, 255, 255) & RGB_MASK);
    }

    void DrawTransparentBitmapMatchesOnlyTheExactColour() {
        QImage surface(4, 1, QImage::Format_RGB32);
        surface.fill(qRgb(1, 2, 3));
        QImage image(4, 1, QImage::Format_RGB32);
        image.setPixel(0, 0, kMagenta);
        image.setPixel(1, 0, kNearMagenta);
        // The neighbours of magenta differ by one step, in red for the pixel before and in green
        // for this one. Both must be painted; only pixel 0 lets the surface show through.
        image.setPixel(2, 0, qRgb(254, 1, 254));
        image.setPixel(3, 0, qRgb(0, 0, 0));
        {
            // The block ends the painter before the surface is read.
            QPainter painter(&surface);
            TOutlookBtn::DrawTransparentBitmap(painter, image, 0, 0, kMagenta);
        }
        QCOMPARE(surface.pixel(0, 0) & RGB_MASK, qRgb(1, 2, 3) & RGB_MASK);
        QCOMPARE(surface.pixel(1, 0) & RGB_MASK, kNearMagenta & RGB_MASK);
        QCOMPARE(surface.pixel(2, 0) & RGB_MASK, qRgb(254, 1, 254) & RGB_MASK);
        QCOMPARE(surface.pixel(3, 0) & RGB_MASK, qRgb(0, 0, 0) & RGB_MASK);
    }

    void NormalStyleFramesRaisedThenSunken() {
        button_->SetStyle(BStyle::bsNormal);
        const QColor light = button_->palette().color(QPalette::Light);
        const QColor dark = button_->palette().color(QPalette::Dark);
        QImage shown = Rendered();
        QCOMPARE(shown.pixel(0, 0) & RGB_MASK, light.rgb() & RGB_MASK);
        // The corners (24, 0) and (0, 20) each belong to a light and a dark edge, and the dark one
        // must win. Pushed, the colours change places, which makes (24, 20) light.
        QCOMPARE(shown.pixel(24, 0) & RGB_MASK, dark.rgb() & RGB_MASK);
        QCOMPARE(shown.pixel(0, 20) & RGB_MASK, dark.rgb() & RGB_MASK);
        SendMouse(button_, QEvent::MouseButtonPress, QPoint(3, 3));
        shown = Rendered();
        QCOMPARE(shown.pixel(0, 0) & RGB_MASK, dark.rgb() & RGB_MASK);
        QCOMPARE(shown.pixel(24, 20) & RGB_MASK, light.rgb() & RGB_MASK);
        SendMouse(button_, QEvent::MouseButtonRelease, QPoint(3, 3));
    }

    void MsOfficeFramesOnlyWhileHoveredOrPushed() {
        button_->SetStyle(BStyle::bsMSOffice);
        QEvent away(QEvent::Leave);  // whatever the pointer did while the window appeared
        QApplication::sendEvent(button_, &away);
        const QRgb light = button_->palette().color(QPalette::Light).rgb() & RGB_MASK;
        const QRgb dark = button_->palette().color(QPalette::Dark).rgb() & RGB_MASK;
        QCOMPARE(Rendered().pixel(0, 0) & RGB_MASK, kBackground & RGB_MASK);
        const int before = button_->RepaintRequests();
        // From here the frame follows the pointer and the button: raised on entering, sunken while
        // pressed, raised again on release because the pointer is still inside, and gone on
        // leaving. Entering must cost exactly one repaint.
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3),
                          QPointF(button_->mapToGlobal(QPoint(3, 3))));
        QApplication::sendEvent(button_, &enter);
        QCOMPARE(button_->RepaintRequests(), before + 1);
        QCOMPARE(Rendered().pixel(0, 0) & RGB_MASK, light);
        SendMouse(button_, QEvent::MouseButtonPress, QPoint(3, 3));
        QCOMPARE(Rendered().pixel(0, 0) & RGB_MASK, dark);
        SendMouse(button_, QEvent::MouseButtonRelease, QPoint(3, 3));
        QCOMPARE(Rendered().pixel(0, 0) & RGB_MASK, light);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button_, &leave);
        QCOMPARE(Rendered().pixel(0, 0) & RGB_MASK, kBackground & RGB_MASK);
    }

    void NoneStyleIgnoresHover() {
        // This style shows nothing on hover, so entering must not even request a repaint.
        const int before = button_->RepaintRequests();
        QEnterEvent enter(QPointF(3, 3), QPointF(3, 3),
                          QPointF(button_->mapToGlobal(QPoint(3, 3))));
        QApplication::sendEvent(button_, &enter);
        QCOMPARE(button_->RepaintRequests(), before);
        CheckPictureAt(4, 2);
    }

    void CheckedCaptionSitsOnButtonFace() {
        button_->SetBitmap(QImage());
        button_->SetCaption(QStringLiteral("WWW"));
        const QImage plain = Rendered();
        button_->SetChecked(true);
        const QImage checked = Rendered();
        const QRgb face = button_->palette().color(QPalette::Button).rgb() & RGB_MASK;
        // First row of the text line when it is centred vertically in the 21 pixels of the button.
        const int top = (21 - button_->fontMetrics().height()) / 2;
        QCOMPARE(plain.pixel(12, top) & RGB_MASK, kBackground & RGB_MASK);
        QVERIFY(plain != checked);
        // The letters or their edges may cover part of this row, so one pixel in the face colour
        // is enough.
        bool faceSeen = false;
        for (int x = 0; x < 25; ++x) {
            faceSeen = faceSeen || (checked.pixel(x, top) & RGB_MASK) == face;
        }
        QVERIFY(faceSeen);
    }

    void CaptionMovesWithThePush() {
        button_->SetBitmap(QImage());
        button_->setGeometry(0, 0, 52, 22);
        QFont bold = button_->font();
        bold.setBold(true);
        button_->setFont(bold);
        button_->SetCaption(QStringLiteral("[x] Close"));
        // Cut to the button's new area, because the grabbed window is larger.
        const QImage rest = Rendered().copy(0, 0, 52, 22);
        SendMouse(button_, QEvent::MouseButtonPress, QPoint(3, 3));
        const QImage pushed = Rendered().copy(0, 0, 52, 22);
        SendMouse(button_, QEvent::MouseButtonRelease, QPoint(3, 3));
        // The text line starts (22 - TH) / 2 pixels from the top: nothing is drawn above.
        // Pushed, it moves one pixel right and down; its bottom edge stays, so the
        // line's last row is clipped.
        const int th = QFontMetrics(bold).height();
        const int top = (22 - th) / 2;
        QVERIFY(rest != pushed);
        // Compares 51 columns, as the shift pushes the last one out. With a line height of 16, top
        // is 3: rows 3 to 17 at rest must equal rows 4 to 18 when pushed, and row 18 at rest is
        // the one that is clipped.
        QCOMPARE(pushed.copy(1, top + 1, 51, th - 1), rest.copy(0, top, 51, th - 1));
        for (int row = 0; row < top; ++row) {
            for (int column = 0; column < 52; ++column) {
                QCOMPARE(rest.pixel(column, row) & RGB_MASK, kBackground & RGB_MASK);
            }
        }
    }

    // From the keyboard: Space pushes while held and clicks on its release, Enter clicks at
    // once; both report the press first, as the mouse does. Other keys do nothing.
    void KeysPressTheButton_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("clicks");
        QTest::newRow("Space") << "Space" << 1;
        QTest::newRow("Enter") << "Return" << 1;
        // This key arrives with Qt's keypad modifier, which must not stop the click as Ctrl and
        // Shift do in the rows below.
        QTest::newRow("keypad Enter") << "Num+Enter" << 1;
        QTest::newRow("letter") << "A" << 0;
        QTest::newRow("Ctrl+Space") << "Ctrl+Space" << 0;
        QTest::newRow("Shift+Enter") << "Shift+Return" << 0;
    }

    void KeysPressTheButton() {
        QFETCH(QString, keys);
        QFETCH(int, clicks);
        QSignalSpy clicked(button_, &TOutlookBtn::clicked);
        QSignalSpy downs(button_, &TOutlookBtn::mouseDown);
        button_->setFocus(Qt::TabFocusReason);
        QVERIFY(button_->hasFocus());
        QTest::keySequence(button_, QKeySequence::fromString(keys));
        QCOMPARE(clicked.size(), clicks);
        // One number serves both signals: a key that clicks also reports one mouseDown, and an
        // ignored key reports neither.
        QCOMPARE(downs.size(), clicks);
        QVERIFY(!button_->Pushed());
        CheckPictureAt(4, 2, kFocused);
    }

    void SpaceHeldPushesAndFocusLossGivesUpTheClick() {
        QSignalSpy clicked(button_, &TOutlookBtn::clicked);
        button_->setFocus(Qt::TabFocusReason);
        QTest::keyPress(button_, Qt::Key_Space);
        QVERIFY(button_->Pushed());
        CheckPictureAt(5, 3, kFocused);
        button_->clearFocus();
        QVERIFY(!button_->Pushed());
        // The release is still sent to the button although it has lost the focus, to show that the
        // click was given up together with the push.
        QTest::keyRelease(button_, Qt::Key_Space);
        QCOMPARE(clicked.size(), 0);
    }

    // The focus is taken by Tab, not by a click, and shown by a frame on the button's edge in
    // the palette's highlight (made to stand out from the background).
    void FocusIsTakenByTabAndFramed() {
        QCOMPARE(button_->focusPolicy(), Qt::TabFocus);
        SendMouse(button_, QEvent::MouseButtonPress, QPoint(10, 10));
        SendMouse(button_, QEvent::MouseButtonRelease, QPoint(10, 10));
        QVERIFY(!button_->hasFocus());
        CheckPictureAt(4, 2);
        button_->setFocus(Qt::TabFocusReason);
        CheckPictureAt(4, 2, kFocused);
    }

    // An ampersand in the caption underlines its letter, and Alt with it presses the button.
    void CaptionLetterPressesTheButton() {
        button_->SetCaption(QStringLiteral("[x] &Close"));
        QSignalSpy clicked(button_, &TOutlookBtn::clicked);
        // The keys go to the window and not to the button, so the click can come only by way of
        // the caption's letter. Once the button is disabled, the count has to stay at 1.
        QTest::keySequence(parent_, QKeySequence(QStringLiteral("Alt+C")));
        QCOMPARE(clicked.size(), 1);
        button_->setEnabled(false);
        QTest::keySequence(parent_, QKeySequence(QStringLiteral("Alt+C")));
        QCOMPARE(clicked.size(), 1);
    }
};

// The class is declared in a source file, so the moc output for its Q_OBJECT has to be included
// here.
QTEST_MAIN(OutlookBtnTest)
#include "OutlookBtnTest.moc"
