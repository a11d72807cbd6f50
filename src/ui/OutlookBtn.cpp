#include "ui/OutlookBtn.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QShortcutEvent>

#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace brenvik {

namespace {

// Longest part of a caption that is drawn.
constexpr int kMaxCaptionChars = 40;
// Gap between the picture and the caption line below it.
constexpr int kCaptionGap = 3;

bool IsMonochrome(const QImage& picture) {
    return picture.format() == QImage::Format_Mono || picture.format() == QImage::Format_MonoLSB;
}

// One-pixel frame: the first colour on the top row and left column (each without its last
// pixel), the second on the whole right column and bottom row.
void DrawFrame(QPainter& painter, const QRect& area, const QColor& first, const QColor& second) {
    const int w = area.width();
    const int h = area.height();
    if (w <= 0 || h <= 0) {
        return;
    }
    painter.fillRect(QRect(0, 0, w - 1, 1), first);
    painter.fillRect(QRect(0, 0, 1, h - 1), first);
    painter.fillRect(QRect(w - 1, 0, 1, h), second);
    painter.fillRect(QRect(0, h - 1, w, 1), second);
}

bool IsActivationKey(const QKeyEvent* event) {
    return event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
}

// What assistive technology sees of the button: a push button named after its accessible
// name, else its caption without the mnemonic marker, that can be pressed.
class AccessibleOutlookBtn : public QAccessibleWidget {
  public:
    explicit AccessibleOutlookBtn(TOutlookBtn* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty()) {
            text = Button()->Caption();
            text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        }
        return text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = Button()->Pushed();
        return state;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (Button()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && Button()->isEnabled()) {
            Button()->Press();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

  private:
    TOutlookBtn* Button() const { return static_cast<TOutlookBtn*>(widget()); }
};

QAccessibleInterface* OutlookBtnAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TOutlookBtn::staticMetaObject.className())) {
        return new AccessibleOutlookBtn(static_cast<TOutlookBtn*>(object));
    }
    return nullptr;
}

}  // namespace

TOutlookBtn::TOutlookBtn(QWidget* parent) : QWidget(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(OutlookBtnAccessible);
        return true;
    }();
    (void)accessible;
    // The parent's background shows wherever the button draws nothing.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    // Reached by Tab only: a mouse click leaves the focus (and the look) where it was.
    setFocusPolicy(Qt::TabFocus);
    setFont(DialogFont(11));
    resize(30, 30);
}

void TOutlookBtn::Repaint() {
    ++repaintRequests_;
    update();
}

QSize TOutlookBtn::BitmapSize() const {
    return fBitmap_.deviceIndependentSize().toSize();
}

void TOutlookBtn::SetBitmap(const QImage& picture) {
    fBitmap_ = picture;
    Repaint();
}

void TOutlookBtn::SetChecked(bool checked) {
    if (checked != fChecked_) {
        fChecked_ = checked;
        Repaint();
    }
}

void TOutlookBtn::SetStyle(BStyle style) {
    if (style != fStyle_) {
        fStyle_ = style;
        Repaint();
    }
}

void TOutlookBtn::SetCaption(const QString& caption) {
    if (caption != fCaption_) {
        fCaption_ = caption;
        // An ampersand underlines the next character; Alt with it presses the button.
        if (mnemonicId_ != 0) {
            releaseShortcut(mnemonicId_);
        }
        const QKeySequence mnemonic = QKeySequence::mnemonic(caption);
        mnemonicId_ = mnemonic.isEmpty() ? 0 : grabShortcut(mnemonic);
        Repaint();
    }
}

bool TOutlookBtn::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut &&
        static_cast<QShortcutEvent*>(event)->shortcutId() == mnemonicId_) {
        if (isEnabled()) {
            Press();
        }
        return true;
    }
    return QWidget::event(event);
}

QRgb TOutlookBtn::TransparentColor(const QImage& picture) {
    if (picture.isNull() || IsMonochrome(picture)) {
        return qRgb(255, 255, 255);
    }
    return picture.pixel(0, picture.height() - 1);
}

void TOutlookBtn::DrawTransparentBitmap(QPainter& painter, const QImage& image, int x, int y,
                                        QRgb transparent) {
    if (image.isNull()) {
        return;
    }
    // Same result as masking: a pixel of exactly the transparent colour leaves the surface
    // as it is, every other pixel is copied opaque.
    QImage masked = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = transparent & RGB_MASK;
    for (int row = 0; row < masked.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(masked.scanLine(row));
        for (int column = 0; column < masked.width(); ++column) {
            const QRgb colour = line[column] & RGB_MASK;
            line[column] = colour == key ? 0u : (colour | 0xFF000000u);
        }
    }
    const QPainter::CompositionMode oldMode = painter.compositionMode();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(x, y, masked);
    painter.setCompositionMode(oldMode);
}

