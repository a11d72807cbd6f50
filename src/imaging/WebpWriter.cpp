// WebP outputs through libwebp: lossy, with libwebp's default settings at the quality (those
// of cwebp -q), one thread (more would only spread the same work: libwebp's bytes are the
// same either way). Metadata goes into its chunks through libwebp's mux, which then writes the
// extended (VP8X) form of the file.

#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <string>

#include "base/Translate.h"
#include "imaging/PictureFiles.h"
#include "imaging/PictureWriter.h"

namespace brenvik {

namespace {

const std::string kKind = "WebP";

// Owners of libwebp's structures.
struct Picture {
    // The constructor sets the structure up before anything can throw, so the destructor may free
    // it even when Encode stops before the import.
    WebPPicture picture;
    Picture() { WebPPictureInit(&picture); }
    ~Picture() { WebPPictureFree(&picture); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
};
struct MemoryWriter {
    // Owns the buffer that WebPMemoryWrite grows; it is freed with this object, so bytes must be
    // copied out before then.
    WebPMemoryWriter writer;
    MemoryWriter() { WebPMemoryWriterInit(&writer); }
    ~MemoryWriter() { WebPMemoryWriterClear(&writer); }
    MemoryWriter(const MemoryWriter&) = delete;
    MemoryWriter& operator=(const MemoryWriter&) = delete;
};
struct AssembledData {
    WebPData data;
    AssembledData() { WebPDataInit(&data); }
    ~AssembledData() { WebPDataClear(&data); }
    AssembledData(const AssembledData&) = delete;
    AssembledData& operator=(const AssembledData&) = delete;
};
struct MuxDelete {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
using Mux = std::unique_ptr<WebPMux, MuxDelete>;

// libwebp names its failures only by code.
std::string Reason(WebPEncodingError error) {
    // The default takes in the codes a user can do nothing about, such as a bad configuration.
    switch (error) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY:
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
            return Tr("Out of memory");
        case VP8_ENC_ERROR_BAD_DIMENSION:
            return Tr("The picture is too large for WebP");
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW:
        case VP8_ENC_ERROR_FILE_TOO_BIG:
            return Tr("The encoded picture is too large for WebP");
        default:
            return Tr("Encoding failed");
    }
}

// Copies the range, since the callers' memory belongs to an owner that frees it.
ByteBuffer BytesOf(const std::uint8_t* data, std::size_t size) {
    return ByteBuffer(data, data + size);
}

// Encode must have succeeded before Bytes is called, because Bytes reads what Encode left in
// output_. The path serves only to name the file in errors.
class Writer {
  public:
    explicit Writer(const std::string& path) : path_(path) {}

    // The VP8 bitstream in a simple RIFF file, as WebPEncode writes it.
    void Encode(const Bitmap& source, int quality) {
        WebPConfig config;
        // Fails when the library's ABI version does not match the header's.
        if (!WebPConfigInit(&config)) {
            throw Failure(Tr("Encoding failed"));
        }
        config.quality = static_cast<float>(quality);
        config.thread_level = 0;
        // Refuses a quality outside 0 to 100, so 101 ends here as "Encoding failed".
        if (!WebPValidateConfig(&config)) {
            throw Failure(Tr("Encoding failed"));
        }
        WebPPicture& picture = picture_.picture;
        // The import reads the width and height from the picture, so they must be set before it.
        picture.width = source.Width();
        picture.height = source.Height();
        // WebPEncode hands over its output piece by piece; WebPMemoryWrite appends each to the
        // memory writer that custom_ptr points at.
        picture.writer = WebPMemoryWrite;
        picture.custom_ptr = &output_.writer;
        // The bitmap's rows lie bottom up: from the top row, each next row is a row lower in
        // memory.
        if (!WebPPictureImportBGR(&picture, source.RowPointer(0),
                                  static_cast<int>(source.RowStride()))) {
            throw Failure(Reason(picture.error_code));
        }
        if (!WebPEncode(&config, &picture)) {
            throw Failure(Reason(picture.error_code));
        }
    }

    ByteBuffer Bytes(const OutputMetadata& metadata) const {
        const WebPMemoryWriter& written = output_.writer;
        // Without metadata the encoder's file is returned as it is, with no mux and no VP8X
        // header.
        if (metadata.icc.empty() && metadata.exif.empty() && metadata.xmp.empty()) {
            return BytesOf(written.mem, written.size);
        }
        const Mux mux(WebPMuxNew());
        if (!mux) {
            throw Failure(Tr("Out of memory"));
        }
        // Only a view of output_'s memory. The 0 passed to the mux here and in AddChunk means that
        // it does not copy, so output_ and the metadata must stay unchanged until WebPMuxAssemble
        // has built its own buffer.
        const WebPData image{written.mem, written.size};
        Check(WebPMuxSetImage(mux.get(), &image, 0));
        AddChunk(mux.get(), "ICCP", metadata.icc);
        AddChunk(mux.get(), "EXIF", metadata.exif);
        // A chunk name is exactly four characters, hence the trailing space.
        AddChunk(mux.get(), "XMP ", metadata.xmp);
        AssembledData assembled;
        Check(WebPMuxAssemble(mux.get(), &assembled.data));
        return BytesOf(assembled.data.bytes, assembled.data.size);
    }

  private:
    Error Failure(const std::string& reason) const {
        return picture::WriteFailure(kKind, path_, reason);
    }

    // WEBP_MUX_OK is 1 and the errors are 0 or negative, so the result has to be compared by name,
    // not tested as true or false.
    void Check(WebPMuxError error) const {
        if (error == WEBP_MUX_MEMORY_ERROR) {
            throw Failure(Tr("Out of memory"));
        }
        if (error != WEBP_MUX_OK) {
            throw Failure(Tr("The metadata cannot be written"));
        }
    }

    void AddChunk(WebPMux* mux, const char* fourcc, const std::vector<std::uint8_t>& bytes) const {
        // Empty metadata gets no chunk: with only EXIF present, the file holds no ICCP or XMP
        // chunk.
        if (!bytes.empty()) {
            const WebPData chunk{bytes.data(), bytes.size()};
            Check(WebPMuxSetChunk(mux, fourcc, &chunk, 0));
        }
    }

    std::string path_;
    // Cannot be copied, and so neither can the Writer; that matters because the picture keeps a
    // pointer into output_ after Encode.
    Picture picture_;
    MemoryWriter output_;
};

}  // namespace

ByteBuffer EncodeWebp(const Bitmap& picture, int quality, const OutputMetadata& metadata,
                      const std::string& path) {
    if (picture.Empty()) {
        throw picture::WriteFailure(kKind, path, Tr("The picture has no pixels"));
    }
    // Tested before any conversion or encoding work, and with the limit in the message: a side of
    // 16383 passes, 16384 is refused.
    if (picture.Width() > WEBP_MAX_DIMENSION || picture.Height() > WEBP_MAX_DIMENSION) {
        throw picture::WriteFailure(kKind, path,
                                    Fill(Tr("The picture is too large for WebP (%1 pixels a "
                                            "side at most)"),
                                         {std::to_string(WEBP_MAX_DIMENSION)}));
    }
    Bitmap converted;
    Writer writer(path);
    // The import takes three bytes a pixel, blue first, so the bitmap goes through AsRgb24
    // beforehand.
    writer.Encode(picture::AsRgb24(picture, converted), quality);
    return writer.Bytes(metadata);
}

}  // namespace brenvik
