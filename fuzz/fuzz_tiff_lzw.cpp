// The TIFF strip reader's own LZW decoder and predictor, on their own. An input is
//
//   bytes 0-2  the decoded size wanted, little-endian, taken modulo 1 MiB + 1
//   byte  3    samples per pixel for undoing horizontal differencing; 0: not undone
//   bytes 4-5  pixels per row for undoing it, little-endian
//   the rest   the LZW stream
//
// The output buffer is a heap block of exactly the decoded size plus the slack the decoder
// may write, so AddressSanitizer reports any write beyond that. Where the decoder and libtiff
// both decode a stream, they must agree on its bytes: the strip reader's rows are those of
// the whole-file reader, which decodes through libtiff, wherever libtiff decodes every strip.
//
// The seeds in fuzz/seeds/lzw are single strips (TIFFReadRawStrip) of the LZW test TIFFs in
// ../shared/testdata and fuzz/seeds/tiff, each behind the header its strip decodes with.
#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "MemoryFile.h"
#include "imaging/TiffLzw.h"
#include "imaging/TiffReader.h"

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::uint32_t kLargestOutput = 1u << 20;

struct Header {
    std::size_t outSize;
    std::size_t samples;
    std::size_t width;
};

Header ReadHeader(const std::uint8_t* data) {
    const std::uint32_t size = data[0] | data[1] << 8 | data[2] << 16;
    return {size % (kLargestOutput + 1), data[3], static_cast<std::size_t>(data[4] | data[5] << 8)};
}

void Put16(std::vector<std::uint8_t>& file, std::uint32_t value) {
    file.push_back(static_cast<std::uint8_t>(value));
    file.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& file, std::uint32_t value) {
    Put16(file, value & 0xFFFF);
    Put16(file, value >> 16);
}

// A little-endian TIFF file whose one image is a single row of outSize 8-bit grey samples,
// stored as the LZW stream given.
std::vector<std::uint8_t> OneRowLzwTiff(const std::uint8_t* stream, std::size_t size,
                                        std::size_t outSize) {
    struct Field {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t value;
    };
    constexpr std::uint16_t kShort = 3;
    constexpr std::uint16_t kLong = 4;
    constexpr std::uint32_t kFields = 9;
    constexpr std::uint32_t kStreamOffset = 8 + 2 + kFields * 12 + 4;
    const Field fields[kFields] = {
        {TIFFTAG_IMAGEWIDTH, kLong, static_cast<std::uint32_t>(outSize)},
        {TIFFTAG_IMAGELENGTH, kLong, 1},
        {TIFFTAG_BITSPERSAMPLE, kShort, 8},
        {TIFFTAG_COMPRESSION, kShort, COMPRESSION_LZW},
        {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISBLACK},
        {TIFFTAG_STRIPOFFSETS, kLong, kStreamOffset},
        {TIFFTAG_SAMPLESPERPIXEL, kShort, 1},
        {TIFFTAG_ROWSPERSTRIP, kLong, 1},
        {TIFFTAG_STRIPBYTECOUNTS, kLong, static_cast<std::uint32_t>(size)},
    };
    std::vector<std::uint8_t> file = {'I', 'I', 42, 0};
    Put32(file, 8);
    Put16(file, kFields);
    for (const Field& field : fields) {
        Put16(file, field.tag);
        Put16(file, field.type);
        Put32(file, 1);
        if (field.type == kShort) {
            Put16(file, field.value);
            Put16(file, 0);
        } else {
            Put32(file, field.value);
        }
    }
    Put32(file, 0);  // no further image
    file.insert(file.end(), stream, stream + size);
    return file;
}

// Aborts, as a finding, when libtiff decodes the stream to other bytes than decoded.
void ExpectLibtiffBytes(const std::uint8_t* stream, std::size_t size, const std::uint8_t* decoded,
                        std::size_t outSize) {
    static brenvik::fuzz::MemoryFile file;
    const std::vector<std::uint8_t> tiffBytes = OneRowLzwTiff(stream, size, outSize);
    TIFF* tiff = TIFFOpen(file.Hold(tiffBytes.data(), tiffBytes.size()).c_str(), "r");
    if (tiff == nullptr) {
        std::fprintf(stderr, "libtiff cannot open the one-row file\n");
        std::abort();
    }
    std::vector<std::uint8_t> expected(outSize);
    const tmsize_t got =
        TIFFReadEncodedStrip(tiff, 0, expected.data(), static_cast<tmsize_t>(outSize));
    TIFFClose(tiff);
    if (got == static_cast<tmsize_t>(outSize) &&
        std::memcmp(expected.data(), decoded, outSize) != 0) {
        std::fprintf(stderr, "decoded other bytes than libtiff\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    brenvik::SilenceTiffMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeaderBytes) {
        return 0;
    }
    const Header header = ReadHeader(data);
    const std::uint8_t* stream = data + kHeaderBytes;
    const std::size_t streamSize = size - kHeaderBytes;
    const std::unique_ptr<std::uint8_t[]> out(
        new std::uint8_t[header.outSize + brenvik::kLzwSlack]);
    if (!brenvik::DecodeTiffLzw(stream, streamSize, out.get(), header.outSize)) {
        return 0;  // the strip reader leaves the strip to libtiff
    }
    if (header.outSize > 0) {
        ExpectLibtiffBytes(stream, streamSize, out.get(), header.outSize);
    }
    const std::size_t rowBytes = header.width * header.samples;
    if (rowBytes > 0) {
        brenvik::UndoHorizontalDifferencing8(out.get(), header.outSize / rowBytes, header.width,
                                             header.samples);
    }
    return 0;
}
