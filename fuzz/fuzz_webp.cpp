// The WebP reader (libwebp, its demuxer and animation decoder): open, metadata, rows.
#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"
#include "PictureDecoding.h"
#include "base/Error.h"
#include "imaging/PictureReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    try {
        auto reader = brenvik::OpenWebp(file.Hold(data, size));
        brenvik::fuzz::DecodeLikeAResize(*reader);
    } catch (const brenvik::Error&) {
    }
    return 0;
}
