#pragma once

// Decoders for libheif that leave a coded picture's colours as they are. libheif 1.15 turns the
// YCbCr pictures its decoders give into RGB at once, with floating-point arithmetic that its
// arm64 build rounds otherwise than its x86-64 one (fused multiply-add). These decoders -
// libde265 for HEVC and dav1d for AV1, driven exactly as libheif's own decoders drive them -
// hand libheif each YCbCr picture as if it were RGB: the R plane holds Y, G holds Cb and B
// holds Cr, chroma repeated to every pixel as libheif's conversion takes it (the nearest
// sample, no interpolation). libheif then only moves samples (rotation, mirroring, cropping,
// grids, alpha, interleaving), and the reader converts them with YcbcrToRgb (HeifColour.h).
// Monochrome pictures are handed over as libheif's decoders hand them over: libheif's
// treatment of them is the same on every machine.

#include <libheif/heif.h>

#include <mutex>
#include <vector>

#include "imaging/HeifColour.h"

namespace brenvik::heif {

// What one decoding of a coded picture gave.
struct DecodedPicture {
    Nclx stream;         // the colour description in the coded stream
    bool ycbcr = false;  // false: monochrome, handed over as it is
};

// The decoders of one libheif context, registered with it for the context's life (give it
// up first) and preferred to libheif's own; they record every picture they decode.
class YcbcrDecoders {
  public:
    explicit YcbcrDecoders(heif_context* context);
    ~YcbcrDecoders();
    YcbcrDecoders(const YcbcrDecoders&) = delete;
    YcbcrDecoders& operator=(const YcbcrDecoders&) = delete;

    // The pictures decoded since the last Clear, in the order their decodings ended.
    std::vector<DecodedPicture> Pictures() const;
    void Clear();

    // Called by the decoders, possibly from libheif's threads.
    void Record(const DecodedPicture& picture);

  private:
    int slot_;
    mutable std::mutex mutex_;
    std::vector<DecodedPicture> pictures_;
};

// The threads one picture's decoding may use (SetDecoderThreads); 0 leaves it to each
// decoder.
int DecoderThreads();

}  // namespace brenvik::heif
