#include "pipeline/JobPlan.h"

#include <tuple>

#include "base/Error.h"
#include "base/PathText.h"
#include "imaging/Orientation.h"
#include "pipeline/NamePattern.h"
#include "pipeline/SourceMetadata.h"

namespace brenvik {

bool JobPlan::IsFor(const PictureSize& picture) const {
    return stored.width == picture.width && stored.height == picture.height &&
           stored.orientation == picture.orientation;
}

TargetSize JobPlan::Target() const {
    if (!size) {
        throw OutOfResourcesError();
    }
    return *size;
}

PictureRegion JobPlan::StoredRegion() const {
    return brenvik::StoredRegion(region, stored.width, stored.height, orientation);
}

JobPlan PlanJob(const std::string& path, const PictureSize& stored, std::int32_t width,
                std::int32_t height, const Options& options, const std::string& outputFolder) {
    JobPlan plan;
    plan.stored = stored;
    plan.orientation = OrientationToApply(stored.orientation, options);
    std::tie(plan.uprightWidth, plan.uprightHeight) =
        UprightSides(stored.width, stored.height, plan.orientation);
    plan.region = {0, 0, plan.uprightWidth, plan.uprightHeight};
    try {
        const Sizing sizing =
            ComputeSizing(plan.uprightWidth, plan.uprightHeight, width, height, options);
        plan.size = sizing.size;
        plan.region = sizing.region;
    } catch (const OutOfResourcesError&) {
        return plan;  // no size: nothing to check or write
    }
    if (plan.HasPixels()) {
        plan.limit = LimitBroken(*plan.size, options);
    }
    if (!options.clipboard) {
        plan.output = OutputFile(path, *plan.size, options, outputFolder);
    }
    return plan;
}

std::string OutputName(const std::string& path, TargetSize size, const Options& options,
                       const std::string& outputFolder) {
    // The chosen folder (its subfolder outputFolder, when one is given), or the source's folder
    // as written; its last "/" included ("" for a bare file name).
    std::string folder = path.substr(0, path.rfind('/') + 1);
    if (options.targetFolder) {
        folder =
            (outputFolder.empty() ? options.targetDir : options.targetDir + "/" + outputFolder) +
            "/";
    }
    // Only the doubled separator at the joint matters, but every pair is collapsed; on Linux
    // a run of slashes names the same folder as one, so the result names the same file.
    return CollapseDoubledSeparators(
        folder + ExpandNamePattern(options.namePattern, FileNamePart(path), size));
}

std::string OutputFile(const std::string& path, TargetSize size, const Options& options,
                       const std::string& outputFolder) {
    return OutputName(path, size, options, outputFolder) + "." +
           ExtensionFor(OutputFormatOf(options));
}

}  // namespace brenvik
