#pragma once

// The pattern an output file is named by (--name, "-NamePattern"): text with the fields
// {name} (the source's file name without its extension), {width} and {height} (the output's
// sides), {ext} (the source's extension, without its dot, as written) and "{{" and "}}" for
// "{" and "}". The output's own extension follows the name. kDefaultNamePattern
// (Options.h), "{name}_{width}x{height}", gives the names "Beach.JPG" has always had:
// "Beach_800x600.jpg".

#include <string>

#include "pipeline/TargetSize.h"

namespace brenvik {

// "" for a pattern the program names files by, else why it is refused, worded to follow
// `bad value "PATTERN" for --name: `. A pattern must name something (not be empty), and its
// own text (each piece between fields) may not hold "/" or "..", so that a name stays one file
// in the output's folder; "{" and "}" stand only in a field or doubled.
std::string NamePatternProblem(const std::string& pattern);

// The name the pattern (one without a problem) gives an output of size from the file name
// sourceName ("Beach.JPG").
std::string ExpandNamePattern(const std::string& pattern, const std::string& sourceName,
                              TargetSize size);

}  // namespace brenvik
