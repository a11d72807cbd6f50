#pragma once

#include <exception>
#include <string>

namespace brenvik {

class Bitmap;

// Text of the error box for an error's message: a full stop is appended when the last
// character's code is above that of the full stop.
std::string ErrorBoxText(const std::string& message);

// A message as the user reads it: its text, a detail in a library's own words, and the path
// of the file it concerns (made absolute, so the user can find the file), each empty when
// there is none.
struct Message {
    std::string text;
    std::string detail;
    std::string path;
};

// The message in a box: the text, the detail and the path, each on a line of its own.
std::string BoxText(const Message& message);

// The message as one line of standard error: "Brenvik: ", the text, the detail after a space
// and the path in parentheses, with control characters (a newline in a file name, C1
// controls) and bytes that are not UTF-8 shown as "?" (PrintableText).
std::string MessageLine(const Message& message);

// A job's error as a message about the file at path: its box text, its detail.
Message ErrorMessage(const std::exception& error, const std::string& path);

// The small interfaces through which the pipeline asks back to whoever runs it: the window,
// the headless command line, or a test.

// Information box with OK and Cancel, titled with the application's title. path is the
// file the message concerns, "" when it concerns none.
class Prompt {
  public:
    enum class Answer { Ok, Cancel };
    virtual ~Prompt() = default;
    virtual Answer AskOkCancel(const std::string& text, const std::string& path) = 0;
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

// A command-line run shows no main window, so there is no style to switch.
class NoWindowStyle : public WindowStyle {
  public:
    void SetStayOnTop(bool) override {}
};

}  // namespace brenvik
