// The built program on a Wayland desktop without any X display: weston, from outside, with
// keys typed into the window and the clipboard read by wl-paste as another program would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/support/ProgramRun.h"
#include "app/support/WaylandDesktop.h"
#include "imaging/Bitmap.h"
#include "support/Files.h"
#include "support/TempFolder.h"

namespace brenvik {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = BRENVIK_PROGRAM;
// The window's Wayland application id: the name of the program's menu entry.
constexpr char kAppId[] = "io.github.brenvik.Brenvik";
constexpr char kWlPaste[] = "/usr/bin/wl-paste";
constexpr char kWlCopy[] = "/usr/bin/wl-copy";
constexpr char kXclip[] = "/usr/bin/xclip";
constexpr auto kLimit = std::chrono::seconds(60);

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class WaylandTest : public testing::Test {
  protected:
    WaylandTest() {
        for (const char* folder : {"home", "config/Brenvik", "pics", "bin"}) {
            fs::create_directories(root / folder);
        }
        fs::create_symlink(kProgram, root / "bin/brenvik");
    }

    // The test's folders and the desktop's variables: no DISPLAY.
    std::vector<std::string> Environment(const test::WaylandDesktop& desktop) const {
        std::vector<std::string> environment = {
            "HOME=" + root / "home",
            "XDG_CONFIG_HOME=" + root / "config",
            "PATH=" + root / "bin" + ":/usr/bin:/bin",
            // Qt 6.4's Wayland plugin leaves its connection's objects, its keymaps and the
            // clipboard's last data unfreed at exit; a sanitized build's leak check would
            // report them as this program's (the other checks stay on).
            "ASAN_OPTIONS=detect_leaks=0",
        };
        const std::vector<std::string> wayland = desktop.Environment();
        environment.insert(environment.end(), wayland.begin(), wayland.end());
        return environment;
    }
    std::string Picture(const std::string& name, std::int32_t width, std::int32_t height) const {
        Bitmap bitmap;
        bitmap.SetSize(width, height);
        bitmap.SaveBmpFile(root / ("pics/" + name));
        return root / ("pics/" + name);
    }
    void StoreSettings(const std::string& valueLines) const {
        test::WriteFileText(root / "config/Brenvik/settings.reg",
                            "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_CURRENT_USER\\Software\\Brenvik]\n" +
                                valueLines);
    }
    std::string KeyFile() const { return test::ReadFileText(root / "config/Brenvik/settings.reg"); }
    // What another program reading the clipboard gets.
    test::ProgramRun Paste(const test::WaylandDesktop& desktop,
                           const std::vector<std::string>& arguments) const {
        return test::RunProgram(kWlPaste, arguments, Environment(desktop), {}, kLimit);
    }

    test::TempFolder root;
};

#define SKIP_WITHOUT(desktop)                    \
    if (!(desktop).Unavailable().empty()) {      \
        GTEST_SKIP() << (desktop).Unavailable(); \
    }

// The window opens on Wayland alone and is used by the keyboard. The compositor places it and
// tells nobody where: the stored place stays as it was, while the other values are written.
// "Stay on Top", which Wayland leaves to the compositor, switched on the shown window (here
// on, off, on and off) does nothing the user would notice: no message, and the window keeps
// the focus for the keys that follow.
TEST_F(WaylandTest, TheWindowOpensAndLeavesTheStoredPlaceAsItWas) {
    const test::WaylandDesktop desktop;
    SKIP_WITHOUT(desktop);
    const std::string place = "\"brenvik-Top\"=dword:00000064\n\"brenvik-Left\"=dword:000000c8\n";
    StoreSettings(place +
                  "\"brenvik-StayOnTop\"=dword:00000001\n\"brenvik-Width\"=dword:00000280\n");

    auto window = std::async(std::launch::async, [&] {
        return test::RunProgram("brenvik", {}, Environment(desktop), {}, kLimit);
    });
    const bool focused = desktop.WaitForKeyboardFocus(kAppId, kLimit);
    EXPECT_TRUE(focused) << "the window did not take the keyboard";
    if (focused) {
        EXPECT_TRUE(desktop.PressKeys({"alt+t", "alt+t", "alt+t", "ctrl+w"}));
    }
    const test::ProgramRun run = window.get();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");

    const std::string written = KeyFile();
    EXPECT_NE(written.find(place), std::string::npos) << written;
    EXPECT_NE(written.find("\"brenvik-StayOnTop\"=dword:00000000\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\"brenvik-Width\"=dword:00000280\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\"brenvik-Percent\"=dword:00000000\n"), std::string::npos) << written;
}

// After a clipboard run has ended - a script's run given options, and a run given only files
// with the clipboard chosen - another program pastes the picture, in the types an X11
// clipboard run offers. Whoever waited for the run goes on at once: a shell reading its
// output through a pipe is not held by the program that stays to serve the picture, which
// ends once another program takes the clipboard.
TEST_F(WaylandTest, AClipboardRunLeavesThePictureInTheTypesOfX11) {
    if (::access(kWlPaste, X_OK) != 0 || ::access(kWlCopy, X_OK) != 0 ||
        ::access(kXclip, X_OK) != 0) {
        GTEST_SKIP() << "wl-clipboard and xclip are not installed (scripts/setup installs them)";
    }
    const std::string picture = Picture("a.bmp", 16, 12);
    struct Case {
        const char* label;
        std::string settings;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"options", "", {"--clipboard", "--size", "8x0"}},
        {"files only",
         "\"brenvik-Width\"=dword:00000008\n\"brenvik-Height\"=dword:00000000\n"
         "\"brenvik-SameAsSource\"=dword:00000000\n\"brenvik-Clipboard\"=dword:00000001\n",
         {}},
    };
    for (const Case& run : cases) {
        SCOPED_TRACE(run.label);
        // The compositor takes a picture from a program without a window only while its
        // clipboard is empty (weston keeps one placed with input against it): one each.
        const test::WaylandDesktop desktop;
        SKIP_WITHOUT(desktop);
        StoreSettings(run.settings);
        std::vector<std::string> arguments = run.options;
        arguments.push_back(picture);
        std::string command = "{ brenvik";
        for (const std::string& option : run.options) {
            command += " " + option;
        }
        command += " \"$1\"; echo \"status $?\"; } 2>&1 | cat";
        const test::ProgramRun resized = test::RunProgram("/bin/sh", {"-c", command, "sh", picture},
                                                          Environment(desktop), {}, kLimit);
        EXPECT_EQ(resized.out, "status 0\n");

        const test::ProgramRun png = Paste(desktop, {"--type", "image/png"});
        ASSERT_EQ(png.status, 0) << png.errors;
        // A PNG whose header says 8 x 6.
        ASSERT_GE(png.out.size(), 24u);
        EXPECT_EQ(png.out.substr(0, 8), "\x89PNG\r\n\x1a\n");
        EXPECT_EQ(png.out.substr(16, 8), std::string("\0\0\0\x08\0\0\0\x06", 8));
        EXPECT_TRUE(Paste(desktop, {"--type", "image/bmp"}).out.starts_with("BM"));

        // The same run on X11 (the X server weston shows on), its types read by xclip.
        const std::vector<std::string> onX11 = {
            "HOME=" + root / "home", "XDG_CONFIG_HOME=" + root / "config",
            "PATH=" + root / "bin" + ":/usr/bin:/bin", "DISPLAY=" + desktop.XDisplay()};
        EXPECT_EQ(test::RunProgram("brenvik", arguments, onX11, {}, kLimit).status, 0);
        const test::ProgramRun targets = test::RunProgram(
            kXclip, {"-selection", "clipboard", "-t", "TARGETS", "-o"}, onX11, {}, kLimit);
        std::vector<std::string> x11Types;
        for (const std::string& target : Lines(targets.out)) {
            if (target.find('/') != std::string::npos) {  // media types, not X11's own
                x11Types.push_back(target);
            }
        }
        const std::vector<std::string> waylandTypes = Lines(Paste(desktop, {"--list-types"}).out);
        EXPECT_EQ(waylandTypes, x11Types);
        EXPECT_GE(waylandTypes.size(), 3u);

        EXPECT_FALSE(test::ProcessesNaming(picture).empty());
        ASSERT_EQ(
            test::RunProgram(kWlCopy, {"taken over"}, Environment(desktop), {}, kLimit).status, 0);
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        while (!test::ProcessesNaming(picture).empty() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(test::ProcessesNaming(picture), std::vector<pid_t>());
    }
}

// A compositor that keeps another picture against one from a program without input (weston
// does while it holds one placed with input) gives no sign: the program does not stay to
// serve a picture nobody asked for.
TEST_F(WaylandTest, APictureTheCompositorKeptOutLeavesNoProgramBehind) {
    if (::access(kWlCopy, X_OK) != 0) {
        GTEST_SKIP() << "wl-clipboard is not installed (scripts/setup installs it)";
    }
    const test::WaylandDesktop desktop;
    SKIP_WITHOUT(desktop);
    ASSERT_EQ(test::RunProgram(kWlCopy, {"placed first"}, Environment(desktop), {}, kLimit).status,
              0);
    const std::string picture = Picture("a.bmp", 16, 12);
    const test::ProgramRun run = test::RunProgram(
        "brenvik", {"--clipboard", "--size", "8x0", picture}, Environment(desktop), {}, kLimit);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(test::ProcessesNaming(picture), std::vector<pid_t>());
}

}  // namespace
}  // namespace brenvik
