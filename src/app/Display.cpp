#include "app/Display.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace brenvik {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The few libxcb functions the probe uses. The library is loaded when an X display is to be
// probed, so that a run without one does not spend its start-up loading it.
struct XcbFunctions {
    decltype(&xcb_connect) connect = nullptr;
    decltype(&xcb_connection_has_error) hasError = nullptr;
    decltype(&xcb_disconnect) disconnect = nullptr;
    decltype(&xcb_get_file_descriptor) fileDescriptor = nullptr;
};

template <typename Function>
bool Resolve(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// libxcb's functions, or none when it cannot be loaded (there is then no X display to use).
const XcbFunctions* Xcb() {
    static const XcbFunctions* const loaded = []() -> const XcbFunctions* {
        void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return nullptr;
        }
        static XcbFunctions functions;
        const bool complete = Resolve(library, "xcb_connect", functions.connect) &&
                              Resolve(library, "xcb_connection_has_error", functions.hasError) &&
                              Resolve(library, "xcb_disconnect", functions.disconnect) &&
                              Resolve(library, "xcb_get_file_descriptor", functions.fileDescriptor);
        return complete ? &functions : nullptr;
    }();
    return loaded;
}

using XConnection = std::unique_ptr<xcb_connection_t, XConnectionCloser>;

// An open connection to the X display of $DISPLAY, or none.
XConnection OpenXDisplay() {
    if (Environment("DISPLAY").empty() || Xcb() == nullptr) {
        return nullptr;
    }
    XConnection connection(Xcb()->connect(nullptr, nullptr));
    if (!connection || Xcb()->hasError(connection.get()) != 0) {
        return nullptr;
    }
    return connection;
}

// A Wayland compositor listens on $WAYLAND_DISPLAY (default "wayland-0"), a socket in
// $XDG_RUNTIME_DIR unless the name is absolute.
bool WaylandDisplayOpens() {
    std::string socketPath = Environment("WAYLAND_DISPLAY");
    if (socketPath.empty()) {
        socketPath = "wayland-0";
    }
    if (socketPath.front() != '/') {
        const std::string runtimeDir = Environment("XDG_RUNTIME_DIR");
        if (runtimeDir.empty()) {
            return false;
        }
        socketPath = runtimeDir + "/" + socketPath;
    }
    sockaddr_un address{};
    if (socketPath.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// A Wayland session: its type says so, or, unless the type says X11, a compositor is named.
bool WaylandSession() {
    const std::string sessionType = Environment("XDG_SESSION_TYPE");
    return sessionType == "wayland" ||
           (sessionType != "x11" && !Environment("WAYLAND_DISPLAY").empty());
}

enum class PlatformState { Headless, Usable, Unusable };

// One entry of QT_QPA_PLATFORM, arguments after ":" ignored. Platforms other than the
// display-less ones and X11/Wayland (eglfs, linuxfb, vnc, ...) were chosen on purpose and
// are trusted.
PlatformState StateOf(const std::string& entry, XConnection& xConnection) {
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "offscreen" || name == "minimal") {
        return PlatformState::Headless;
    }
    if (name == "xcb") {
        xConnection = OpenXDisplay();
        return xConnection ? PlatformState::Usable : PlatformState::Unusable;
    }
    if (name.starts_with("wayland")) {
        return WaylandDisplayOpens() ? PlatformState::Usable : PlatformState::Unusable;
    }
    return name.empty() ? PlatformState::Unusable : PlatformState::Usable;
}

}  // namespace

void XConnectionCloser::operator()(xcb_connection_t* connection) const {
    // A connection exists only when the library was loaded.
    Xcb()->disconnect(connection);
}

int DisplayProbe::XConnectionFd() const {
    return xConnection_ ? Xcb()->fileDescriptor(xConnection_.get()) : -1;
}

DisplayProbe::DisplayProbe() {
    const std::string requested = Environment("QT_QPA_PLATFORM");
    if (requested.empty()) {
        // No X connection is opened when Wayland is taken: a desktop may start its X server
        // for the first client that connects.
        if (WaylandSession() && WaylandDisplayOpens()) {
            platform_ = "wayland";
            return;
        }
        xConnection_ = OpenXDisplay();
        if (xConnection_) {
            platform_ = "xcb";
        }
        return;
    }
    // Qt tries the ";"-separated entries in order; the first that can start is chosen here.
    std::string::size_type start = 0;
    while (start <= requested.size()) {
        auto end = requested.find(';', start);
        if (end == std::string::npos) {
            end = requested.size();
        }
        const std::string entry = requested.substr(start, end - start);
        switch (StateOf(entry, xConnection_)) {
            case PlatformState::Headless:
                return;
            case PlatformState::Usable:
                platform_ = entry;
                return;
            case PlatformState::Unusable:
                break;
        }
        start = end + 1;
    }
}

}  // namespace brenvik
