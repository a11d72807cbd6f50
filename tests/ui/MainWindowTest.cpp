/*
 * Drives the real main window, TForm1, through typing, clicks, keys, drops and restarts, and
 * checks its fields, its settings file and the pictures its batches write. Around each slot and
 * data row, init removes the settings file and opens a fresh window, and cleanup destroys it,
 * while the temporary home folder is shared by the whole run. Batches go on in the event loop, so
 * helpers start one and wait until BatchRunning() is false. Whatever would block is prepared
 * beforehand: BoxAnswerer answers message boxes, lambdas replace the pickers, and timers queued
 * before a click act on the modal windows.
 */
#include <sys/stat.h>

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "pipeline/support/FaultRig.h"  // OrdinaryUser
#include "settings/Registry.h"
#include "settings/Schema.h"
#include "ui/AboutWindow.h"
#include "ui/HelpWindow.h"
#include "ui/MainWindow.h"
#include "ui/MoreOptionsWindow.h"
#include "ui/OutlookBtn.h"
#include "ui/Palette.h"
#include "ui/SizeEdit.h"
#include "ui/support/BoxAnswerer.h"

using namespace brenvik;
using brenvik::test::BoxAnswerer;

namespace {

// The word a size field shows in place of a number; such a field counts as 0 in ImageWidth or
// ImageHeight.
const QString kRatio = QStringLiteral("ratio");
// Prefixes the value names in the settings file, as in "BrenvikTest-Width", and names the
// launcher, BrenvikTest.desktop.
const char* const kApp = "BrenvikTest";

// A caption as the window shows it: the ampersand that marks the Alt letter is not drawn.
QString Shown(QString caption) {
    // Drops an ampersand unless another follows it: "&Close" becomes "Close", and "A && B" becomes
    // "A & B", as the first of the pair stays and the second goes.
    return caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

// Types at the caret as it stands, neither clicking nor selecting, so it continues earlier input:
// a "0" typed after "5" makes 50.
void Type(TSizeEdit* field, const QString& text) {
    QTest::keyClicks(field, text);
}

// Replaces the whole text by typing, as a user selecting all and typing does.
void Retype(TSizeEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    // The first key replaces the selection and the others follow it, so the window sees the number
    // grow: 6, 64, 640.
    QTest::keyClicks(field, text);
}

// Clicking a placeholder field selects it, so the next digit replaces it.
void ClickAndType(TSizeEdit* field, const QString& text) {
    // Meant for a field that shows the placeholder; for one that holds a number, Retype selects
    // the text itself.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClicks(field, text);
}

// Replaces whatever the file held before. A failed check returns from this helper alone and the
// calling slot goes on, with the failure recorded.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Writes a picture of one colour; the slots look at the size, which shows up in the name of the
// output. The format is named outright, so the content is a bitmap whatever the path ends in.
void WriteBmp(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(QColor(200, 100, 50));
    QVERIFY(image.save(path, "BMP"));
}

// Drags local files onto the window and drops them there.
// A right click on the window at pos (in its coordinates), through the window as the
// platform delivers it, so that the window makes its context menu event.
void RightClick(QWidget& window, QPoint pos) {
    // windowHandle() is null until the window has been shown, so call this on a visible window.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, pos);
}

// The Menu key: the platform (xcb) turns it into a keyboard context menu event of the
// window, which the window hands to its focus widget.
void PressMenuKey(QWidget& window) {
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), window.mapToGlobal(QPoint()));
    QApplication::sendEvent(window.windowHandle(), &key);
}

// Sends the enter and the drop as a platform would, then waits for the batch. The widget passed in
// has to be a TForm1, as the cast further down relies on it.
void DropFiles(QWidget& window, const QStringList& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& file : files) {
        urls.append(QUrl::fromLocalFile(file));
    }
    data.setUrls(urls);
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    // Leaves before the drop if the window refuses the files, since a platform would not deliver
    // the drop either.
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &dropped);
    // The drop starts the batch and returns; wait for the batch to end.
    auto& form = static_cast<TForm1&>(window);
    // The macro handles events while it waits, which is what lets the batch advance and its
    // message boxes appear.
    QTRY_VERIFY_WITH_TIMEOUT(!form.BatchRunning(), 60000);
}

// Starts a dropped batch as the drop does, and waits for it to end.
void RunDroppedBatch(TForm1& form, const QStringList& files) {
    // Skips the drag events and calls the handler itself, for slots that care about the batch and
    // not about the drop.
    form.WMDropFiles(files);
    QTRY_VERIFY_WITH_TIMEOUT(!form.BatchRunning(), 60000);
}

