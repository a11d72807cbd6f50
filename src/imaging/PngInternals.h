#pragma once

// libpng glue shared by the PNG reader and writer: the record of libpng's messages and the
// guard that turns libpng's fatal errors into our own without unwinding through its frames.
//
// libpng reports a fatal error by longjmp from its error callback. A C++ exception must never
// pass through libpng's C frames, so every libpng call runs under RunGuarded (as libjpeg's do,
// JpegInternals.h): the jump lands in a frame of trivially destructible locals, and the error
// is thrown from our own frame afterwards.

#include <png.h>

#include <csetjmp>
#include <string>

#include "base/ByteBuffer.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageMetadata.h"

namespace brenvik::png {

// What libpng said: the fatal error's text, and (for the reader) whether a chunk was dropped
// for its size or its damage, which libpng only warns about. libpng's error pointer.
struct Messages {
    char error[200] = {};
    bool chunkTooLarge = false;
};

// The error callback: records the text in the Messages given as error pointer and jumps back
// to the innermost RunGuarded.
extern "C" void RecordErrorAndJump(png_structp png, png_const_charp message);

// Runs call() with libpng's jump target set; false when libpng raised a fatal error, after
// which only destroying the libpng structures is allowed. Everything between this frame and
// the error callback is skipped by longjmp: this function and the calls it runs keep only
// trivially destructible locals, and throw nothing.
template <typename Call>
[[nodiscard]] bool RunGuarded(png_structp png, Call& call) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    call();
    return true;
}

// EncodePng (PictureWriter.h) at another zlib level (0..9) and set of row filters
// (PNG_FILTER_NONE, PNG_FILTER_SUB, ..., PNG_ALL_FILTERS for libpng's choice per row): what
// the benchmark that chose the writer's settings measures.
ByteBuffer EncodePngWith(const Bitmap& picture, const OutputMetadata& metadata,
                         const std::string& path, int compressionLevel, int rowFilters);

}  // namespace brenvik::png
