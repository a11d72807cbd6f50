/*
 * Saves libpng's fatal error text, then jumps out.
 */
#include "imaging/PngInternals.h"

#include <cstdio>

namespace brenvik::png {

extern "C" void RecordErrorAndJump(png_structp png, png_const_charp message) {
    auto* messages = static_cast<Messages*>(png_get_error_ptr(png));
    // Must precede the jump, which never returns; text beyond 199 characters is cut.
    std::snprintf(messages->error, sizeof messages->error, "%s", message);
    png_longjmp(png, 1);
}

}  // namespace brenvik::png
