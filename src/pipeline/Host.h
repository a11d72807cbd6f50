#pragma once

#include <string>

namespace brenvik {

class Bitmap;

// Text of the error box for an error's message: a full stop is appended when the last
// character's code is above that of the full stop.
std::string ErrorBoxText(const std::string& message);

// The small interfaces through which the pipeline asks back to whoever runs it: the window,
// the headless command line, or a test.

// Information box with OK and Cancel, titled with the application's title.
class Prompt {
  public:
    enum class Answer { Ok, Cancel };
    virtual ~Prompt() = default;
    virtual Answer AskOkCancel(const std::string& text) = 0;
};

// The system clipboard. Implementations throw brenvik::Error when the picture cannot be
// placed there.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    virtual void CopyToClipboard(const Bitmap& picture) = 0;
    // False where no clipboard can exist (a run without a display); the job then skips a
    // file meant for the clipboard instead of resizing it.
    virtual bool Available() const { return true; }
};

// Always-on-top style of the main window, switched without moving or activating it.
class WindowStyle {
  public:
    virtual ~WindowStyle() = default;
    virtual void SetStayOnTop(bool onTop) = 0;
};

}  // namespace brenvik
