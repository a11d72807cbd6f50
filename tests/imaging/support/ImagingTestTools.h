#pragma once

// Helpers for the JPEG and TIFF tests: test data paths, running the reference
// command-line tools (djpeg, cjpeg, tiff2rgba) and reading their PNM output.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdint>

#include <tiffio.h>

#include "imaging/Bitmap.h"
#include "support/Files.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace brenvik::testing {

inline std::string TestDataPath(const std::string& relative) {
    return std::string(BRENVIK_TESTDATA_DIR) + "/" + relative;
}

using test::ReadFileBytes;
using test::WriteFileBytes;

// Quotes a path for /bin/sh.
inline std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs a shell command line and returns its exit status (-1 when it did not exit normally).
inline int ToolStatus(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a shell command line; true when it exits with status 0.
inline bool RunTool(const std::string& command) {
    return ToolStatus(command) == 0;
}

// A binary PGM (P5) or PPM (P6) picture with 8-bit samples, rows top to bottom.
struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 for PGM, 3 for PPM
    std::vector<std::uint8_t> samples;

    const std::uint8_t* Pixel(int x, int y) const {
        return samples.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

inline Pnm ReadPnm(const std::string& path) {
    Pnm pnm;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> pnm.width >> pnm.height >> maxValue;
    in.get();  // the single white-space byte before the samples
    if (!in || maxValue != 255 || (magic != "P5" && magic != "P6")) {
        ADD_FAILURE() << "not an 8-bit binary PNM: " << path;
        return {};
    }
    pnm.channels = magic == "P5" ? 1 : 3;
    pnm.samples.resize(static_cast<std::size_t>(pnm.width) * pnm.height * pnm.channels);
    in.read(reinterpret_cast<char*>(pnm.samples.data()),
            static_cast<std::streamsize>(pnm.samples.size()));
    if (!in) {
        ADD_FAILURE() << "short PNM: " << path;
    }
    return pnm;
}

inline void WritePpm(const std::string& path, const Pnm& pnm) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << (pnm.channels == 1 ? "P5" : "P6") << "\n" << pnm.width << " " << pnm.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(pnm.samples.data()),
              static_cast<std::streamsize>(pnm.samples.size()));
}

// A picture as top-down R, G, B samples (indexed pixels looked up in the colour table).
inline Pnm AsRgb(const Bitmap& picture) {
    Bitmap copy;
    copy.Assign(picture);
    copy.SetPixelFormat(PixelFormat::Rgb24);
    Pnm rgb{copy.Width(), copy.Height(), 3, {}};
    for (int y = 0; y < copy.Height(); ++y) {
        const std::uint8_t* row = copy.RowPointer(y);
        for (int x = 0; x < copy.Width(); ++x) {
            rgb.samples.insert(rgb.samples.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
        }
    }
    return rgb;
}

// A PGM as a PPM of three equal samples per pixel; a PPM as it is.
inline Pnm AsRgb(const Pnm& pnm) {
    if (pnm.channels == 3) {
        return pnm;
    }
    Pnm rgb{pnm.width, pnm.height, 3, {}};
    for (const std::uint8_t grey : pnm.samples) {
        rgb.samples.insert(rgb.samples.end(), {grey, grey, grey});
    }
    return rgb;
}

// Writes an 8-bit RGB TIFF file in strips of rowsPerStrip rows, fillRow(y, row) making the
// 3 * width bytes of each row.
inline void WriteRgbTiff(
    const std::string& path, std::uint32_t width, std::uint32_t height, std::uint32_t rowsPerStrip,
    std::uint16_t compression, std::uint16_t predictor, std::uint16_t orientation,
    const std::function<void(std::uint32_t, std::vector<std::uint8_t>&)>& fillRow) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    if (predictor != PREDICTOR_NONE) {
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor);
    }
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    for (std::uint32_t y = 0; y < height; ++y) {
        fillRow(y, row);
        ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    TIFFClose(tiff);
}

}  // namespace brenvik::testing
