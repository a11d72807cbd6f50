// Paints the main window, the Help window, the About box, the "More options" dialog and the
// progress window into PNG files, for the screenshots in docs/screenshots
// (scripts/screenshots runs it under Xvfb at 1x, at 2x, with a dark palette and in German).
//   WindowShots OUTPUT_FOLDER SUFFIX [dark]
// The texts are in the language of the environment (LANG, LANGUAGE), from the build tree's
// catalogs.
// The main window is shown with the height derived ("ratio"), a chosen folder and the
// folder button holding the keyboard focus.

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <cstdio>

#include "base/Translate.h"
#include "ui/AboutWindow.h"
#include "ui/BatchSession.h"
#include "ui/HelpWindow.h"
#include "ui/MainWindow.h"
#include "ui/MoreOptionsWindow.h"
#include "ui/OutlookBtn.h"
#include "ui/Translation.h"
#include "ui/support/DarkPalette.h"

using namespace brenvik;

namespace {

bool Save(QWidget* window, const QString& path) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        return false;
    }
    QApplication::setActiveWindow(window);
    QTest::qWait(300);  // let the page's picture and the focus settle
    return window->grab().save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    UseTranslations(BRENVIK_CATALOG_DIR);
    QApplication app(argc, argv);
    LoadQtTranslations();
    if (argc < 3) {
        std::fprintf(stderr, "usage: WindowShots OUTPUT_FOLDER SUFFIX [dark]\n");
        return 2;
    }
    if (argc > 3 && QString::fromLocal8Bit(argv[3]) == "dark") {
        QApplication::setPalette(test::DarkPalette());
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    const QString suffix = QString::fromLocal8Bit(argv[2]);

    TForm1 form("brenvik", "/usr/bin/brenvik");
    form.move(40, 40);
    form.CheckBoxRatio->click();
    form.RadioButtonTarget->click();
    form.EditTargetDir->setText(QStringLiteral("/home/ana/Pictures/small"));
    form.show();
    form.FolderBtn->setFocus(Qt::TabFocusReason);
    bool saved = Save(&form, out.filePath("main-" + suffix + ".png"));
    WriteHelpFiles();
    saved = Save(form.FormHelp(), out.filePath("help-" + suffix + ".png")) && saved;
    form.FormHelp()->hide();
    saved = Save(form.FormAbout(), out.filePath("about-" + suffix + ".png")) && saved;
    form.FormAbout()->hide();
    form.FormMore()->Show(form.CurrentOptions(), OutputFormat::Jpeg);
    saved = Save(form.FormMore(), out.filePath("more-" + suffix + ".png")) && saved;
    form.FormMore()->hide();
    TFormProgress progress(&form);
    progress.ShowJob(35, 120, "/home/ana/Pictures/Beach.JPG");
    saved = Save(&progress, out.filePath("progress-" + suffix + ".png")) && saved;
    return saved ? 0 : 1;
}
