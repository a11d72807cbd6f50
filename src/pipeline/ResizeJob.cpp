#include "pipeline/ResizeJob.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "base/Error.h"
#include "base/FileIo.h"
#include "base/PathText.h"
#include "base/Translate.h"
#include "imaging/Bitmap.h"
#include "imaging/Orientation.h"
#include "imaging/PictureReader.h"
#include "imaging/PictureWriter.h"
#include "imaging/TiffReader.h"
#include "pipeline/BatchFiles.h"
#include "pipeline/FileSizeFit.h"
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

std::string SizeText(TargetSize size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// A source as the job has it once it is read: already resampled to its target size (and
// perhaps encoded), or the whole picture, upright, in bitmap - or neither, when its target
// cannot be made: nothing is decoded for a picture that could only fail.
struct Source {
    std::optional<ResampledSource> resampled;
    Bitmap bitmap;
    ImageMetadata metadata;
};

// Turns a whole decoded picture upright; one of fewer bits is made Rgb24 first.
void TurnUpright(Bitmap& bitmap, int orientation) {
    if (orientation == 1 || bitmap.Width() < 1 || bitmap.Height() < 1) {
        return;
    }
    bitmap.SetPixelFormat(PixelFormat::Rgb24);
    bitmap = Oriented(bitmap, orientation);
}

bool NotOlder(const struct stat& output, const struct stat& source) {
    return output.st_mtim.tv_sec > source.st_mtim.tv_sec ||
           (output.st_mtim.tv_sec == source.st_mtim.tv_sec &&
            output.st_mtim.tv_nsec >= source.st_mtim.tv_nsec);
}

// Whether the file the plan writes is there already, finished and not older than its source.
// A finished output is never empty: an empty file is left over from something else.
bool OutputUpToDate(const JobPlan& plan, const std::string& path) {
    if (plan.output.empty() || !plan.HasPixels()) {
        return false;
    }
    struct stat outputInfo {};
    struct stat sourceInfo {};
    return ::stat(plan.output.c_str(), &outputInfo) == 0 && S_ISREG(outputInfo.st_mode) &&
           outputInfo.st_size > 0 && ::stat(path.c_str(), &sourceInfo) == 0 &&
           NotOlder(outputInfo, sourceInfo);
}

// Makes the folder an output goes into under the chosen folder, and the folders above it,
// when they are missing.
void MakeOutputFolder(const std::string& output) {
    const std::string folder = FolderPart(output);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw Error(Fill(Tr("Cannot create folder \"%1\". %2"), {folder, error.message()}));
    }
}

// Writes a target that was encoded as it was resampled, with this job's quality and the
// source's progressive setting: the bytes the JPEG object would write.
void WriteEncoded(const ResampledSource& resampled, const std::string& path) {
    if (resampled.encodeError) {
        std::rethrow_exception(resampled.encodeError);
    }
    WriteFileAtomically(path, resampled.encoded->data(), resampled.encoded->size());
}

// The job of one file. Its plan is made once, as soon as the size the picture is stored at
// is known - from the headers, or from the file as its reader opens it - and whatever decodes
// and writes the picture follows it; a plan is made again only for a file that turns out not
// to be the one planned for (it changed meanwhile).
class Job {
  public:
    Job(const std::string& path, std::int32_t width, std::int32_t height, const Options& options,
        JobServices& services, bool& abbruch)
        : path_(path),
          fileName_(FileNamePart(path)),
          width_(width),
          height_(height),
          options_(options),
          services_(services),
          abbruch_(abbruch) {
        // One JPEG object reads a JPEG source and writes the JPEG output, so what the source
        // sets in it (progressive encoding) carries over to the output.
        jpeg_.PixelFormat = services.jpegPixelFormat;
    }

    JobOutcome Run();

