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
};

class DisplayTest : public testing::Test {
  protected:
    static DisplayProbe ProbeHeld(const DisplayEnvironment& env) {
        ScopedEnvironment platform("QT_QPA_PLATFORM", env.qtPlatform);
        ScopedEnvironment display("DISPLAY", env.display);
        ScopedEnvironment wayland("WAYLAND_DISPLAY", env.waylandDisplay);
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", env.runtimeDir);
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
        // Qt's own guess from a Wayland session is not trusted without an X display.
        {nullptr, nullptr, "wayland-test", runtime.c_str()},
    };
    for (const auto& env : headless) {
        EXPECT_EQ(Probe(env), std::nullopt)
            << (env.qtPlatform ? env.qtPlatform : "(unset)")
            << " DISPLAY=" << (env.display ? env.display : "(unset)");
    }
}

TEST_F(DisplayTest, AnExplicitPlatformOfAnotherKindIsTrusted) {
    EXPECT_EQ(Probe({"eglfs", nullptr, nullptr, nullptr}), "eglfs");
    EXPECT_EQ(Probe({"xcb;vnc:size=800x600", ":4711", nullptr, nullptr}), "vnc:size=800x600");
}

TEST_F(DisplayTest, AWaylandSocketThatAcceptsIsADisplay) {
    const std::string socketPath = runtimeDir / "wayland-test";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    const std::string runtime = runtimeDir.Path();
    EXPECT_EQ(Probe({"wayland", nullptr, "wayland-test", runtime.c_str()}), "wayland");
    EXPECT_EQ(Probe({"wayland;xcb", ":4711", socketPath.c_str(), nullptr}), "wayland");
    ::close(listener);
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

}  // namespace
}  // namespace brenvik
