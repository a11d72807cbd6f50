#pragma once

#include <stdexcept>
#include <string>
#include <utility>

#include "base/Translate.h"

namespace brenvik {

// The one error type of the program. Its text is what the user reads in the error box,
// so every throw site passes the exact wording the user is meant to see. A detail, when
// there is one, is shown after the text: what a library says of the failure in its own
// words.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message, std::string detail = {})
        : std::runtime_error(message), detail_(std::move(detail)) {}
    const std::string& Detail() const { return detail_; }

  private:
    std::string detail_;
};

// Raised when a pixel block cannot be had: the system refused the memory, or the size is
// beyond what this program is willing to allocate (see kMaxPixelBlockBytes).
class OutOfResourcesError : public Error {
  public:
    OutOfResourcesError() : Error(Tr("Out of system resources")) {}
};

}  // namespace brenvik