  private:
    // Each step that can skip the job returns false when it did, having said why.
    bool NotAnOutputOfTheBatch();
    bool PlanFromHeaders();
    // Makes the plan for a picture stored so, unless the plan made is for it already.
    bool Plan(const PictureSize& stored);
    bool TakeOutput();
    enum class Ahead { None, Taken, Skipped };
    Ahead TakeDecodedAhead();
    bool Read(SourceReader reader);
    bool ReadJpeg();
    bool ReadPicture(SourceReader reader);
    template <typename ReadBands, typename LoadWhole>
    bool ReadBanded(ReadBands readBands, LoadWhole loadWhole);
    bool ReadTiff();
    ResampleTarget Target() const { return ResampleTargetFor(*plan_, options_); }
    JobOutcome Write();
    ByteBuffer Encoded(const Bitmap& picture, int quality) const;
    JobOutcome WriteWithinLimit(Bitmap bitmap);
    bool TakeFinalOutput(TargetSize size);
    JobOutcome Written(const std::string& output);
    void Skip(const std::string& text) {
        ReportSkipped(services_, options_, text, path_, abbruch_);
    }

    const std::string& path_;
    const std::string fileName_;
    const std::int32_t width_;
    const std::int32_t height_;
    const Options& options_;
    JobServices& services_;
    bool& abbruch_;
    TJPEGImage jpeg_;
    std::optional<JobPlan> plan_;
    Source source_;
};

// A file this batch has written (or found written) as an output is never resized again.
bool Job::NotAnOutputOfTheBatch() {
    const std::optional<std::string> owner =
        services_.files != nullptr ? services_.files->OutputOf(path_) : std::nullopt;
    if (owner) {
        Skip(Fill(Tr("Cannot resize \"%1\": it is the output of \"%2\" of this batch. The file "
                     "is skipped."),
                  {fileName_, FileNamePart(*owner)}));
    }
    return !owner;
}

// Plans from the file's headers alone, before the file is read; no plan yet when they cannot
// be read (the job meets that where it reads the file).
bool Job::PlanFromHeaders() {
    const std::optional<PictureSize> stored = ReadPictureSize(path_, false);
    return !stored || Plan(*stored);
}

bool Job::Plan(const PictureSize& stored) {
    if (plan_ && plan_->IsFor(stored)) {
        return true;
    }
    plan_ = PlanJob(path_, stored, width_, height_, options_, services_.outputFolder);
    return TakeOutput();
}

// Within a batch an output replaces no source of the batch, and one output is written for
// one source.
bool Job::TakeOutput() {
    if (services_.files == nullptr || plan_->output.empty() || !plan_->Usable()) {
        return true;
    }
    const std::optional<BatchFiles::Obstacle> obstacle =
        services_.files->TakeOutput(plan_->output, path_);
    if (obstacle) {
        const std::string output = FileNamePart(plan_->output);
        Skip(obstacle->isSource
                 ? Fill(Tr("Cannot write \"%1\" for \"%2\": it is a picture of this batch. The "
                           "file is skipped."),
                        {output, fileName_})
                 : Fill(Tr("Cannot write \"%1\" for \"%2\": \"%3\" of this batch writes it. The "
                           "file is skipped."),
                        {output, fileName_, FileNamePart(obstacle->owner)}));
    }
    return !obstacle;
}

// The source as the batch's read-ahead decoded it, when it did and by a plan for the picture
// this job planned for, if it has planned already: Taken, the plan and output taken over;
// Skipped when that output cannot be taken (the job has said why). None leaves the file to
// the job's own reading, which meets any failure of the read-ahead again.
Job::Ahead Job::TakeDecodedAhead() {
    if (services_.prefetch == nullptr) {
        return Ahead::None;
    }
    std::optional<PrefetchedSource> taken = services_.prefetch->Take(path_);
    if (!taken || (plan_ && !plan_->IsFor(taken->plan.stored))) {
        return Ahead::None;
    }
    if (!plan_) {
        plan_ = std::move(taken->plan);
        if (!TakeOutput()) {
            return Ahead::Skipped;
        }
    }
    source_.metadata = taken->source.metadata;
    source_.resampled = std::move(taken->source);
    return Ahead::Taken;
}

