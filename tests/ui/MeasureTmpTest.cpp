/*
 * Prints how many pixels wide given texts come out in Qt, one line for each command-line argument
 * of the form kind:text. The kind selects a widget's size hint or the bare text width in
 * DialogFont(11).
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <cstdio>
#include "ui/DialogStyle.h"
#include "ui/Fonts.h"
using namespace brenvik;
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w; w.setFont(DialogFont(11));
    auto* style = new DialogStyle(&w);
    for (int i = 1; i < argc; ++i) {
        QString spec = QString::fromUtf8(argv[i]);
        // Only the first colon separates: "check:Ratio 4:3" gives the kind "check" and the text
        // "Ratio 4:3".
        QString kind = spec.section(':', 0, 0), text = spec.section(':', 1);
        int width = 0;
        // The size hint includes the indicator, which the style sizes, so the style is set before
        // asking. An unknown kind leaves the width 0.
        if (kind == "check") { QCheckBox b(text, &w); b.setStyle(style); width = b.sizeHint().width(); }
        else if (kind == "radio") { QRadioButton b(text, &w); b.setStyle(style); width = b.sizeHint().width(); }
        else if (kind == "label") { QLabel b(text, &w); width = b.sizeHint().width(); }
        else if (kind == "push") { QPushButton b(text, &w); width = b.fontMetrics().horizontalAdvance(QString(text).remove('&')); }
        else if (kind == "bold") { QFont f = DialogFont(11); f.setBold(true); width = QFontMetrics(f).horizontalAdvance(QString(text).remove('&')); }
        else if (kind == "italic") { QFont f = DialogFont(11); f.setItalic(true); width = QFontMetrics(f).horizontalAdvance(text); }
        else if (kind == "group") { QFont f = DialogFont(11); width = QFontMetrics(f).horizontalAdvance(text); }
        std::printf("%4d  %s\n", width, argv[i]);
    }
}
