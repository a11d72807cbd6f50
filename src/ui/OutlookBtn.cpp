#include "ui/OutlookBtn.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "ui/Fonts.h"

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

}  // namespace

TOutlookBtn::TOutlookBtn(QWidget* parent) : QWidget(parent) {
    // The parent's background shows wherever the button draws nothing.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(DialogFont(11));
    resize(30, 30);
}

void TOutlookBtn::Repaint() {
    ++repaintRequests_;
    update();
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
        Repaint();
    }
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
    QColor textColour =
        outlookHover ? colours.color(QPalette::ButtonText) : colours.color(QPalette::WindowText);
    const QFontMetrics metrics(font());
    const int th = metrics.height();

    if (!fBitmap_.isNull()) {
        const int bw = fBitmap_.width();
        const int bh = fBitmap_.height();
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
            textColour = colours.color(QPalette::ButtonText);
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
    if (fStyle_ == BStyle::bsNone) {
        return;
    }
    if (pushed_) {
        DrawFrame(painter, rect(), shadow, highlight);
    } else if (fStyle_ == BStyle::bsNormal || fMouseOver_) {
        DrawFrame(painter, rect(), highlight, shadow);
    }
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
