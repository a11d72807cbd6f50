#include "ui/DialogStyle.h"

#include <QStyleOptionButton>

#include "ui/Palette.h"

namespace brenvik {

namespace {

constexpr int kIndicatorSize = 13;
constexpr int kLabelSpacing = 4;
// Fusion outlines an indicator in the window colour made darker by this (QColor::darker),
// a check box's then lighter by kCheckOutlineLighter (QColor::lighter).
constexpr int kOutlineDarker = 140;
constexpr int kCheckOutlineLighter = 110;
// Those steps round to whole colour values, so the outline is aimed a little above 3:1.
constexpr double kRoundingMargin = 0.2;

}  // namespace

DialogStyle::DialogStyle(QObject* owner) : QProxyStyle(QStringLiteral("Fusion")) {
    setParent(owner);
}

int DialogStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
    switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight:
        case PM_ExclusiveIndicatorWidth:
        case PM_ExclusiveIndicatorHeight:
            return kIndicatorSize;
        case PM_CheckBoxLabelSpacing:
        case PM_RadioButtonLabelSpacing:
            return kLabelSpacing;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void DialogStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if ((element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) ||
        button == nullptr) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The outline is derived from the window colour alone; a window colour from which it
    // derives a readable outline is handed in where the theme's does not.
    const int lighter = element == PE_IndicatorCheckBox ? kCheckOutlineLighter : 100;
    const QColor window = option->palette.color(QPalette::Window);
    const QColor outline = window.darker(kOutlineDarker).lighter(lighter);
    const QColor readable = ReadableOn(outline, window, kFrameContrast + kRoundingMargin);
    if (readable == outline) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QStyleOptionButton lifted = *button;
    lifted.palette.setColor(QPalette::Window, readable.darker(lighter).lighter(kOutlineDarker));
    QProxyStyle::drawPrimitive(element, &lifted, painter, widget);
}

}  // namespace brenvik
