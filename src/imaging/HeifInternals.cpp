/*
 * Starts libheif once and turns its errors into trimmed text.
 */
#include "imaging/HeifInternals.h"

#include <cctype>

namespace brenvik::heif {

void InitialiseLibheif() {
    // Concurrent first callers wait here until the one initialisation ends.
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

std::string ErrorText(const heif_error& error, const std::string& fallback) {
    std::string text = error.message != nullptr ? error.message : fallback;
    // Without the cast, a negative char would make isspace undefined.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

}  // namespace brenvik::heif
