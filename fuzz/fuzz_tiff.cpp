// TIFF reader: the first image of the file as an Rgb32 bitmap.
#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"
#include "TiffClaim.h"
#include "base/Error.h"
#include "imaging/TiffReader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brenvik::SilenceTiffMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static brenvik::fuzz::MemoryFile file;
    const std::string& path = file.Hold(data, size);
    if (!brenvik::fuzz::TiffWorthReading(path)) {
        return 0;
    }
    try {
        brenvik::Bitmap bitmap = brenvik::LoadTiffAsBitmap(path);
        if (brenvik::fuzz::SmallEnoughToProcess(bitmap.Width(), bitmap.Height())) {
            bitmap.SetPixelFormat(brenvik::PixelFormat::Rgb24);
        }
    } catch (const brenvik::Error&) {
    }
    return 0;
}
