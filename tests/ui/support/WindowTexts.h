#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QPlainTextEdit>
#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include "ui/OutlookBtn.h"

namespace brenvik::test {

// One text a window shows or gives a screen reader: which widget and which of its texts
// ("QCheckBox 2 text", "TSizeEdit 1 accessibleDescription"), and the text.
struct ShownText {
    QString where;
    QString text;
};

// Every non-empty text of window and the widgets inside it (not those of the windows it
// owns), in the order they were made: the
// window title, captions, titles, field contents, pages, tooltips, accessible names and
// descriptions. Two windows built alike give their texts in the same order, so the texts of
// one language can be set beside those of another.
inline QList<ShownText> WindowTexts(QWidget* window) {
    QList<ShownText> texts;
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    QHash<QString, int> counts;
    for (QWidget* widget : widgets) {
        if (widget->window() != window) {
            continue;  // a window of its own (a box, the help window) is walked by itself
        }
        const QString kind = QString::fromLatin1(widget->metaObject()->className());
        const QString name = kind + QLatin1Char(' ') + QString::number(++counts[kind]);
        const auto add = [&](const char* what, const QString& text) {
            if (!text.isEmpty()) {
                texts.append({name + QLatin1Char(' ') + QLatin1String(what), text});
            }
        };
        if (widget->isWindow()) {
            add("windowTitle", widget->windowTitle());
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            add("text", label->text());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add("text", button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            add("title", group->title());
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            add("text", line->text());
            add("placeholderText", line->placeholderText());
        } else if (auto* browser = qobject_cast<QTextBrowser*>(widget)) {
            add("page", browser->toPlainText());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            add("text", plain->toPlainText());
        } else if (auto* flat = qobject_cast<TOutlookBtn*>(widget)) {
            add("caption", flat->Caption());
        }
        if (auto* menu = qobject_cast<QMenu*>(widget)) {
            add("title", menu->title());
            for (QAction* action : menu->actions()) {
                add("action", action->text());
            }
        }
        add("toolTip", widget->toolTip());
        add("whatsThis", widget->whatsThis());
        add("statusTip", widget->statusTip());
        add("accessibleName", widget->accessibleName());
        add("accessibleDescription", widget->accessibleDescription());
    }
    return texts;
}

}  // namespace brenvik::test