bool Job::Read(SourceReader reader) {
    switch (reader) {
        case SourceReader::Jpeg:
            return ReadJpeg();
        case SourceReader::Bmp:
            return ReadBanded(ReadBmpResampled, [](const std::string& path, int&) {
                Bitmap bitmap;
                bitmap.LoadBmpFile(path);
                return bitmap;
            });
        case SourceReader::Tiff:
            return ReadTiff();
        case SourceReader::Png:
        case SourceReader::Webp:
        case SourceReader::Heif:
            return ReadPicture(reader);
        case SourceReader::Unsupported:
            break;
    }
    return true;
}

// A JPEG source: decoded ahead by the batch, or decoded now straight into the resampler, or -
// for pictures that do not decode to 24 bits, and sizes without pixels - decoded whole into
// the bitmap. A target that cannot be made leaves it undecoded.
bool Job::ReadJpeg() {
    switch (TakeDecodedAhead()) {
        case Ahead::Taken:
            jpeg_.ProgressiveEncoding = source_.resampled->progressive;
            return true;
        case Ahead::Skipped:
            return false;
        case Ahead::None:
            break;
    }
    jpeg_.LoadFromFile(path_);
    source_.metadata = jpeg_.Metadata();
    if (!Plan(StoredSize(jpeg_))) {
        return false;
    }
    if (plan_->uprightWidth > 0 && plan_->uprightHeight > 0 && plan_->CannotBeMade()) {
        return true;
    }
    source_.resampled = DecodeLoadedResampled(jpeg_, Target(), true);
    if (!source_.resampled) {
        jpeg_.AssignTo(source_.bitmap);
        TurnUpright(source_.bitmap, plan_->orientation);
    }
    return true;
}

// A PNG, WebP, HEIF or AVIF source, decoded ahead by the batch or now straight into the
// resampler, turned upright. A target that is not usable leaves the picture undecoded: the
// job meets it with the plan alone.
bool Job::ReadPicture(SourceReader reader) {
    if (const Ahead ahead = TakeDecodedAhead(); ahead != Ahead::None) {
        return ahead == Ahead::Taken;
    }
    const std::unique_ptr<PictureReader> picture = OpenPicture(reader, path_);
    source_.metadata = picture->Metadata();
    if (!Plan({picture->Width(), picture->Height(), source_.metadata.orientation})) {
        return false;
    }
    source_.resampled = ReadPictureResampled(*picture, Target());
    return true;
}

// A bitmap or TIFF file: decoded ahead by the batch, or a band of rows at a time into the
// resampler (readBands) when it can be, else loaded whole as stored (loadWhole, which gives
// the orientation it is stored with) and turned upright - and planned again, should the
// picture loaded not be the one the headers gave.
template <typename ReadBands, typename LoadWhole>
bool Job::ReadBanded(ReadBands readBands, LoadWhole loadWhole) {
    if (const Ahead ahead = TakeDecodedAhead(); ahead != Ahead::None) {
        return ahead == Ahead::Taken;
    }
    if (!plan_ && !PlanFromHeaders()) {
        return false;
    }
    if (plan_) {
        source_.resampled = readBands(path_, Target());
    }
    if (source_.resampled) {
        return true;
    }
    int orientation = 1;
    source_.bitmap = loadWhole(path_, orientation);
    if (!Plan({source_.bitmap.Width(), source_.bitmap.Height(), orientation})) {
        return false;
    }
    TurnUpright(source_.bitmap, plan_->orientation);
    return true;
}

