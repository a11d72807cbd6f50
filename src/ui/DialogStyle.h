#pragma once

#include <QProxyStyle>

namespace brenvik {

// The application's style with the tighter spacing of classic dialogs, so the designed
// control sizes hold their captions: a few pixels between a check box or radio button
// indicator and its text. Its indicators' outlines stand out from the window (3:1) on dark
// themes too.
class DialogStyle : public QProxyStyle {
    Q_OBJECT
  public:
    explicit DialogStyle(QObject* owner);
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace brenvik
