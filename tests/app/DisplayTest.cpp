#include "app/Display.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "app/support/XServer.h"
#include "support/TempFolder.h"

namespace brenvik {
namespace {

using test::ScopedEnvironment;

// The variables the display probe reads, set for one test. A display number no server
// listens on stands for "an X display that does not open".
struct DisplayEnvironment {
    const char* qtPlatform;
    const char* display;
    const char* waylandDisplay;
    const char* runtimeDir;
    const char* sessionType = nullptr;
};

std::string Described(const DisplayEnvironment& env) {
    auto shown = [](const char* value) { return std::string(value ? value : "(unset)"); };
    return "QT_QPA_PLATFORM=" + shown(env.qtPlatform) + " DISPLAY=" + shown(env.display) +
           " WAYLAND_DISPLAY=" + shown(env.waylandDisplay) +
           " XDG_SESSION_TYPE=" + shown(env.sessionType);
}

// A socket in the folder that accepts connections, as a compositor's does; closed when the
// object goes.
class ListeningSocket {
  public:
    explicit ListeningSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        listening_ = fd_ >= 0 &&
                     ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                     ::listen(fd_, 4) == 0;
    }
    ~ListeningSocket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool Listening() const { return listening_; }

  private:
    int fd_;
    bool listening_ = false;
};

class DisplayTest : public testing::Test {
  protected:
    static DisplayProbe ProbeHeld(const DisplayEnvironment& env) {
        ScopedEnvironment platform("QT_QPA_PLATFORM", env.qtPlatform);
        ScopedEnvironment display("DISPLAY", env.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", env.waylandDisplay);
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", env.runtimeDir);
        ScopedEnvironment session("XDG_SESSION_TYPE", env.sessionType);
        return DisplayProbe();
    }
    static std::optional<std::string> Probe(const DisplayEnvironment& env) {
        return ProbeHeld(env).QtPlatform();
    }

    test::TempFolder runtimeDir;
};

TEST_F(DisplayTest, HeadlessWhenAskedForOrWhenNoDisplayOpens) {
    const std::string runtime = runtimeDir.Path();
    const DisplayEnvironment headless[] = {
        {"offscreen", ":0", nullptr, nullptr},
        {"minimal", ":0", nullptr, nullptr},
        {"minimal;xcb", ":0", nullptr, nullptr},
        {nullptr, nullptr, nullptr, nullptr},
        {nullptr, ":4711", nullptr, nullptr},
        {"", ":4711", nullptr, nullptr},
        {"xcb", ":4711", nullptr, nullptr},
        {"wayland", ":4711", "wayland-test", runtime.c_str()},
        {"wayland;xcb", ":4711", "wayland-test", runtime.c_str()},
        // A Wayland session whose compositor does not answer, and no X display.
        {nullptr, nullptr, "wayland-test", runtime.c_str()},
        {nullptr, ":4711", "wayland-test", runtime.c_str(), "wayland"},
        {nullptr, nullptr, nullptr, runtime.c_str(), "wayland"},
        {nullptr, nullptr, "wayland-test", nullptr, "wayland"},
    };
    for (const auto& env : headless) {
        EXPECT_EQ(Probe(env), std::nullopt) << Described(env);
    }
}

TEST_F(DisplayTest, AnExplicitPlatformOfAnotherKindIsTrusted) {
    EXPECT_EQ(Probe({"eglfs", nullptr, nullptr, nullptr}), "eglfs");
    EXPECT_EQ(Probe({"xcb;vnc:size=800x600", ":4711", nullptr, nullptr}), "vnc:size=800x600");
}

TEST_F(DisplayTest, AWaylandSocketThatAcceptsIsADisplay) {
    const ListeningSocket named(runtimeDir / "wayland-test");
    const ListeningSocket standard(runtimeDir / "wayland-0");
    ASSERT_TRUE(named.Listening() && standard.Listening());

    const std::string runtime = runtimeDir.Path();
    const std::string absolute = runtimeDir / "wayland-test";
    struct Case {
        DisplayEnvironment env;
        std::optional<std::string> platform;
    };
    const Case cases[] = {
        {{"wayland", nullptr, "wayland-test", runtime.c_str()}, "wayland"},
        {{"wayland;xcb", ":4711", absolute.c_str(), nullptr}, "wayland"},
        // Without QT_QPA_PLATFORM the session decides, as it does for Qt itself; the X
        // display that does not open is never reached.
        {{nullptr, ":4711", "wayland-test", runtime.c_str()}, "wayland"},
        {{nullptr, ":4711", "wayland-test", runtime.c_str(), "wayland"}, "wayland"},
        {{nullptr, ":4711", "wayland-test", runtime.c_str(), "tty"}, "wayland"},
        // The session type alone: the compositor's default socket.
        {{nullptr, nullptr, nullptr, runtime.c_str(), "wayland"}, "wayland"},
        // An X11 session, and the user's own choice, keep to X11.
        {{nullptr, ":4711", "wayland-test", runtime.c_str(), "x11"}, std::nullopt},
        {{"xcb", ":4711", "wayland-test", runtime.c_str(), "wayland"}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Probe(c.env), c.platform) << Described(c.env);
    }
}

// A real X server without other clients.
TEST_F(DisplayTest, AnXServerThatOpensIsUsedThroughXcb) {
    if (!test::XServer::Installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const test::XServer server;
    ASSERT_NE(server.Display(), "") << "Xvfb did not start";
    const char* display = server.Display().c_str();

    const DisplayProbe held = ProbeHeld({nullptr, display, nullptr, nullptr});
    EXPECT_EQ(held.QtPlatform(), "xcb");
    // The held connection keeps a server without other clients from resetting, which
    // would drop the next connections (Qt's own) while it resets.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Probe({"wayland;xcb", display, nullptr, nullptr}), "xcb");
    }
}

// Beside a compositor, the session decides; X is connected to only when it is the choice.
TEST_F(DisplayTest, BesideAnXServerTheSessionChoosesWayland) {
    if (!test::XServer::Installed()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    const test::XServer server;
    ASSERT_NE(server.Display(), "") << "Xvfb did not start";
    const ListeningSocket compositor(runtimeDir / "wayland-test");
    ASSERT_TRUE(compositor.Listening());
    const std::string runtime = runtimeDir.Path();
    const char* display = server.Display().c_str();

    const DisplayProbe wayland = ProbeHeld({nullptr, display, "wayland-test", runtime.c_str()});
    EXPECT_EQ(wayland.QtPlatform(), "wayland");
    EXPECT_EQ(wayland.XConnectionFd(), -1);

    const DisplayProbe x11 = ProbeHeld({nullptr, display, "wayland-test", runtime.c_str(), "x11"});
    EXPECT_EQ(x11.QtPlatform(), "xcb");
    EXPECT_GE(x11.XConnectionFd(), 0);
}

}  // namespace
}  // namespace brenvik
