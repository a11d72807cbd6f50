#pragma once

// libpng glue shared by the PNG reader and writer: the allocation budget of one file, the
// decoder that owns libpng's structures (a header of its own, so that tests can hand a decoder
// a small budget and see every byte returned when it fails), and the guard that turns libpng's
// fatal errors into our own without unwinding through its frames.
//
// libpng reports a fatal error by longjmp from its error callback. A C++ exception must never
// pass through libpng's C frames, so every libpng call runs under RunGuarded (as libjpeg's do,
// JpegInternals.h): the jump lands in a frame of trivially destructible locals, and the error
// is thrown from our own frame afterwards.

#include <png.h>

#include <cstddef>
#include <string>

#include "base/ByteBuffer.h"
#include "imaging/Bitmap.h"
#include "imaging/ImageMetadata.h"

namespace brenvik::png {

// What libpng may still allocate for one file. Each block is counted with its header, and
// returned when libpng frees it; refused says an allocation was turned down.
struct Budget {
    std::size_t left = 0;
    bool refused = false;
};

// libpng's fatal error text, as its error callback recorded it; libpng's error pointer.
struct Messages {
    char error[200] = {};
};

// The error callback: records the text in the Messages given as error pointer and jumps back
// to the innermost RunGuarded.
extern "C" void RecordErrorAndJump(png_structp png, png_const_charp message);

struct Input {
    const ByteBuffer* data = nullptr;
    std::size_t at = 0;
};

// libpng's read structure and its two info structures (before and after the image data),
// destroyed together, also when the decoder's constructor fails half-way.
struct ReadStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;

    ReadStructs() = default;
    ReadStructs(const ReadStructs&) = delete;
    ReadStructs& operator=(const ReadStructs&) = delete;
    ~ReadStructs();
};

// One libpng read of a datastream held in memory, which must outlive it, as the budget must.
// Errors are the PNG reader's ("Cannot read PNG file ..."); OutOfResourcesError when libpng's
// structures cannot be had.
class Decoder {
  public:
    Decoder(const ByteBuffer& data, const std::string& path, Budget& budget);
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    png_structp Png() const { return structs_.png; }
    png_infop Info() const { return structs_.info; }
    png_infop End() const { return structs_.end; }

    // Runs libpng calls; a fatal error becomes the reader's error (and the decoder is
    // unusable after it), as does a chunk libpng dropped for want of memory.
    template <typename Step>
    void Call(Step&& step);

  private:
    // The error of a failed call: libpng's fatal error, or with completed the dropped chunk.
    [[noreturn]] void Fail(bool completed) const;
    std::string Reason() const;

    std::string path_;
    Budget& budget_;
    Input input_;
    Messages messages_;
    ReadStructs structs_;
};

// Runs call() with libpng's jump target set; false when libpng raised a fatal error, after
// which only destroying the decoder is allowed. Everything between this frame and the error
// callback is skipped by longjmp: this function and the calls it runs keep only trivially
// destructible locals, and throw nothing.
template <typename Call>
[[nodiscard]] bool RunGuarded(png_structp png, Call& call) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    call();
    return true;
}

template <typename Step>
void Decoder::Call(Step&& step) {
    const bool completed = RunGuarded(structs_.png, step);
    if (!completed || budget_.refused) {
        Fail(completed);
    }
}

// EncodePng (PictureWriter.h) at another zlib level (0..9) and set of row filters
// (PNG_FILTER_NONE, PNG_FILTER_SUB, ..., PNG_ALL_FILTERS for libpng's choice per row): what
// the benchmark that chose the writer's settings measures.
ByteBuffer EncodePngWith(const Bitmap& picture, const OutputMetadata& metadata,
                         const std::string& path, int compressionLevel, int rowFilters);

}  // namespace brenvik::png
