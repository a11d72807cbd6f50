#include "pipeline/SourceMetadata.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "imaging/Exif.h"

namespace brenvik {

int OrientationToApply(int stored, const Options& options) {
    return options.autoRotate ? stored : 1;
}

OutputMetadata OutputMetadataFor(const ImageMetadata& source, TargetSize size,
                                 const Options& options) {
    OutputMetadata output;
    output.icc = source.icc;
    if (options.keepMetadata) {
        // The pixels are upright when the job turned them, or the decoder did.
        const bool upright = options.autoRotate || source.decoderOriented;
        output.exif = ExifForOutput(source.exif, size.width, size.height, upright);
        output.xmp = source.xmp;
    }
    return output;
}

void KeepModificationTime(const std::string& source, const std::string& output) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) {
        return;
    }
    // The access time is left alone; only the modification time is the source's.
    const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
    ::utimensat(AT_FDCWD, output.c_str(), times, 0);
}

}  // namespace brenvik
