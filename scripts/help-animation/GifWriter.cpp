/*
 * Turns a list of equally sized images into one looping GIF through giflib. The frames are first
 * reduced together to one palette and one flat array of indices, and each frame is then written
 * from its slice of that array with a table of only the colours it needs. The order of calls is
 * the order of blocks in the file: screen descriptor, loop extension, then for each frame its
 * delay followed by its pixels. A giflib failure becomes a std::runtime_error, and the owning
 * pointers release giflib's objects as it unwinds.
 */
#include "GifWriter.h"

#include <QFile>

#include <gif_lib.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kMaxColours = 256;

// Closes the file when an exception unwinds past it. A deleter must not throw, so the error is
// dropped here; the successful path closes the file by hand to see it.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

struct MapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, MapFreer>;

void Check(int result, const char* what) {
    if (result == GIF_ERROR) {
        throw std::runtime_error(std::string("GIF encoder failed: ") + what);
    }
}

// One palette index per pixel of every frame, frame after frame, and the shared palette.
struct Reduced {
    // Pixel (x, y) of frame f is at f * width * height + y * width + x.
    std::vector<GifByteType> indices;
    std::vector<GifColorType> palette;
};

// Exact colours when all frames together use at most 256 of them; otherwise giflib's
// median-cut reduction over all frames at once.
Reduced ReduceColours(const std::vector<QImage>& frames) {
    const int width = frames.front().width();
    const int height = frames.front().height();
    const std::size_t pixelsPerFrame = std::size_t(width) * height;
    const std::size_t total = pixelsPerFrame * frames.size();

    // One plane per colour, because GifQuantizeBuffer takes its input in that form.
    std::vector<GifByteType> red(total), green(total), blue(total);
    std::map<QRgb, int> exact;
    std::size_t at = 0;
    for (const QImage& frame : frames) {
        const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < width; ++x, ++at) {
                red[at] = qRed(line[x]);
                green[at] = qGreen(line[x]);
                blue[at] = qBlue(line[x]);
                // The map may grow to 257 entries and then stops, so 257 means "too many" and
                // stays distinct from exactly 256.
                if (exact.size() <= kMaxColours) {
                    // The alpha byte is forced to 0xFF so that the key equals what qRgb builds for
                    // the lookup below.
                    exact.emplace(line[x] | 0xFF000000u, 0);
                }
            }
        }
    }

    Reduced result;
    result.indices.resize(total);
    if (exact.size() <= kMaxColours) {
        // Indices follow the map's order, ascending by colour value, not the order in which
        // colours appear.
        int next = 0;
        for (auto& [colour, index] : exact) {
            index = next++;
            result.palette.push_back(GifColorType{GifByteType(qRed(colour)),
                                                  GifByteType(qGreen(colour)),
                                                  GifByteType(qBlue(colour))});
        }
        for (std::size_t i = 0; i < total; ++i) {
            const QRgb colour = qRgb(red[i], green[i], blue[i]);
            result.indices[i] = GifByteType(exact.at(colour));
        }
        return result;
    }

    // In and out: the number of colours wanted goes in, the number found comes back, and the
    // palette is cut to it afterwards.
    int size = kMaxColours;
    result.palette.resize(kMaxColours);
    // The frames are passed as one tall picture: 31 frames of 192 rows count as 5952 rows, which
    // is what gives them a common palette.
    Check(
        GifQuantizeBuffer(width, unsigned(height * frames.size()), &size, red.data(), green.data(),
                          blue.data(), result.indices.data(), result.palette.data()),
        "colour reduction");
    result.palette.resize(size);
    return result;
}

void PutLoopForever(GifFileType* gif) {
    static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                               'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopCount0[] = {1, 0, 0};  // sub-block 1, count 0: endless
    Check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE), "loop extension");
    Check(EGifPutExtensionBlock(gif, sizeof kApplication, kApplication), "loop extension");
    Check(EGifPutExtensionBlock(gif, sizeof kLoopCount0, kLoopCount0), "loop extension");
    Check(EGifPutExtensionTrailer(gif), "loop extension");
}

// A graphics control block applies to the image that follows it, so this must come directly before
// PutFrame. The frame is left in place until the next one covers it.
void PutDelay(GifFileType* gif, int delayCs) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delayCs;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType bytes[4];
    const std::size_t length = EGifGCBToExtension(&control, bytes);
    Check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), bytes), "frame delay");
}

// Writes one frame with a colour table holding only the colours the frame uses.
void PutFrame(GifFileType* gif, int width, int height, const GifByteType* shared,
              const std::vector<GifColorType>& palette) {
    // Maps a shared index to the frame's own index, numbered by first appearance; -1 marks a
    // colour not met yet.
    std::vector<int> local(palette.size(), -1);
    std::vector<GifColorType> colours;
    const std::size_t count = std::size_t(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
        if (local[shared[i]] < 0) {
            local[shared[i]] = int(colours.size());
            colours.push_back(palette[shared[i]]);
        }
    }
    // A GIF colour table has a power of two entries, at least 2: 5 colours get a table of 8, and
    // the black padding is not used by any pixel.
    const int tableSize = 1 << GifBitSize(std::max<int>(2, int(colours.size())));
    colours.resize(tableSize, GifColorType{0, 0, 0});
    ColourMap map(GifMakeMapObject(tableSize, colours.data()));
    if (!map) {
        throw std::runtime_error("GIF encoder failed: colour table");
    }
    Check(EGifPutImageDesc(gif, 0, 0, width, height, false, map.get()), "image descriptor");
    std::vector<GifPixelType> line(width);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            line[x] = GifPixelType(local[shared[std::size_t(y) * width + x]]);
        }
        Check(EGifPutLine(gif, line.data(), width), "pixels");
    }
}

}  // namespace

void WriteAnimatedGif(const QString& path, const std::vector<QImage>& frames, int delayCs) {
    if (frames.empty()) {
        throw std::runtime_error("no frames to write");
    }
    const int width = frames.front().width();
    const int height = frames.front().height();
    const Reduced reduced = ReduceColours(frames);

    int error = 0;
    // The false lets an existing file be overwritten.
    GifFile gif(EGifOpenFileName(path.toLocal8Bit().constData(), false, &error));
    if (!gif) {
        throw std::runtime_error("cannot create " + path.toStdString() + ": " +
                                 GifErrorString(error));
    }
    EGifSetGifVersion(gif.get(), true);
    // No global colour table, since each frame brings its own.
    Check(EGifPutScreenDesc(gif.get(), width, height, 8, 0, nullptr), "screen descriptor");
    PutLoopForever(gif.get());
    const std::size_t pixelsPerFrame = std::size_t(width) * height;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        PutDelay(gif.get(), delayCs);
        PutFrame(gif.get(), width, height, reduced.indices.data() + f * pixelsPerFrame,
                 reduced.palette);
    }
    // Released first, or GifCloser would close the file a second time. Closing writes the end of
    // the file, so its result counts.
    GifFileType* raw = gif.release();
    if (EGifCloseFile(raw, &error) == GIF_ERROR) {
        throw std::runtime_error("cannot finish " + path.toStdString() + ": " +
                                 GifErrorString(error));
    }
    // giflib creates the file readable by its owner only; a resource is for everyone.
    QFile::setPermissions(
        path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}
