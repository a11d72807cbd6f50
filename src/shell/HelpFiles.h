#pragma once

#include <string>
#include <string_view>

namespace brenvik {

// The folder the help files are written to: the user's data folder + "/Brenvik". Every copy
// of the program, whatever its file name, shares it. Throws Error when the data folder is
// unknown.
std::string HelpFolder();
// The help page inside HelpFolder().
std::string HelpPagePath();

// Writes the help page "index.htm" and its picture "quick1.gif" afresh into HelpFolder(),
// creating the folder and its missing parents first. Each file is replaced atomically, so
// a failure never leaves a half-written file; a failure on the picture leaves the page
// already written. Throws Error naming the file and the reason.
void WriteHelpFiles(std::string_view page, std::string_view picture);

}  // namespace brenvik
