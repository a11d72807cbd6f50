#pragma once

// What a job decides about one source before it decodes it: the orientation it turns the
// picture by, the sides the picture then has, the size it is resampled to and from which
// region of it, whether that size can be made, and the file it is written to. Made once for a file,
// from the size and orientation its headers give, and handed to whatever decodes and writes it.

#include <cstdint>
#include <optional>
#include <string>

#include "imaging/Bitmap.h"
#include "pipeline/Options.h"
#include "pipeline/TargetSize.h"

namespace brenvik {

struct JobPlan {
    PictureSize stored;   // what the plan is for: the sides as stored, the file's orientation
    int orientation = 1;  // the EXIF orientation the job applies (OrientationToApply)
    std::int32_t uprightWidth = 0;  // the sides once turned by orientation
    std::int32_t uprightHeight = 0;
    std::optional<TargetSize> size;  // nothing when a side does not fit in 32 bits
    // The region of the upright picture resampled to size as if it were the whole picture:
    // the whole picture unless a fill cuts it (ComputeSizing).
    PictureRegion region;
    TargetLimit limit = TargetLimit::None;  // the limit a target with pixels breaks
    std::string output;  // the file written, extension included; "" for the clipboard

    bool HasPixels() const { return size && size->width > 0 && size->height > 0; }
    // The target can be made from a picture with pixels: it has pixels and breaks no limit.
    // Only then is a source decoded straight into its target (an empty picture's decoding
    // reports it).
    bool Usable() const {
        return uprightWidth > 0 && uprightHeight > 0 && HasPixels() && limit == TargetLimit::None;
    }
    // The target has pixels but cannot be made, or a side beyond 32 bits.
    bool CannotBeMade() const { return !size || (HasPixels() && limit != TargetLimit::None); }
    // Whether the plan was made for a picture stored so.
    bool IsFor(const PictureSize& picture) const;
    // The target size; throws OutOfResourcesError for a side beyond 32 bits, where the job
    // meets it.
    TargetSize Target() const;
    // Whether the region is the whole upright picture.
    bool WholePicture() const { return region == PictureRegion{0, 0, uprightWidth, uprightHeight}; }
    // The region in the picture as stored, before it is turned by orientation.
    PictureRegion StoredRegion() const;
};

// The plan of the job resizing the picture of the file at path, stored as `stored`, to width
// and height (pixels or percent, 0 derives that side; ComputeTargetSize) with options; its
// output goes into outputFolder under the chosen folder (JobServices::outputFolder).
JobPlan PlanJob(const std::string& path, const PictureSize& stored, std::int32_t width,
                std::int32_t height, const Options& options, const std::string& outputFolder = {});

// The output file name without its extension: the name options.namePattern gives the source
// for size (NamePattern.h; by default the source's name with "_<width>x<height>" appended), in
// the source's folder, or in the chosen folder when that option is on - into its subfolder
// outputFolder, when one is given.
std::string OutputName(const std::string& path, TargetSize size, const Options& options,
                       const std::string& outputFolder = {});

// The output file, extension included, of the source at path resized to size.
std::string OutputFile(const std::string& path, TargetSize size, const Options& options,
                       const std::string& outputFolder = {});

}  // namespace brenvik
