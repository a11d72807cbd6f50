#pragma once

#include <optional>
#include <string>

namespace brenvik {

// The Qt platform a run with windows would use, checked before Qt is started so that a
// missing display never makes Qt abort: the first entry of QT_QPA_PLATFORM whose display
// opens, or, when it is not set, "xcb" when an X connection opens (Qt is then told
// to use it, so a guess from the session type cannot pick a platform not checked here).
// Nothing when the run is headless: QT_QPA_PLATFORM is "offscreen" or "minimal", or no
// display can be opened.
std::optional<std::string> QtPlatformForDisplay();

}  // namespace brenvik
