// JPEG object: load, decode, and encode again what decoded, the way a resize uses it.
#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"
#include "base/Error.h"
#include "imaging/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    try {
        brenvik::TJPEGImage source;
        // Odd-sized inputs decode as for an 8-bit screen, so both output paths are reached.
        source.PixelFormat =
            size % 2 == 1 ? brenvik::JpegPixelFormat::jf8Bit : brenvik::JpegPixelFormat::jf24Bit;
        source.LoadFromFile(file.Hold(data, size));
        const auto pixels = static_cast<std::uint64_t>(source.Width()) * source.Height();
        // Every decoded pixel takes at least a byte, so the ceiling refuses these at once.
        if (!brenvik::fuzz::SmallEnoughToProcess(source.Width(), source.Height()) &&
            !brenvik::fuzz::BeyondCeiling(pixels)) {
            return 0;
        }
        brenvik::Bitmap picture;
        source.AssignTo(picture);

        brenvik::TJPEGImage output;
        output.CompressionQuality = 75;
        output.ProgressiveEncoding = source.ProgressiveEncoding;
        output.Assign(picture);
        output.CompressedData();
    } catch (const brenvik::Error&) {
    }
    return 0;
}
