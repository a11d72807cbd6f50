// Bitmap file reader: load, then the conversion every resize starts with.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"
#include "base/Error.h"
#include "imaging/Bitmap.h"

namespace {

std::uint32_t Little(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Width, height and depth as the header claims them (the 12-byte OS/2 header or any
// longer one), or nothing for a file too short to claim anything.
struct Claim {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bits = 0;
    // Rows padded to 4 bytes, as the reader stores them; in floating point, as up to 2^31
    // rows of 2^47 bits do not fit in 64 bits.
    double Bytes() const {
        const double rowBytes = std::ceil(static_cast<double>(width) * bits / 32) * 4;
        return rowBytes * static_cast<double>(height);
    }
};

bool ReadClaim(const std::uint8_t* data, std::size_t size, Claim& claim) {
    if (size < 30) {
        return false;
    }
    if (Little(data + 14, 4) == 12) {
        claim = {Little(data + 18, 2), Little(data + 20, 2), Little(data + 24, 2)};
    } else {
        claim.width = static_cast<std::int32_t>(Little(data + 18, 4));
        claim.height = static_cast<std::int32_t>(Little(data + 22, 4));
        claim.bits = Little(data + 28, 2);
    }
    claim.width = claim.width < 0 ? -claim.width : claim.width;
    claim.height = claim.height < 0 ? -claim.height : claim.height;
    return true;
}

// Pictures the reader would honestly allocate and clear at hundreds of megabytes are
// skipped; everything smaller, and everything beyond the ceiling, is read.
bool WorthReading(const std::uint8_t* data, std::size_t size) {
    Claim claim;
    if (!ReadClaim(data, size, claim)) {
        return true;
    }
    constexpr double kQuickBytes = 64.0 * 1024 * 1024;
    constexpr double kCeiling = 1024.0 * 1024 * 1024;
    return claim.Bytes() <= kQuickBytes || claim.Bytes() > kCeiling;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    if (!WorthReading(data, size)) {
        return 0;
    }
    try {
        brenvik::Bitmap bitmap;
        bitmap.LoadBmpFile(file.Hold(data, size));
        if (brenvik::fuzz::SmallEnoughToProcess(bitmap.Width(), bitmap.Height())) {
            bitmap.SetPixelFormat(brenvik::PixelFormat::Rgb24);
        }
    } catch (const brenvik::Error&) {
        // Refusing a file with the program's error is the expected outcome.
    }
    return 0;
}
