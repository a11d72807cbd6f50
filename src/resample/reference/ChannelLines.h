#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "resample/ChannelValue.h"
#include "resample/Contributors.h"

namespace brenvik {

// The integer side of the straightforward resampler (ReferencePasses.h). One line of the picture (a
// source row in the horizontal pass, a column of the intermediate picture in the vertical pass) is
// unpacked into three thread-local channel lines - RedLine, GreenLine, BlueLine, values 0..255 as
// signed 32-bit integers - and every target pixel of the line is computed from them with
// the contributors of its entry. Each thread that resamples has its own lines.

// Gives the channel lines of this thread the given length (new elements are 0).
void SetChannelLineLength(std::int32_t length);
// Empties the channel lines of this thread and returns their memory.
void ReleaseChannelLines();

// Fills elements 0..count - 1 of the channel lines from count pixels of 3 bytes B, G, R
// that lie step bytes apart (step may be negative), starting at first. The lines grow to
// count elements when they are shorter.
void GatherChannels(std::int32_t count, std::ptrdiff_t step, const std::uint8_t* first);

// One target pixel from the channel lines: the weighted sum of the first N contributors
// divided by the sum of their weights. Returns the bytes B, G, R in that order. Every
// Pixel of the entry must be an index into the gathered part of the lines.
std::array<std::uint8_t, 3> ApplyContributors(const TContributorEntry& entry);

}  // namespace brenvik
