#include "pipeline/StreamedSource.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/Error.h"
#include "imaging/BmpRows.h"
#include "imaging/Orientation.h"
#include "imaging/TiffReader.h"
#include "pipeline/SourceMetadata.h"
#include "resample/OrientedStreamResampler.h"
#include "resample/ParallelRows.h"
#include "resample/Resampler.h"
#include "resample/RowRelay.h"
#include "resample/StreamResampler.h"

namespace brenvik {

std::size_t ResampledSource::HeldBytes() const {
    return encoded ? encoded->capacity() : picture.PixelBlockSize();
}

ResampleTarget ResampleTargetFor(const JobPlan& plan, const Options& options) {
    ResampleTarget target{plan, options, std::nullopt};
    // Under a file-size limit the target is encoded only once its size is known to fit.
    if (OutputFormatOf(options) == OutputFormat::Jpeg && !options.clipboard &&
        options.maxFileSize == 0) {
        target.jpegQuality = options.jpgQuality;
    }
    return target;
}

PictureSize StoredSize(const TJPEGImage& jpeg) {
    return {jpeg.Width(), jpeg.Height(), jpeg.Metadata().orientation};
}

namespace {

int ThreadsFor(const ResampleTarget& target) {
    return target.threads > 0 ? target.threads : DefaultThreadCount();
}

// Encodes the target rows as the resampler finishes them, so the target is never held
// whole. An encoding error ends the encoding and is kept for the job. With `aside` the rows
// are encoded on a thread of their own while the resampler makes the next ones: for a large
// target the encoding takes as long as everything else.
class EncodingSink : public TargetRowSink {
  public:
    EncodingSink(std::int32_t width, std::int32_t height, int quality, bool progressive, bool aside,
                 const OutputMetadata& metadata)
        : row_(3 * static_cast<std::size_t>(width)) {
        Attempt([&] { encoder_.emplace(width, height, quality, progressive, metadata); });
        if (aside) {
            relay_.emplace(row_.size(), kRingRows, kWakeRows, [this](const std::uint8_t* row) {
                Attempt([&] { encoder_->WriteRow(row); });
            });
        }
    }

    // The relay never sees an error: Attempt keeps it.
    std::uint8_t* RowBuffer(std::int32_t) override { return relay_ ? relay_->Slot() : row_.data(); }
    void RowDone(std::int32_t) override {
        if (relay_) {
            relay_->Commit();
        } else {
            Attempt([&] { encoder_->WriteRow(row_.data()); });
        }
    }

    void FinishInto(ResampledSource& result) {
        if (relay_) {
            relay_->Finish();
        }
        Attempt([&] { result.encoded = encoder_->Finish(); });
        result.encodeError = error_;
    }

  private:
    static constexpr std::size_t kRingRows = 32;
    static constexpr std::size_t kWakeRows = 8;

