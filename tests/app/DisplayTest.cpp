#include "app/Display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "app/support/TempFolder.h"

extern char** environ;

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

// A real X server without other clients: Xvfb on a display number of its own choosing.
TEST_F(DisplayTest, AnXServerThatOpensIsUsedThroughXcb) {
    const char* xvfb = "/usr/bin/Xvfb";
    if (::access(xvfb, X_OK) != 0) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    int displayPipe[2];
    ASSERT_EQ(::pipe(displayPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, displayPipe[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string fd = std::to_string(displayPipe[1]);
    char* argv[] = {const_cast<char*>(xvfb),        const_cast<char*>("-displayfd"), fd.data(),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),        nullptr};
    pid_t server = 0;
    ASSERT_EQ(posix_spawn(&server, xvfb, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(displayPipe[1]);
    // Xvfb writes its display number once it accepts connections.
    char number[16] = {};
    const ssize_t length = ::read(displayPipe[0], number, sizeof(number) - 1);

    if (length > 0) {
        const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));
        const DisplayProbe held = ProbeHeld({nullptr, display.c_str(), nullptr, nullptr});
        EXPECT_EQ(held.QtPlatform(), "xcb");
        // The held connection keeps a server without other clients from resetting, which
        // would drop the next connections (Qt's own) while it resets.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Probe({"wayland;xcb", display.c_str(), nullptr, nullptr}), "xcb");
        }
    } else {
        ADD_FAILURE() << "Xvfb did not start";
    }
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    ::close(displayPipe[0]);
}

}  // namespace
}  // namespace brenvik
