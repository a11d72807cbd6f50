#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <functional>

class QWidget;

namespace brenvik {

// Least contrast of text against its background (WCAG 2 level AA for normal text), and of a
// focus frame against what surrounds it (non-text contrast).
inline constexpr double kTextContrast = 4.5;
inline constexpr double kFrameContrast = 3.0;

// WCAG 2 relative luminance of a colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& colour);
// WCAG 2 contrast ratio of two colours, 1 to 21, the same either way round.
double ContrastRatio(const QColor& a, const QColor& b);

// preferred itself when it stands out from background by at least minimum; else preferred
// moved toward black or white (whichever reaches further), by the least step that does.
QColor ReadableOn(const QColor& preferred, const QColor& background,
                  double minimum = kTextContrast);

// The colour of a focus frame: the palette's highlight, made to stand out from its window.
QColor FocusFrameColour(const QPalette& palette);

// A palette whose windows are darker than their text.
bool IsDarkPalette(const QPalette& palette);

// Keeps colours of widget that are chosen against the palette it would inherit (its
// parent's, or the application's for a window): adapt gets that palette and the widget's
// own and sets roles in the own one. Runs now and whenever the inherited palette changes
// (a theme switched while the program runs).
// Apply runs it again after what adapt reads has changed.
using PaletteAdapter = std::function<void(const QPalette& inherited, QPalette& own)>;
class PaletteFollower : public QObject {
  public:
    PaletteFollower(QWidget* widget, PaletteAdapter adapt);  // owned by widget
    void Apply();
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* widget_;
    PaletteAdapter adapt_;
};
PaletteFollower* FollowPalette(QWidget* widget, PaletteAdapter adapt);

// Sets role for the active and inactive colour groups; the disabled look is left to the
// palette.
void SetEnabledColour(QPalette& palette, QPalette::ColorRole role, const QColor& colour);

}  // namespace brenvik
