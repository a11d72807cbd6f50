#include "pipeline/ResizeJob.h"

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "imaging/Bitmap.h"
#include "imaging/BmpRows.h"
#include "base/Error.h"
#include "base/FileIo.h"
#include "imaging/TiffReader.h"
#include "base/PathText.h"
#include "pipeline/Prefetch.h"
#include "resample/Resampler.h"

namespace brenvik {

namespace {

// The size rules are evaluated in x87 extended precision (64-bit significand), each
// operation rounded in the order written. The precision shows in results: 42 / 100 * 75 is
// just below 31.5 here and rounds to 31, while double precision gives 31.5 and 32.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64,
              "the size rules need the 80-bit extended format");

// Nearest integer, ties to even (the default rounding mode).
std::int32_t RoundSide(Extended value) {
    const Extended rounded = std::nearbyint(value);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() &&
          rounded <= std::numeric_limits<std::int32_t>::max())) {
        // No picture of such a side could be allocated anyway.
        throw OutOfResourcesError();
    }
    return static_cast<std::int32_t>(rounded);
}

std::int32_t PercentOf(std::int32_t sourceSide, std::int32_t percent) {
    return RoundSide(static_cast<Extended>(sourceSide) / 100 * percent);
}

// The side that keeps the source's aspect, given the other side. A source without pixels
// has no aspect; the derived side is then 0.
std::int32_t DerivedSide(std::int32_t givenSide, std::int32_t givenSourceSide,
                         std::int32_t otherSourceSide) {
    if (givenSourceSide == 0) {
        return 0;
    }
    return RoundSide(static_cast<Extended>(givenSide) / givenSourceSide * otherSourceSide);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower-cases ASCII letters only: every recognised extension is ASCII, and a locale's own
// rules (a Turkish dotless i) must not change which reader a file gets.
std::string LowerAscii(std::string text) {
    for (char& c : text) {
        c = LowerAscii(c);
    }
    return text;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Every message box is shown with the window out of the always-on-top band, so the box
// cannot end up behind it.
Prompt::Answer Ask(JobServices& services, const Options& options, const std::string& text) {
    services.windowStyle.SetStayOnTop(false);
    const Prompt::Answer answer = services.prompt.AskOkCancel(text);
    if (options.stayOnTop) {
        services.windowStyle.SetStayOnTop(true);
    }
    return answer;
}

// Shows an OK/Cancel message for a skipped file; Cancel stops the rest of the batch.
void ReportSkipped(JobServices& services, const Options& options, const std::string& text,
                   bool& abbruch) {
    if (Ask(services, options, text) == Prompt::Answer::Cancel) {
        abbruch = true;
    }
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string SizeText(TargetSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Reads a JPEG source: decoded ahead by the batch, or decoded now straight into the
// resampler, or - for pictures that do not decode to 24 bits, and sizes without pixels -
// decoded whole into bitmap. In the first two cases the resampled picture is returned and
// jpeg holds what loading the file sets in it.
std::optional<ResampledSource> LoadJpegSource(const std::string& path, std::int32_t width,
                                              std::int32_t height, const Options& options,
                                              JobServices& services, TJPEGImage& jpeg,
                                              Bitmap& bitmap) {
    if (services.prefetch != nullptr) {
        std::optional<ResampledSource> ready = services.prefetch->Take(path);
        if (ready) {
            jpeg.ProgressiveEncoding = ready->progressive;
            return ready;
        }
    }
    std::optional<ResampledSource> resampled =
        DecodeResampled(jpeg, path, ResampleTargetFor(width, height, options), true);
    if (!resampled) {
        jpeg.AssignTo(bitmap);
    }
    return resampled;
}

// Exchanges the first and third byte of every pixel of an Rgb24 picture.
void SwapRedBlueRgb24(Bitmap& picture) {
    for (std::int32_t y = 0; y < picture.Height(); ++y) {
        std::uint8_t* pixel = picture.RowPointer(y);
        for (std::int32_t x = 0; x < picture.Width(); ++x, pixel += 3) {
            std::swap(pixel[0], pixel[2]);
        }
    }
}

// Reads a source straight into the resampler a band of rows at a time - a TIFF file stored
// plainly in strips (TiffRgbStrips), or an uncompressed 24-bit bitmap file (Bmp24Rows) -
// the rows of each core's share of the target read on that core. Nothing for other files,
// for sizes without pixels, and when reading fails: the job then loads the picture whole as
// usual, and meets any error there. rgbRows: the reader's rows are R, G, B, and the target is
// turned round to B, G, R at the end.
template <typename Reader>
std::optional<ResampledSource> ReadResampled(const std::string& path, std::int32_t width,
                                             std::int32_t height, const Options& options,
                                             bool rgbRows) {
    std::unique_ptr<Reader> reader = Reader::Open(path);
    if (!reader) {
        return std::nullopt;
    }
    ResampledSource result{reader->Width(), reader->Height(), false,
                           Bitmap(),        std::nullopt,     nullptr};
    try {
        const TargetSize size = ComputeTargetSize(result.sourceWidth, result.sourceHeight, width,
                                                  height, options.percent);
        if (size.width <= 0 || size.height <= 0) {
            return std::nullopt;
        }
        result.picture.SetPixelFormat(PixelFormat::Rgb24);
        result.picture.SetSize(size.width, size.height);
    } catch (const OutOfResourcesError&) {
        return std::nullopt;
    }
    std::atomic<bool> opened = false;
    const bool whole = ResampleFedRows(
        result.sourceWidth, result.sourceHeight, result.picture,
        [&](std::int32_t first, std::int32_t end, std::size_t rowBytes,
            const std::function<void(const std::uint8_t*)>& push) {
            // The first share reads through the file opened above, another through its own.
            std::unique_ptr<Reader> own;
            Reader* rows = reader.get();
            if (opened.exchange(true)) {
                own = Reader::Open(path);
                if (!own || own->Width() != reader->Width() || own->Height() != reader->Height()) {
                    return false;
                }
                rows = own.get();
            }
            std::vector<std::uint8_t> padded;
            const std::size_t pixelBytes = 3 * static_cast<std::size_t>(result.sourceWidth);
            return rows->ReadRows(first, end, [&](const std::uint8_t* row) {
                if (rowBytes <= pixelBytes + Reader::kRowSlack) {
                    push(row);
                    return;
                }
                padded.resize(rowBytes);
                std::memcpy(padded.data(), row, pixelBytes);
                push(padded.data());
            });
        });
    if (!whole) {
        return std::nullopt;
    }
    if (rgbRows) {
        SwapRedBlueRgb24(result.picture);
    }
    return result;
}

}  // namespace

SourceReader ReaderForPath(const std::string& path) {
    const std::string extension = LowerAscii(ExtensionOf(FileNamePart(path)));
    if (extension == "jpg" || extension == "jpeg" || extension == "jpe") {
        return SourceReader::Jpeg;
    }
    if (extension == "bmp" || extension == "dib") {
        return SourceReader::Bmp;
    }
    if (extension == "tif" || extension == "tiff") {
        return SourceReader::Tiff;
    }
    return SourceReader::Unsupported;
}

TargetSize ComputeTargetSize(std::int32_t sourceWidth, std::int32_t sourceHeight,
                             std::int32_t width, std::int32_t height, bool percent) {
    if (percent) {
        if (width != 0) {
            width = PercentOf(sourceWidth, width);
        }
        if (height != 0) {
            height = PercentOf(sourceHeight, height);
        }
    }
    if (width == 0) {
        width = DerivedSide(height, sourceHeight, sourceWidth);
    }
    if (height == 0) {
        height = DerivedSide(width, sourceWidth, sourceHeight);
    }
    return {width, height};
}

std::string OutputName(const std::string& path, TargetSize size, const Options& options) {
    std::string name = RemoveExtension(path) + "_" + SizeText(size);
    if (options.targetFolder) {
        name = options.targetDir + "/" + FileNamePart(name);
    }
    // Only the doubled separator at the joint matters, but every pair is collapsed; on Linux
    // a run of slashes names the same folder as one, so the result names the same file.
    return CollapseDoubledSeparators(name);
}

JobOutcome ResizeImageFile(const std::string& path, std::int32_t width, std::int32_t height,
                           const Options& options, JobServices& services, bool& abbruch) {
    const std::string fileName = FileNamePart(path);
    Bitmap bitmap;
    // One JPEG object reads a JPEG source and writes the JPEG output, so what the source
    // sets in it (progressive encoding) carries over to the output.
    TJPEGImage jpeg;
    jpeg.PixelFormat = services.jpegPixelFormat;

    bool skipped = false;
    // The source may come decoded straight into the resampler, already at its target size.
    std::optional<ResampledSource> resampled;
    switch (ReaderForPath(path)) {
        case SourceReader::Jpeg:
            resampled = LoadJpegSource(path, width, height, options, services, jpeg, bitmap);
            break;
        case SourceReader::Bmp:
            resampled = ReadResampled<Bmp24Rows>(path, width, height, options, false);
            if (!resampled) {
                bitmap.LoadBmpFile(path);
            }
            break;
        case SourceReader::Tiff:
            resampled = ReadResampled<TiffRgbStrips>(path, width, height, options, true);
            if (!resampled) {
                bitmap = LoadTiffAsBitmap(path);
            }
            break;
        case SourceReader::Unsupported:
            skipped = true;
            ReportSkipped(services, options,
                          "Does not support selected file format of " + Quoted(fileName), abbruch);
            break;
    }
    if (options.targetFolder && !IsDirectory(options.targetDir)) {
        skipped = true;
        Ask(services, options, "Selected directory does not exist anymore!");
        abbruch = true;
    }
    if (skipped) {
        return JobOutcome::Skipped;
    }
    if (options.clipboard && !services.clipboard.Available()) {
        ReportSkipped(services, options,
                      "Cannot put " + Quoted(fileName) +
                          " on the clipboard: no display is available. The file is skipped.",
                      abbruch);
        return JobOutcome::Skipped;
    }

    const TargetSize size =
        resampled
            ? ComputeTargetSize(resampled->sourceWidth, resampled->sourceHeight, width, height,
                                options.percent)
            : ComputeTargetSize(bitmap.Width(), bitmap.Height(), width, height, options.percent);
    if (size.width <= 0 || size.height <= 0) {
        // Such a picture has no pixels: nothing is written rather than an empty file.
        ReportSkipped(services, options,
                      "Cannot resize " + Quoted(fileName) + " to " + SizeText(size) +
                          ": the new size has no pixels. The file is skipped.",
                      abbruch);
        return JobOutcome::Skipped;
    }
    const std::string outputName = OutputName(path, size, options);
    if (resampled && resampled->Encoded()) {
        // Encoded as it was resampled, with this job's quality and the source's progressive
        // setting: the bytes the JPEG object below would write.
        if (resampled->encodeError) {
            std::rethrow_exception(resampled->encodeError);
        }
        WriteFileAtomically(outputName + ".jpg", resampled->encoded->data(),
                            resampled->encoded->size());
        return JobOutcome::Written;
    }
    if (resampled) {
        bitmap = std::move(resampled->picture);
    } else {
        ResampleBitmap(size.width, size.height, KernelLanczos3, 0.0f, bitmap);
    }
    if (!options.outputJpg) {
        if (options.clipboard) {
            services.clipboard.CopyToClipboard(bitmap);
        } else {
            bitmap.SaveBmpFile(outputName + ".bmp");
        }
        return JobOutcome::Written;
    }
    // The quality is set before the picture is assigned and before anything is output.
    jpeg.CompressionQuality = options.jpgQuality;
    jpeg.Assign(std::move(bitmap));  // not used after this
    if (options.clipboard) {
        // The clipboard receives the resampled picture itself; nothing is encoded.
        services.clipboard.CopyToClipboard(jpeg.Picture());
    } else {
        jpeg.SaveToFile(outputName + ".jpg");
    }
    return JobOutcome::Written;
}

}  // namespace brenvik
