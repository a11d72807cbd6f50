/*
 * Builds a font from families Qt tries in order, sized in pixels so its height ignores the
 * screen's point scaling.
 */
#include "ui/Fonts.h"

#include <QStringList>

namespace brenvik {

QFont DialogFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("Nimbus Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace brenvik