// The controls of the window (shown or not) that are enabled, each as its class and place.
QStringList EnabledControls(TForm1& form) {
    QStringList enabled;
    for (QWidget* control : form.findChildren<QWidget*>()) {
        // findChildren also finds what lies in child windows such as dialogs; comparing window()
        // keeps to the controls of this one. isEnabled does not depend on visibility, so hidden
        // controls count too.
        if (control->window() == &form && control->isEnabled()) {
            // A control's own position is relative to its parent, so it is mapped to the window to
            // tell apart controls that sit at the same place in different group boxes.
            const QRect place(control->mapTo(&form, QPoint()), control->size());
            enabled.append(QStringLiteral("%1 at %2,%3 %4x%5")
                               .arg(QString::fromLatin1(control->metaObject()->className()))
                               .arg(place.x())
                               .arg(place.y())
                               .arg(place.width())
                               .arg(place.height()));
        }
    }
    return enabled;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir home_;
    // Held by pointer because many slots destroy the window and open another in midcourse;
    // references and pointers to the old one end with it.
    std::unique_ptr<TForm1> form_;

    // Worked out at each call, so that it is used after initTestCase has set the folders the path
    // depends on.
    QString SettingsFile() const { return QString::fromStdString(KeyFilePath(kSettingsKey)); }

    // The right side of the assignment is built before the old window is released, so code that
    // reopens the window calls form_.reset() first to avoid having two at once.
    void StartForm() {
        form_ = std::make_unique<TForm1>(kApp, "/usr/bin/brenvik-test");
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    // Restarts the program in effect: the old window goes, the settings are written, and a new
    // window reads them. Fields of stored that a caller leaves alone keep the defaults of Options.
    void StartWithStored(const Options& stored) {
        form_.reset();
        WriteOptions(kApp, stored);
        StartForm();
    }

    // The placeholder look always comes with italics. The warning background belongs to a
    // placeholder while the ratio box is unticked, as there is then no ratio to work the missing
    // side out from.
    void CheckLook(TSizeEdit* field, bool placeholder, bool warning) {
        QCOMPARE(field->HasPlaceholderLook(), placeholder);
        QCOMPARE(field->font().italic(), placeholder);
        QCOMPARE(field->HasWarningBackground(), warning);
    }

    // Clicks only when the box is not yet in the wanted state, so asking for the state it already
    // has leaves the window untouched.
    void Tick(bool ticked) {
        if (form_->CheckBoxRatio->isChecked() != ticked) {
            QTest::mouseClick(form_->CheckBoxRatio, Qt::LeftButton);
        }
        QCOMPARE(form_->CheckBoxRatio->isChecked(), ticked);
    }

    // Sends real mouse events, unlike QAbstractButton::click(). Qt drops them for a disabled
    // button, and the slot that clicks during a batch depends on this.
    void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        const QByteArray root = home_.path().toLocal8Bit();
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        // The launcher is expected in this folder, so it has to exist before the first window is
        // shown.
        QVERIFY(QDir(home_.path()).mkpath(QStringLiteral("Desktop")));
    }

    // Runs before each slot and before each row of a data-driven one. The settings file goes
    // first, so the window opens with the defaults whatever the slot before it stored.
    void init() {
        QFile::remove(SettingsFile());
        StartForm();
    }

    // Runs after a failed slot too, so a window left in an odd state does not reach the next one.
    void cleanup() { form_.reset(); }

    void FirstStartShowsTheDefaults() {
        TForm1& f = *form_;
        QCOMPARE(f.windowTitle(), QStringLiteral("Brenvik"));
        QCOMPARE(f.size(), QSize(361, 327));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(!(f.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(f.EditWidth->text(), QStringLiteral("800"));
        QCOMPARE(f.EditHeight->text(), QStringLiteral("600"));
        QCOMPARE(f.ImageWidth, 800);
        QCOMPARE(f.ImageHeight, 600);
        QVERIFY(!f.CheckBoxRatio->isChecked());
        QVERIFY(f.RadioButtonPixel->isChecked());
        QVERIFY(f.RadioButtonJPG->isChecked());
        QCOMPARE(f.TrackBarQuality->value(), 80);
        QCOMPARE(f.LabelQuality->text(), QStringLiteral("80%"));
        QVERIFY(f.RadioButtonSame->isChecked());
        QVERIFY(!f.EditTargetDir->isEnabled());
        QVERIFY(!f.FolderBtn->isEnabled());
        // The button shows one of two pictures, which FolderBtnActive and FolderBtnInActive hold;
        // comparing bitmaps tells which of them it is.
        QCOMPARE(f.FolderBtn->Bitmap(), f.FolderBtnInActive->Bitmap());
        QVERIFY(!f.StaysOnTop());
        QVERIFY(!f.CheckBoxStayOnTop->isChecked());
        QVERIFY(f.AutoUpdate);
        QVERIFY(!f.Abbruch);
        CheckLook(f.EditWidth, false, false);
        CheckLook(f.EditHeight, false, false);
    }

    void FirstStartCentresTheWindow() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The window that init opened is replaced by one that is never shown, so the position seen
        // below was set while it was being built.
        form_.reset();
        QFile::remove(SettingsFile());
        TForm1 fresh(kApp, "/usr/bin/brenvik-test");
        const QSize outer = fresh.frameGeometry().size();
        // nearbyint rounds halves to the even number. On an 800 x 600 screen and without a frame,
        // 300 - 163.5 = 136.5 gives y = 136, while 400 - 180.5 = 219.5 gives x = 220.
        QCOMPARE(fresh.pos().y(),
                 static_cast<int>(std::nearbyint(screen.height() / 2.0 - outer.height() / 2.0)));
        QCOMPARE(fresh.pos().x(),
                 static_cast<int>(std::nearbyint(screen.width() / 2.0 - outer.width() / 2.0)));
    }

    void ControlsSitWhereDesigned_data() {
        // Each row names its control instead of pointing to it, because Qt Test builds the table
        // before init has opened a window.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        // The rectangles are relative to the parent, which is why controls of different group
        // boxes share places such as (16, 24). An empty caption means that the control shows no
        // text.
        auto row = [](const char* name, QRect geometry, const char* caption) {
            QTest::newRow(name) << QString::fromLatin1(name) << geometry
                                << QString::fromUtf8(caption);
        };
        row("GroupBox2", {8, 4, 345, 85}, " Resize Options ");
        row("CheckBoxRatio", {16, 24, 105, 17}, "Keep aspect ratio");
        row("RadioButtonPixel", {144, 24, 49, 17}, "Pixel");
        row("RadioButtonPercent", {200, 24, 57, 17}, "Percent");
        row("EditWidth", {54, 52, 57, 21}, "800");
        row("EditHeight", {184, 52, 57, 21}, "600");
        row("GroupBox3", {8, 96, 345, 85}, " Output Format ");
        row("RadioButtonJPG", {16, 24, 41, 17}, "JPG");
        row("RadioButtonBMP", {64, 24, 41, 17}, "BMP");
        row("MoreBtn", {224, 20, 105, 25}, "More options...");
        row("TrackBarQuality", {56, 48, 249, 28}, "");
        row("GroupBox1", {8, 188, 345, 101}, " Output Directory ");
        row("RadioButtonSame", {16, 24, 169, 17}, "Same as source directory");
        row("RadioButtonClipboard", {204, 24, 113, 17}, "Copy to clipboard");
        row("RadioButtonTarget", {16, 48, 169, 17}, "Specified directory");
        row("EditTargetDir", {16, 72, 289, 21}, "");
        row("FolderBtn", {312, 72, 25, 21}, "");
        row("FolderBtnActive", {288, 48, 25, 21}, "");
        row("FolderBtnInActive", {312, 48, 25, 21}, "");
        row("CheckBoxStayOnTop", {9, 300, 97, 17}, "Stay on Top");
        row("HelpBtn", {152, 296, 59, 25}, "Help");
        row("CloseBtn", {216, 296, 59, 25}, "Close");
        row("AboutBtn", {280, 296, 75, 25}, "About...");
    }

    void ControlsSitWhereDesigned() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        TForm1& f = *form_;
        // Turns the names of the table into the controls of the window that is open now. A name
        // that is missing here makes at() throw.
        const std::map<QString, QWidget*> controls = {
            {"GroupBox2", f.GroupBox2},
            {"CheckBoxRatio", f.CheckBoxRatio},
            {"RadioButtonPixel", f.RadioButtonPixel},
            {"RadioButtonPercent", f.RadioButtonPercent},
            {"EditWidth", f.EditWidth},
            {"EditHeight", f.EditHeight},
            {"GroupBox3", f.GroupBox3},
            {"RadioButtonJPG", f.RadioButtonJPG},
            {"RadioButtonBMP", f.RadioButtonBMP},
            {"MoreBtn", f.MoreBtn},
            {"TrackBarQuality", f.TrackBarQuality},
            {"GroupBox1", f.GroupBox1},
            {"RadioButtonSame", f.RadioButtonSame},
            {"RadioButtonClipboard", f.RadioButtonClipboard},
            {"RadioButtonTarget", f.RadioButtonTarget},
            {"EditTargetDir", f.EditTargetDir},
            {"FolderBtn", f.FolderBtn},
            {"FolderBtnActive", f.FolderBtnActive},
            {"FolderBtnInActive", f.FolderBtnInActive},
            {"CheckBoxStayOnTop", f.CheckBoxStayOnTop},
            {"HelpBtn", f.HelpBtn},
            {"CloseBtn", f.CloseBtn},
            {"AboutBtn", f.AboutBtn},
        };
        QWidget* control = controls.at(name);
        QCOMPARE(control->geometry(), geometry);
        // Stays empty for a control that is none of the kinds below, such as the slider, whose row
        // therefore has an empty caption.
        QString shown;
        if (auto* box = qobject_cast<QGroupBox*>(control)) {
            shown = box->title();
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            shown = Shown(button->text());
            // The caption fits its control: indicator, spacing and text, or the text with
            // the push button's margins.
            const int text = button->fontMetrics().horizontalAdvance(shown);
            QStyle* style = button->style();
            // For a push button 8 pixels are allowed beside the text, so the 105 pixel wide "More
            // options..." button has room for 97 pixels of text.
            int needed = text + 8;
            if (qobject_cast<QCheckBox*>(button) != nullptr) {
                needed = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button) +
                         style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button) +
                         text;
            } else if (qobject_cast<QRadioButton*>(button) != nullptr) {
                needed = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
                         style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button) +
                         text;
            }
            // On failure the message is the width that would have been needed.
            QVERIFY2(needed <= geometry.width(), qPrintable(QString::number(needed)));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            shown = edit->text();
        }
        QCOMPARE(shown, caption);
    }

    void LabelsShowTheirCaptions() {
        TForm1& f = *form_;
        QCOMPARE(Shown(f.Label1->text()), QStringLiteral("Width:"));
        QCOMPARE(f.Label1->pos(), QPoint(18, 54));
        QCOMPARE(Shown(f.Label2->text()), QStringLiteral("Height:"));
        QCOMPARE(f.Label2->pos(), QPoint(147, 54));
        QCOMPARE(Shown(f.Label3->text()), QStringLiteral("Quality:"));
        QCOMPARE(f.Label3->pos(), QPoint(18, 52));
        QCOMPARE(f.Label4->pos(), QPoint(114, 54));
        QCOMPARE(f.Label5->pos(), QPoint(244, 54));
        QCOMPARE(f.LabelQuality->pos(), QPoint(308, 50));
        QCOMPARE(f.LabelQuality->font().pixelSize(), 13);
        // Teal, darkened just enough to read on the window: same hue, contrast 4.5 or more.
        const QColor teal = f.LabelQuality->palette().color(QPalette::Active, QPalette::WindowText);
        // Teal has no red and equal green and blue, so these two lines pin the hue and the next
        // bounds how far it was darkened.
        QCOMPARE(teal.red(), 0);
        QCOMPARE(teal.green(), teal.blue());
        QVERIFY(teal.green() > 100 && teal.green() <= 128);
        QVERIFY(ContrastRatio(teal, f.palette().color(QPalette::Window)) >= 4.5);
        // Label captions end before the next control begins.
        QVERIFY(f.Label1->x() + f.Label1->sizeHint().width() <= f.EditWidth->x());
        QVERIFY(f.Label2->x() + f.Label2->sizeHint().width() <= f.EditHeight->x());
        // Allows the caption to reach one pixel into the slider's rectangle, unlike the two labels
        // above.
        QVERIFY(f.Label3->x() + f.Label3->sizeHint().width() <= f.TrackBarQuality->x() + 1);
    }

    void QualityTrackBarIsConfigured() {
        QSlider* bar = form_->TrackBarQuality;
        QCOMPARE(bar->minimum(), 25);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->tickInterval(), 2);
        QCOMPARE(bar->singleStep(), 1);
        QCOMPARE(bar->pageStep(), 2);
        bar->setFocus();
        // Home goes to the minimum of 25, Right adds the single step of 1 and PageUp the page step
        // of 2, so the label reads 25%, 26% and then 28%.
        QTest::keyClick(bar, Qt::Key_Home);
        QCOMPARE(form_->LabelQuality->text(), QStringLiteral("25%"));
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(form_->LabelQuality->text(), QStringLiteral("26%"));
        QTest::keyClick(bar, Qt::Key_PageUp);
        QCOMPARE(form_->LabelQuality->text(), QStringLiteral("28%"));
    }

    void TabOrderFollowsTheDesign() {
        TForm1& f = *form_;
        // Differs from the order on the screen in places: the quality slider comes before the
        // format buttons, and the clipboard button after the folder controls.
        const QList<QWidget*> order = {f.EditWidth,
                                       f.EditHeight,
                                       f.CheckBoxRatio,
                                       f.RadioButtonPixel,
                                       f.RadioButtonPercent,
                                       f.TrackBarQuality,
                                       f.RadioButtonJPG,
                                       f.RadioButtonBMP,
                                       f.RadioButtonOther,
                                       f.MoreBtn,
                                       f.RadioButtonSame,
                                       f.RadioButtonTarget,
                                       f.EditTargetDir,
                                       f.FolderBtn,
                                       f.RadioButtonClipboard,
                                       f.CheckBoxStayOnTop,
                                       f.HelpBtn,
                                       f.CloseBtn,
                                       f.AboutBtn};
        for (int i = 1; i < order.size(); ++i) {
            QWidget* next = order[i - 1]->nextInFocusChain();
            // Skips widgets that cannot take the focus, such as labels. One that can, but is not
            // in the list, stops the loop and fails the comparison. The chain also holds disabled
            // and hidden widgets, so the folder field has its place in it although it starts
            // disabled.
            while (next != order[i] && next->focusPolicy() == Qt::NoFocus) {
                next = next->nextInFocusChain();
            }
            QCOMPARE(next, order[i]);
        }
    }

    void SizeFieldsTakeDigitsAndBackspaceOnly() {
        TSizeEdit* width = form_->EditWidth;
        width->setFocus();
        // Puts the caret behind the 800 with nothing selected, so that typing appends and does not
        // replace.
        width->end(false);
        // Of these characters just the 7 is taken, which turns 800 into 8007.
        QTest::keyClicks(width, QStringLiteral("a-.,+ 7"));
        QCOMPARE(width->text(), QStringLiteral("8007"));
        QTest::keyClick(width, Qt::Key_Backspace);
        QCOMPARE(width->text(), QStringLiteral("800"));
        QCOMPARE(form_->ImageWidth, 800);
        QTest::keyClick(width, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(width->text(), QStringLiteral("800"));
    }

    void SizeFieldsHaveNoContextMenu() {
        for (TSizeEdit* field : {form_->EditWidth, form_->EditHeight}) {
            // With NoContextMenu Qt would hand the request on to the parent, and the window has a
            // menu of its own; PreventContextMenu stops it at the field.
            QCOMPARE(field->contextMenuPolicy(), Qt::PreventContextMenu);
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                    field->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(field, &event);
            QCOMPARE(QApplication::activePopupWidget(), nullptr);
        }
    }

    // A -> B -> B -> C -> B -> D -> A, as the user types and clicks.
    void TransitionsThroughTypingAndClicking() {
        // A is unticked with two numbers. B is ticked with a width given and the height as
        // placeholder, C the reverse. D is unticked with one placeholder left over, shown with the
        // warning. The side that shows the placeholder counts as 0 throughout.
        TForm1& f = *form_;
        Retype(f.EditWidth, QStringLiteral("640"));  // A edit: value follows
        QCOMPARE(f.ImageWidth, 640);
        Tick(true);  // A -> B
        QCOMPARE(f.EditHeight->text(), kRatio);
        CheckLook(f.EditHeight, true, false);
        QCOMPARE(f.ImageHeight, 0);
        Retype(f.EditWidth, QStringLiteral("1024"));  // B edit width -> B
        QCOMPARE(f.ImageWidth, 1024);
        QCOMPARE(f.EditHeight->text(), kRatio);
        // While the box is ticked just one side can be given, so typing a height turns the width
        // into the placeholder.
        ClickAndType(f.EditHeight, QStringLiteral("5"));  // B edit height -> C
        QCOMPARE(f.EditHeight->text(), QStringLiteral("5"));
        CheckLook(f.EditHeight, false, false);
        QCOMPARE(f.EditWidth->text(), kRatio);
        CheckLook(f.EditWidth, true, false);
        QCOMPARE(f.ImageWidth, 0);
        QCOMPARE(f.ImageHeight, 5);
        // The caret still stands behind the 5, so the value becomes 50.
        Type(f.EditHeight, QStringLiteral("0"));  // C edit height -> C
        QCOMPARE(f.ImageHeight, 50);
        ClickAndType(f.EditWidth, QStringLiteral("3"));  // C edit width -> B
        QCOMPARE(f.EditHeight->text(), kRatio);
        CheckLook(f.EditHeight, true, false);
        QCOMPARE(f.ImageWidth, 3);
        QCOMPARE(f.ImageHeight, 0);
        // Unticking does not bring back a number for the height: the placeholder stays and now
        // carries the warning.
        Tick(false);  // B -> D
        QCOMPARE(f.EditHeight->text(), kRatio);
        CheckLook(f.EditHeight, true, true);
        QCOMPARE(f.ImageHeight, 0);
        // Goes on behind the 3 typed earlier and makes 32. In this state editing the number leaves
        // the other field alone.
        Type(f.EditWidth, QStringLiteral("2"));  // D edit the number field -> D
        QCOMPARE(f.ImageWidth, 32);
        CheckLook(f.EditHeight, true, true);
        // The last placeholder is replaced while the box is unticked, so both numbers stand, 32 x
        // 7, and the warning is gone.
        ClickAndType(f.EditHeight, QStringLiteral("7"));  // D edit the placeholder -> A
        QCOMPARE(f.EditHeight->text(), QStringLiteral("7"));
        CheckLook(f.EditHeight, false, false);
        QCOMPARE(f.ImageHeight, 7);
        QCOMPARE(f.EditWidth->text(), QStringLiteral("32"));
    }

    void BackspaceOnThePlaceholderEditsIt() {
        TForm1& f = *form_;
        Tick(true);
        Tick(false);  // D with the height placeholder on the warning background
        QTest::mouseClick(f.EditHeight, Qt::LeftButton);
        // The click has selected the whole word, so the Backspace below empties the field and does
        // not just cut off its last letter.
        QCOMPARE(f.EditHeight->selectedText(), kRatio);
        QTest::keyClick(f.EditHeight, Qt::Key_Backspace);  // D -> A, empty height
        // An emptied field stays empty and plain; the placeholder does not come back, and the
        // value is 0.
        QCOMPARE(f.EditHeight->text(), QString());
        CheckLook(f.EditHeight, false, false);
        QCOMPARE(f.ImageHeight, 0);
    }

    void KeyUpSelectsThePlaceholder() {
        TForm1& f = *form_;
        Tick(true);
        f.EditHeight->setFocus();
        // Undoes any selection made by the focus change, so what is selected at the end comes from
        // the key.
        f.EditHeight->deselect();
        // Left alone would just move the caret through the word; on the release of the key the
        // field selects the placeholder again.
        QTest::keyClick(f.EditHeight, Qt::Key_Left);
        QCOMPARE(f.EditHeight->selectedText(), kRatio);
    }

    void TickingFromDWithWidthPlaceholderGivesC() {
        TForm1& f = *form_;
        Tick(true);
        ClickAndType(f.EditHeight, QStringLiteral("4"));  // C
        // Height 4 remains, and the width's placeholder gets the warning.
        Tick(false);                                      // D, width placeholder warned
        CheckLook(f.EditWidth, true, true);
        // Which state ticking leads to depends on the field that holds the placeholder: here it is
        // the width, so the 4 stays and the warning goes.
        Tick(true);  // D -> C
        CheckLook(f.EditWidth, true, false);
        QCOMPARE(f.EditHeight->text(), QStringLiteral("4"));
        QCOMPARE(f.ImageWidth, 0);
        QCOMPARE(f.ImageHeight, 4);
    }

    void DigitsBesideThePlaceholderAreCleaned_data() {
        // caret counts within the five letters of the placeholder: 5 is behind it, 0 in front of
        // it and 2 between "ra" and "tio".
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("after") << 5 << "12"
                               << "12" << 12;
        QTest::newRow("before") << 0 << "9"
                                << "9" << 9;
        // A digit inside the word splits it, so the field is not cleaned: the text stays "ra3tio"
        // and counts as 0.
        QTest::newRow("inside") << 2 << "3"
                                << "ra3tio" << 0;
    }

    void DigitsBesideThePlaceholderAreCleaned() {
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, value);
        TForm1& f = *form_;
        Tick(true);
        Tick(false);  // D: the height placeholder stays put while the width is edited
        f.EditHeight->setFocus();
        f.EditHeight->setCursorPosition(caret);
        // Sends the key press alone, because a release would select the placeholder and the next
        // digit would then replace it.
        for (QChar c : typed) {
            // Typing without the key release that would select the placeholder again.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - u'0'), Qt::NoModifier,
                            QString(c));
            QApplication::sendEvent(f.EditHeight, &press);
        }
        QCOMPARE(f.EditHeight->text(), text);
        QCOMPARE(f.ImageHeight, value);
        if (value != 0) {  // cleaned: the caret sits after the second character
            // The caret goes to position 2 or to the end of a shorter text: "12" leaves it at 2
            // and "9" at 1. The type is given to min because size() is wider than int.
            QCOMPARE(f.EditHeight->cursorPosition(), std::min<int>(2, text.size()));
        }
    }

    void EmptyOrZeroFieldIsDerived() {
        TForm1& f = *form_;
        // A typed 0 and an empty field both give the value 0, and neither is turned into the
        // placeholder nor marked with the warning.
        Retype(f.EditWidth, QStringLiteral("0"));
        QCOMPARE(f.ImageWidth, 0);
        f.EditWidth->selectAll();
        QTest::keyClick(f.EditWidth, Qt::Key_Backspace);
        QCOMPARE(f.EditWidth->text(), QString());
        QCOMPARE(f.ImageWidth, 0);
        CheckLook(f.EditWidth, false, false);
    }

    void NumberBeyondThirtyTwoBitsIsZero() {
        // Too large for 32 bits, so the value becomes 0 and is not cut to the largest number;
        // 2147483647, the largest that fits, is still taken as it is.
        Retype(form_->EditWidth, QStringLiteral("99999999999"));
        QCOMPARE(form_->ImageWidth, 0);
        Retype(form_->EditWidth, QStringLiteral("2147483647"));
        QCOMPARE(form_->ImageWidth, 2147483647);
    }

    void StoredZeroSizesGiveStatesEAndF() {
        // Stored zeros open the window with the placeholder in both fields. That is E with the box
        // unticked, where both carry the warning, and F with it ticked, where neither does.
        Options stored;
        stored.imageWidth = 0;
        stored.imageHeight = 0;
        stored.ratio = false;
        StartWithStored(stored);  // E
        TForm1* f = form_.get();
        QCOMPARE(f->EditWidth->text(), kRatio);
        QCOMPARE(f->EditHeight->text(), kRatio);
        CheckLook(f->EditWidth, true, true);
        CheckLook(f->EditHeight, true, true);
        QCOMPARE(f->ImageWidth, 0);
        QCOMPARE(f->ImageHeight, 0);
        // Ticking settles on a given height: the width keeps its placeholder and the height
        // becomes an empty field for the user to fill in.
        Tick(true);  // E -> C
        QCOMPARE(f->EditHeight->text(), QString());
        QCOMPARE(f->EditWidth->text(), kRatio);
        CheckLook(f->EditWidth, true, false);
        QCOMPARE(f->ImageHeight, 0);

        StartWithStored(stored);  // E again
        // The restart destroyed the window that f pointed to, so the pointer has to be fetched
        // again after each one.
        f = form_.get();
        // One number is now given and the box is unticked, so the height alone keeps its
        // placeholder and its warning.
        ClickAndType(f->EditWidth, QStringLiteral("8"));  // E -> D
        QCOMPARE(f->EditWidth->text(), QStringLiteral("8"));
        CheckLook(f->EditWidth, false, false);
        CheckLook(f->EditHeight, true, true);
        QCOMPARE(f->ImageWidth, 8);

        stored.ratio = true;
        StartWithStored(stored);  // F
        f = form_.get();
        CheckLook(f->EditWidth, true, false);
        CheckLook(f->EditHeight, true, false);
        // Typing in either field while ticked makes that one the given side: the height leads to C
        // here, and the width leads to B after the next restart.
        ClickAndType(f->EditHeight, QStringLiteral("6"));  // F -> C
        QCOMPARE(f->EditWidth->text(), kRatio);
        QCOMPARE(f->ImageHeight, 6);

        StartWithStored(stored);
        f = form_.get();
        ClickAndType(f->EditWidth, QStringLiteral("6"));  // F -> B
        QCOMPARE(f->EditHeight->text(), kRatio);
        QCOMPARE(f->ImageWidth, 6);

        StartWithStored(stored);
        f = form_.get();
        // Unticking with no number given changes no text and adds the warning to both fields.
        Tick(false);  // F -> E
        CheckLook(f->EditWidth, true, true);
        CheckLook(f->EditHeight, true, true);
    }

    void PercentLimitsNumbersAndPixelKeepsThem() {
        TForm1& f = *form_;
        Tick(true);  // 800 x ratio
        // 800 is more than 100 percent and becomes 100, while the placeholder is not a number and
        // is left alone.
        Click(f.RadioButtonPercent);
        QCOMPARE(f.Label4->text(), QStringLiteral("%"));
        QCOMPARE(f.Label5->text(), QStringLiteral("%"));
        QCOMPARE(f.EditWidth->text(), QStringLiteral("100"));
        QCOMPARE(f.EditHeight->text(), kRatio);
        QCOMPARE(f.ImageWidth, 100);

        Click(f.RadioButtonPixel);
        Tick(false);
        // One number on each side of the limit: 50 percent stays, and 600 becomes 100.
        Retype(f.EditWidth, QStringLiteral("50"));
        ClickAndType(f.EditHeight, QStringLiteral("600"));
        Click(f.RadioButtonPercent);
        QCOMPARE(f.EditWidth->text(), QStringLiteral("50"));
        QCOMPARE(f.EditHeight->text(), QStringLiteral("100"));
        QCOMPARE(f.ImageHeight, 100);
        // Back in pixels the 600 does not return; the limited number is what the field now holds.
        Click(f.RadioButtonPixel);
        QCOMPARE(f.Label4->text(), QStringLiteral("px"));
        QCOMPARE(f.Label5->text(), QStringLiteral("px"));
        QCOMPARE(f.EditWidth->text(), QStringLiteral("50"));
        QCOMPARE(f.EditHeight->text(), QStringLiteral("100"));
    }

    void PercentWithAnEmptyFieldShowsNoErrorAndLimitsTheOther() {
        TForm1& f = *form_;
        f.EditWidth->setFocus();
        f.EditWidth->selectAll();
        QTest::keyClick(f.EditWidth, Qt::Key_Backspace);
        Retype(f.EditHeight, QStringLiteral("600"));
        // Stands ready to press OK, so a box that should not come is recorded in texts and does
        // not leave the test hanging.
        BoxAnswerer answers({QMessageBox::Ok});
        Click(f.RadioButtonPercent);
        // A box is modal: one shown by the click is answered before Click returns, and one
        // posted for later is shown (and answered) by the events still waiting.
        QCoreApplication::processEvents();
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QVERIFY(answers.texts.isEmpty());
        QVERIFY(f.RadioButtonPercent->isChecked());
        QCOMPARE(f.Label4->text(), QStringLiteral("%"));
        // The empty width stays empty and is not filled with a 0 or the placeholder, while the
        // height is limited all the same.
        QCOMPARE(f.EditWidth->text(), QString());
        QCOMPARE(f.EditHeight->text(), QStringLiteral("100"));
        QCOMPARE(f.ImageWidth, 0);
        QCOMPARE(f.ImageHeight, 100);
    }

    void StoredPercentAboveHundredIsShownAndUsedAsHundred() {
        Options stored;
        // The two units are separate stored flags, so both have to be set to describe a window in
        // percent.
        stored.pixel = false;
        stored.percent = true;
        // Above the limit on purpose: the field shows 100 and the value used is 100 too, while 40
        // stays as stored.
        stored.imageWidth = 250;
        stored.imageHeight = 40;
        StartWithStored(stored);
        QCOMPARE(form_->EditWidth->text(), QStringLiteral("100"));
        QCOMPARE(form_->ImageWidth, 100);
        QCOMPARE(form_->ImageHeight, 40);
        QCOMPARE(form_->Label4->text(), QStringLiteral("%"));
    }

    void BmpGreysOutTheQuality() {
        TForm1& f = *form_;
        // A value other than the default of 80, to show at the end that greying out the slider did
        // not reset it.
        f.TrackBarQuality->setValue(57);
        QCOMPARE(f.LabelQuality->text(), QStringLiteral("57%"));
        Click(f.RadioButtonBMP);
        QVERIFY(!f.RadioButtonJPG->isChecked());
        QVERIFY(!f.TrackBarQuality->isEnabled());
        QVERIFY(!f.Label3->isEnabled());
        QVERIFY(!f.LabelQuality->isEnabled());
        Click(f.RadioButtonJPG);
        QVERIFY(f.TrackBarQuality->isEnabled());
        QVERIFY(f.Label3->isEnabled());
        QVERIFY(f.LabelQuality->isEnabled());
        QCOMPARE(f.TrackBarQuality->value(), 57);
    }

    void OutputPlaceSwitchesTheFolderControls() {
        TForm1& f = *form_;
        Click(f.RadioButtonTarget);
        QVERIFY(!f.RadioButtonSame->isChecked());
        QVERIFY(f.EditTargetDir->isEnabled());
        QVERIFY(f.FolderBtn->isEnabled());
        // FolderBtn changes its picture together with its enabled state.
        QCOMPARE(f.FolderBtn->Bitmap(), f.FolderBtnActive->Bitmap());
        f.EditTargetDir->setText(QStringLiteral("/tmp/out"));
        Click(f.RadioButtonClipboard);
        QVERIFY(!f.EditTargetDir->isEnabled());
        QVERIFY(!f.FolderBtn->isEnabled());
        QCOMPARE(f.FolderBtn->Bitmap(), f.FolderBtnInActive->Bitmap());
        // The folder stays in the disabled field, so switching back to it later does not mean
        // typing it again.
        QCOMPARE(f.EditTargetDir->text(), QStringLiteral("/tmp/out"));
        Click(f.RadioButtonSame);
        QVERIFY(!f.FolderBtn->isEnabled());
    }

    void FolderButtonLeavesTheTopBandWhileThePickerRuns() {
        TForm1& f = *form_;
        Click(f.CheckBoxStayOnTop);
        QVERIFY(f.StaysOnTop());
        Click(f.RadioButtonTarget);
        f.EditTargetDir->setText(QStringLiteral("/old"));
        // Starts as true, so the check below also fails if the picker is never called.
        bool onTopWhilePicking = true;
        std::optional<QString> answer;
        // Takes the place of the folder dialog. answer is captured by reference, so the slot can
        // change what the next click returns: first nothing, as on Cancel, and then a folder.
        f.SetFolderPicker([&](QWidget*, const QString&) {
            onTopWhilePicking = f.StaysOnTop();
            return answer;
        });
        QTest::mouseClick(f.FolderBtn, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!onTopWhilePicking);
        // The window must be back in the top band after a cancelled pick as well as after a
        // successful one.
        QVERIFY(f.StaysOnTop());
        QCOMPARE(f.EditTargetDir->text(), QStringLiteral("/old"));  // cancelled
        answer = QStringLiteral("/new/folder");
        QTest::mouseClick(f.FolderBtn, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(f.EditTargetDir->text(), QStringLiteral("/new/folder"));
        QVERIFY(f.StaysOnTop());
    }

    // The folder chooser starts in the chosen folder, or in the home folder when there is
    // none (not in the current folder, which from the launcher is the program's).
    void FolderChooserStartsInTheChosenFolderOrHome() {
        TForm1& f = *form_;
        Click(f.RadioButtonTarget);
        QTemporaryDir chosen;
        QStringList starts;
        f.SetFolderPicker([&](QWidget*, const QString& start) {
            starts.append(start);
            return std::optional<QString>();
        });
        // An existing folder, one that does not exist and none at all; the last two both lead to
        // the home folder.
        for (const QString& text : {chosen.path(), QStringLiteral("/no/such/folder"), QString()}) {
            f.EditTargetDir->setText(text);
            QTest::mouseClick(f.FolderBtn, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QCOMPARE(starts, (QStringList{chosen.path(), QDir::homePath(), QDir::homePath()}));
    }

    void StayOnTopKeepsPlaceAndSize() {
        TForm1& f = *form_;
        // Qt hides a window when its flags are changed, so the window has to show itself again,
        // and its place, visibility and readiness for drops are checked after each switch.
        const QRect before = f.geometry();
        Click(f.CheckBoxStayOnTop);
        QVERIFY(f.StaysOnTop());
        QVERIFY(f.isVisible());
        QCOMPARE(f.geometry(), before);
        Click(f.CheckBoxStayOnTop);
        QVERIFY(!f.StaysOnTop());
        QVERIFY(f.isVisible());
        QCOMPARE(f.geometry(), before);
        QVERIFY(f.acceptDrops());
    }

    void ClosingStoresEveryValueAndRestartShowsThem() {
        TForm1& f = *form_;
        Tick(true);
        Retype(f.EditWidth, QStringLiteral("1200"));
        Click(f.RadioButtonTarget);
        f.EditTargetDir->setText(QStringLiteral("/home/ana/small"));
        f.TrackBarQuality->setValue(64);
        Click(f.RadioButtonBMP);
        // Pressed after 1200 was typed, so the width to be stored is the limited 100 and not 1200.
        Click(f.RadioButtonPercent);  // limits the width to 100
        Click(f.CheckBoxStayOnTop);
        f.move(37, 41);
        Click(f.CloseBtn);
        // Closing hides the window but form_ still owns it, so its position can be read below.
        QVERIFY(!f.isVisible());

        const Options stored = ReadOptions(kApp, -1, -1);
        QCOMPARE(stored.top, f.pos().y());
        QCOMPARE(stored.left, f.pos().x());
        QVERIFY(stored.ratio);
        QCOMPARE(stored.imageWidth, 100);
        // The placeholder is stored as 0; together with the ticked box this brings it back at the
        // next start.
        QCOMPARE(stored.imageHeight, 0);
        QVERIFY(stored.targetFolder && !stored.sameAsSource && !stored.clipboard);
        QCOMPARE(stored.targetDir, std::string("/home/ana/small"));
        QCOMPARE(stored.jpgQuality, 64);
        QVERIFY(stored.stayOnTop);
        QVERIFY(stored.outputBmp && !stored.outputJpg);
        QVERIFY(stored.percent && !stored.pixel);

        // A new window has nothing to go by but the settings file, so all that follows was read
        // from it.
        form_.reset();
        StartForm();
        TForm1& again = *form_;
        QVERIFY(again.CheckBoxRatio->isChecked());
        QCOMPARE(again.EditWidth->text(), QStringLiteral("100"));
        QCOMPARE(again.EditHeight->text(), kRatio);
        CheckLook(again.EditHeight, true, false);
        QVERIFY(again.RadioButtonTarget->isChecked());
        QVERIFY(again.FolderBtn->isEnabled());
        QCOMPARE(again.FolderBtn->Bitmap(), again.FolderBtnActive->Bitmap());
        QCOMPARE(again.EditTargetDir->text(), QStringLiteral("/home/ana/small"));
        QCOMPARE(again.TrackBarQuality->value(), 64);
        QCOMPARE(again.LabelQuality->text(), QStringLiteral("64%"));
        QVERIFY(again.RadioButtonBMP->isChecked());
        // BMP greys out the slider at the start as well, but its stored value of 64 is still
        // there.
        QVERIFY(!again.TrackBarQuality->isEnabled());
        QVERIFY(again.RadioButtonPercent->isChecked());
        QCOMPARE(again.Label5->text(), QStringLiteral("%"));
        QVERIFY(again.StaysOnTop());
    }

    // Opens the "More options" dialog as its button does, lets set change its controls while
    // it is up, and presses OK (or Cancel).
    void EditMoreOptions(const std::function<void(TFormMore&)>& set, bool ok = true) {
        // Qt Test leaves this function alone although it stands among the slots, because it takes
        // arguments. The window keeps the dialog object after it closes, so it can still be asked
        // below whether it is visible.
        TFormMore* dialog = form_->FormMore();
        bool shown = false;
        // Queued before the click, because Click does not return while the dialog is up; the
        // lambda runs in the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            shown = QApplication::activeModalWidget() == dialog;
            set(*dialog);
            // Has to come last and close the dialog, or Click below would wait for ever. An OK
            // button that set has left disabled would not close it.
            dialog->Buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        Click(form_->MoreBtn);
        QVERIFY(shown);
        QVERIFY(!dialog->isVisible());
    }

    // Everything the dialog sets is stored at close and comes back at the next start; a format
    // other than JPG and BMP takes the third button of the format group.
    void MoreOptionsAreStoredAndShownAgain() {
        // Selected first, to show that choosing WebP in the dialog clears it.
        Click(form_->RadioButtonBMP);
        EditMoreOptions([](TFormMore& d) {
            d.RadioButtonFill->click();
            d.CheckBoxShrinkOnly->click();
            d.RadioButtonFormats[3]->click();  // WebP
            d.EditMaxSize->setText(QStringLiteral("200k"));
            d.EditNamePattern->setText(QStringLiteral("{name}-web"));
            // This box starts ticked, so the click turns it off, unlike the two clicks after it,
            // which turn theirs on.
            d.CheckBoxAutoRotate->click();
            d.CheckBoxKeepMetadata->click();
            d.CheckBoxKeepDate->click();
        });
        TForm1& f = *form_;
        QVERIFY(f.RadioButtonOther->isVisible());
        QVERIFY(f.RadioButtonOther->isChecked());
        QCOMPARE(f.RadioButtonOther->text(), QStringLiteral("WebP"));
        QVERIFY(!f.RadioButtonBMP->isChecked());
        QVERIFY(f.TrackBarQuality->isEnabled());  // WebP has a quality
        Click(f.CloseBtn);

        const Options stored = ReadOptions(kApp, -1, -1);
        QVERIFY(stored.resizeMode == ResizeMode::Fill);
        QVERIFY(stored.shrinkOnly);
        QVERIFY(stored.format == OutputFormat::Webp);
        // k stands for 1000, not 1024, and may be typed in either case; the dialog later shows the
        // size as 200K.
        QCOMPARE(stored.maxFileSize, std::uint64_t{200000});
        QCOMPARE(stored.namePattern, std::string("{name}-web"));
        QVERIFY(!stored.autoRotate);
        QVERIFY(stored.keepMetadata);
        QVERIFY(stored.keepDate);
        // With any other format the two older flags are both off, and format alone tells what to
        // write.
        QVERIFY(!stored.outputJpg && !stored.outputBmp);

        form_.reset();
        StartForm();
        QVERIFY(form_->RadioButtonOther->isChecked());
        QCOMPARE(form_->RadioButtonOther->text(), QStringLiteral("WebP"));
        // Opens the dialog just to look, and cancels. A failing check returns from this inner
        // lambda alone, so the dialog is still closed afterwards.
        EditMoreOptions(
            [](TFormMore& d) {
                QVERIFY(d.RadioButtonFill->isChecked());
                QVERIFY(d.CheckBoxShrinkOnly->isChecked());
                QVERIFY(d.RadioButtonFormats[3]->isChecked());  // WebP
                QCOMPARE(d.EditMaxSize->text(), QStringLiteral("200K"));
                QCOMPARE(d.EditNamePattern->text(), QStringLiteral("{name}-web"));
                QVERIFY(!d.CheckBoxAutoRotate->isChecked());
                QVERIFY(d.CheckBoxKeepMetadata->isChecked());
                QVERIFY(d.CheckBoxKeepDate->isChecked());
            },
            false);
    }

    // The window writes a value of the dialog only when the user changed it: one left alone
    // stays as the key file holds it, even one the program cannot read; Cancel changes
    // nothing.
    void MoreOptionsWriteOnlyWhatChanged() {
        form_.reset();
        // The program has not written its settings yet, so their folder may be missing.
        QVERIFY(QDir().mkpath(QFileInfo(SettingsFile()).path()));
        // Puts in two values the program does not understand, a 7 where a yes or no belongs and a
        // format it does not write; both have to survive the close unchanged.
        WriteFile(SettingsFile(),
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Brenvik]\n"
                  "\"BrenvikTest-KeepDate\"=dword:00000007\n"
                  "\"BrenvikTest-Format\"=\"gif\"\n");
        StartForm();
        // Cancelled after a change, so no ResizeMode may appear in the file.
        EditMoreOptions([](TFormMore& d) { d.RadioButtonFit->click(); }, false);  // Cancel
        EditMoreOptions([](TFormMore& d) {
            // Ticked and unticked again, the box is as it was when the dialog opened, which counts
            // as unchanged: no ShrinkOnly is written.
            d.CheckBoxShrinkOnly->click();
            d.CheckBoxShrinkOnly->click();  // and back
            // The one real change. The size is stored in its short form, 1500K.
            d.EditMaxSize->setText(QStringLiteral("1500000"));
        });
        Click(form_->CloseBtn);
        QFile file(SettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The width shows that the window did write its own values at the close: 0x320 is 3 x 256
        // + 2 x 16 = 800, the default.
        for (const char* line :
             {"\"BrenvikTest-KeepDate\"=dword:00000007\n", "\"BrenvikTest-Format\"=\"gif\"\n",
              "\"BrenvikTest-MaxFileSize\"=\"1500K\"\n",
              "\"BrenvikTest-Width\"=dword:00000320\n"}) {
            QVERIFY2(text.contains(line), line);
        }
        // Values that were neither in the file nor changed must not be added with their defaults.
        for (const char* absent : {"ResizeMode", "ShrinkOnly", "AutoRotate", "NamePattern"}) {
            QVERIFY2(!text.contains(absent), absent);
        }
    }

    // PNG has no quality, as BMP; selecting JPG again leaves the third button and takes the
    // JPEG output back.
    void FormatsChosenInTheDialogAndTheButtons() {
        TForm1& f = *form_;
        // The dialog's format buttons are numbered 0 JPG, 1 BMP, 2 PNG, 3 WebP and 4 AVIF.
        EditMoreOptions([](TFormMore& d) { d.RadioButtonFormats[2]->click(); });  // PNG
        QCOMPARE(f.RadioButtonOther->text(), QStringLiteral("PNG"));
        QVERIFY(f.RadioButtonOther->isChecked());
        QVERIFY(!f.TrackBarQuality->isEnabled());
        QVERIFY(f.CurrentOptions().format == OutputFormat::Png);
        EditMoreOptions([](TFormMore& d) { d.RadioButtonFormats[4]->click(); });  // AVIF
        QCOMPARE(f.RadioButtonOther->text(), QStringLiteral("AVIF"));
        QVERIFY(f.TrackBarQuality->isEnabled());
        Click(f.RadioButtonJPG);
        QVERIFY(!f.RadioButtonOther->isChecked());
        QVERIFY(f.RadioButtonOther->isVisible());  // a click takes AVIF back
        // format is filled just for the formats of the third button. For JPG and BMP it is empty,
        // and outputJpg and outputBmp tell which of them is meant.
        QVERIFY(!f.CurrentOptions().format);
        QVERIFY(f.CurrentOptions().outputJpg);
        // The dialog shows the format the window shows; BMP chosen there is the BMP button.
        EditMoreOptions([](TFormMore& d) {
            QVERIFY(d.RadioButtonFormats[0]->isChecked());  // JPG
            d.RadioButtonFormats[1]->click();               // BMP
        });
        QVERIFY(f.RadioButtonBMP->isChecked());
        QVERIFY(!f.CurrentOptions().format);
    }

    // OK waits while the size or the name cannot be used, and the dialog says why.
    void MoreOptionsRefuseTextsThatCannotBeUsed() {
        // Runs entirely inside the open dialog and cancels at the end, so the texts tried out here
        // are not taken over.
        EditMoreOptions(
            [](TFormMore& d) {
                QPushButton* ok = d.Buttons->button(QDialogButtonBox::Ok);
                // The unit is a bare K: "200 KB" is refused, and "200K" below is accepted.
                d.EditMaxSize->setText(QStringLiteral("200 KB"));
                QVERIFY(!ok->isEnabled());
                QVERIFY(d.LabelProblem->text().startsWith(QStringLiteral("Largest file size: ")));
                // The same text is set as the field's description, so a screen reader announces
                // why OK is disabled.
                QCOMPARE(d.EditMaxSize->accessibleDescription(), d.LabelProblem->text());
                d.EditMaxSize->setText(QStringLiteral("200K"));
                d.EditNamePattern->setText(QStringLiteral("../{name}"));
                QVERIFY(!ok->isEnabled());
                QCOMPARE(d.LabelProblem->text(),
                         QStringLiteral("Name: a name may not hold \"/\" or \"..\": each output "
                                        "stays in its folder."));
                // As soon as both texts are usable the problem disappears and OK comes back,
                // without the dialog being reopened.
                d.EditNamePattern->setText(QStringLiteral("{name}"));
                QVERIFY(ok->isEnabled());
                QCOMPARE(d.LabelProblem->text(), QString());
                d.EditMaxSize->clear();  // no limit
                QVERIFY(ok->isEnabled());
            },
            false);
    }

    void CloseBoxStoresLikeTheCloseButton() {
        // Changes a value, so that the file can show that this way of closing stored it.
        Retype(form_->EditHeight, QStringLiteral("333"));
        form_->close();  // the title bar's close box and Alt+F4 arrive as this close
        QCOMPARE(ReadOptions(kApp, 0, 0).imageHeight, 333);
    }

    // A settings file the window could not use at start (here one that is no registry
    // export) is never written over at close, even when it has become usable meanwhile:
    // what the window shows are defaults, not the user's settings.
    void AnIgnoredSettingsFileIsNotWrittenAtClose() {
        form_.reset();
        QVERIFY(QDir().mkpath(QFileInfo(SettingsFile()).path()));
        // Has to be in place before StartForm, because whether the file can be used is decided at
        // the start.
        WriteFile(SettingsFile(), "not a settings file\n");
        StartForm();
        const QByteArray mended =
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Brenvik]\n"
            "\"BrenvikTest-Width\"=dword:00000400\n";
        // The file is now a proper one with a width of 0x400, or 1024, which the running window
        // has not read.
        WriteFile(SettingsFile(), mended);
        // A change that the close would normally store, so the comparison at the end shows that
        // nothing at all was written.
        Retype(form_->EditHeight, QStringLiteral("333"));
        Click(form_->CloseBtn);
        QFile file(SettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), mended);
    }

    void StoredGroupsWithNoneSelectedStayEmpty() {
        Options stored;
        // These two are on by default, so clearing them leaves both groups with no button
        // selected. The window must show that as it is and not pick one.
        stored.sameAsSource = false;
        stored.outputJpg = false;
        StartWithStored(stored);
        QVERIFY(!form_->RadioButtonSame->isChecked());
        QVERIFY(!form_->RadioButtonTarget->isChecked());
        QVERIFY(!form_->RadioButtonClipboard->isChecked());
        QVERIFY(!form_->RadioButtonJPG->isChecked());
        QVERIFY(!form_->RadioButtonBMP->isChecked());
        // The quality is greyed out for formats without one; with no format selected it stays
        // available.
        QVERIFY(form_->TrackBarQuality->isEnabled());
    }

    void ShowingCreatesTheMissingLauncher() {
        const QString launcher = home_.path() + QStringLiteral("/Desktop/") + kApp + ".desktop";
        form_.reset();
        // Windows of earlier slots may have created the launcher already, so it is removed while
        // no window is open.
        QFile::remove(launcher);
        StartForm();
        QVERIFY(QFile::exists(launcher));
        // An existing launcher is left alone.
        QFile file(launcher);
        // Stands for a launcher the user has changed. Hiding and showing the window goes through
        // the check again, and the file must still hold these bytes.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("mine");
        file.close();
        form_->hide();
        form_->show();
        QFile again(launcher);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), QByteArray("mine"));
    }

    void DroppedBatchStopsAtCancelAndTheNextDropWorks() {
        TForm1& f = *form_;
        // The size shows up in the names of the outputs, as in First_8x6.jpg, which is how the
        // checks below find them.
        Retype(f.EditWidth, QStringLiteral("8"));
        Retype(f.EditHeight, QStringLiteral("6"));
        QTemporaryDir pictures;
        const QString first = pictures.filePath(QStringLiteral("First.bmp"));
        const QString second = pictures.filePath(QStringLiteral("Second.txt"));
        const QString third = pictures.filePath(QStringLiteral("Third.bmp"));
        WriteBmp(first, 16, 12);
        WriteFile(second, "not a picture");
        WriteBmp(third, 16, 12);

        // The text file is the one that brings up a box. Cancel there ends the batch, so the
        // picture before it is written and the one after it is not.
        BoxAnswerer cancel({QMessageBox::Cancel});
        DropFiles(f, {first, second, third});
        QCOMPARE(cancel.texts.size(), 1);
        QVERIFY(cancel.texts.front().contains(QStringLiteral("Second.txt")));
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("First_8x6.jpg"))));
        QVERIFY(!QFile::exists(pictures.filePath(QStringLiteral("Third_8x6.jpg"))));
        // Cleared again once the batch has ended, as a mark left standing would stop the next drop
        // as well.
        QVERIFY(!f.Abbruch);

        DropFiles(f, {third});
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("Third_8x6.jpg"))));
    }

    void NoNewBatchWhileABoxIsUp() {
        QTemporaryDir pictures;
        const QString odd = pictures.filePath(QStringLiteral("odd.txt"));
        WriteFile(odd, "");
        // Starts as true, so the final check also fails if the box never came up.
        bool acceptedDuringBatch = true;
        BoxAnswerer cancel({QMessageBox::Cancel});
        // Runs while the message box waits for its answer, which is the moment when a second drop
        // could arrive.
        cancel.whileShown = [&] {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(odd)});
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            // Marks the event as refused to begin with, so that it can become accepted only
            // through the window.
            enter.ignore();
            QApplication::sendEvent(form_.get(), &enter);
            acceptedDuringBatch = enter.isAccepted();
        };
        DropFiles(*form_, {odd});
        QCOMPARE(cancel.texts.size(), 1);
        QVERIFY(!acceptedDuringBatch);
    }

    // A drop starts its batch and returns. While the batch runs the window's controls are
    // disabled - to the eye and to a screen reader - and take no clicks; when it ends, each is
    // enabled as before and the keyboard focus is back where it was.
    void ControlsWaitWhileTheBatchRuns_data() {
        QTest::addColumn<bool>("bmpIntoFolder");
        QTest::newRow("JPG beside the source") << false;
        QTest::newRow("BMP into a chosen folder") << true;
    }

    void ControlsWaitWhileTheBatchRuns() {
        QFETCH(bool, bmpIntoFolder);
        TForm1& f = *form_;
        QTemporaryDir pictures;
        // Leaves a different set of controls enabled than the default does: the quality is off and
        // the folder controls are on. Restoring the state has to bring back exactly that set.
        if (bmpIntoFolder) {
            Click(f.RadioButtonBMP);
            Click(f.RadioButtonTarget);
            f.EditTargetDir->setText(pictures.path());
        }
        const QString odd = pictures.filePath(QStringLiteral("odd.txt"));
        WriteFile(odd, "");
        // The focus has to be somewhere definite before the batch, since disabling a control takes
        // the focus away from it.
        f.EditHeight->setFocus();
        const QStringList enabledBefore = EnabledControls(f);
        QStringList enabledDuringBatch;
        bool disabledForScreenReader = false;
        BoxAnswerer ok({QMessageBox::Ok});
        // Looks at the window while the box is up, and tries to click the format that is not
        // selected.
        ok.whileShown = [&] {
            enabledDuringBatch = EnabledControls(f);
            QAccessibleInterface* field = QAccessible::queryAccessibleInterface(f.EditWidth);
            disabledForScreenReader = field != nullptr && field->state().disabled;
            Click(bmpIntoFolder ? f.RadioButtonJPG : f.RadioButtonBMP);
        };
        // Calls the handler itself and does not wait, so the slot can look at the window between
        // the start of the batch and its first box.
        f.WMDropFiles({odd});
        // The batch runs; its box comes once this thread handles events again.
        QVERIFY(f.BatchRunning());
        QVERIFY(ok.texts.isEmpty());
        // The window's keys wait too: Ctrl+Q and Ctrl+W do not close it under the batch.
        QTest::keySequence(&f, QKeySequence(Qt::CTRL | Qt::Key_Q));
        QTest::keySequence(&f, QKeySequence(Qt::CTRL | Qt::Key_W));
        QVERIFY(f.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!f.BatchRunning(), 60000);
        QCOMPARE(ok.texts.size(), 1);
        // No control at all may be enabled during the batch, hidden ones included, as the list
        // covers those too.
        QCOMPARE(enabledDuringBatch, QStringList());
        QVERIFY(disabledForScreenReader);
        // The click made during the batch had no effect; the format is still the one chosen
        // before.
        QCOMPARE(f.RadioButtonBMP->isChecked(), bmpIntoFolder);
        QCOMPARE(EnabledControls(f), enabledBefore);
        // Asks the window and not the application, so the answer does not depend on which window
        // is active.
        QCOMPARE(f.focusWidget(), f.EditHeight);
    }

    void MessageBoxesTakeTheWindowOutOfTheTopBand() {
        Click(form_->CheckBoxStayOnTop);
        QVERIFY(form_->StaysOnTop());
        QTemporaryDir pictures;
        const QString odd = pictures.filePath(QStringLiteral("odd.txt"));
        WriteFile(odd, "");
        bool onTopDuringBox = true;
        BoxAnswerer ok({QMessageBox::Ok});
        // Looks at the window while the box is up; in the top band it could cover its own box.
        ok.whileShown = [&] { onTopDuringBox = form_->StaysOnTop(); };
        const QRect before = form_->geometry();
        RunDroppedBatch(*form_, {odd});
        QCOMPARE(ok.texts.size(), 1);
        QVERIFY(!onTopDuringBox);
        QVERIFY(form_->StaysOnTop());
        // Leaving the top band and returning must not move or resize the window.
        QCOMPARE(form_->geometry(), before);
    }

    void DroppedBatchAnsweredOkGoesOn() {
        TForm1& f = *form_;
        // With the ratio kept, a width of 4 turns 16 x 12 into 4 x 3 and 8 x 8 into 4 x 4, as the
        // output names show.
        Retype(f.EditWidth, QStringLiteral("4"));
        Tick(true);
        Click(f.RadioButtonBMP);
        QTemporaryDir pictures;
        const QString first = pictures.filePath(QStringLiteral("a.bmp"));
        const QString bad = pictures.filePath(QStringLiteral("b.gif"));
        const QString last = pictures.filePath(QStringLiteral("c.bmp"));
        WriteBmp(first, 16, 12);
        WriteBmp(last, 8, 8);
        WriteFile(bad, "");
        // OK on the box for the unusable file lets the batch go on, so the picture after it is
        // written as well.
        BoxAnswerer ok({QMessageBox::Ok});
        RunDroppedBatch(f, {first, bad, last});
        QCOMPARE(ok.texts.size(), 1);
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("a_4x3.bmp"))));
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("c_4x4.bmp"))));
    }

    void HelpAndAboutOpenTheirWindowsModally_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Help") << QStringLiteral("HelpBtn");
        QTest::newRow("About") << QStringLiteral("AboutBtn");
    }

    void HelpAndAboutOpenTheirWindowsModally() {
        QFETCH(QString, button);
        TForm1& f = *form_;
        const bool help = button == QStringLiteral("HelpBtn");
        // The cast gives both branches of the conditional the same type, QWidget*; the two windows
        // are of different classes.
        QWidget* expected = help ? static_cast<QWidget*>(f.FormHelp()) : f.FormAbout();
        const QString page = home_.path() + QStringLiteral("/data/Brenvik/index.htm");
        // An earlier slot may have written the page already, and its presence is what tells Help
        // from About below.
        QFile::remove(page);
        QWidget* shown = nullptr;
        // Queued before the click, as the click does not return while the modal window is open;
        // the lambda notes which window it is and closes it.
        QTimer::singleShot(0, [&] {
            shown = QApplication::activeModalWidget();
            if (shown != nullptr) {
                shown->close();
            }
        });
        Click(help ? f.HelpBtn : f.AboutBtn);
        QCOMPARE(shown, expected);
        // Help writes its page before it shows it.
        QCOMPARE(QFile::exists(page), help);
    }

    // Every labelled control has an Alt letter of its own: the letter moves the focus to it
    // (a label's to the field it names) and a check box or radio button is clicked.
    void AltLettersReachTheirControls_data() {
        // Names and not pointers, since no window is open when the table is built. Help, About,
        // More options and Close are tried in KeysOpenHelpAndAboutAndClose, as their letters open
        // or close windows.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("control");
        for (const auto& [keys, control] : std::vector<std::pair<const char*, const char*>>{
                 {"Alt+K", "CheckBoxRatio"},
                 {"Alt+P", "RadioButtonPixel"},
                 {"Alt+R", "RadioButtonPercent"},
                 {"Alt+W", "EditWidth"},
                 {"Alt+G", "EditHeight"},
                 {"Alt+J", "RadioButtonJPG"},
                 {"Alt+B", "RadioButtonBMP"},
                 {"Alt+Q", "TrackBarQuality"},
                 {"Alt+S", "RadioButtonSame"},
                 {"Alt+L", "RadioButtonClipboard"},
                 {"Alt+D", "RadioButtonTarget"},
                 {"Alt+T", "CheckBoxStayOnTop"},
             }) {
            QTest::newRow(keys) << QString(keys) << QString(control);
        }
    }

    void AltLettersReachTheirControls() {
        QFETCH(QString, keys);
        QFETCH(QString, control);
        TForm1& f = *form_;
        const std::map<QString, QWidget*> controls = {
            {"CheckBoxRatio", f.CheckBoxRatio},
            {"RadioButtonPixel", f.RadioButtonPixel},
            {"RadioButtonPercent", f.RadioButtonPercent},
            {"EditWidth", f.EditWidth},
            {"EditHeight", f.EditHeight},
            {"RadioButtonJPG", f.RadioButtonJPG},
            {"RadioButtonBMP", f.RadioButtonBMP},
            {"TrackBarQuality", f.TrackBarQuality},
            {"RadioButtonSame", f.RadioButtonSame},
            {"RadioButtonClipboard", f.RadioButtonClipboard},
            {"RadioButtonTarget", f.RadioButtonTarget},
            {"CheckBoxStayOnTop", f.CheckBoxStayOnTop},
        };
        QWidget* target = controls.at(control);
        // A radio button starts cleared (another of its group selected), so that the letter
        // is seen to select it.
        if (auto* radio = qobject_cast<QRadioButton*>(target); radio && radio->isChecked()) {
            for (auto* other : radio->parentWidget()->findChildren<QRadioButton*>()) {
                // Takes a neighbour on the same line of the group, so for "Same as source
                // directory" it is the clipboard button at the same height and not the folder
                // button below.
                if (other != radio && other->y() == radio->y()) {
                    other->click();
                    break;
                }
            }
            QVERIFY(!radio->isChecked());
        }
        auto* box = qobject_cast<QAbstractButton*>(target);
        // For the fields and the slider box is null, and the focus is all that is checked.
        const bool wasChecked = box != nullptr && box->isChecked();
        // Starts from a control that is none of the targets, so the focus can have arrived there
        // just by the letter.
        f.HelpBtn->setFocus();
        QTest::keySequence(&f, QKeySequence::fromString(keys));
        QCOMPARE(QApplication::focusWidget(), target);
        if (box != nullptr) {
            // Waits, because a button pressed by its letter is released a moment later and changes
            // its state only then. A check box may start in either state, hence the comparison
            // with the state before.
            QTRY_COMPARE(box->isChecked(), !wasChecked);  // clicked with the click's animation
        }
    }

    // No two controls of the window share a letter, and the letters leave the captions as
    // shown.
    void AltLettersAreDistinct() {
        QStringList letters;
        for (QAbstractButton* button : form_->findChildren<QAbstractButton*>()) {
            // Dialogs kept by the window may use the same letters again, as letters matter within
            // one window; their buttons are left out.
            if (button->window() == form_.get()) {
                letters << QKeySequence::mnemonic(button->text()).toString();
            }
        }
        for (QLabel* label : form_->findChildren<QLabel*>()) {
            // A label's letter works through its buddy, so labels without one, such as the units,
            // have none to count.
            if (label->window() == form_.get() && label->buddy() != nullptr) {
                letters << QKeySequence::mnemonic(label->text()).toString();
            }
        }
        // Controls without a marked letter gave an empty string, which would otherwise count as a
        // shared letter.
        letters.removeAll(QString());
        // Twelve letters are listed in AltLettersReachTheirControls_data, and H, A, M and C belong
        // to Help, About, More options and Close.
        QCOMPARE(letters.size(), 16);  // every captioned control and every naming label
        // A set drops duplicates, so equal sizes mean that no letter occurs twice.
        QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), letters.size());
    }

    // Help and About open from their letters and F1; Alt+C, Ctrl+Q and Ctrl+W close the
    // window as Close does, storing the settings.
    void KeysOpenHelpAndAboutAndClose_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("F1") << "F1"
                            << "help";
        QTest::newRow("Alt+H") << "Alt+H"
                               << "help";
        QTest::newRow("Alt+A") << "Alt+A"
                               << "about";
        QTest::newRow("Alt+M") << "Alt+M"
                               << "more";
        QTest::newRow("Alt+C") << "Alt+C"
                               << "closed";
        QTest::newRow("Ctrl+Q") << "Ctrl+Q"
                                << "closed";
        QTest::newRow("Ctrl+W") << "Ctrl+W"
                                << "closed";
    }

    void KeysOpenHelpAndAboutAndClose() {
        QFETCH(QString, keys);
        QFETCH(QString, outcome);
        TForm1& f = *form_;
        QWidget* shown = nullptr;
        // Fires again and again, unlike the single shots elsewhere, because a button pressed by
        // its letter opens its window only after a short animation.
        QTimer closer;  // closes the box once it is up
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                shown = modal;
                modal->close();
            }
        });
        closer.start(10);
        // Gives the close something to store, which is checked for the three ways of closing.
        Retype(f.EditWidth, QStringLiteral("640"));
        QTest::keySequence(&f, QKeySequence::fromString(keys));
        if (outcome == "help") {
            QTRY_COMPARE(shown, static_cast<QWidget*>(f.FormHelp()));
        } else if (outcome == "about") {
            QTRY_COMPARE(shown, static_cast<QWidget*>(f.FormAbout()));
        } else if (outcome == "more") {
            QTRY_COMPARE(shown, static_cast<QWidget*>(f.FormMore()));
        } else {
            QTRY_VERIFY(!f.isVisible());
            // No box may come up on the way; the timer would have noted it in shown.
            QCOMPARE(shown, nullptr);
            QCOMPARE(ReadOptions(kApp, -1, -1).imageWidth, 640);
        }
    }

    // The folder button is reached by Tab after the folder field and opens the chooser on
    // Space (when released) and Enter, leaving the top band while the chooser runs.
    void FolderButtonWorksFromTheKeyboard_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }

    void FolderButtonWorksFromTheKeyboard() {
        QFETCH(int, key);
        TForm1& f = *form_;
        Click(f.CheckBoxStayOnTop);
        Click(f.RadioButtonTarget);
        // True from the start, so that a picker which is never called fails the check at the end.
        bool onTopWhilePicking = true;
        f.SetFolderPicker([&](QWidget*, const QString&) {
            onTopWhilePicking = f.StaysOnTop();
            return std::optional<QString>("/from/the/keyboard");
        });
        f.EditTargetDir->setFocus();
        QTest::keyClick(f.EditTargetDir, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.FolderBtn));
        // Space acts like a held mouse button: down with the press, and the chooser opens on the
        // release. The folder field must still be empty in between.
        if (key == Qt::Key_Space) {
            QTest::keyPress(f.FolderBtn, Qt::Key_Space);
            QVERIFY(f.FolderBtn->Pushed());
            QCOMPARE(f.EditTargetDir->text(), QString());  // opens on the release
            QTest::keyRelease(f.FolderBtn, Qt::Key_Space);
        } else {
            // The Enter of the number pad comes with the keypad modifier, and the button must take
            // it in spite of that.
            QTest::keyClick(f.FolderBtn, Qt::Key(key),
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        }
        QVERIFY(!f.FolderBtn->Pushed());
        QCOMPARE(f.EditTargetDir->text(), QStringLiteral("/from/the/keyboard"));
        QVERIFY(!onTopWhilePicking);
        QVERIFY(f.StaysOnTop());
    }

    void ErrorInADroppedBatchIsShownAndTheWindowGoesOn() {
        TForm1& f = *form_;
        Retype(f.EditWidth, QStringLiteral("4"));
        Retype(f.EditHeight, QStringLiteral("4"));
        QTemporaryDir pictures;
        const QString bad = pictures.filePath(QStringLiteral("bad.bmp"));
        const QString good = pictures.filePath(QStringLiteral("good.bmp"));
        // Has the right extension but broken content, so it fails while it is being read and is
        // not turned away as an unknown format.
        WriteFile(bad, "XX not a bitmap at all");
        WriteBmp(good, 8, 8);
        BoxAnswerer ok({QMessageBox::Ok});
        DropFiles(f, {bad, good});
        // The error's text, then the file it concerns on a line of its own.
        QCOMPARE(ok.texts, QStringList{QStringLiteral("Bitmap image is not valid.\n") + bad});
        QCOMPARE(ok.titles, QStringList{QStringLiteral("Brenvik")});
        // Unlike the box for an unsupported file, this one ends the batch even though OK was
        // pressed; the next batch works again.
        QVERIFY(!QFile::exists(pictures.filePath(QStringLiteral("good_4x4.jpg"))));
        QVERIFY(f.isVisible());
        RunDroppedBatch(f, {good});
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("good_4x4.jpg"))));
    }

    // A folder dropped stands for the pictures in it and its subfolders (a plain folder was
    // passed over before), its other files passed over; under the chosen folder its tree is
    // mirrored. (A folder that cannot be read fails as a file that cannot be read does:
    // BatchTest.)
    void DroppedFoldersAreWalked() {
        TForm1& f = *form_;
        Retype(f.EditWidth, QStringLiteral("4"));
        Retype(f.EditHeight, QStringLiteral("4"));
        QTemporaryDir pictures;
        QVERIFY(QDir(pictures.path()).mkpath(QStringLiteral("Trip/Day1/Morning")));
        WriteBmp(pictures.filePath(QStringLiteral("Trip/a.bmp")), 8, 8);
        WriteBmp(pictures.filePath(QStringLiteral("Trip/Day1/Morning/b.bmp")), 8, 8);
        WriteFile(pictures.filePath(QStringLiteral("Trip/Day1/notes.txt")), "not a picture");
        // No BoxAnswerer is set up here, as the text file inside the folder is to be passed over
        // without a box.
        DropFiles(f, {pictures.filePath(QStringLiteral("Trip"))});
        // With the output beside the source, each result lands in the subfolder its picture came
        // from, not at the top of the dropped folder.
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("Trip/a_4x4.jpg"))));
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("Trip/Day1/Morning/b_4x4.jpg"))));

        // Into the chosen folder, the dropped folder's tree mirrored.
        Click(f.RadioButtonTarget);
        f.EditTargetDir->setText(pictures.filePath(QStringLiteral("web")));
        QVERIFY(QDir(pictures.path()).mkpath(QStringLiteral("web")));
        // The dropped folder's own name starts the mirrored tree: Trip/Day1/Morning/b.bmp goes to
        // web/Day1/Morning, without Trip.
        DropFiles(f, {pictures.filePath(QStringLiteral("Trip/Day1"))});
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("web/Day1/Morning/b_4x4.jpg"))));
    }

    // A folder that cannot be read ends the dropped batch with its error box, naming it, as
    // a file that cannot be read does; the pictures before it are resized, none after it.
    void AnUnreadableFolderEndsTheDroppedBatch() {
        TForm1& f = *form_;
        Retype(f.EditWidth, QStringLiteral("4"));
        Retype(f.EditHeight, QStringLiteral("4"));
        QTemporaryDir pictures;
        QVERIFY(QDir(pictures.path()).mkpath(QStringLiteral("Trip/locked")));
        const QString trip = pictures.filePath(QStringLiteral("Trip"));
        const QString locked = pictures.filePath(QStringLiteral("Trip/locked"));
        WriteBmp(pictures.filePath(QStringLiteral("Trip/a.bmp")), 8, 8);
        WriteBmp(pictures.filePath(QStringLiteral("Trip/locked/b.bmp")), 8, 8);
        WriteBmp(pictures.filePath(QStringLiteral("Trip/z.bmp")), 8, 8);
        // The temporary folder belongs to the user running the test, while the batch runs below as
        // an ordinary user who has to enter these folders and write into them.
        for (const QString& folder : {pictures.path(), trip}) {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        }
        // With no permission bits left an ordinary user cannot list the folder. For root the bits
        // would make no difference, so the ids are changed below.
        QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0) == 0);
        BoxAnswerer ok({QMessageBox::Ok});
        {
            // Lives just for this block, so the batch runs under the ordinary ids and the checks
            // after it do not.
            const test::OrdinaryUser user;
            if (user.Failed()) {
                // Without the other ids the folder might still be readable, and the expected error
                // would not come.
                QSKIP("cannot take an ordinary user's ids");
            }
            DropFiles(f, {trip});
        }
        // The folder stands in the message and again on the line of its own that names what the
        // error concerns; arg fills in both places.
        QCOMPARE(
            ok.texts,
            QStringList{
                QStringLiteral("Cannot read folder \"%1\". Permission denied.\n%1").arg(locked)});
        // The entries are taken in the order a.bmp, locked, z.bmp: the first was done before the
        // error, and the last is never reached.
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("Trip/a_4x4.jpg"))));
        QVERIFY(!QFile::exists(pictures.filePath(QStringLiteral("Trip/z_4x4.jpg"))));
        QVERIFY(f.isVisible());
    }

    // Ctrl+O and "Add files..." of the window's context menu (opened by the menu key, then
    // its letter) ask for pictures with the formats read, "Add folder..." for a folder; what
    // is picked starts a batch as a drop of it does. The window leaves the top band while a
    // picker is up, and the next picker starts where the last pick was.
    void AddingFilesAndFoldersStartsABatch_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Ctrl+O") << "Ctrl+O";
        QTest::newRow("menu key, F") << "menu F";
        QTest::newRow("menu key, O") << "menu O";
        QTest::newRow("right click, Add folder...") << "click folder";
    }

    void AddingFilesAndFoldersStartsABatch() {
        QFETCH(QString, way);
        TForm1& f = *form_;
        Click(f.CheckBoxStayOnTop);
        Retype(f.EditWidth, QStringLiteral("4"));
        Retype(f.EditHeight, QStringLiteral("4"));
        QTemporaryDir pictures;
        QVERIFY(QDir(pictures.path()).mkpath(QStringLiteral("Trip/Day1")));
        const QString a = pictures.filePath(QStringLiteral("Trip/a.bmp"));
        const QString b = pictures.filePath(QStringLiteral("Trip/Day1/b.bmp"));
        WriteBmp(a, 8, 8);
        WriteBmp(b, 8, 8);
        // Tells the ways that pick a folder from those that pick files; it decides which starting
        // place and which checks apply further down.
        const bool folder = way == "menu O" || way == "click folder";
        QStringList starts;
        QString filter;
        bool onTopWhilePicking = true;
        // Replaces the file dialog: it notes where it would have started and which filter it was
        // given, and picks the same two pictures each time.
        f.SetFilesPicker([&](QWidget*, const QString& start, const QString& offered) {
            starts << start;
            filter = offered;
            onTopWhilePicking = f.StaysOnTop();
            return QStringList{a, b};
        });
        f.SetAddFolderPicker([&](QWidget*, const QString& start) {
            starts << start;
            onTopWhilePicking = f.StaysOnTop();
            return std::optional<QString>(pictures.filePath(QStringLiteral("Trip")));
        });
        // Must not be a size field, since those stop the context menu request that the Menu key
        // sends to the focus widget.
        f.CheckBoxRatio->setFocus();
        // Picks twice, because the first pick starts in the home folder and just the second can
        // show that the last place was remembered.
        for (int pick = 0; pick < 2; ++pick) {
            if (way == "Ctrl+O") {
                QTest::keySequence(&f, QKeySequence(Qt::CTRL | Qt::Key_O));
            } else if (way.startsWith("menu")) {
                PressMenuKey(f);
                // The menu opens without blocking the caller, so the slot waits for it and then
                // works it with ordinary keys and clicks.
                QTRY_VERIFY(f.PopupMenuAdd->isVisible());
                QTest::keyClick(f.PopupMenuAdd, way.endsWith("F") ? Qt::Key_F : Qt::Key_O);
            } else {
                RightClick(f, f.GroupBox3->mapTo(&f, QPoint(300, 20)));
                QTRY_VERIFY(f.PopupMenuAdd->isVisible());
                QTest::mouseClick(f.PopupMenuAdd, Qt::LeftButton, {},
                                  f.PopupMenuAdd->actionGeometry(f.MenuItemAddFolder).center());
            }
            QTRY_VERIFY_WITH_TIMEOUT(!f.BatchRunning(), 60000);
        }
        // Files picked: the next picker starts in their folder; a folder: beside it.
        QCOMPARE(starts, (QStringList{QDir::homePath(),
                                      folder ? pictures.path() : QFileInfo(a).absolutePath()}));
        QVERIFY(!onTopWhilePicking);
        QVERIFY(f.StaysOnTop());
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("Trip/a_4x4.jpg"))));
        QVERIFY(QFile::exists(pictures.filePath(QStringLiteral("Trip/Day1/b_4x4.jpg"))));
        if (!folder) {
            // Patterns are wanted in small and in capital letters, as file names on Linux differ
            // by case.
            for (const char* pattern :
                 {"*.jpg", "*.JPG", "*.jpeg", "*.jpe", "*.bmp", "*.dib", "*.tif", "*.TIFF", "*.png",
                  "*.webp", "*.heic", "*.heif", "*.hif", "*.avif"}) {
                // Splits the filter at spaces and brackets to compare whole patterns; otherwise
                // "*.tif" would already be found inside "*.tiff".
                QVERIFY2(filter.split(QRegularExpression(QStringLiteral("[ ()]")))
                             .contains(QLatin1String(pattern)),
                         pattern);
            }
        }
    }

    // A cancelled picker starts nothing.
    void CancelledPickersStartNothing() {
        TForm1& f = *form_;
        // An empty list from the file picker, and no value from the folder picker, both mean that
        // the user cancelled.
        f.SetFilesPicker([](QWidget*, const QString&, const QString&) { return QStringList(); });
        f.SetAddFolderPicker([](QWidget*, const QString&) { return std::optional<QString>(); });
        f.MenuItemAddFiles->trigger();
        f.MenuItemAddFolder->trigger();
        QVERIFY(!f.BatchRunning());
    }

    // Ctrl+V and "Paste files" add the files a file manager copied (as text/uri-list, or as
    // GNOME's own list), folders too, as a drop of them does; a text field pastes text
    // instead. With no files on the clipboard the menu item is disabled and Ctrl+V does
    // nothing.
    void PastingFilesStartsABatch_data() {
        // format selects how the slot fills the clipboard. The one ending in "cut" is not put
        // there as a type of its own; it just makes the list begin with "cut".
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("menu");
        QTest::newRow("uri-list, Ctrl+V") << "text/uri-list"
                                          << "CheckBoxRatio" << false;
        QTest::newRow("GNOME copy, Ctrl+V") << "x-special/gnome-copied-files"
                                            << "HelpBtn" << false;
        QTest::newRow("GNOME cut, menu") << "x-special/gnome-cut"
                                         << "RadioButtonJPG" << true;
        QTest::newRow("uri-list, in the folder field") << "text/uri-list"
                                                       << "EditTargetDir" << false;
    }

    void PastingFilesStartsABatch() {
        QFETCH(QString, format);
        QFETCH(QString, focus);
        QFETCH(bool, menu);
        TForm1& f = *form_;
        Retype(f.EditWidth, QStringLiteral("4"));
        Retype(f.EditHeight, QStringLiteral("4"));
        QTemporaryDir pictures;
        QVERIFY(QDir(pictures.path()).mkpath(QStringLiteral("Trip")));
        const QString a = pictures.filePath(QStringLiteral("a b.bmp"));
        const QString b = pictures.filePath(QStringLiteral("Trip/b.bmp"));
        WriteBmp(a, 8, 8);
        WriteBmp(b, 8, 8);
        // Not deleted here, because the clipboard takes ownership of it in setMimeData.
        auto* data = new QMimeData;
        const QList<QUrl> urls = {QUrl::fromLocalFile(a),
                                  QUrl::fromLocalFile(pictures.filePath(QStringLiteral("Trip")))};
        if (format == "text/uri-list") {
            data->setUrls(urls);
            // Adds the path as text too, so that the folder field has something it can paste in
            // the last row.
            data->setText(a);
        } else {
            // GNOME's list starts with a line saying copy or cut, followed by one encoded address
            // to a line, so the space in "a b.bmp" travels as %20.
            QByteArray list = format.endsWith("cut") ? "cut" : "copy";
            for (const QUrl& url : urls) {
                list += "\n" + url.toEncoded();
            }
            data->setData(QStringLiteral("x-special/gnome-copied-files"), list);
        }
        QGuiApplication::clipboard()->setMimeData(data);
        const bool inField = focus == "EditTargetDir";
        if (inField) {
            // The folder field is disabled until this button is selected, and a disabled field
            // cannot take the focus.
            Click(f.RadioButtonTarget);
        }
        const std::map<QString, QWidget*> controls = {{"CheckBoxRatio", f.CheckBoxRatio},
                                                      {"HelpBtn", f.HelpBtn},
                                                      {"RadioButtonJPG", f.RadioButtonJPG},
                                                      {"EditTargetDir", f.EditTargetDir}};
        controls.at(focus)->setFocus();
        if (menu) {
            RightClick(f, QPoint(130, 305));
            QTRY_VERIFY(f.PopupMenuAdd->isVisible());
            QVERIFY(f.MenuItemPasteFiles->isEnabled());
            QTest::keyClick(f.PopupMenuAdd, Qt::Key_P);
        } else {
            // Sent to the widget that has the focus, because that is what decides between pasting
            // files and pasting text.
            QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::CTRL | Qt::Key_V));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!f.BatchRunning(), 60000);
        // Each output exists exactly when the paste was made outside the text field; inside it the
        // path appears as text and no batch runs.
        QCOMPARE(QFile::exists(pictures.filePath(QStringLiteral("a b_4x4.jpg"))), !inField);
        QCOMPARE(QFile::exists(pictures.filePath(QStringLiteral("Trip/b_4x4.jpg"))), !inField);
        QCOMPARE(f.EditTargetDir->text(), inField ? a : QString());

        // The second half of each row: text alone on the clipboard, and the focus away from any
        // field.
        QGuiApplication::clipboard()->setText(QStringLiteral("no files"));
        f.HelpBtn->setFocus();
        QTest::keySequence(&f, QKeySequence(Qt::CTRL | Qt::Key_V));
        QVERIFY(!f.BatchRunning());
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(130, 305),
                                f.mapToGlobal(QPoint(130, 305)));
        QApplication::sendEvent(&f, &click);
        QTRY_VERIFY(f.PopupMenuAdd->isVisible());
        // The item is disabled just while the menu is up. An item that stayed disabled would keep
        // its Ctrl+V from working, even after files had been copied later.
        QVERIFY(!f.MenuItemPasteFiles->isEnabled());
        f.PopupMenuAdd->hide();
        QVERIFY(f.MenuItemPasteFiles->isEnabled());
    }

    // The menu's items have letters of their own and show their keys; a right click on a
    // size field still shows no menu.
    void TheContextMenuListsTheWaysIn() {
        TForm1& f = *form_;
        QStringList texts;
        QStringList letters;
        for (QAction* item : f.PopupMenuAdd->actions()) {
            // Joins caption and keys with a tab, so "Add folder...", which has no keys, ends with
            // the tab in the list below.
            texts << item->text() + QLatin1Char('\t') + item->shortcut().toString();
            letters << QKeySequence::mnemonic(item->text()).toString();
        }
        QCOMPARE(texts, (QStringList{"Add &files...\tCtrl+O", "Add f&older...\t",
                                     "&Paste files\tCtrl+V"}));
        // Three items and three different letters, so each letter acts at once and does not just
        // move between items.
        QCOMPARE(QSet<QString>(letters.begin(), letters.end()).size(), 3);
        QContextMenuEvent onField(QContextMenuEvent::Mouse, QPoint(5, 5),
                                  f.EditWidth->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(f.EditWidth, &onField);
        QVERIFY(!f.PopupMenuAdd->isVisible());
    }

    void DropsOfNonLocalUrlsAreRefused() {
        QMimeData data;
        // An address on the web is no local file, so the window turns it down when the drag
        // enters, before anything could be dropped.
        data.setUrls({QUrl(QStringLiteral("https://example.org/a.jpg"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Refused to begin with, so that acceptance could come just from the window.
        enter.ignore();
        QApplication::sendEvent(form_.get(), &enter);
        QVERIFY(!enter.isAccepted());
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
