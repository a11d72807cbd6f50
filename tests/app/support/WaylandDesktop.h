#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/support/XServer.h"
#include "support/TempFolder.h"

namespace brenvik::test {

// A Wayland desktop of its own: weston on an Xvfb server (weston's headless backend has no
// seat, and without one no program gets the keyboard or a clipboard), its socket in a runtime
// folder of its own, every protocol message in its log. Keys typed on the X server reach the
// Wayland window with the focus. Stopped when the object goes; programs still connected to
// it end with it.
class WaylandDesktop {
  public:
    WaylandDesktop();
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    // Why there is no desktop ("" when it started): a missing program, or weston's own words.
    const std::string& Unavailable() const { return unavailable_; }

    // What a program needs to use it: WAYLAND_DISPLAY and XDG_RUNTIME_DIR. (No DISPLAY: the
    // X server is weston's screen, not a display for programs.)
    std::vector<std::string> Environment() const;
    // The X server weston shows on, for typing keys.
    const std::string& XDisplay() const { return xServer_.Display(); }

    // Waits until a window of the program whose Wayland application id is appId has the
    // keyboard focus; false when none has within limit.
    bool WaitForKeyboardFocus(const std::string& appId, std::chrono::seconds limit) const;
    // Types keys, each as xdotool names it ("ctrl+w"), into the window with the focus.
    bool PressKeys(const std::vector<std::string>& keys) const;

  private:
    XServer xServer_;
    TempFolder runtime_;
    pid_t weston_ = -1;
    std::string unavailable_;
};

// The processes whose command line holds text (a test's own folder, say): those still running
// once the program that started them has ended.
std::vector<pid_t> ProcessesNaming(const std::string& text);

}  // namespace brenvik::test
