/*
 * Starts Xvfb with the caller's environment and learns its display number through a pipe, which
 * the constructor reads until the server reports. Failure throws nothing and leaves the display
 * text empty. The destructor ends the server, waits for it and only then closes the pipe.
 */
#include "app/support/XServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

extern char** environ;

namespace brenvik::test {

namespace {
constexpr const char* kXvfb = "/usr/bin/Xvfb";
}

bool XServer::Installed() {
    return ::access(kXvfb, X_OK) == 0;
}

XServer::XServer(int depth) {
    int numberPipe[2];
    if (::pipe(numberPipe) != 0) {
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child keeps just the write end, under the same descriptor number that -displayfd
    // receives as text.
    posix_spawn_file_actions_addclose(&actions, numberPipe[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string fd = std::to_string(numberPipe[1]);
    std::string screen = "640x480x" + std::to_string(depth);
    char* argv[] = {const_cast<char*>(kXvfb),
                    const_cast<char*>("-displayfd"),
                    fd.data(),
                    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),
                    const_cast<char*>("-screen"),
                    const_cast<char*>("0"),
                    screen.data(),
                    nullptr};
    const bool started = posix_spawn(&pid_, kXvfb, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(numberPipe[1]);
    numberPipe_ = numberPipe[0];
    if (!started) {
        pid_ = -1;
        return;
    }
    // Xvfb writes its display number once it accepts connections. The pipe stays open:
    // the server writes the number again whenever it resets.
    char number[16] = {};
    // The write end was closed in this process above, so if Xvfb exits without writing, the read
    // returns 0 instead of blocking for good.
    if (::read(numberPipe_, number, sizeof(number) - 1) > 0) {
        // "99\n" becomes ":99". The zeroed buffer is read one byte short, so strcspn finds an end
        // even without a newline.
        display_ = ":" + std::string(number, std::strcspn(number, "\n"));
    }
}

XServer::~XServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (numberPipe_ >= 0) {
        ::close(numberPipe_);
    }
}

}  // namespace brenvik::test
