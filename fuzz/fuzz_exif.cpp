// EXIF editing (libexif): the orientation, and the EXIF prepared for an output, which must
// read back as EXIF with the output's orientation and nothing more to take out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/Exif.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the output's size and whether the orientation was applied.
    if (size < 1) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    const std::vector<std::uint8_t> exif(data + 1, data + size);
    const int orientation = brenvik::ExifOrientation(exif);
    if (orientation < 1 || orientation > 8) {
        std::abort();
    }
    const std::int32_t width = 1 + (choice & 0x0F) * 4099;
    const std::int32_t height = 1 + (choice >> 4) * 70001;
    const std::vector<std::uint8_t> output =
        brenvik::ExifForOutput(exif, width, height, (choice & 1) != 0);
    if (!output.empty()) {
        // Edited once more, the output parses again and keeps an applied orientation.
        const std::vector<std::uint8_t> again =
            brenvik::ExifForOutput(output, width, height, false);
        if (again.empty() || ((choice & 1) != 0 && brenvik::ExifOrientation(again) != 1)) {
            std::abort();
        }
    }
    return 0;
}
