#pragma once

// What a job carries from a source besides its pixels: the orientation it turns the picture
// by, the metadata it writes into a JPEG output, and the source's modification time.

#include <string>

#include "imaging/ImageMetadata.h"
#include "pipeline/Options.h"
#include "pipeline/TargetSize.h"

namespace brenvik {

// The EXIF orientation a job applies to a source whose metadata gives `stored`
// (ImageMetadata::orientation): the stored one with autoRotate, otherwise 1 (a decoder that
// turns pictures itself has already applied its own). JobPlan asks this for every job.
int OrientationToApply(int stored, const Options& options);

// What a JPEG output of size carries: the source's colour profile always; with keepMetadata
// its EXIF as well (the orientation set to 1 when the pixels are upright, the thumbnail
// removed, the pixel dimensions updated) and its XMP packet. Nothing else leaves the source.
OutputMetadata OutputMetadataFor(const ImageMetadata& source, TargetSize size,
                                 const Options& options);

// Gives the file at output the modification time of the file at source. A time that cannot be
// read or set is left as it is: the output itself is complete either way.
void KeepModificationTime(const std::string& source, const std::string& output);

}  // namespace brenvik
