/*
 * Measures colour contrast, shifts colours until they can be read, and keeps a widget's palette in
 * step with the one it inherits. ReadableOn does the shifting on top of ContrastRatio, and
 * FocusFrameColour applies it to palette roles. PaletteFollower is an event filter whose Apply
 * runs the adapter on a copy of the widget's palette and sets the result, which sends another
 * change through the same filter until nothing differs.
 */
#include "ui/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace brenvik {

namespace {

// sRGB channel (0..255) to linear light.
double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

QColor Mix(const QColor& from, const QColor& to, int step, int steps) {
    // Multiplies before dividing, as step / steps alone would be 0; from 0 to 255, step 51 of 255
    // gives 51.
    const auto mixed = [&](int a, int b) { return a + (b - a) * step / steps; };
    return QColor(mixed(from.red(), to.red()), mixed(from.green(), to.green()),
                  mixed(from.blue(), to.blue()));
}

}  // namespace

double RelativeLuminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // The lighter colour goes on top, so the order of arguments does not matter; black and white
    // give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& preferred, const QColor& background, double minimum) {
    const QColor start = preferred.toRgb();
    if (ContrastRatio(start, background) >= minimum) {
        return start;
    }
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    const QColor target =
        ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
    // Whole steps of one 255th keep the result an exact colour; the last step is target.
    constexpr int kSteps = 255;
    // Step 0 was tested above. If no step reaches minimum, target is returned even though it may
    // fall short too.
    for (int step = 1; step < kSteps; ++step) {
        const QColor moved = Mix(start, target, step, kSteps);
        if (ContrastRatio(moved, background) >= minimum) {
            return moved;
        }
    }
    return target;
}

QColor FocusFrameColour(const QPalette& palette) {
    return ReadableOn(palette.color(QPalette::Highlight), palette.color(QPalette::Window),
                      kFrameContrast);
}

bool IsDarkPalette(const QPalette& palette) {
    return RelativeLuminance(palette.color(QPalette::Window)) <
           RelativeLuminance(palette.color(QPalette::WindowText));
}

PaletteFollower::PaletteFollower(QWidget* widget, PaletteAdapter adapt)
    : QObject(widget), widget_(widget), adapt_(std::move(adapt)) {
    widget->installEventFilter(this);
    Apply();
}

bool PaletteFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget_ &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) {
        Apply();
    }
    // False lets the widget handle the event itself as well.
    return false;
}

void PaletteFollower::Apply() {
    // A window takes the application's palette here even when it has a parent widget.
    const QWidget* parent = widget_->isWindow() ? nullptr : widget_->parentWidget();
    const QPalette inherited =
        parent != nullptr ? parent->palette() : QApplication::palette(widget_);
    QPalette own = widget_->palette();
    // adapt must settle when given its own result again, or setPalette and this method would keep
    // calling each other.
    adapt_(inherited, own);
    // Setting the palette sends a change of its own; an unchanged result ends there.
    if (!(own == widget_->palette())) {
        widget_->setPalette(own);
    }
}

PaletteFollower* FollowPalette(QWidget* widget, PaletteAdapter adapt) {
    return new PaletteFollower(widget, std::move(adapt));
}

void SetEnabledColour(QPalette& palette, QPalette::ColorRole role, const QColor& colour) {
    palette.setColor(QPalette::Active, role, colour);
    palette.setColor(QPalette::Inactive, role, colour);
}

}  // namespace brenvik
