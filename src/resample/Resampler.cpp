#include "resample/Resampler.h"

#include <stdexcept>
#include <utility>

namespace brenvik {

namespace {

KernelFunction SelectKernel(std::uint8_t kernel) {
    if (kernel != KernelLanczos3) {
        throw std::invalid_argument("ResampleBitmap: unknown kernel selector");
    }
    return Lanczos3Kernel;
}

}  // namespace

void ResampleBitmap(std::int32_t newWidth, std::int32_t newHeight, std::uint8_t kernel,
                    float radius, Bitmap& bitmap) {
    if (newWidth < 0 || newHeight < 0) {
        throw std::invalid_argument("ResampleBitmap: sizes must not be negative");
    }
    const KernelFunction kernelFunction = SelectKernel(kernel);
    if (radius == 0.0f) {
        radius = kLanczos3DefaultRadius;
    }
    Bitmap target;
    target.SetPixelFormat(PixelFormat::Rgb24);
    target.SetSize(newWidth, newHeight);  // white
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    ResampleTwoPass(kernelFunction, bitmap, target, radius);
    // Taking the target's block over gives the bitmap the target's picture, size and format
    // exactly as a copy would, without copying it.
    bitmap = std::move(target);
}

}  // namespace brenvik
