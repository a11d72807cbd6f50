#pragma once

// The program's command line: brenvik [OPTION]... [FILE]...

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/FileIo.h"
#include "pipeline/Options.h"
#include "pipeline/PathStream.h"

namespace brenvik {

// A command line the program cannot follow: an unknown option, a missing or bad value. Its
// text is the one line the user reads (after the program's name).
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& text) : std::runtime_error(text) {}
};

// One change the options make to the stored settings, for this run only. They are applied in
// the order given, as clicks on the window's controls would be.
struct OptionChange {
    enum class Kind {
        Width,   // value: pixels or percent
        Height,  // value
        Size,    // value, value2 (0 derives that side)
        Fit,     // value, value2 (0: no limit on that side)
        Fill,    // value, value2
        KeepRatio,
        NoKeepRatio,
        Percent,
        Pixels,
        Jpeg,
        Bmp,
        OtherFormat,  // value: an OutputFormat (PNG, WebP or AVIF)
        Quality,      // value
        OutFolder,    // text
        BesideSource,
        Clipboard,
        AutoRotate,    // value: 1 or 0
        KeepMetadata,  // value
        KeepDate,      // value
        ShrinkOnly,    // value: 1 or 0
        MaxFileSize,   // bytes: the limit, 0 for none
        NamePattern,   // text
    };
    Kind kind;
    std::int32_t value = 0;
    std::int32_t value2 = 0;
    std::string text;
    std::string option;  // as written, for messages ("--width 150")
    std::uint64_t bytes = 0;
};

// What a command line asks the program to do.
struct RunRequest {
    enum class Action {
        Window,      // no files: the main window
        Resize,      // the files named, or read with --files-from
        Help,        // --help
        Version,     // --version
        NewResizer,  // --new-resizer NAME
    };
    Action action = Action::Window;
    std::vector<std::string> files;        // named on the command line, in order
    std::optional<std::string> filesFrom;  // --files-from: a file, "-" for standard input
    bool nullSeparated = false;            // --null
    bool keepGoing = false;                // --keep-going
    bool skipExisting = false;             // --skip-existing
    bool summary = false;                  // --summary
    std::string newResizerName;            // --new-resizer NAME
    std::vector<OptionChange> changes;
    // Any argument was an option ("--" included): the run is a script's or a person's at a
    // terminal, and its messages are lines on standard error that wait for no answer. The
    // desktop starts the program with files only (the launcher, "Open with", a drop on the
    // dock), and such runs show message boxes when there is a display.
    bool optionsGiven = false;
};

// Reads the arguments after the program's name. An argument that does not start with "-"
// is a file, as is every argument after "--"; empty arguments are passed over. Throws
// UsageError, whose text points to programName's --help where the form is wrong.
RunRequest ParseArguments(const std::vector<std::string>& arguments,
                          const std::string& programName);

// Whether the folder --out names must exist already (a run), or may be made later (a
// preset, which makes it).
enum class OutFolder { MustExist, MayBeMissing };

// The stored options with the request's changes applied, checked as the window checks its
// controls (quality 25 to 100, sizes in percent at most 100, one side derived at most when
// the aspect is kept, an existing folder for --out unless it may be missing). Throws
// UsageError.
Options ApplyChanges(Options options, const std::vector<OptionChange>& changes,
                     OutFolder outFolder = OutFolder::MustExist);

// The paths a --files-from source ("-": standard input) holds, one a line or NUL-separated,
// taken as they are; empty ones are passed over. They are read a block at a time as they are
// asked for, so a list of any length is never held whole.
class FileList : public PathStream {
  public:
    // Opens the source and reads its first block. Throws UsageError when that fails (a
    // missing file, a folder, a file that cannot be read).
    FileList(const std::string& source, bool nullSeparated);

    // Throws brenvik::Error when the list cannot be read on, or when an entry is too long to
    // name any file (longer than kMaxEntryBytes): that entry is not read to its end, and
    // neither is the rest of the list.
    std::optional<std::string> Next() override;
    bool Ready() override;

    // The longest path the system opens: PATH_MAX bytes with the terminating NUL.
    static const std::size_t kMaxEntryBytes;

  private:
    bool ReadMore();
    void PassEmptyEntries();
    [[noreturn]] void Overlong();

    std::string source_;
    FileDescriptor owned_;  // the file; standard input is not this list's to close
    int fd_ = -1;
    char separator_;
    std::vector<char> block_;  // holds an entry of the longest length whole, and more
    std::size_t start_ = 0;    // the unread part of block_
    std::size_t end_ = 0;
    std::size_t entries_ = 0;  // entries read, empty ones too
    bool atEnd_ = false;       // of the source
    int readError_ = 0;        // errno of a read that failed
    bool ended_ = false;       // no entry is given any more
};

// The text of --help for a program of this name.
std::string UsageText(const std::string& programName);

// The version the program shows everywhere ("1.4b").
const char* ProgramVersion();

}  // namespace brenvik
