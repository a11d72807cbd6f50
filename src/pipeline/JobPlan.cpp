#include "pipeline/JobPlan.h"

#include <tuple>

#include "base/Error.h"
#include "base/PathText.h"
#include "imaging/Orientation.h"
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

JobPlan PlanJob(const std::string& path, const PictureSize& stored, std::int32_t width,
                std::int32_t height, const Options& options, const std::string& outputFolder) {
    JobPlan plan;
    plan.stored = stored;
    plan.orientation = OrientationToApply(stored.orientation, options);
    std::tie(plan.uprightWidth, plan.uprightHeight) =
        UprightSides(stored.width, stored.height, plan.orientation);
    try {
        plan.size = ComputeTargetSize(plan.uprightWidth, plan.uprightHeight, width, height,
                                      options.percent);
    } catch (const OutOfResourcesError&) {
        return plan;  // no size: nothing to check or write
    }
    if (plan.HasPixels()) {
        plan.limit = LimitBroken(*plan.size, options);
    }
    if (!options.clipboard) {
        plan.output = OutputName(path, *plan.size, options, outputFolder) +
                      (options.outputJpg ? ".jpg" : ".bmp");
    }
    return plan;
}

std::string OutputName(const std::string& path, TargetSize size, const Options& options,
                       const std::string& outputFolder) {
    std::string name = RemoveExtension(path) + "_" + std::to_string(size.width) + "x" +
                       std::to_string(size.height);
    if (options.targetFolder) {
        const std::string folder =
            outputFolder.empty() ? options.targetDir : options.targetDir + "/" + outputFolder;
        name = folder + "/" + FileNamePart(name);
    }
    // Only the doubled separator at the joint matters, but every pair is collapsed; on Linux
    // a run of slashes names the same folder as one, so the result names the same file.
    return CollapseDoubledSeparators(name);
}

}  // namespace brenvik
