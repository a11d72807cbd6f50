#pragma once

#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace brenvik {

struct XConnectionCloser {
    void operator()(xcb_connection_t* connection) const;
};

// Looks for a display before Qt is started, so that a missing display never makes Qt
// abort. The platform found is the first entry of QT_QPA_PLATFORM whose display opens, or,
// when that is not set, the one a Qt application on a Linux desktop takes: "wayland" in a
// Wayland session (XDG_SESSION_TYPE is "wayland", or, unless it is "x11", WAYLAND_DISPLAY
// is set) whose compositor accepts a connection, else "xcb" when an X connection opens. Qt
// is then told to use it, so that its own guess cannot pick a platform not checked here.
// There is none - the run is headless - when QT_QPA_PLATFORM is "offscreen" or "minimal",
// or no display opens.
class DisplayProbe {
  public:
    DisplayProbe();

    const std::optional<std::string>& QtPlatform() const { return platform_; }

    // The descriptor of the probe's X connection, or -1 when it holds none.
    int XConnectionFd() const;

  private:
    std::optional<std::string> platform_;
    // The probe's X connection stays open while the probe lives: an X server without other
    // clients resets when its last client leaves and drops connections meanwhile, which
    // would make Qt's own connection fail.
    std::unique_ptr<xcb_connection_t, XConnectionCloser> xConnection_;
};

}  // namespace brenvik
