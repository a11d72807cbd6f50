#include "ui/SizeEdit.h"

#include <QKeyEvent>
#include <limits>

namespace brenvik {

namespace {

const QColor kPlaceholderText(192, 192, 192);
const QColor kWarningBackground(255, 81, 81);

}  // namespace

std::optional<std::int32_t> IntegerOf(const QString& text) {
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    if (at == text.size()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c - u'0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

void TSizeEdit::SetPlaceholderLook() {
    QFont italic = font();
    italic.setItalic(true);
    setFont(italic);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, kPlaceholderText);
    setPalette(colours);
}

void TSizeEdit::SetNormalLook() {
    QFont regular = font();
    regular.setItalic(false);
    setFont(regular);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, QPalette().color(QPalette::Text));
    setPalette(colours);
}

bool TSizeEdit::HasPlaceholderLook() const {
    return font().italic() && palette().color(QPalette::Text) == kPlaceholderText;
}

void TSizeEdit::SetWarningBackground() {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kWarningBackground);
    setPalette(colours);
}

void TSizeEdit::SetNormalBackground() {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QPalette().color(QPalette::Base));
    setPalette(colours);
}

bool TSizeEdit::HasWarningBackground() const {
    return palette().color(QPalette::Base) == kWarningBackground;
}

TSizeEdit::TSizeEdit(QWidget* parent) : QLineEdit(parent) {}

void TSizeEdit::keyPressEvent(QKeyEvent* event) {
    // Tab moves the focus and is no character for the field.
    const bool navigation = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    const QString text = event->text();
    if (!navigation && !text.isEmpty() && characterFilter) {
        const QChar typed = event->key() == Qt::Key_Backspace ? QChar(8) : text.front();
        if (!characterFilter(typed)) {
            event->accept();  // discarded before it reaches the field
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TSizeEdit::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    emit keyReleased();
}

void TSizeEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    emit mouseButton();
}

void TSizeEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    emit mouseButton();
}

void TSizeEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    QLineEdit::mouseDoubleClickEvent(event);
    emit mouseButton();
}

}  // namespace brenvik