// A TIFF file; its profile is read only for an output file that carries one (any but BMP).
bool Job::ReadTiff() {
    const auto loadWhole = [](const std::string& path, int& orientation) {
        return LoadTiffAsBitmap(path, &orientation);
    };
    if (!ReadBanded(ReadTiffResampled, loadWhole)) {
        return false;
    }
    if (OutputFormatOf(options_) != OutputFormat::Bmp && !options_.clipboard) {
        source_.metadata.icc = ReadTiffIccProfile(path_);
    }
    return true;
}

JobOutcome Job::Run() {
    if (!NotAnOutputOfTheBatch()) {
        return JobOutcome::Skipped;
    }
    if (services_.skipUpToDate) {
        if (!PlanFromHeaders()) {
            return JobOutcome::Skipped;
        }
        if (plan_ && OutputUpToDate(*plan_, path_)) {
            return JobOutcome::UpToDate;
        }
    }
    bool skipped = false;
    const SourceReader reader = ReaderForPath(path_);
    if (reader == SourceReader::Unsupported) {
        skipped = true;
        Skip(Fill(Tr("Does not support selected file format of \"%1\""), {fileName_}));
    } else if (!Read(reader)) {
        return JobOutcome::Skipped;
    }
    if (options_.targetFolder && !IsDirectory(options_.targetDir)) {
        skipped = true;
        Ask(services_, options_, Tr("Selected directory does not exist anymore!"), "");
        abbruch_ = true;
    }
    if (skipped) {
        return JobOutcome::Skipped;
    }
    if (options_.clipboard && !services_.clipboard.Available()) {
        Skip(Fill(Tr("Cannot put \"%1\" on the clipboard: no display is available. The file is "
                     "skipped."),
                  {fileName_}));
        return JobOutcome::Skipped;
    }
    return Write();
}

JobOutcome Job::Write() {
    const TargetSize size = plan_->Target();
    if (!plan_->HasPixels()) {
        // Such a picture has no pixels: nothing is written rather than an empty file.
        Skip(Fill(Tr("Cannot resize \"%1\" to %2: the new size has no pixels. The file is "
                     "skipped."),
                  {fileName_, SizeText(size)}));
        return JobOutcome::Skipped;
    }
    ThrowForLimit(plan_->limit);
    if (options_.targetFolder && !services_.outputFolder.empty() && !plan_->output.empty()) {
        MakeOutputFolder(plan_->output);
    }
    if (source_.resampled && source_.resampled->Encoded()) {
        WriteEncoded(*source_.resampled, plan_->output);
        return Written(plan_->output);
    }
    Bitmap bitmap;
    if (source_.resampled) {
        bitmap = std::move(source_.resampled->picture);
    } else {
        bitmap = std::move(source_.bitmap);
        if (!plan_->WholePicture()) {
            bitmap = Cropped(bitmap, plan_->region);
        }
        ResampleBitmap(size.width, size.height, KernelLanczos3, 0.0f, bitmap);
    }
    if (options_.clipboard) {
        // The clipboard receives the resampled picture itself, whatever the format; nothing
        // is encoded.
        services_.clipboard.CopyToClipboard(bitmap);
        return JobOutcome::Written;
    }
    if (options_.maxFileSize != 0) {
        return WriteWithinLimit(std::move(bitmap));
    }
    switch (OutputFormatOf(options_)) {
        case OutputFormat::Bmp:
            bitmap.SaveBmpFile(plan_->output);
            return Written(plan_->output);
        case OutputFormat::Jpeg:
            // The quality is set before the picture is assigned and before anything is output.
            jpeg_.CompressionQuality = options_.jpgQuality;
            jpeg_.Assign(std::move(bitmap));  // not used after this
            jpeg_.SetOutputMetadata(OutputMetadataFor(source_.metadata, size, options_));
            jpeg_.SaveToFile(plan_->output);
            return Written(plan_->output);
        default: {
            const ByteBuffer bytes = Encoded(bitmap, options_.jpgQuality);
            WriteFileAtomically(plan_->output, bytes.data(), bytes.size());
            return Written(plan_->output);
        }
    }
}

