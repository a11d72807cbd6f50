#include "ui/DialogStyle.h"

namespace brenvik {

namespace {

constexpr int kIndicatorSize = 13;
constexpr int kLabelSpacing = 4;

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

}  // namespace brenvik
