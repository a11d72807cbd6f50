#pragma once

#include <iosfwd>

#include "app/Arguments.h"
#include "app/StartUp.h"

namespace brenvik {

// brenvik --new-resizer NAME [OPTION]...: a resizer of its own under NAME, made in one step -
// a symbolic link NAME to this program in the user's programs folder (~/.local/bin), the
// options stored as NAME's settings (the default settings with the options applied), and a
// desktop entry brenvik-NAME.desktop in the user's applications folder, so that NAME is in
// the menu and in file managers' "Open with" menus and takes dropped files (the desktop's
// cache of them is refreshed). A folder given to --out is made at once and stored as an
// absolute path. Nothing that exists is replaced: an existing link, entry or command NAME,
// or any stored value of NAME, ends the run with a message and exit status 2, as does a
// settings file that cannot be read; a step that fails undoes the ones before. Reports on
// out, errors on err; returns the exit status.
int MakeNewResizer(const StartUp& startUp, const RunRequest& request, std::ostream& out,
                   std::ostream& err);

}  // namespace brenvik