// The output file's bytes for the picture at a quality (which PNG ignores), with the metadata
// the output carries; BMP is written by the bitmap itself.
ByteBuffer Job::Encoded(const Bitmap& picture, int quality) const {
    const OutputMetadata metadata =
        OutputMetadataFor(source_.metadata, {picture.Width(), picture.Height()}, options_);
    switch (OutputFormatOf(options_)) {
        case OutputFormat::Jpeg:
            return EncodeJpeg(picture, quality, jpeg_.ProgressiveEncoding, metadata);
        case OutputFormat::Png:
            return EncodePng(picture, metadata, plan_->output);
        case OutputFormat::Webp:
            return EncodeWebp(picture, quality, metadata, plan_->output);
        case OutputFormat::Avif:
            return EncodeAvif(picture, quality, metadata, plan_->output);
        case OutputFormat::Bmp:
            break;
    }
    throw std::logic_error("a BMP file is not encoded in memory");
}

// Under a file-size limit: the highest quality that fits, or a smaller picture, named by its
// size (FitFileSize). A picture made smaller takes its new name as its output, as it would
// have taken the planned one.
JobOutcome Job::WriteWithinLimit(Bitmap bitmap) {
    const OutputFormat format = OutputFormatOf(options_);
    try {
        if (format == OutputFormat::Bmp) {
            const TargetSize size =
                BmpSizeWithin({bitmap.Width(), bitmap.Height()}, options_.maxFileSize);
            if (!TakeFinalOutput(size)) {
                return JobOutcome::Skipped;
            }
            if (size.width != bitmap.Width() || size.height != bitmap.Height()) {
                ResampleBitmap(size.width, size.height, KernelLanczos3, 0.0f, bitmap);
            }
            bitmap.SaveBmpFile(plan_->output);
            return Written(plan_->output);
        }
        const FittedOutput fitted = FitFileSize(
            bitmap,
            {[&](const Bitmap& picture, int quality) { return Encoded(picture, quality); },
             HasQuality(format)},
            options_.jpgQuality, options_.maxFileSize);
        if (!TakeFinalOutput(fitted.size)) {
            return JobOutcome::Skipped;
        }
        WriteFileAtomically(plan_->output, fitted.bytes.data(), fitted.bytes.size());
        return Written(plan_->output);
    } catch (const LimitUnreachable& unreachable) {
        // TRANSLATORS: %1 is the file's name, %2 the limit in bytes, %3 the smallest file's
        // bytes.
        throw Error(Fill(HasQuality(format)
                             ? Tr("Cannot make \"%1\" fit in %2 bytes: even at 1x1 pixels and "
                                  "the lowest quality its file takes %3 bytes")
                             : Tr("Cannot make \"%1\" fit in %2 bytes: even at 1x1 pixels its "
                                  "file takes %3 bytes"),
                         {fileName_, std::to_string(options_.maxFileSize),
                          std::to_string(unreachable.smallest)}));
    }
}

// The output of a picture made smaller than planned is named by its final size.
bool Job::TakeFinalOutput(TargetSize size) {
    if (size == plan_->Target()) {
        return true;
    }
    plan_->output = OutputFile(path_, size, options_, services_.outputFolder);
    return TakeOutput();
}

// The output is whole; it keeps its source's date, when asked to.
JobOutcome Job::Written(const std::string& output) {
    if (options_.keepDate) {
        KeepModificationTime(path_, output);
    }
    if (services_.files != nullptr) {
        services_.files->Written(output);
    }
    return JobOutcome::Written;
}

}  // namespace

JobOutcome ResizeImageFile(const std::string& path, std::int32_t width, std::int32_t height,
                           const Options& options, JobServices& services, bool& abbruch) {
    return Job(path, width, height, options, services, abbruch).Run();
}

}  // namespace brenvik