    template <typename Step>
    void Attempt(Step step) {
        if (error_) {
            return;
        }
        try {
            step();
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    std::vector<std::uint8_t> row_;  // the one row, without a relay
    std::optional<JpegRowEncoder> encoder_;
    std::exception_ptr error_;       // written on the relay's thread until it ends
    std::optional<RowRelay> relay_;  // last: its thread uses the encoder
};

// The target size of a source stored with these sides (before any orientation is applied),
// when the plan is for such a picture and its target is usable; a plan made for another
// picture (the file changed since) is left to the job too.
std::optional<TargetSize> UsableTargetSize(std::int32_t storedWidth, std::int32_t storedHeight,
                                           const ResampleTarget& target) {
    const JobPlan& plan = target.plan;
    if (plan.stored.width != storedWidth || plan.stored.height != storedHeight || !plan.Usable()) {
        return std::nullopt;
    }
    return plan.size;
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

// A stored picture's rows, top row first, handed to a resampler (StreamResampler or
// OrientedStreamResampler) of the plan's region of them: when the region is the whole
// picture, each row is decoded straight into the resampler's buffer; otherwise into a row of
// the stored width, whose part in the region is copied into the resampler's buffer, and rows
// outside it are passed over.
template <typename Resampler>
class RegionRows {
  public:
    RegionRows(Resampler& resampler, const JobPlan& plan)
        : resampler_(resampler), region_(plan.StoredRegion()), whole_(plan.WholePicture()) {
        if (!whole_) {
            row_.resize(3 * static_cast<std::size_t>(plan.stored.width));
        }
    }

    std::uint8_t* NextRow() { return whole_ ? resampler_.NextRowBuffer() : row_.data(); }

    void RowDone() {
        if (whole_) {
            resampler_.PushRowBuffer();
        } else if (next_ >= region_.top && next_ - region_.top < region_.height) {
            std::memcpy(resampler_.NextRowBuffer(),
                        row_.data() + 3 * static_cast<std::size_t>(region_.left),
                        3 * static_cast<std::size_t>(region_.width));
            resampler_.PushRowBuffer();
        }
        ++next_;
    }

  private:
    Resampler& resampler_;
    PictureRegion region_;  // as stored
    bool whole_;
    std::vector<std::uint8_t> row_;
    std::int32_t next_ = 0;  // the stored row RowDone hands over next
};

// ReadTiffResampled and ReadBmpResampled for a picture stored upright, from the reader of the
// file at path (nothing when there is none). rgbRows: the reader's rows are R, G, B, and the
// target is turned round to B, G, R at the end.
template <typename Reader>
std::optional<ResampledSource> ReadResampled(std::unique_ptr<Reader> reader,
                                             const std::string& path, const ResampleTarget& target,
                                             bool rgbRows) {
    if (!reader) {
        return std::nullopt;
    }
    ResampledSource result;
    result.sourceWidth = reader->Width();
    result.sourceHeight = reader->Height();
    try {
        const std::optional<TargetSize> size =
            UsableTargetSize(result.sourceWidth, result.sourceHeight, target);
        if (!size) {
            return std::nullopt;
        }
        result.picture.SetPixelFormat(PixelFormat::Rgb24);
        result.picture.SetSize(size->width, size->height);
    } catch (const OutOfResourcesError&) {
        return std::nullopt;
    }
    // Each thread reads through a reader of its own; their buffers (a TIFF strip may hold
    // the whole picture) limit how many there are.
    constexpr std::size_t kReaderBufferBudget = std::size_t{64} << 20;
    const int threads = static_cast<int>(std::clamp<std::size_t>(
        kReaderBufferBudget / std::max<std::size_t>(reader->BufferBytes(), 1), 1,
        static_cast<std::size_t>(ThreadsFor(target))));
    // The region is resampled as if it were the whole picture: its rows, from its left.
    const PictureRegion region = target.plan.region;
    const std::size_t offset = 3 * static_cast<std::size_t>(region.left);
    std::atomic<bool> opened = false;
    const bool whole = ResampleFedRows(
        region.width, region.height, result.picture,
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
            // What a row can be read for from the region's left: the rest of the row's pixels
            // and the reader's slack.
            const std::size_t readable =
                3 * static_cast<std::size_t>(result.sourceWidth) - offset + Reader::kRowSlack;
            const std::size_t regionBytes = 3 * static_cast<std::size_t>(region.width);
            return rows->ReadRows(region.top + first, region.top + end,
                                  [&](const std::uint8_t* row) {
                                      if (rowBytes <= readable) {
                                          push(row + offset);
                                          return;
                                      }
                                      padded.resize(rowBytes);
                                      std::memcpy(padded.data(), row + offset, regionBytes);
                                      push(padded.data());
                                  });
        },
        threads);
    if (!whole) {
        return std::nullopt;
    }
    if (rgbRows) {
        SwapRedBlueRgb24(result.picture);
    }
    return result;
}

// A stored picture's rows, top row first, decoded by decode(nextRow, rowDone) - rowDone once
// the row is in the buffer nextRow() gave - straight into the resampler, turned upright by the
// plan's orientation on the way. Nothing when the plan is for another picture or its target is
// not usable, having decoded nothing, or when decode returns false.
template <typename Decode>
std::optional<ResampledSource> ResampleUpright(std::int32_t storedWidth, std::int32_t storedHeight,
                                               const ResampleTarget& target, Decode decode) {
    const std::optional<TargetSize> size = UsableTargetSize(storedWidth, storedHeight, target);
    if (!size) {
        return std::nullopt;
    }
    const int orientation = target.plan.orientation;
    ResampledSource result;
    result.sourceWidth = target.plan.uprightWidth;
    result.sourceHeight = target.plan.uprightHeight;
    const bool filterAside = ThreadsFor(target) > 1;
    bool whole = false;
    const auto resample = [&](auto& resampler) {
        RegionRows rows(resampler, target.plan);
        whole = decode([&] { return rows.NextRow(); }, [&] { rows.RowDone(); });
        result.picture = resampler.TakeTarget();
    };
    const PictureRegion region = target.plan.StoredRegion();
    if (orientation == 1) {
        StreamResampler stream(region.width, region.height, size->width, size->height,
                               BestSimdPath(), filterAside);
        resample(stream);
    } else {
        OrientedStreamResampler turned(region.width, region.height, RowLayoutOf(orientation),
                                       size->width, size->height, BestSimdPath(), filterAside);
        resample(turned);
    }
    if (!whole) {
        return std::nullopt;
    }
    return result;
}

// Ends a decoding that was asked to stop, between rows.
void StopIfAsked(const std::atomic<bool>* stop) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
        throw DecodingStopped{};
    }
}

// DecodeLoadedResampled for a picture the job turns upright.
std::optional<ResampledSource> DecodeLoadedOriented(TJPEGImage& jpeg, const ResampleTarget& target,
                                                    const TargetSize& size, bool filterAside,
                                                    const std::atomic<bool>* stop) {
    const JobPlan& plan = target.plan;
    const PictureRegion region = plan.StoredRegion();
    // Made at the first row: a picture that does not decode to 24 bits allocates nothing.
    std::optional<OrientedStreamResampler> resampling;
    std::optional<RegionRows<OrientedStreamResampler>> rows;
    const bool decoded = jpeg.DecodeRgb24Rows(
        [&](std::size_t) {
            if (!resampling) {
                resampling.emplace(region.width, region.height, RowLayoutOf(plan.orientation),
                                   size.width, size.height, BestSimdPath(),
                                   filterAside && DefaultThreadCount() > 1);
                rows.emplace(*resampling, plan);
            }
            return rows->NextRow();
        },
        [&] {
            StopIfAsked(stop);
            rows->RowDone();
        });
    if (!decoded || !resampling) {
        return std::nullopt;
    }
    ResampledSource result{plan.uprightWidth,        plan.uprightHeight, jpeg.ProgressiveEncoding,
                           resampling->TakeTarget(), std::nullopt,       nullptr,
                           jpeg.Metadata()};
    return result;
}

}  // namespace

std::optional<ResampledSource> DecodeLoadedResampled(TJPEGImage& jpeg, const ResampleTarget& target,
                                                     bool filterAside,
                                                     const std::atomic<bool>* stop) {
    const std::int32_t sourceWidth = jpeg.Width();
    const std::int32_t sourceHeight = jpeg.Height();
    const std::optional<TargetSize> size = UsableTargetSize(sourceWidth, sourceHeight, target);
    if (!size || !target.plan.IsFor(StoredSize(jpeg))) {
        return std::nullopt;  // an empty file's decoding reports it
    }
    if (target.plan.orientation != 1) {
        return DecodeLoadedOriented(jpeg, target, *size, filterAside, stop);
    }
    const bool threadAside = filterAside && DefaultThreadCount() > 1;
    std::optional<EncodingSink> sink;
    if (target.jpegQuality) {
        // The JPEG object encodes with the progressive setting the source gave it.
        // Encoding gets a thread of its own only when the target is larger than the source:
        // otherwise decoding keeps a core busy throughout, and a third thread only gets in
        // the way of the other two.
        const bool enlarging = static_cast<std::int64_t>(size->width) * size->height >
                               static_cast<std::int64_t>(sourceWidth) * sourceHeight;
        sink.emplace(size->width, size->height, *target.jpegQuality, jpeg.ProgressiveEncoding,
                     threadAside && enlarging,
                     OutputMetadataFor(jpeg.Metadata(), *size, target.options));
    }
    const PictureRegion& region = target.plan.region;
    StreamResampler stream(region.width, region.height, size->width, size->height, BestSimdPath(),
                           threadAside, sink ? &*sink : nullptr);
    RegionRows rows(stream, target.plan);
    const bool decoded = jpeg.DecodeRgb24Rows([&](std::size_t) { return rows.NextRow(); },
                                              [&] {
                                                  StopIfAsked(stop);
                                                  rows.RowDone();
                                              });
    if (!decoded) {
        return std::nullopt;
    }
    ResampledSource result{sourceWidth,         sourceHeight, jpeg.ProgressiveEncoding,
                           stream.TakeTarget(), std::nullopt, nullptr,
                           jpeg.Metadata()};
    if (sink) {
        sink->FinishInto(result);
    }
    return result;
}

std::optional<ResampledSource> ReadTiffResampled(const std::string& path,
                                                 const ResampleTarget& target) {
    std::unique_ptr<TiffRgbStrips> strips = TiffRgbStrips::Open(path);
    if (!strips) {
        return std::nullopt;
    }
    if (!target.plan.IsFor({strips->Width(), strips->Height(), strips->Orientation()})) {
        return std::nullopt;
    }
    // The strips' rows are R, G, B.
    if (target.plan.orientation == 1) {
        return ReadResampled(std::move(strips), path, target, true);
    }
    // A picture stored turned or mirrored is read through this one reader, top row first.
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(strips->Width());
    std::optional<ResampledSource> result = ResampleUpright(
        strips->Width(), strips->Height(), target, [&](const auto& nextRow, const auto& rowDone) {
            return strips->ReadRows(0, strips->Height(), [&](const std::uint8_t* row) {
                std::memcpy(nextRow(), row, rowBytes);
                rowDone();
            });
        });
    if (result) {
        SwapRedBlueRgb24(result->picture);
    }
    return result;
}

std::optional<ResampledSource> ReadBmpResampled(const std::string& path,
                                                const ResampleTarget& target) {
    return ReadResampled(Bmp24Rows::Open(path), path, target, false);
}

std::optional<ResampledSource> ReadPictureResampled(PictureReader& reader,
                                                    const ResampleTarget& target,
                                                    const std::atomic<bool>* stop) {
    std::optional<ResampledSource> result = ResampleUpright(
        reader.Width(), reader.Height(), target, [&](const auto& nextRow, const auto& rowDone) {
            reader.DecodeRows([&](std::size_t) { return nextRow(); },
                              [&] {
                                  StopIfAsked(stop);
                                  rowDone();
                              });
            return true;
        });
    if (result) {
        result->metadata = reader.Metadata();
    }
    return result;
}

}  // namespace brenvik
