#pragma once

// libheif glue shared by the HEIF/AVIF reader and the AVIF writer: owners of libheif's
// objects, and its one-time initialisation.

#include <libheif/heif.h>

#include <string>

#include "base/ByteBuffer.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageMetadata.h"

#include <memory>

namespace brenvik::heif {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(const heif_image* image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<const heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<const heif_image, ImageRelease>;

// Registers libheif's built-in decoders and encoders, once for the whole program.
void InitialiseLibheif();

// libheif's text of an error, without the line break some of its messages end in; fallback
// when it gives none.
std::string ErrorText(const heif_error& error, const std::string& fallback);

// EncodeAvif (PictureWriter.h) at another libaom speed (0..9): what the benchmark that chose
// the writer's speed measures.
ByteBuffer EncodeAvifWith(const Bitmap& picture, int quality, const OutputMetadata& metadata,
                          const std::string& path, int speed);

}  // namespace brenvik::heif