void TOutlookBtn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const bool outlookHover = fMouseOver_ && fStyle_ == BStyle::bsOutlook;
    const QPalette& colours = palette();

    if (outlookHover) {
        painter.fillRect(rect(), colours.color(QPalette::Button));
    }
    // The caption stays readable on what lies under it, whatever the theme.
    QColor textColour =
        outlookHover
            ? ReadableOn(colours.color(QPalette::ButtonText), colours.color(QPalette::Button))
            : ReadableOn(colours.color(QPalette::WindowText), colours.color(QPalette::Window));
    const QFontMetrics metrics(font());
    const int th = metrics.height();

    if (!fBitmap_.isNull()) {
        const int bw = BitmapSize().width();
        const int bh = BitmapSize().height();
        const int x = (w - bw) / 2;
        const int y = fCaption_.isEmpty() ? (h - bh) / 2 : (h - bh - th) / 2;
        bRect_ = QRect(x, y, bw, bh);
        const int shift = pushed_ ? 1 : 0;
        DrawTransparentBitmap(painter, fBitmap_, x + shift, y + shift, TransparentColor(fBitmap_));
    }

    if (!fCaption_.isEmpty()) {
        painter.setFont(font());
        if (fChecked_) {
            painter.setBackgroundMode(Qt::OpaqueMode);
            painter.setBackground(colours.color(QPalette::Button));
            textColour =
                ReadableOn(colours.color(QPalette::ButtonText), colours.color(QPalette::Button));
        } else {
            painter.setBackgroundMode(Qt::TransparentMode);
        }
        painter.setPen(textColour);
        int left = 0;
        int top = fBitmap_.isNull() ? (h - th) / 2 : bRect_.y() + bRect_.height() + kCaptionGap;
        const int bottom = top + th;
        if (pushed_) {
            top += 1;
            left = 2;
        }
        const QRect textRect(left, top, w - left, bottom - top);
        painter.save();
        painter.setClipRect(textRect);
        painter.drawText(
            textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextExpandTabs | Qt::TextShowMnemonic,
            fCaption_.left(kMaxCaptionChars));
        painter.restore();
        painter.setBackgroundMode(Qt::TransparentMode);
    }

    const QColor highlight = colours.color(QPalette::Light);
    const QColor shadow = colours.color(QPalette::Dark);
    if (pushed_ && fStyle_ != BStyle::bsNone) {
        DrawFrame(painter, rect(), shadow, highlight);
    } else if (fStyle_ == BStyle::bsNormal || (fMouseOver_ && fStyle_ != BStyle::bsNone)) {
        DrawFrame(painter, rect(), highlight, shadow);
    }

    if (hasFocus()) {
        // On the edge where no 3-D frame is drawn, else one pixel inside it: clear of the
        // centred picture and caption, pushed or not.
        const QRect frame = fStyle_ == BStyle::bsNone ? rect().adjusted(0, 0, -1, -1)
                                                      : rect().adjusted(1, 1, -2, -2);
        painter.setPen(FocusFrameColour(colours));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
    }
}

void TOutlookBtn::Press() {
    pressRecorded_ = false;
    emit mouseDown();
    pushed_ = true;
    emit clicked();  // painted pushed while the click runs, as for the mouse
    pushed_ = false;
    Repaint();
}

void TOutlookBtn::keyPressEvent(QKeyEvent* event) {
    if (!IsActivationKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Space:
            // Pushed while held; the click comes with the release, as on a push button.
            if (!event->isAutoRepeat() && !spaceHeld_) {
                spaceHeld_ = true;
                emit mouseDown();
                pushed_ = true;
                Repaint();
            }
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!event->isAutoRepeat()) {
                Press();
            }
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void TOutlookBtn::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space || event->isAutoRepeat() || !spaceHeld_) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    spaceHeld_ = false;
    event->accept();
    emit clicked();
    pushed_ = false;
    Repaint();
}

void TOutlookBtn::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

// Losing the focus with Space held gives up the press without a click.
void TOutlookBtn::focusOutEvent(QFocusEvent* event) {
    if (spaceHeld_) {
        spaceHeld_ = false;
        pushed_ = false;
        Repaint();
    }
    QWidget::focusOutEvent(event);
}

void TOutlookBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressRecorded_ = true;
    emit mouseDown();
    pushed_ = true;
    Repaint();
}

void TOutlookBtn::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Qt delivers the second press of a double-click as a press (already reported through
    // mouseDown) immediately followed by this event, before anything is painted. That press
    // neither pushes the button nor leads to a click.
    pressRecorded_ = false;
    if (pushed_) {
        pushed_ = false;
        Repaint();
    }
}

void TOutlookBtn::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool inside = rect().contains(event->position().toPoint());
    const bool click = pressRecorded_ && inside;
    pressRecorded_ = false;
    if (click) {
        emit clicked();  // still painted pushed while the click runs
    }
    fMouseOver_ = inside;
    pushed_ = false;
    Repaint();
}

void TOutlookBtn::mouseMoveEvent(QMouseEvent* event) {
    if (fStyle_ != BStyle::bsNone) {
        fMouseOver_ = true;
    }
    QWidget::mouseMoveEvent(event);
}

void TOutlookBtn::enterEvent(QEnterEvent* event) {
    fMouseOver_ = true;
    if (HoverStyle()) {
        Repaint();
    }
    QWidget::enterEvent(event);
}

void TOutlookBtn::leaveEvent(QEvent* event) {
    fMouseOver_ = false;
    if (HoverStyle()) {
        Repaint();
    }
    QWidget::leaveEvent(event);
}

}  // namespace brenvik
