// TIFF reader: the first image of the file as an Rgb32 bitmap, as stored, then made Rgb24 and
// turned upright by its Orientation tag as a job turns a picture decoded whole.
#include <cstddef>
#include <cstdint>

#include "MemoryFile.h"
#include "TiffClaim.h"
#include "base/Error.h"
#include "imaging/Orientation.h"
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
        int orientation = 1;
        brenvik::Bitmap bitmap = brenvik::LoadTiffAsBitmap(path, &orientation);
        if (brenvik::fuzz::SmallEnoughToProcess(bitmap.Width(), bitmap.Height())) {
            bitmap.SetPixelFormat(brenvik::PixelFormat::Rgb24);
            brenvik::Oriented(bitmap, orientation);
        }
    } catch (const brenvik::Error&) {
    }
    return 0;
}
