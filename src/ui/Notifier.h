#pragma once

#include <QString>

namespace brenvik {

// Desktop notifications through the freedesktop notification service on the session bus.
// Nothing happens where no such service runs (or there is no session bus).
class DesktopNotifier {
  public:
    // Whether a notification service is there to show one.
    static bool Available();
    // Shows summary and body under the program's name and icon; false when it could not be
    // shown.
    static bool Notify(const QString& summary, const QString& body);
};

}  // namespace brenvik
