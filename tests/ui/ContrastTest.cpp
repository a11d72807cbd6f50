// Every text the windows draw reads against what lies under it, at a contrast of 4.5:1 or
// more (WCAG 2, level AA), in a light and in a dark palette. The windows are painted and
// each text is measured where it lies: its background is the commonest colour of its area,
// its colour the pixel that stands out most. Text is drawn without antialiasing here, so
// that its strokes carry its colour exactly.

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>
#include <map>
#include <memory>

#include "ui/AboutWindow.h"
#include "ui/BatchSession.h"
#include "ui/HelpWindow.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/MoreOptionsWindow.h"
#include "ui/OutlookBtn.h"
#include "ui/Palette.h"
#include "ui/SizeEdit.h"
#include "ui/support/DarkPalette.h"

using namespace brenvik;

namespace {

// One text as painted: its name for the messages, its area in the window and the least
// contrast it needs (an indicator's outline, which is no text, 3:1).
struct DrawnText {
    QString what;
    QRect area;
    double needed = kTextContrast;
};

QRect InWindow(const QWidget* widget, const QRect& local) {
    return QRect(widget->mapTo(widget->window(), local.topLeft()), local.size());
}

QRect ButtonTextArea(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.rect = button->rect();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button) != nullptr) {
        element = QStyle::SE_CheckBoxContents;
    } else if (qobject_cast<const QRadioButton*>(button) != nullptr) {
        element = QStyle::SE_RadioButtonContents;
    }
    return button->style()->subElementRect(element, &option, button);
}

QRect IndicatorArea(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    const QStyle::SubElement element = qobject_cast<const QRadioButton*>(button) != nullptr
                                           ? QStyle::SE_RadioButtonIndicator
                                           : QStyle::SE_CheckBoxIndicator;
    return button->style()->subElementRect(element, &option, button);
}

QRect GroupTitleArea(const QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    option.textAlignment = group->alignment();
    option.lineWidth = 1;
    option.rect = group->rect();
    return group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel,
                                          group);
}

// The paragraphs of a text browser's page that hold words.
void PageTexts(const QTextBrowser* browser, QList<DrawnText>& texts) {
    const QTextDocument* document = browser->document();
    const QPoint scrolled(browser->horizontalScrollBar()->value(),
                          browser->verticalScrollBar()->value());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.text().contains(QRegularExpression(QStringLiteral("\\w")))) {
            continue;
        }
        const QRect inView =
            document->documentLayout()->blockBoundingRect(block).toAlignedRect().translated(
                -scrolled) &
            browser->viewport()->rect();
        if (!inView.isEmpty()) {
            texts.append({"page: " + block.text().left(30), InWindow(browser->viewport(), inView)});
        }
    }
}

// Every text a window draws where it is enabled and shown.
QList<DrawnText> TextsOf(QWidget* window) {
    QList<DrawnText> texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || !widget->isEnabled() || widget->window() != window) {
            continue;
        }
        const QString name =
            QString::fromLatin1(widget->metaObject()->className()) + " " + widget->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            const QString what = label->pixmap().isNull() ? label->text() : "logo";
            if (!what.isEmpty()) {
                texts.append({"label: " + what, InWindow(label, label->contentsRect())});
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts.append({"button: " + button->text(), InWindow(button, ButtonTextArea(button))});
            if (button->isCheckable() && !button->isChecked()) {
                texts.append({"empty indicator: " + button->text(),
                              InWindow(button, IndicatorArea(button)), kFrameContrast});
            }
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            texts.append({"group: " + group->title(), InWindow(group, GroupTitleArea(group))});
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            if (!edit->text().isEmpty()) {
                texts.append({"field: " + name + " " + edit->text(),
                              InWindow(edit, edit->rect().adjusted(3, 3, -3, -3))});
            }
        } else if (auto* flat = qobject_cast<TOutlookBtn*>(widget)) {
            if (!flat->Caption().isEmpty()) {
                texts.append({"flat button: " + flat->Caption(), InWindow(flat, flat->rect())});
            }
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(widget)) {
            texts.append(
                {"text box: " + name, InWindow(memo->viewport(), memo->viewport()->rect())});
        } else if (auto* browser = qobject_cast<QTextBrowser*>(widget)) {
            PageTexts(browser, texts);
        } else if (auto* bar = qobject_cast<QProgressBar*>(widget)) {
            texts.append({"progress bar: " + bar->text(), InWindow(bar, bar->rect())});
        }
    }
    return texts;
}

// The contrast of the text painted in area of picture: background the commonest colour
// there, text the pixel farthest from it.
double MeasuredContrast(const QImage& picture, const QRect& area) {
    const QRect inside = area & picture.rect();
    std::map<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[picture.pixel(x, y) | 0xFF000000u];
        }
    }
    if (counts.empty()) {
        return 0;
    }
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    double best = 1;
    for (const auto& [colour, count] : counts) {
        best = std::max(best, ContrastRatio(QColor(colour), QColor(background)));
    }
    return best;
}

}  // namespace

class ContrastTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir home_;
    QPalette light_;

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        const QByteArray root = home_.path().toLocal8Bit();
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        QFont font = QApplication::font();
        font.setStyleStrategy(QFont::NoAntialias);
        QApplication::setFont(font);
        light_ = QApplication::style()->standardPalette();
        WriteHelpFiles();
    }

    void cleanupTestCase() { QApplication::setPalette(light_); }

    // Each window in the light palette, in the dark one, and in the dark one switched to
    // while the windows exist (a theme changed while the program runs).
    void EveryTextReads_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("state");
        for (const char* theme : {"light", "dark", "switched to dark"}) {
            for (const char* state : {"numbers", "ratio", "ratio unticked"}) {
                QTest::addRow("%s main %s", theme, state)
                    << QString(theme) << "main" << QString(state);
            }
            for (const char* window : {"help", "about", "progress", "more"}) {
                QTest::addRow("%s %s", theme, window)
                    << QString(theme) << QString(window) << QString();
            }
        }
    }

    void EveryTextReads() {
        QFETCH(QString, theme);
        QFETCH(QString, window);
        QFETCH(QString, state);
        QApplication::setPalette(theme == "dark" ? brenvik::test::DarkPalette() : light_);
        TForm1 form("ContrastTest", "/usr/bin/brenvik-test");
        TFormProgress progress(&form);
        // Every control enabled, the folder field with a folder in it.
        form.RadioButtonTarget->click();
        form.EditTargetDir->setText(QStringLiteral("/home/ana/Pictures/small"));
        if (state.startsWith("ratio")) {
            form.CheckBoxRatio->click();  // the height shows the placeholder
            QVERIFY(form.EditHeight->HasPlaceholderLook());
        }
        if (state == "ratio unticked") {
            form.CheckBoxRatio->click();  // the placeholder on the warning background
            QVERIFY(form.EditHeight->HasWarningBackground());
        }
        progress.ShowJob(36, 120, "/pictures/Beach.JPG");
        // The dialog with a problem to show.
        form.FormMore()->Show(form.CurrentOptions(), OutputFormat::Jpeg);
        form.FormMore()->EditNamePattern->setText(QStringLiteral("{size}"));
        const std::map<QString, QWidget*> windows = {{"main", &form},
                                                     {"help", form.FormHelp()},
                                                     {"about", form.FormAbout()},
                                                     {"progress", &progress},
                                                     {"more", form.FormMore()}};
        QWidget* shown = windows.at(window);
        shown->show();
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        if (window == "help") {
            QTRY_VERIFY(form.FormHelp()->WebBrowser1()->document()->characterCount() > 100);
        }
        if (theme == "switched to dark") {
            QApplication::setPalette(brenvik::test::DarkPalette());
            QApplication::processEvents();
        }
        const QImage picture = shown->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QList<DrawnText> texts = TextsOf(shown);
        QVERIFY(!texts.isEmpty());
        for (const DrawnText& text : texts) {
            const double contrast = MeasuredContrast(picture, text.area);
            QVERIFY2(
                contrast >= text.needed,
                qPrintable(QStringLiteral("%1: %2:1").arg(text.what).arg(contrast, 0, 'f', 2)));
        }
        shown->hide();
    }

    // A colour that reads stays; one that does not moves toward black or white only as far
    // as needed (the expected colours are the first whole steps that reach 4.5:1).
    void ReadableOnMovesOnlyAsFarAsNeeded_data() {
        QTest::addColumn<QColor>("preferred");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("blue link on light grey")
            << QColor(0, 0, 255) << QColor(239, 239, 239) << QColor(0, 0, 255);
        QTest::newRow("silver on white")
            << QColor(192, 192, 192) << QColor(255, 255, 255) << QColor(118, 118, 118);
        QTest::newRow("green on a dark view")
            << QColor(0, 128, 0) << QColor(27, 30, 32) << QColor(49, 152, 49);
        QTest::newRow("white on white")
            << QColor(255, 255, 255) << QColor(255, 255, 255) << QColor(118, 118, 118);
    }

    void ReadableOnMovesOnlyAsFarAsNeeded() {
        QFETCH(QColor, preferred);
        QFETCH(QColor, background);
        QFETCH(QColor, expected);
        const QColor readable = ReadableOn(preferred, background);
        QCOMPARE(readable, expected);
        QVERIFY(ContrastRatio(readable, background) >= kTextContrast);
        if (readable != preferred) {
            // A unit back toward the preferred colour would not read.
            const auto back = [](int now, int from) { return now + (from > now) - (from < now); };
            const QColor less(back(readable.red(), preferred.red()),
                              back(readable.green(), preferred.green()),
                              back(readable.blue(), preferred.blue()));
            QVERIFY(ContrastRatio(less, background) < kTextContrast);
        }
    }
};

QTEST_MAIN(ContrastTest)
#include "ContrastTest.moc"
