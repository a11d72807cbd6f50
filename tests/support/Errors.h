#pragma once

#include <functional>
#include <string>

#include "base/Error.h"

namespace brenvik::test {

// The text of the brenvik::Error that action throws, or "(no error)".
inline std::string ErrorMessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no error)";
}

}  // namespace brenvik::test
