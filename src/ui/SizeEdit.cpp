#include "ui/SizeEdit.h"

#include <QKeyEvent>
#include <limits>

#include "ui/Palette.h"
#include "ui/Translation.h"

namespace brenvik {

namespace {

const QColor kPlaceholderText(192, 192, 192);
const QColor kWarningBackground(255, 81, 81);

}  // namespace

QString Placeholder() {
    // TRANSLATORS: shown in a size field instead of a number while that side follows from the
    // other; one short word that fits the field (about 8 letters), without digits.
    return QTr("ratio");
}

QString PixelsDescription() {
    return QTr("In pixels");
}

QString PercentDescription() {
    return QTr("In percent of the picture's side");
}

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
    placeholderLook_ = true;
    ShowLook();
}

void TSizeEdit::SetNormalLook() {
    placeholderLook_ = false;
    ShowLook();
}

void TSizeEdit::SetWarningBackground() {
    warning_ = true;
    ShowLook();
}

void TSizeEdit::SetNormalBackground() {
    warning_ = false;
    ShowLook();
}

void TSizeEdit::SetUnitDescription(const QString& unit) {
    unitDescription_ = unit;
    ShowLook();
}

void TSizeEdit::SetDerivedDescription(const QString& derived) {
    derivedDescription_ = derived;
    ShowLook();
}

void TSizeEdit::ShowLook() {
    if (font().italic() != placeholderLook_) {
        QFont look = font();
        look.setItalic(placeholderLook_);
        setFont(look);
    }
    colours_->Apply();
    QString description = placeholderLook_ ? derivedDescription_ : unitDescription_;
    if (placeholderLook_ && warning_) {
        // TRANSLATORS: %1 is what derives the field's side ("Derived from the height ...").
        description = QTr("%1 (Keep aspect ratio is not ticked)").arg(description);
    }
    if (accessibleDescription() != description) {
        setAccessibleDescription(description);
    }
}

TSizeEdit::TSizeEdit(QWidget* parent) : QLineEdit(parent) {
    // The placeholder's silver stays where it reads on the field's background (white, the
    // warning red, or a dark theme's); elsewhere it is moved toward black or white.
    colours_ = new PaletteFollower(this, [this](const QPalette& inherited, QPalette& own) {
        const QColor background =
            warning_ ? kWarningBackground : inherited.color(QPalette::Active, QPalette::Base);
        const QColor text = placeholderLook_ ? ReadableOn(kPlaceholderText, background)
                                             : inherited.color(QPalette::Active, QPalette::Text);
        // In every colour group, so the look holds while the window is disabled too.
        own.setColor(QPalette::Base, background);
        own.setColor(QPalette::Text, text);
    });
}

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
