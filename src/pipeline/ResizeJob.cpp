#include "pipeline/ResizeJob.h"

#include <sys/stat.h>

#include <exception>
#include <optional>
#include <utility>

#include "base/Error.h"
#include "base/FileIo.h"
#include "base/PathText.h"
#include "imaging/Bitmap.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"
#include "imaging/TiffReader.h"
#include "pipeline/Prefetch.h"
#include "pipeline/SourceMetadata.h"
#include "pipeline/SourceReader.h"
#include "pipeline/StreamedSource.h"
#include "resample/Resampler.h"

namespace brenvik {

namespace {

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Every message box is shown with the window out of the always-on-top band, so the box
// cannot end up behind it.
Prompt::Answer Ask(JobServices& services, const Options& options, const std::string& text,
                   const std::string& path) {
    services.windowStyle.SetStayOnTop(false);
    const Prompt::Answer answer = services.prompt.AskOkCancel(text, path);
    if (options.stayOnTop) {
        services.windowStyle.SetStayOnTop(true);
    }
    return answer;
}

// Shows an OK/Cancel message for a skipped file; Cancel stops the rest of the batch.
void ReportSkipped(JobServices& services, const Options& options, const std::string& text,
                   const std::string& path, bool& abbruch) {
    if (Ask(services, options, text, path) == Prompt::Answer::Cancel) {
        abbruch = true;
    }
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string SizeText(TargetSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// A source as the job has it once it is read: already resampled to its target size (and
// perhaps encoded), or the whole picture in bitmap - or, when its target cannot be made,
// only its size: nothing is decoded for a picture that could only fail. Sizes are upright.
struct Source {
    std::optional<ResampledSource> resampled;
    Bitmap bitmap;
    std::optional<std::pair<std::int32_t, std::int32_t>> sizeOnly;  // width, height
    ImageMetadata metadata;

    TargetSize Target(std::int32_t width, std::int32_t height, bool percent) const {
        if (resampled) {
            return ComputeTargetSize(resampled->sourceWidth, resampled->sourceHeight, width, height,
                                     percent);
        }
        if (sizeOnly) {
            return ComputeTargetSize(sizeOnly->first, sizeOnly->second, width, height, percent);
        }
        return ComputeTargetSize(bitmap.Width(), bitmap.Height(), width, height, percent);
    }
};

// Whether the target of a source of this size has pixels but cannot be made; a size beyond
// 32 bits counts as such.
bool TargetCannotBeMade(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t width,
                        std::int32_t height, const Options& options) {
    try {
        const TargetSize size =
            ComputeTargetSize(sourceWidth, sourceHeight, width, height, options.percent);
        return size.width > 0 && size.height > 0 && !TargetFits(size, options);
    } catch (const OutOfResourcesError&) {
        return true;
    }
}

// Turns a whole decoded picture upright; one of fewer bits is made Rgb24 first.
void TurnUpright(Bitmap& bitmap, int orientation) {
    if (orientation == 1 || bitmap.Width() < 1 || bitmap.Height() < 1) {
        return;
    }
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    bitmap = Oriented(bitmap, orientation);
}

// Reads a JPEG source: decoded ahead by the batch, or decoded now straight into the
// resampler, or - for pictures that do not decode to 24 bits, and sizes without pixels -
// decoded whole into the bitmap. jpeg holds what loading the file sets in it.
Source ReadJpegSource(const std::string& path, std::int32_t width, std::int32_t height,
                      const Options& options, JobServices& services, TJPEGImage& jpeg) {
    Source source;
    if (services.prefetch != nullptr) {
        source.resampled = services.prefetch->Take(path);
        if (source.resampled) {
            jpeg.ProgressiveEncoding = source.resampled->progressive;
            source.metadata = source.resampled->metadata;
            return source;
        }
    }
    jpeg.LoadFromFile(path);
    source.metadata = jpeg.Metadata();
    const int orientation = OrientationToApply(source.metadata, options);
    const auto [uprightWidth, uprightHeight] =
        UprightSides(jpeg.Width(), jpeg.Height(), orientation);
    if (uprightWidth > 0 && uprightHeight > 0 &&
        TargetCannotBeMade(uprightWidth, uprightHeight, width, height, options)) {
        source.sizeOnly.emplace(uprightWidth, uprightHeight);
        return source;
    }
    source.resampled = DecodeLoadedResampled(jpeg, ResampleTargetFor(width, height, options), true);
    if (!source.resampled) {
        jpeg.AssignTo(source.bitmap);
        TurnUpright(source.bitmap, orientation);
    }
    return source;
}

// Reads a PNG, WebP, HEIF or AVIF source straight into the resampler, turned upright. A
// target without pixels, or one that cannot be made, leaves the picture undecoded: the job
// meets it with the size alone.
Source ReadPictureSource(SourceReader kind, const std::string& path, std::int32_t width,
                         std::int32_t height, const Options& options) {
    const std::unique_ptr<PictureReader> reader = OpenPicture(kind, path);
    Source source;
    source.metadata = reader->Metadata();
    const int orientation = OrientationToApply(source.metadata, options);
    source.resampled =
        ReadPictureResampled(*reader, orientation, ResampleTargetFor(width, height, options));
    if (!source.resampled) {
        source.sizeOnly = UprightSides(reader->Width(), reader->Height(), orientation);
    }
    return source;
}

bool NotOlder(const struct stat& output, const struct stat& source) {
    return output.st_mtim.tv_sec > source.st_mtim.tv_sec ||
           (output.st_mtim.tv_sec == source.st_mtim.tv_sec &&
            output.st_mtim.tv_nsec >= source.st_mtim.tv_nsec);
}

// Whether the file this job would write is there already and not older than its source,
// judged from the source's headers alone.
bool OutputUpToDate(const std::string& path, std::int32_t width, std::int32_t height,
                    const Options& options) {
    if (options.clipboard) {
        return false;
    }
    const std::optional<PictureSize> source = ReadPictureSize(path, options.autoRotate);
    if (!source) {
        return false;
    }
    TargetSize size;
    try {
        size = ComputeTargetSize(source->width, source->height, width, height, options.percent);
    } catch (const OutOfResourcesError&) {
        return false;
    }
    if (size.width <= 0 || size.height <= 0) {
        return false;
    }
    const std::string output =
        OutputName(path, size, options) + (options.outputJpg ? ".jpg" : ".bmp");
    struct stat outputInfo {};
    struct stat sourceInfo {};
    return ::stat(output.c_str(), &outputInfo) == 0 && S_ISREG(outputInfo.st_mode) &&
           ::stat(path.c_str(), &sourceInfo) == 0 && NotOlder(outputInfo, sourceInfo);
}

// Writes a target that was encoded as it was resampled, with this job's quality and the
// source's progressive setting: the bytes the JPEG object would write.
void WriteEncoded(const ResampledSource& resampled, const std::string& path) {
    if (resampled.encodeError) {
        std::rethrow_exception(resampled.encodeError);
    }
    WriteFileAtomically(path, resampled.encoded->data(), resampled.encoded->size());
}

}  // namespace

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
    if (services.skipUpToDate && OutputUpToDate(path, width, height, options)) {
        return JobOutcome::UpToDate;
    }
    const std::string fileName = FileNamePart(path);
    // One JPEG object reads a JPEG source and writes the JPEG output, so what the source
    // sets in it (progressive encoding) carries over to the output.
    TJPEGImage jpeg;
    jpeg.PixelFormat = services.jpegPixelFormat;

    bool skipped = false;
    Source source;
    const SourceReader reader = ReaderForPath(path);
    switch (reader) {
        case SourceReader::Jpeg:
            source = ReadJpegSource(path, width, height, options, services, jpeg);
            break;
        case SourceReader::Bmp:
            source.resampled = ReadBmpResampled(path, ResampleTargetFor(width, height, options));
            if (!source.resampled) {
                source.bitmap.LoadBmpFile(path);
            }
            break;
        case SourceReader::Tiff:
            source.resampled = ReadTiffResampled(path, ResampleTargetFor(width, height, options));
            if (!source.resampled) {
                source.bitmap = LoadTiffAsBitmap(path, &source.metadata.orientation);
                TurnUpright(source.bitmap, OrientationToApply(source.metadata, options));
            }
            if (options.outputJpg && !options.clipboard) {
                source.metadata.icc = ReadTiffIccProfile(path);  // only a JPEG file carries it
            }
            break;
        case SourceReader::Png:
        case SourceReader::Webp:
        case SourceReader::Heif:
            source = ReadPictureSource(reader, path, width, height, options);
            break;
        case SourceReader::Unsupported:
            skipped = true;
            ReportSkipped(services, options,
                          "Does not support selected file format of " + Quoted(fileName), path,
                          abbruch);
            break;
    }
    if (options.targetFolder && !IsDirectory(options.targetDir)) {
        skipped = true;
        Ask(services, options, "Selected directory does not exist anymore!", "");
        abbruch = true;
    }
    if (skipped) {
        return JobOutcome::Skipped;
    }
    if (options.clipboard && !services.clipboard.Available()) {
        ReportSkipped(services, options,
                      "Cannot put " + Quoted(fileName) +
                          " on the clipboard: no display is available. The file is skipped.",
                      path, abbruch);
        return JobOutcome::Skipped;
    }

    const TargetSize size = source.Target(width, height, options.percent);
    if (size.width <= 0 || size.height <= 0) {
        // Such a picture has no pixels: nothing is written rather than an empty file.
        ReportSkipped(services, options,
                      "Cannot resize " + Quoted(fileName) + " to " + SizeText(size) +
                          ": the new size has no pixels. The file is skipped.",
                      path, abbruch);
        return JobOutcome::Skipped;
    }
    CheckTargetFits(size, options);
    const std::string outputName = OutputName(path, size, options);
    // The output keeps its source's date, when asked to, once it is written whole.
    const auto written = [&](const std::string& output) {
        if (options.keepDate) {
            KeepModificationTime(path, output);
        }
        return JobOutcome::Written;
    };
    if (source.resampled && source.resampled->Encoded()) {
        WriteEncoded(*source.resampled, outputName + ".jpg");
        return written(outputName + ".jpg");
    }
    Bitmap bitmap;
    if (source.resampled) {
        bitmap = std::move(source.resampled->picture);
    } else {
        bitmap = std::move(source.bitmap);
        ResampleBitmap(size.width, size.height, KernelLanczos3, 0.0f, bitmap);
    }
    if (!options.outputJpg) {
        if (options.clipboard) {
            services.clipboard.CopyToClipboard(bitmap);
        } else {
            bitmap.SaveBmpFile(outputName + ".bmp");
            return written(outputName + ".bmp");
        }
        return JobOutcome::Written;
    }
    // The quality is set before the picture is assigned and before anything is output.
    jpeg.CompressionQuality = options.jpgQuality;
    jpeg.Assign(std::move(bitmap));  // not used after this
    if (options.clipboard) {
        // The clipboard receives the resampled picture itself; nothing is encoded.
        services.clipboard.CopyToClipboard(jpeg.Picture());
        return JobOutcome::Written;
    }
    jpeg.SetOutputMetadata(OutputMetadataFor(source.metadata, size, options));
    jpeg.SaveToFile(outputName + ".jpg");
    return written(outputName + ".jpg");
}

}  // namespace brenvik
