// The windows' texts in English and German: English as it always was, byte for byte (the
// texts of every window and box held in fixtures/window-texts-en.txt), and every text a
// window shows or gives a screen reader translated under a German locale.

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

#include "base/Translate.h"
#include "ui/HelpWindow.h"
#include "ui/MoreOptionsWindow.h"
#include "ui/Translation.h"
#include "ui/support/AllWindowTexts.h"

using brenvik::test::AllWindowTexts;
using brenvik::test::ShownText;

namespace {

// The language of the texts, as a user's session gives it: the locale variables, read again
// (gettext forgets the texts it had), and Qt's own translations to match.
void UseLanguage(const char* lang, const char* language) {
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", lang);
    if (language != nullptr) {
        qputenv("LANGUAGE", language);
    } else {
        qunsetenv("LANGUAGE");
    }
    brenvik::UseTranslations(BRENVIK_CATALOG_DIR);
    brenvik::LoadQtTranslations();
}

bool LocaleExists(const char* name) {
    const char* before = std::setlocale(LC_MESSAGES, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    const bool exists = std::setlocale(LC_MESSAGES, name) != nullptr;
    std::setlocale(LC_MESSAGES, saved.c_str());
    return exists;
}

// A text as the fixture holds it: one line, its line breaks written \n.
QString OneLine(const ShownText& shown) {
    QString text = shown.text;
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return shown.where + QLatin1Char('\t') + text;
}

QStringList Lines(const QList<ShownText>& texts) {
    QStringList lines;
    for (const ShownText& shown : texts) {
        lines.append(OneLine(shown));
    }
    return lines;
}

QStringList FixtureLines(const QString& name) {
    QFile file(QStringLiteral(BRENVIK_FIXTURE_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

// Texts that are the same in German: names, numbers, units, file names, the formats, the
// notice (German and English already), and the words both languages share.
bool SameInGerman(const ShownText& english) {
    static const QStringList kSame{
        QStringLiteral("Brenvik"),   QStringLiteral("px"),    QStringLiteral("%"),
        QStringLiteral("&JPG"),      QStringLiteral("&OK"),   QStringLiteral("OK"),
        QStringLiteral("Version:"),  QStringLiteral("v1.4b"), QStringLiteral("80%"),
        QStringLiteral("Beach.JPG"), QStringLiteral("JPG"),   QStringLiteral("BMP"),
        QStringLiteral("PNG"),       QStringLiteral("WebP"),  QStringLiteral("AVIF"),
    };
    if (english.where.endsWith(QStringLiteral("QPlainTextEdit 1 text"))) {
        return true;  // the licence and disclaimer: in German and English alike
    }
    if (english.where.contains(QStringLiteral(": QLineEdit ")) &&
        english.where.endsWith(QStringLiteral(" text"))) {
        return true;  // what a field holds: a value or the user's text ("{name}_{width}x...")
    }
    bool number = false;
    english.text.toLongLong(&number);
    return number || kSame.contains(english.text);
}

// A caption and how many pixels wider than its control it asks to be (negative: room left).
struct Caption {
    QString where;
    QString text;
    int overflow;
};

void AddCaptions(QList<Caption>& captions, const QString& window, QWidget* root) {
    if (root->layout() != nullptr) {
        root->layout()->activate();  // a window laid out by Qt: its controls as shown
    }
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        }
        if (!text.isEmpty() && widget->window() == root) {
            captions.append({window + QStringLiteral(": ") + widget->metaObject()->className(),
                             text, widget->sizeHint().width() - widget->width()});
        }
    }
}

QList<Caption> WindowCaptions() {
    QList<Caption> captions;
    brenvik::TForm1 form("brenvik", "/usr/bin/brenvik");
    form.show();
    AddCaptions(captions, QStringLiteral("main"), &form);
    AddCaptions(captions, QStringLiteral("about"), form.FormAbout());
    form.FormMore()->Show(form.CurrentOptions(), brenvik::OutputFormat::Jpeg);
    form.FormMore()->show();
    AddCaptions(captions, QStringLiteral("more"), form.FormMore());
    form.FormMore()->hide();
    brenvik::TFormProgress progress(&form);
    progress.show();
    progress.ShowJob(35, 120, "/pictures/Beach.JPG");
    AddCaptions(captions, QStringLiteral("progress"), &progress);
    progress.CancelBtn()->click();
    AddCaptions(captions, QStringLiteral("progress, cancelling"), &progress);
    return captions;
}

// The Alt letters ("&W") used more than once in one window, each with the texts that use it.
QStringList RepeatedMnemonics(const QList<ShownText>& texts) {
    QMap<QString, QStringList> users;  // "window: letter" -> the texts
    for (const ShownText& shown : texts) {
        const bool caption = shown.where.endsWith(QStringLiteral(" text")) ||
                             shown.where.endsWith(QStringLiteral(" caption"));
        const qsizetype at = shown.text.indexOf(QLatin1Char('&'));
        if (!caption || at < 0 || at + 1 >= shown.text.size() || shown.text[at + 1] == '&') {
            continue;
        }
        const QString window = shown.where.section(QStringLiteral(": "), 0, 0);
        users[window + QStringLiteral(": Alt+") + shown.text[at + 1].toUpper()].append(shown.text);
    }
    QStringList repeated;
    for (auto user = users.cbegin(); user != users.cend(); ++user) {
        if (user.value().size() > 1) {
            repeated.append(user.key() + QStringLiteral(" (") +
                            user.value().join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
    }
    return repeated;
}

}  // namespace

class TranslationTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

  private slots:
    void initTestCase() {
        QVERIFY(home_.isValid());
        const QByteArray root = home_.path().toLocal8Bit();
        qputenv("HOME", root);
        qputenv("XDG_CONFIG_HOME", root + "/config");
        qputenv("XDG_DATA_HOME", root + "/data");
        QVERIFY2(LocaleExists("de_DE.UTF-8") && LocaleExists("en_US.UTF-8"),
                 "the locales de_DE.UTF-8 and en_US.UTF-8 are missing: run scripts/setup");
    }

    void cleanup() { UseLanguage("C", nullptr); }

    // Under C and an English locale every window's text is as it was before the program had
    // translations.
    void englishTextsAreAsTheyWere_data() {
        QTest::addColumn<QByteArray>("lang");
        QTest::newRow("C") << QByteArray("C");
        QTest::newRow("C.UTF-8") << QByteArray("C.UTF-8");
        QTest::newRow("en_US.UTF-8") << QByteArray("en_US.UTF-8");
    }
    void englishTextsAreAsTheyWere() {
        QFETCH(QByteArray, lang);
        UseLanguage(lang.constData(), nullptr);
        const QStringList expected = FixtureLines(QStringLiteral("window-texts-en.txt"));
        QVERIFY(!expected.isEmpty());
        const QStringList shown = Lines(AllWindowTexts());
        // BRENVIK_WINDOW_TEXTS_OUT=file writes the texts shown, to set beside the fixture when
        // a window gains a text on purpose.
        if (const QString out = qEnvironmentVariable("BRENVIK_WINDOW_TEXTS_OUT"); !out.isEmpty()) {
            QFile file(out);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write((shown.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        }
        for (qsizetype i = 0; i < std::max(shown.size(), expected.size()); ++i) {
            QCOMPARE(shown.value(i), expected.value(i));
        }
    }

    // Under a German locale (LANG, or LANGUAGE beside another locale, as gettext reads them)
    // every text of every window and box is German: a text added without a translation in
    // po/de.po is named here.
    void everyWindowTextIsGerman_data() {
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QByteArray>("language");
        QTest::newRow("LANG=de_DE.UTF-8") << QByteArray("de_DE.UTF-8") << QByteArray();
        QTest::newRow("LANGUAGE=de, LANG=en_US.UTF-8")
            << QByteArray("en_US.UTF-8") << QByteArray("de");
    }
    void everyWindowTextIsGerman() {
        QFETCH(QByteArray, lang);
        QFETCH(QByteArray, language);
        UseLanguage("C", nullptr);
        const QList<ShownText> english = AllWindowTexts();
        UseLanguage(lang.constData(), language.isEmpty() ? nullptr : language.constData());
        QCOMPARE(QString::fromStdString(brenvik::TranslationLanguage()), QStringLiteral("de"));
        const QList<ShownText> german = AllWindowTexts();
        // The windows are built alike in both languages: their texts pair up place by place.
        QCOMPARE(german.size(), english.size());
        QStringList untranslated;
        for (qsizetype i = 0; i < english.size(); ++i) {
            QCOMPARE(german[i].where, english[i].where);
            if (german[i].text == english[i].text && !SameInGerman(english[i])) {
                untranslated.append(OneLine(english[i]));
            }
        }
        QVERIFY2(untranslated.isEmpty(),
                 qPrintable(QStringLiteral("no German translation (po/de.po) of:\n") +
                            untranslated.join(QLatin1Char('\n'))));
    }

    // Each window's Alt letters are distinct in either language.
    void mnemonicsAreDistinctPerWindow_data() {
        QTest::addColumn<QByteArray>("lang");
        QTest::newRow("C") << QByteArray("C");
        QTest::newRow("de_DE.UTF-8") << QByteArray("de_DE.UTF-8");
    }
    void mnemonicsAreDistinctPerWindow() {
        QFETCH(QByteArray, lang);
        UseLanguage(lang.constData(), nullptr);
        const QStringList repeated = RepeatedMnemonics(AllWindowTexts());
        QVERIFY2(repeated.isEmpty(), qPrintable(repeated.join(QLatin1Char('\n'))));
    }

    // The windows have a fixed size and placed controls: a German caption fits its control
    // (its width asked for beyond the control's by no more than the English one's, which
    // sizeHint's margins make a few pixels: 4 at most), in the main window, the About box,
    // the progress window and the "More options" dialog.
    void germanCaptionsFitTheirControls() {
        UseLanguage("C", nullptr);
        const QList<Caption> english = WindowCaptions();
        UseLanguage("de_DE.UTF-8", nullptr);
        const QList<Caption> german = WindowCaptions();
        QCOMPARE(german.size(), english.size());
        QStringList overflowing;
        for (qsizetype i = 0; i < german.size(); ++i) {
            if (german[i].overflow > std::max(english[i].overflow, 4)) {
                overflowing.append(QStringLiteral("%1 \"%2\": %3 px too wide (\"%4\": %5)")
                                       .arg(german[i].where, german[i].text)
                                       .arg(german[i].overflow)
                                       .arg(english[i].text)
                                       .arg(english[i].overflow));
            }
        }
        QVERIFY2(overflowing.isEmpty(), qPrintable(overflowing.join(QLatin1Char('\n'))));
    }

    // Qt's own texts (the message boxes' buttons, the folder dialog) follow the program's
    // language: qtbase_de.qm is loaded with the German catalog, and unloaded without it.
    void qtDialogsFollowTheLanguage() {
        const auto cancel = [] {
            QMessageBox box;
            return box.addButton(QMessageBox::Cancel)->text();
        };
        UseLanguage("de_DE.UTF-8", nullptr);
        QCOMPARE(cancel(), QStringLiteral("Abbrechen"));
        UseLanguage("C", nullptr);
        QCOMPARE(cancel(), QStringLiteral("Cancel"));
    }

    // The help page is chosen by the language: the German page under German, the English
    // one under C and for a language the program has no page in.
    void helpPageFollowsTheLanguage() {
        UseLanguage("de_DE.UTF-8", nullptr);
        QCOMPARE(brenvik::HelpPageResource(), QStringLiteral(":/help/hilfe.de"));
        UseLanguage("C", nullptr);
        QCOMPARE(brenvik::HelpPageResource(), QStringLiteral(":/help/hilfe"));
        UseLanguage("en_US.UTF-8", "fr");
        QCOMPARE(brenvik::HelpPageResource(), QStringLiteral(":/help/hilfe"));
    }
};

QTEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
