// Bitmap band reader: an uncompressed 24-bit bitmap read a band of rows at a time, the way a
// resize streams it into the resampler.
#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"
#include "RowReading.h"
#include "imaging/BmpRows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    brenvik::fuzz::ReadLikeAResize<brenvik::Bmp24Rows>(file.Hold(data, size));
    return 0;
}
