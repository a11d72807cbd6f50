/*
 * Brings up a compositor for tests in steps that depend on each other: the X server first, then
 * weston as its client, then the keyboard focus for weston's window. A step that fails puts its
 * reason into unavailable_ and ends the constructor without throwing, so callers have to look at
 * that text before using the desktop. Focus is learned from weston's protocol log, which is read
 * again on each poll, and keys go in through xdotool on the X side. A separate helper scans /proc
 * for processes by their command line.
 */
#include "app/support/WaylandDesktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/support/ProgramRun.h"
#include "support/Files.h"

namespace brenvik::test {

namespace {

constexpr const char* kWeston = "/usr/bin/weston";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kSocketName = "wayland-brenvik";
constexpr auto kStartLimit = std::chrono::seconds(30);

// Tells whether something listens on the socket by really connecting to it: a socket file can
// exist before its server accepts connections. The connection is closed again at once.
bool Accepts(const std::string& socketPath) {
    sockaddr_un address{};
    // The >= keeps room for the ending NUL that strcpy writes. With Linux's 108-byte sun_path the
    // longest path that fits has 107 characters.
    if (socketPath.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool accepted =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return accepted;
}

// Starts a program without waiting for it and returns its pid, or -1 when it could not be started.
// The caller has to collect the process with waitpid.
pid_t SpawnQuietly(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The pointers borrow the callers' strings, which outlive the spawn call; the cast only
        // satisfies the signature, as posix_spawn does not change the texts.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a full path, and the list must not be
    // empty.
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

}  // namespace

WaylandDesktop::WaylandDesktop() {
    if (::access(kWeston, X_OK) != 0 || ::access(kXdotool, X_OK) != 0) {
        unavailable_ = "weston or xdotool is not installed (scripts/setup installs them)";
        return;
    }
    if (xServer_.Display().empty()) {
        unavailable_ = "Xvfb, weston's screen, is not installed or did not start";
        return;
    }
    // The compositor's runtime folder is private to its user, as XDG_RUNTIME_DIR must be.
    std::filesystem::permissions(runtime_.Path(), std::filesystem::perms::owner_all);
    weston_ = SpawnQuietly(
        {kWeston, "--backend=x11-backend.so", "--use-pixman", "--no-config",
         std::string("--socket=") + kSocketName, "--idle-time=0", "--width=1024", "--height=768",
         "--logger-scopes=log,proto", "--log=" + runtime_ / "weston.log"},
        {"DISPLAY=" + xServer_.Display(), "XDG_RUNTIME_DIR=" + runtime_.Path(),
         "PATH=/usr/bin:/bin"});
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    // Polls about every 20 ms until the socket accepts a connection. A failed spawn (-1) skips the
    // loop and gets its own message below.
    while (weston_ > 0 && !Accepts(runtime_ / kSocketName)) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while weston runs. Its pid comes back once it has exited,
        // which ends the wait early with the log as the reason instead of using up the 30 seconds.
        if (::waitpid(weston_, &status, WNOHANG) == weston_ ||
            std::chrono::steady_clock::now() > deadline) {
            unavailable_ = "weston did not start: " + ReadFileText(runtime_ / "weston.log");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (weston_ <= 0) {
        unavailable_ = "weston could not be started";
        return;
    }
    // The X server sends keys to the window under the pointer: weston's.
    const ProgramRun focused =
        RunProgram(kXdotool, {"search", "--sync", "--class", "weston", "windowfocus", "--sync"},
                   {"DISPLAY=" + xServer_.Display()}, {}, kStartLimit);
    // Both --sync options make xdotool wait, first for weston's window to appear and then for it
    // to get the focus, so status 0 means keys can be typed from here on.
    if (focused.status != 0) {
        unavailable_ = "weston's window did not take the keyboard: " + focused.errors;
    }
}

WaylandDesktop::~WaylandDesktop() {
    if (weston_ > 0) {
        ::kill(weston_, SIGTERM);
        ::waitpid(weston_, nullptr, 0);
    }
}

std::vector<std::string> WaylandDesktop::Environment() const {
    // The socket is given as a bare name, which Wayland clients look up in XDG_RUNTIME_DIR, so a
    // program needs both variables together.
    return {std::string("WAYLAND_DISPLAY=") + kSocketName, "XDG_RUNTIME_DIR=" + runtime_.Path()};
}

bool WaylandDesktop::WaitForKeyboardFocus(const std::string& appId,
                                          std::chrono::seconds limit) const {
    // "client 0x... rq xdg_toplevel@19.set_app_id("<appId>")" names the program's connection;
    // "client 0x... ev wl_keyboard@7.enter(...)" then gives that connection the keyboard.
    const std::string named = ".set_app_id(\"" + appId + "\")";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The log is read at least once, even with a limit of zero.
    do {
        std::istringstream log(ReadFileText(runtime_ / "weston.log"));
        std::string client;
        for (std::string line; std::getline(log, line);) {
            const auto at = line.find("client ");
            if (at == std::string::npos) {
                continue;
            }
            if (client.empty() && line.find(named) != std::string::npos) {
                // "client " has 7 characters, so the search for the closing space starts at the
                // id. In "client 0x55 rq" that space is at 11 and the result is the 12 characters
                // "client 0x55 ". The space at the end keeps 0x55 from matching 0x551.
                client = line.substr(at, line.find(' ', at + 7) - at + 1);  // with its space
            } else if (!client.empty() && line.compare(at, client.size(), client) == 0 &&
                       line.find(" ev wl_keyboard@") != std::string::npos &&
                       line.find(".enter(") != std::string::npos) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// True means that xdotool exited with 0, not that a window has already acted on the keys. The
// delay puts 100 ms between keystrokes.
bool WaylandDesktop::PressKeys(const std::vector<std::string>& keys) const {
    std::vector<std::string> arguments = {"key", "--delay", "100"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return RunProgram(kXdotool, arguments, {"DISPLAY=" + xServer_.Display()}, {},
                      std::chrono::seconds(30))
               .status == 0;
}

// Looks through the numeric folders of /proc. The arguments in cmdline are separated by NUL bytes,
// so a text with a space does not match across two arguments. A process that ends during the scan
// reads as an empty command line and is not found by a non-empty text.
std::vector<pid_t> ProcessesNaming(const std::string& text) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream commandLine(entry.path() / "cmdline", std::ios::binary);
        const std::string arguments((std::istreambuf_iterator<char>(commandLine)),
                                    std::istreambuf_iterator<char>());
        std::ifstream stat(entry.path() / "stat");
        std::string statLine;
        std::getline(stat, statLine);
        // The state follows the parenthesised command name; an ended process not yet
        // collected by its parent ("Z") runs no more.
        const auto nameEnd = statLine.rfind(')');
        // The command name may contain parentheses itself, hence the search from the end. In "7
        // (sh) Z 1" the last ")" is at 5 and the state at 7.
        const bool ended = nameEnd != std::string::npos && nameEnd + 2 < statLine.size() &&
                           statLine[nameEnd + 2] == 'Z';
        if (!ended && arguments.find(text) != std::string::npos) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

}  // namespace brenvik::test
