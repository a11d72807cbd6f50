#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "base/Error.h"
#include "base/Translate.h"
#include "ui/AboutWindow.h"
#include "ui/Application.h"
#include "ui/BatchSession.h"
#include "ui/HelpWindow.h"
#include "ui/MainWindow.h"
#include "ui/MoreOptionsWindow.h"
#include "ui/QtHost.h"
#include "ui/SizeEdit.h"
#include "ui/support/WindowTexts.h"

namespace brenvik::test {

// The texts of a window with the window's name put before each place ("main: QCheckBox 1
// text").
inline void AddWindowTexts(QList<ShownText>& all, const QString& window, QWidget* widget) {
    for (ShownText& shown : WindowTexts(widget)) {
        shown.where = window + QStringLiteral(": ") + shown.where;
        all.append(shown);
    }
}

// The texts of the message box that show() brings up, taken while it is up and answered
// with its escape button (or its only one).
template <typename Show>
void AddBoxTexts(QList<ShownText>& all, const QString& window, Show show) {
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        AddWindowTexts(all, window, box);
        QAbstractButton* answer =
            box->escapeButton() != nullptr ? box->escapeButton() : box->buttons().value(0);
        answer->click();
    });
    show();
}

// Every text of the program's windows and boxes in the language now in use: the main window
// as it opens (and its menu of ways to add pictures) and with the aspect kept in percent (the
// "ratio" placeholder and its descriptions), the "More options" dialog (with the problems of its
// texts) and the third format button it brings, the help window with its page, the About box, the
// progress window at work, without a count and cancelling, the error box and the box that asks OK
// or Cancel. Needs HOME and the XDG folders pointing to a test folder; the help files are written
// there.
inline QList<ShownText> AllWindowTexts() {
    QList<ShownText> all;
    TForm1 form("brenvik", "/usr/bin/brenvik");
    form.show();
    AddWindowTexts(all, QStringLiteral("main"), &form);
    AddWindowTexts(all, QStringLiteral("menu"), form.PopupMenuAdd);
    form.CheckBoxRatio->click();
    form.RadioButtonPercent->click();
    form.RadioButtonTarget->click();
    form.EditWidth->setText(QStringLiteral("50"));
    form.CheckBoxRatio->click();
    AddWindowTexts(all, QStringLiteral("main, percent, a side derived, aspect not kept"), &form);
    // The "More options" dialog as it opens, and with texts it refuses (their problems shown
    // and described); then PNG chosen in it, which the main window's third format button
    // shows.
    TFormMore* more = form.FormMore();
    more->Show(form.CurrentOptions(), OutputFormat::Jpeg);
    more->show();
    AddWindowTexts(all, QStringLiteral("more"), more);
    more->EditMaxSize->setText(QStringLiteral("200Q"));
    more->EditNamePattern->setText(QStringLiteral("{size}"));
    AddWindowTexts(all, QStringLiteral("more, texts refused"), more);
    more->EditNamePattern->setText(QStringLiteral("{name"));
    AddWindowTexts(all, QStringLiteral("more, a brace"), more);
    more->EditMaxSize->clear();
    more->EditNamePattern->clear();
    AddWindowTexts(all, QStringLiteral("more, no name"), more);
    more->EditNamePattern->setText(QStringLiteral("../{name}"));
    AddWindowTexts(all, QStringLiteral("more, a name out of its folder"), more);
    more->hide();
    QTimer::singleShot(0, [more] {
        more->RadioButtonFormats[2]->click();
        more->Buttons->button(QDialogButtonBox::Ok)->click();
    });
    form.MoreBtn->click();
    AddWindowTexts(all, QStringLiteral("main, PNG"), &form);
    WriteHelpFiles();
    form.FormHelp()->show();
    AddWindowTexts(all, QStringLiteral("help"), form.FormHelp());
    form.FormHelp()->hide();
    AddWindowTexts(all, QStringLiteral("about"), form.FormAbout());
    {
        TFormProgress progress(&form);
        progress.ShowJob(36, 120, "/pictures/Beach.JPG");
        AddWindowTexts(all, QStringLiteral("progress"), &progress);
        progress.ShowJob(36, std::nullopt, "/pictures/Beach.JPG");
        AddWindowTexts(all, QStringLiteral("progress, count unknown"), &progress);
        progress.CancelBtn()->click();
        AddWindowTexts(all, QStringLiteral("progress, cancelling"), &progress);
    }
    AddBoxTexts(all, QStringLiteral("error box"),
                [] { RunHandler([] { throw OutOfResourcesError(); }); });
    AddBoxTexts(all, QStringLiteral("OK or Cancel box"), [] {
        // As the batch asks it (ResizeJob), in the language in use.
        MessageBoxPrompt().AskOkCancel(Tr("Selected directory does not exist anymore!"), "");
    });
    return all;
}

}  // namespace brenvik::test
