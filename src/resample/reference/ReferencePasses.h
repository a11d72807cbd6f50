#pragma once

// The resampler's passes done the straightforward way, for tests and benchmarks only: the
// yardstick the fast passes (Resampler.h) are held to byte for byte. The program itself never
// runs them.

#include "imaging/Bitmap.h"
#include "resample/Kernel.h"

namespace brenvik {

// The straightforward two passes, one line at a time through the thread's channel lines:
// each source row, then each column of the intermediate picture. Slow; the yardstick the
// fast passes are held to.
void ReferenceResampleTwoPass(KernelFunction kernel, const Bitmap& source, Bitmap& target,
                              float radius);

}  // namespace brenvik
