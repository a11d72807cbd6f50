#pragma once

#include <string>

#include "app/Display.h"
#include "app/StartUp.h"

namespace brenvik {

// The program's window part - the main window and the command line with message boxes - is
// a program of its own, so that a run without a display never loads the window toolkit.
inline constexpr char kWindowProgramName[] = "brenvik-window";

// The window program beside the running executable (the build tree), or in
// ../libexec/brenvik from it (an installed program); "" when neither is there.
std::string WindowProgramPath();

// Replaces this process with the window program for the same start: it sees the program
// path as its own name, so the name - and with it the settings - stays that of the link
// the user started, and the same arguments. The probe's X connection stays open across the
// exec until the window program has its own. Returns only when the exec failed, with the
// reason.
std::string StartWindowProgram(const StartUp& startUp, int argc, char** argv,
                               const DisplayProbe& display);

// In the window program, once the toolkit is connected: closes the X connection the
// starting program kept open for it.
void CloseInheritedDisplayProbe();

// Whether the window program is to run on Wayland (QT_QPA_PLATFORM, as brenvik set it).
bool WaylandPlatformChosen();

// On Wayland the window program may have to outlive its work, to serve the picture it left
// on the clipboard. It then does its work in a child process: this process - the one its
// starter waits for - waits only until the child has done its work (ReleaseStarter) or has
// ended, and ends with the child's status; the signals that end a program are passed on to
// the child meanwhile. Returns in the child, and when no child can be made; never returns in
// the waiting process.
void ContinueInReleasableChild();

// In that child, when its work is done: hands the exit status to the waiting process, and
// lets go of the standard streams and the terminal's session, so that nothing waits for
// this process any more. Does nothing in a process that is not such a child.
void ReleaseStarter(int status);

}  // namespace brenvik
