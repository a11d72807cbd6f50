#pragma once

// Helpers for the PNG, WebP and HEIF reader and writer tests: the shared test files of a
// format, the formats' own command-line tools as references (their pictures read from PAM
// files, metadata read by exiftool), and the decoded pixels of a reader packed row after row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ImagingTestTools.h"
#include "imaging/PictureReader.h"

namespace brenvik::testing {

// A netpbm picture: PAM (P7, any depth and tuple type) or PNM (P5, P6), 8- or 16-bit samples,
// rows top to bottom, samples as 0..maxval.
struct Pam {
    int width = 0;
    int height = 0;
    int depth = 0;  // 1 grey, 2 grey + alpha, 3 RGB, 4 RGB + alpha
    std::uint32_t maxval = 0;
    std::vector<std::uint32_t> samples;
};

inline Pam ReadPam(const std::string& path) {
    Pam pam;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic == "P7") {
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line) && line != "ENDHDR") {
            std::istringstream fields(line);
            std::string key;
            fields >> key;
            if (key == "WIDTH")
                fields >> pam.width;
            if (key == "HEIGHT")
                fields >> pam.height;
            if (key == "DEPTH")
                fields >> pam.depth;
            if (key == "MAXVAL")
                fields >> pam.maxval;
        }
    } else if (magic == "P5" || magic == "P6") {
        pam.depth = magic == "P5" ? 1 : 3;
        in >> pam.width >> pam.height >> pam.maxval;
        in.get();
    } else {
        ADD_FAILURE() << "not a PAM or PNM file: " << path;
        return {};
    }
    const std::size_t count = static_cast<std::size_t>(pam.width) * pam.height * pam.depth;
    const int sampleBytes = pam.maxval > 255 ? 2 : 1;
    std::vector<std::uint8_t> bytes(count * sampleBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in || pam.maxval == 0) {
        ADD_FAILURE() << "short or empty PAM: " << path;
        return {};
    }
    pam.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        pam.samples[i] = sampleBytes == 1 ? bytes[i] : (bytes[2 * i] << 8) | bytes[2 * i + 1];
    }
    return pam;
}

// What a reader must make of a reference picture: B, G, R rows, colour composited over white
// and rounded to 8 bits by CompositeOverWhite. sampleShift first drops that many low bits of
// every sample (a tool that widens 10-bit samples to 16 bits by shifting them up).
inline std::vector<std::uint8_t> ExpectedBgr(const Pam& pam, int sampleShift = 0) {
    const std::uint32_t max = pam.maxval >> sampleShift;
    std::vector<std::uint8_t> bgr;
    bgr.reserve(static_cast<std::size_t>(pam.width) * pam.height * 3);
    const bool alpha = pam.depth == 2 || pam.depth == 4;
    const bool grey = pam.depth <= 2;
    for (std::size_t at = 0; at < pam.samples.size(); at += pam.depth) {
        const auto sample = [&](int i) { return pam.samples[at + i] >> sampleShift; };
        const std::uint32_t a = alpha ? sample(pam.depth - 1) : max;
        for (int channel : {2, 1, 0}) {
            bgr.push_back(CompositeOverWhite(sample(grey ? 0 : channel), a, max));
        }
    }
    return bgr;
}

// A reader's picture, B, G, R rows packed one after the other.
inline std::vector<std::uint8_t> DecodedBgr(PictureReader& reader) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(reader.Width()) * reader.Height() * 3);
    std::size_t row = 0;
    std::vector<std::uint8_t> buffer;
    reader.DecodeRows(
        [&](std::size_t rowBytes) {
            EXPECT_EQ(rowBytes, 3 * static_cast<std::size_t>(reader.Width()));
            buffer.assign(rowBytes, 0xA5);
            return buffer.data();
        },
        [&] {
            ASSERT_LT(row, static_cast<std::size_t>(reader.Height()));
            std::copy(buffer.begin(), buffer.end(), bgr.begin() + row * buffer.size());
            ++row;
        });
    EXPECT_EQ(row, static_cast<std::size_t>(reader.Height()));
    return bgr;
}

// How many bytes of two pictures differ, and by how much at most.
struct Difference {
    std::size_t count = 0;
    int largest = 0;
};

inline Difference Compare(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference difference;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const int d = std::abs(a[i] - b[i]);
        difference.count += d != 0;
        difference.largest = std::max(difference.largest, d);
    }
    return difference;
}

// The shared test files whose extension (lower case, without the dot) is one of extensions,
// as paths relative to the test data folder, sorted.
inline std::vector<std::string> TestFilesWithExtensions(const std::set<std::string>& extensions) {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    const fs::path root(BRENVIK_TESTDATA_DIR);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && !extension.empty() &&
            extensions.count(extension.substr(1))) {
            files.push_back(fs::relative(entry.path(), root).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The smallest EXIF with an Orientation tag: a big-endian TIFF header and IFD0 of one entry.
inline std::vector<std::uint8_t> ExifWithOrientation(std::uint16_t orientation) {
    return {'M',
            'M',
            0,
            0x2A,
            0,
            0,
            0,
            8,  // header, IFD0 at 8
            0,
            1,  // one entry
            0x01,
            0x12,
            0,
            3,
            0,
            0,
            0,
            1,  // Orientation, SHORT, 1
            static_cast<std::uint8_t>(orientation >> 8),
            static_cast<std::uint8_t>(orientation),
            0,
            0,
            0,
            0,
            0,
            0};  // no IFD1
}

// exiftool's binary extraction of one tag ("ICC_Profile", "EXIF", "XMP"); empty when none.
inline std::vector<std::uint8_t> Exiftool(const std::string& tag, const std::string& path) {
    test::TempFolder scratch;
    EXPECT_TRUE(
        RunTool("exiftool -b -" + tag + " " + Quoted(path) + " > " + Quoted(scratch / "out.bin")));
    return test::ReadFileBytes(scratch / "out.bin");
}

// exiftool's value of one tag, as a number where it has one ("EXIF:Orientation": "6").
inline std::string ExiftoolValue(const std::string& tag, const std::string& path) {
    test::TempFolder scratch;
    EXPECT_TRUE(RunTool("exiftool -n -s -s -s -" + tag + " " + Quoted(path) + " > " +
                        Quoted(scratch / "out.txt")));
    std::string text = test::ReadFileText(scratch / "out.txt");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// A test name made of a relative path's letters and digits.
inline std::string CaseName(const std::string& path) {
    std::string name = path;
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

}  // namespace brenvik::testing
