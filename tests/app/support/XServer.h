#pragma once

#include <sys/types.h>

#include <string>

namespace brenvik::test {

// An Xvfb server on a display number of its own choosing, without other clients, stopped
// when the object goes. Its screen has the given colour depth in bits per pixel.
class XServer {
  public:
    explicit XServer(int depth = 24);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    static bool Installed();
    // ":<number>", or "" when the server did not start.
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    int numberPipe_ = -1;
    std::string display_;
};

}  // namespace brenvik::test
