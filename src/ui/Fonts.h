#pragma once

#include <QFont>

namespace brenvik {

// The windows' font: a sans of Tahoma-like metrics at the given pixel height. Liberation
// Sans is preferred because Tahoma itself is rarely installed on Linux and DejaVu Sans is
// too wide for the designed control sizes.
QFont DialogFont(int pixelSize = 11);

}  // namespace brenvik
