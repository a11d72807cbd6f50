/*
 * Turns the command line into a RunRequest and supplies names from a list of files. ParseArguments
 * only collects: it records each option as an OptionChange in the order given and then decides
 * what the run is to do. ApplyChanges later replays those changes over stored Options, so a later
 * option overrides an earlier one, and checks the combined result. FileList reads names block by
 * block, so a long list is not held in memory whole. Mistakes in the command line are thrown as
 * UsageError, while trouble found further into a list is thrown as Error.
 */
#include "app/Arguments.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <utility>

#include "base/Error.h"
#include "base/Translate.h"
#include "base/Version.h"
#include "imaging/FileSizeLimit.h"
#include "pipeline/NamePattern.h"

namespace brenvik {

namespace {

using Kind = OptionChange::Kind;

// text with " (see NAME --help)", the hint every usage error about the command line's form
// ends with.
UsageError WithHelpHint(const std::string& text, const std::string& programName) {
    // TRANSLATORS: %1 is a message about the command line, %2 the program's name.
    return UsageError(Fill(Tr("%1 (see %2 --help)"), {text, programName}));
}

[[noreturn]] void Unknown(const std::string& option, const std::string& programName) {
    throw WithHelpHint(Fill(Tr("unknown option \"%1\""), {option}), programName);
}

// why: what the option needs, as in "a whole number of at least 1 is needed".
[[noreturn]] void BadValue(const std::string& option, const std::string& value,
                           const std::string& why) {
    // TRANSLATORS: %1 is the value given, %2 the option, %3 what it needs.
    throw UsageError(Fill(Tr("bad value \"%1\" for %2: %3"), {value, option, why}));
}

// A whole decimal number from 0 to the largest 32-bit value.
std::optional<std::int32_t> Number(const std::string& text) {
    std::int32_t value = 0;
    // from_chars skips no spaces and takes no "+", and the end check refuses trailing text such as
    // "12px". A number past 2147483647 comes back as an error instead of wrapping round, and a
    // negative one parses but is refused by the last test.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Zero is refused although Number accepts it, because "derive this side" can be written only in
// the WIDTHxHEIGHT options.
std::int32_t Side(const std::string& option, const std::string& text) {
    const std::optional<std::int32_t> value = Number(text);
    if (!value || *value == 0) {
        BadValue(option, text, Tr("a whole number of at least 1 is needed"));
    }
    return *value;
}

// --size, --fit or --fill (kind) WIDTHxHEIGHT.
OptionChange SizeChange(Kind kind, const std::string& option, const std::string& text) {
    // Splits at the first x. "800x600x2" leaves "600x2" for the height, and "800x" leaves an empty
    // text; Number refuses both. Without an x both sides stay empty and the same message follows.
    const auto x = text.find_first_of("xX");
    const std::optional<std::int32_t> width =
        x == std::string::npos ? std::nullopt : Number(text.substr(0, x));
    const std::optional<std::int32_t> height =
        x == std::string::npos ? std::nullopt : Number(text.substr(x + 1));
    if (!width || !height) {
        BadValue(option, text,
                 kind == Kind::Fill ? Tr("WIDTHxHEIGHT is needed, such as 400x400")
                                    : Tr("WIDTHxHEIGHT is needed, such as 800x600 or 800x0"));
    }
    // Filling cuts the picture to the shape of the box, which needs both sides. The other kinds
    // may leave one side at 0.
    if (kind == Kind::Fill && (*width == 0 || *height == 0)) {
        BadValue(option, text, Tr("both sides of the box must be given"));
    }
    if (*width == 0 && *height == 0) {
        BadValue(option, text,
                 kind == Kind::Fit ? Tr("one side at least must be given (0 is no limit)")
                                   : Tr("one side at least must be given (0 derives a side)"));
    }
    // The width travels in value and the height in value2. The last member keeps the option as the
    // user gave it, such as "--size 800x0", for messages that come only once the changes have been
    // applied.
    return {kind, *width, *height, {}, option + " " + text};
}

// JPEG and BMP have kinds of their own because Options holds them as two flags, while the other
// formats share one optional member.
OptionChange FormatChange(const std::string& option, const std::string& text) {
    if (text == "jpg" || text == "jpeg") {
        return {Kind::Jpeg, 0, 0, {}, option + " " + text};
    }
    if (text == "bmp") {
        return {Kind::Bmp, 0, 0, {}, option + " " + text};
    }
    // The accepted words are the extensions themselves, compared exactly, so "PNG" in capitals is
    // refused.
    for (const OutputFormat format : {OutputFormat::Png, OutputFormat::Webp, OutputFormat::Avif}) {
        if (text == ExtensionFor(format)) {
            // The format is carried as a number, which Apply casts back to OutputFormat.
            return {
                Kind::OtherFormat, static_cast<std::int32_t>(format), 0, {}, option + " " + text};
        }
    }
    BadValue(option, text, Tr("jpg, bmp, png, webp or avif is needed"));
}

// The limit goes into bytes and not into value. A failure of ParseFileSizeLimit is thrown again as
// a UsageError that names the option and the text given.
OptionChange MaxSizeChange(const std::string& option, const std::string& text) {
    try {
        OptionChange change{Kind::MaxFileSize, 0, 0, {}, option + " " + text};
        change.bytes = ParseFileSizeLimit(text);
        return change;
    } catch (const Error& error) {
        BadValue(option, text, error.what());
    }
}

OptionChange NameChange(const std::string& option, const std::string& text) {
    // An empty problem text means that the pattern can be used. Checking it here reports a bad
    // pattern before any picture is opened.
    if (const std::string problem = NamePatternProblem(text); !problem.empty()) {
        BadValue(option, text, problem);
    }
    return {Kind::NamePattern, 0, 0, text, option + " " + text};
}

OptionChange QualityChange(const std::string& option, const std::string& text) {
    const std::optional<std::int32_t> quality = Number(text);
    // The message spells out 25 and 100, so it has to change together with these two constants,
    // and so does the help text.
    if (!quality || *quality < kLowestQuality || *quality > kHighestQuality) {
        BadValue(option, text, Tr("a JPEG quality from 25 to 100 is needed"));
    }
    return {Kind::Quality, *quality, 0, {}, option + " " + text};
}

// The options that take no value, and the changes they make.
const std::map<std::string, std::pair<Kind, std::int32_t>>& FlagChanges() {
    // Built on first use and shared afterwards. For the on/off pairs the number is the new state,
    // 1 or 0; the kinds that stand for a single state ignore it. The size limit is different:
    // Apply reads bytes for it, which --no-max-size leaves at its default value.
    static const std::map<std::string, std::pair<Kind, std::int32_t>> changes = {
        {"--keep-ratio", {Kind::KeepRatio, 0}},
        {"--no-keep-ratio", {Kind::NoKeepRatio, 0}},
        {"--percent", {Kind::Percent, 0}},
        {"--pixels", {Kind::Pixels, 0}},
        {"--beside-source", {Kind::BesideSource, 0}},
        {"--clipboard", {Kind::Clipboard, 0}},
        {"--auto-rotate", {Kind::AutoRotate, 1}},
        {"--no-auto-rotate", {Kind::AutoRotate, 0}},
        {"--keep-metadata", {Kind::KeepMetadata, 1}},
        {"--no-keep-metadata", {Kind::KeepMetadata, 0}},
        {"--keep-date", {Kind::KeepDate, 1}},
        {"--no-keep-date", {Kind::KeepDate, 0}},
        {"--shrink-only", {Kind::ShrinkOnly, 1}},
        {"--no-shrink-only", {Kind::ShrinkOnly, 0}},
        {"--no-max-size", {Kind::MaxFileSize, 0}},
    };
    return changes;
}

// Walks the arguments, splitting "--name=value" and handing values to the options that
// take one.
class ArgumentReader {
  public:
    // Keeps references and copies nothing, so both arguments must outlive the reader.
    ArgumentReader(const std::vector<std::string>& arguments, const std::string& programName)
        : arguments_(arguments), programName_(programName) {}

    const std::string& ProgramName() const { return programName_; }

    bool Done() const { return next_ >= arguments_.size(); }
    // To be called only while Done() is false, as the index is not checked.
    const std::string& Next() { return arguments_[next_++]; }

    // The value of an option that takes one: after "=", or the next argument.
    std::string ValueOf(const std::string& option, const std::optional<std::string>& inline_) {
        // A text after "=" counts even when it is empty: "--out=" gives an empty folder name and
        // does not reach for the next argument.
        if (inline_) {
            return *inline_;
        }
        if (Done()) {
            throw WithHelpHint(Fill(Tr("option %1 needs a value"), {option}), programName_);
        }
        // The next argument is taken whatever it looks like, so in "--out --summary" the folder is
        // named "--summary".
        return Next();
    }

  private:
    const std::vector<std::string>& arguments_;
    const std::string& programName_;
    std::size_t next_ = 0;
};

// Handles one option and adds what it means to the request. An option that takes a value may move
// the reader on by one argument, so the caller's loop resumes behind that value.
void ReadOption(const std::string& argument, ArgumentReader& reader, RunRequest& request) {
    // Help and version only set the action; reading goes on, so a mistake later on the line is
    // still reported. Of the two, the last one given wins.
    if (argument == "-h" || argument == "--help") {
        request.action = RunRequest::Action::Help;
        return;
    }
    if (argument == "-V" || argument == "--version") {
        request.action = RunRequest::Action::Version;
        return;
    }
    if (!argument.starts_with("--")) {
        Unknown(argument, reader.ProgramName());
    }
    // Only the first "=" splits, so a value may hold more of them. "--size=800x0" becomes option
    // "--size" with value "800x0"; without "=" the whole argument is the option.
    const auto equals = argument.find('=');
    const std::string option = argument.substr(0, equals);
    const std::optional<std::string> inlineValue =
        equals == std::string::npos ? std::nullopt : std::optional(argument.substr(equals + 1));
    // Calling this can use up an argument, so each branch below calls it once and keeps the result
    // where it is needed again.
    const auto value = [&] { return reader.ValueOf(option, inlineValue); };
    const auto noValue = [&] {
        if (inlineValue) {
            throw WithHelpHint(Fill(Tr("option %1 takes no value"), {option}),
                               reader.ProgramName());
        }
    };
    if (const auto flag = FlagChanges().find(option); flag != FlagChanges().end()) {
        // Refuses a text such as "--percent=50" instead of quietly dropping the 50.
        noValue();
        const auto [kind, flagValue] = flag->second;
        request.changes.push_back({kind, flagValue, 0, {}, option});
    } else if (option == "--width" || option == "--height") {
        // Kept in a variable because it is both parsed and repeated in the text for messages.
        const std::string text = value();
        request.changes.push_back({option == "--width" ? Kind::Width : Kind::Height,
                                   Side(option, text),
                                   0,
                                   {},
                                   option + " " + text});
    } else if (option == "--size" || option == "--fit" || option == "--fill") {
        const Kind kind = option == "--size"  ? Kind::Size
                          : option == "--fit" ? Kind::Fit
                                              : Kind::Fill;
        request.changes.push_back(SizeChange(kind, option, value()));
    } else if (option == "--format") {
        request.changes.push_back(FormatChange(option, value()));
    } else if (option == "--max-size") {
        request.changes.push_back(MaxSizeChange(option, value()));
    } else if (option == "--name") {
        request.changes.push_back(NameChange(option, value()));
    } else if (option == "--quality") {
        request.changes.push_back(QualityChange(option, value()));
    } else if (option == "--out") {
        const std::string folder = value();
        if (folder.empty()) {
            BadValue(option, folder, Tr("a folder is needed"));
        }
        request.changes.push_back({Kind::OutFolder, 0, 0, folder, option + " " + folder});
    } else if (option == "--files-from") {
        // Kept outside changes, because it says where the names come from and not how pictures are
        // made. A second --files-from replaces the first.
        request.filesFrom = value();
    } else if (option == "--new-resizer") {
        request.newResizerName = value();
    } else if (option == "--null" || option == "--keep-going" || option == "--skip-existing" ||
               option == "--summary") {
        noValue();
        // Refers to the member that belongs to the option; the last case is --skip-existing, the
        // only one of the four left.
        bool& flag = option == "--null"         ? request.nullSeparated
                     : option == "--keep-going" ? request.keepGoing
                     : option == "--summary"    ? request.summary
                                                : request.skipExisting;
        flag = true;
    } else {
        Unknown(option, reader.ProgramName());
    }
}

// A name for --new-resizer: a plain file name of letters, digits, ".", "_" and "-", so that
// it names one file in the folder of programs and one menu entry, and nothing else.
void CheckResizerName(const std::string& name) {
    // A leading "." would make a hidden file or a folder reference such as "..", and a leading "-"
    // would read as an option. Leaving out "/" keeps the name inside its folder. The letters are
    // listed one by one, so the locale has no say in what counts as a letter.
    const bool plain = !name.empty() && name.size() <= 100 && name.front() != '.' &&
                       name.front() != '-' &&
                       name.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUV"
                           "WXYZ0123456789._-") == std::string::npos;
    if (!plain) {
        BadValue("--new-resizer", name,
                 Tr("a name of letters, digits, \".\", \"_\" and \"-\" is needed"));
    }
}

// Chooses the action once all arguments are known, because it depends on how they combine. The
// order of the tests sets what goes first: help and version over everything, then a new resizer,
// then files, and the window only when nothing asks for a run.
void DecideAction(RunRequest& request, const std::string& programName) {
    if (request.action == RunRequest::Action::Help ||
        request.action == RunRequest::Action::Version) {
        return;
    }
    if (!request.newResizerName.empty()) {
        CheckResizerName(request.newResizerName);
        if (!request.files.empty() || request.filesFrom) {
            throw WithHelpHint(Tr("--new-resizer takes options, not files"), programName);
        }
        request.action = RunRequest::Action::NewResizer;
        return;
    }
    // Has to come before the test for files: "--null" with plain file names would otherwise pass
    // unnoticed.
    if (request.nullSeparated && !request.filesFrom) {
        throw WithHelpHint(Tr("--null needs --files-from"), programName);
    }
    if (!request.files.empty() || request.filesFrom) {
        request.action = RunRequest::Action::Resize;
        return;
    }
    // Options without files are an error and do not open the window, where they would have no
    // effect. A lone "--" is not counted here, so it still opens the window.
    const bool runOptions =
        !request.changes.empty() || request.keepGoing || request.skipExisting || request.summary;
    if (runOptions) {
        throw WithHelpHint(Tr("no files to resize: name them, or give --files-from"), programName);
    }
    request.action = RunRequest::Action::Window;
}

// stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
// counts as none.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The options as the changes leave them, and which change gave each side its value (none
// for a stored or derived side).
struct Applied {
    Options options;
    // These two point into the list of changes, which must stay unchanged for as long as they are
    // used. ApplyChanges holds both only for the length of its call.
    const OptionChange* widthFrom = nullptr;
    const OptionChange* heightFrom = nullptr;
};

// Sets the side together with the option that gave it, so that CheckResult blames the right one. A
// null origin marks a side that nobody gave on this command line.
void SetWidth(Applied& applied, std::int32_t width, const OptionChange* from) {
    applied.options.imageWidth = width;
    applied.widthFrom = from;
}

void SetHeight(Applied& applied, std::int32_t height, const OptionChange* from) {
    applied.options.imageHeight = height;
    applied.heightFrom = from;
}

// Applies one change and leaves the other settings alone. Changes must come in command-line order,
// since several of them depend on what the earlier ones left, above all on ratio.
void Apply(Applied& applied, const OptionChange& change) {
    Options& options = applied.options;
    switch (change.kind) {
        case Kind::Width:
            // As typing into the width field does: with the aspect kept, the height is derived.
            SetWidth(applied, change.value, &change);
            // A height of 0 means "derive it". With the aspect kept, "--width 800" turns a stored
            // 1024 x 768 into 800 x 0, and a "--height 600" after it gives 0 x 600.
            if (options.ratio) {
                SetHeight(applied, 0, nullptr);
            }
            break;
        case Kind::Height:
            SetHeight(applied, change.value, &change);
            if (options.ratio) {
                SetWidth(applied, 0, nullptr);
            }
            break;
        case Kind::Size:
        case Kind::Fit:
        case Kind::Fill:
            SetWidth(applied, change.value, &change);
            SetHeight(applied, change.value2, &change);
            // A side of 0 can only be derived by keeping the aspect, so 800x0 turns ratio on and
            // 800x600 turns it off. For Fit and Fill with both sides given, the aspect is a matter
            // of resizeMode, not of this flag.
            options.ratio = change.value == 0 || change.value2 == 0;
            options.resizeMode = change.kind == Kind::Fit    ? ResizeMode::Fit
                                 : change.kind == Kind::Fill ? ResizeMode::Fill
                                                             : ResizeMode::Size;
            break;
        case Kind::KeepRatio:
            // As ticking the box does: with both sides given, the height becomes derived.
            options.ratio = true;
            // With one side already 0 nothing needs to change, and a height given alone is kept.
            if (options.imageWidth != 0 && options.imageHeight != 0) {
                SetHeight(applied, 0, nullptr);
            }
            break;
        case Kind::NoKeepRatio:
            options.ratio = false;
            break;
        case Kind::Percent:
            // The two units are separate flags, so each case sets one and clears the other.
            options.percent = true;
            options.pixel = false;
            break;
        case Kind::Pixels:
            options.pixel = true;
            options.percent = false;
            break;
        case Kind::Jpeg:
        case Kind::Bmp:
            options.outputJpg = change.kind == Kind::Jpeg;
            options.outputBmp = change.kind == Kind::Bmp;
            // Clears a format chosen earlier, stored or given, so that the two flags decide. The
            // opposite case leaves the flags alone and only fills in format.
            options.format.reset();
            break;
        case Kind::OtherFormat:
            options.format = static_cast<OutputFormat>(change.value);
            break;
        case Kind::Quality:
            options.jpgQuality = change.value;
            break;
        case Kind::OutFolder:
        case Kind::BesideSource:
        case Kind::Clipboard:
            // One test per flag leaves exactly one of the three destinations set. The stored
            // folder is replaced only when --out gives a new one.
            options.targetFolder = change.kind == Kind::OutFolder;
            options.sameAsSource = change.kind == Kind::BesideSource;
            options.clipboard = change.kind == Kind::Clipboard;
            if (change.kind == Kind::OutFolder) {
                options.targetDir = change.text;
            }
            break;
        case Kind::AutoRotate:
            options.autoRotate = change.value != 0;
            break;
        case Kind::KeepMetadata:
            options.keepMetadata = change.value != 0;
            break;
        case Kind::KeepDate:
            options.keepDate = change.value != 0;
            break;
        case Kind::ShrinkOnly:
            options.shrinkOnly = change.value != 0;
            break;
        case Kind::MaxFileSize:
            options.maxFileSize = change.bytes;
            break;
        case Kind::NamePattern:
            options.namePattern = change.text;
            break;
    }
}

// Finds the last change of any of the kinds, as the last one is the one in force; null when there
// is none. The result points into changes.
const OptionChange* LastOf(const std::vector<OptionChange>& changes,
                           std::initializer_list<Kind> kinds) {
    const OptionChange* last = nullptr;
    for (const OptionChange& change : changes) {
        for (const Kind kind : kinds) {
            if (change.kind == kind) {
                last = &change;
            }
        }
    }
    return last;
}

// Checks what the changes made of the options, naming the option responsible.
void CheckResult(const Applied& applied, const std::vector<OptionChange>& changes,
                 OutFolder outFolder) {
    const Options& options = applied.options;
    // Catches an aspect that a later size has overruled: "--keep-ratio --size 800x600" ends with
    // both sides set and is refused. In the opposite order the height has become 0 by now, and the
    // run is accepted.
    const OptionChange* keep = LastOf(changes, {Kind::KeepRatio});
    if (keep != nullptr && options.imageWidth != 0 && options.imageHeight != 0) {
        throw UsageError(Fill(Tr("%1 needs one side derived: give 0 for it, as in --size 800x0"),
                              {keep->option}));
    }
    if (options.percent) {
        // A stored side above 100 is limited to 100, as selecting Percent does; a side given
        // here above 100 is a mistake.
        for (const auto& [side, from] : {std::pair{options.imageWidth, applied.widthFrom},
                                         std::pair{options.imageHeight, applied.heightFrom}}) {
            // Only a side with an origin can be a mistake of this command line. A stored 800
            // passes here and is limited to 100 by ApplyChanges.
            if (from != nullptr && side > kHighestPercent) {
                throw UsageError(Fill(Tr("%1: a size in percent is at most 100"), {from->option}));
            }
        }
    }
    // The folder is tested only if it is still the destination: a later --beside-source or
    // --clipboard clears targetFolder, and the missing folder no longer matters. A folder that
    // comes from the stored settings is not tested here.
    if (const OptionChange* out = LastOf(changes, {Kind::OutFolder});
        out != nullptr && options.targetFolder && outFolder == OutFolder::MustExist &&
        !IsFolder(options.targetDir)) {
        throw UsageError(Fill(Tr("the folder \"%1\" given to --out does not exist"), {out->text}));
    }
}

}  // namespace

RunRequest ParseArguments(const std::vector<std::string>& arguments,
                          const std::string& programName) {
    // Files and options may be mixed in any order: each argument is sorted as it comes, and the
    // action is decided only after the last one.
    RunRequest request;
    ArgumentReader reader(arguments, programName);
    bool optionsEnded = false;
    while (!reader.Done()) {
        const std::string& argument = reader.Next();
        // An empty argument, such as a script passes for an unset variable in quotes, is neither a
        // file nor a mistake.
        if (argument.empty()) {
            continue;
        }
        // A single "-" is handed on as a file. After "--" this test takes everything, even a
        // second "--".
        if (optionsEnded || argument == "-" || argument.front() != '-') {
            request.files.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
            // Set for "--" as well, although it adds no change.
            request.optionsGiven = true;
        } else {
            ReadOption(argument, reader, request);
            request.optionsGiven = true;
        }
    }
    DecideAction(request, programName);
    return request;
}

Options ApplyChanges(Options options, const std::vector<OptionChange>& changes,
                     OutFolder outFolder) {
    // The options came in by value, so they can be moved into the working state and the caller's
    // own copy stays as it was.
    Applied applied{std::move(options)};
    for (const OptionChange& change : changes) {
        Apply(applied, change);
    }
    // Must run before the limit below, which would otherwise turn a mistaken "--percent --width
    // 150" into 100 without a word.
    CheckResult(applied, changes, outFolder);
    options = std::move(applied.options);
    if (options.percent) {
        // Limits what is left over from settings in pixels: a stored 800 x 600 becomes 100 x 100.
        // A derived side stays 0.
        options.imageWidth = std::min(options.imageWidth, kHighestPercent);
        options.imageHeight = std::min(options.imageHeight, kHighestPercent);
    }
    return options;
}

// PATH_MAX counts the closing NUL, so this is the longest path the system takes.
const std::size_t FileList::kMaxEntryBytes = PATH_MAX - 1;

FileList::FileList(const std::string& source, bool nullSeparated)
    : source_(source), separator_(nullSeparated ? '\0' : '\n'), block_(std::size_t{64} << 10) {
    if (source == "-") {
        // Standard input is used but not put into owned_, so this object does not close it.
        fd_ = STDIN_FILENO;
    } else {
        owned_.Reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        fd_ = owned_.Get();
    }
    if (fd_ < 0) {
        readError_ = errno;
    } else {
        // Reading the first block here reports an unusable list as a usage error before any
        // picture is touched. On a pipe this waits until the first bytes arrive.
        ReadMore();  // a folder opens, and fails as it is read
    }
    if (readError_ != 0) {
        throw UsageError(source == "-"
                             ? Fill(Tr("cannot read the list of files from standard input: %1"),
                                    {std::strerror(readError_)})
                             : Fill(Tr("cannot read the list of files \"%1\": %2"),
                                    {source, std::strerror(readError_)}));
    }
}

// Reads what comes next behind the unread part, which is moved to the front of the block
// first; false at the end of the source or on an error (readError_).
bool FileList::ReadMore() {
    // The unread bytes are those from start_ up to end_. Moving them to the front makes room
    // behind them and makes pointers into the block stale, so callers search again after each
    // call.
    if (start_ > 0) {
        std::memmove(block_.data(), block_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    while (true) {
        // There must be room left, because a read of 0 bytes returns 0 and would pass for the end
        // of the source. Callers see to that by reading on only while the unread part is no longer
        // than kMaxEntryBytes, far less than the block of 64 KiB.
        const ssize_t got = ::read(fd_, block_.data() + end_, block_.size() - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        // A read interrupted by a signal is tried again; everything else ends the source.
        if (got == 0 || errno != EINTR) {
            readError_ = got == 0 ? 0 : errno;
            // Set after an error too, so that the source is not read again; readError_ tells the
            // two cases apart.
            atEnd_ = true;
            return false;
        }
    }
}

// Skips blank lines or doubled separators but still counts them, so the entry number in a message
// agrees with the position in the list.
void FileList::PassEmptyEntries() {
    while (start_ < end_ && block_[start_] == separator_) {
        ++start_;
        ++entries_;
    }
}

void FileList::Overlong() {
    // Set before the throw, so that a caller who carries on after the error gets no more names
    // from Next. The rest of the long entry would otherwise be taken for names.
    ended_ = true;
    const std::string entry = std::to_string(entries_ + 1);
    const std::string most = std::to_string(kMaxEntryBytes);
    throw Error(source_ == "-"
                    ? Fill(Tr("Entry %1 of the list of files from standard input is longer than "
                              "%2 bytes, so it names no file; the list is read no further"),
                           {entry, most})
                    : Fill(Tr("Entry %1 of the list of files \"%2\" is longer than %3 bytes, so "
                              "it names no file; the list is read no further"),
                           {entry, source_, most}));
}

std::optional<std::string> FileList::Next() {
    // Each round skips empty entries and looks for a separator in the unread bytes, then either
    // returns a name or reads more and looks again. An entry cut in two by the end of a block is
    // therefore put together before it is returned.
    while (!ended_) {
        PassEmptyEntries();
        const char* first = block_.data() + start_;
        const auto* separator =
            static_cast<const char*>(std::memchr(first, separator_, end_ - start_));
        // Without a separator this is the length of everything unread, so an endless entry is
        // noticed before it can fill the block.
        const std::size_t length = separator != nullptr ? separator - first : end_ - start_;
        if (length > kMaxEntryBytes) {
            Overlong();
        }
        if (separator != nullptr || (atEnd_ && length > 0)) {
            // The last entry of a source may end without a separator.
            start_ += length + (separator != nullptr ? 1 : 0);
            ++entries_;
            // Returns a copy, as the bytes in the block are moved or overwritten by later reads.
            return std::string(first, length);
        }
        if (atEnd_ || !ReadMore()) {
            // The end is final only when nothing is left. For "a\nb" the second call meets the end
            // with "b" still unread, goes round once more and returns it; the third call finds
            // nothing and ends the list.
            ended_ = atEnd_ && start_ == end_;
            if (readError_ != 0) {
                // Set before the throw, so the error is reported once and the next call returns
                // nothing.
                ended_ = true;
                const std::string why = std::strerror(readError_);
                throw Error(
                    source_ == "-"
                        ? Fill(Tr("Cannot read the list of files from standard input on: "
                                  "%1"),
                               {why})
                        : Fill(Tr("Cannot read the list of files \"%1\" on: %2"), {source_, why}));
            }
        }
    }
    return std::nullopt;
}

// Tells whether Next can answer without waiting for the source, which matters when the list comes
// through a pipe that is still being written. An entry that is too long, the end of the list and a
// read error count as ready too, since Next deals with each of them at once.
bool FileList::Ready() {
    while (!ended_ && !atEnd_) {
        PassEmptyEntries();
        if (std::memchr(block_.data() + start_, separator_, end_ - start_) != nullptr ||
            end_ - start_ > kMaxEntryBytes) {
            return true;
        }
        pollfd readable{fd_, POLLIN, 0};
        // A timeout of 0 only asks and does not wait. A failed poll is treated like "nothing there
        // yet".
        if (::poll(&readable, 1, 0) <= 0) {
            return false;
        }
        // Does not wait, since poll has just reported something to read. It may bring only part of
        // a name, so the loop looks again before it answers.
        ReadMore();
    }
    return true;
}

const char* ProgramVersion() {
    return kBrenvikVersion;
}

// --help, a text a paragraph, each ending with a line break; a blank line between them. The
// texts keep their lines as printed.
// clang-format off
std::string UsageText(const std::string& programName) {
    // The help is built from separate texts so that each can be translated on its own. Only those
    // that mention the program's name go through Fill.
    const std::string usage = Fill(Tr("Usage: %1 [OPTION]... [FILE]...\n"), {programName});
    const std::string intro = Tr(
        "Resizes pictures (JPEG, BMP, TIFF, PNG, WebP, HEIC/HEIF, AVIF) with the settings stored\n"
        "for this program's name, changed for this run by the options, and writes each as a new file\n"
        "named after its source with the size appended (Beach.JPG becomes Beach_800x600.jpg).\n"
        "Without files the window opens.\n");
    // Nothing ties this text to the parser: a new or changed option in ReadOption or FlagChanges
    // has to be entered here by hand, along with limits such as the quality range and the 100
    // percent.
    const std::string sizeAndOutput = Tr(
        "Size and output, for this run only (the stored settings stay as they are):\n"
        "  --size WxH          width and height; 0 for one side derives it from the other,\n"
        "                      keeping the picture's aspect (--size 800x0)\n"
        "  --fit WxH           the largest size with the picture's aspect that fits in W x H\n"
        "                      (0: no limit on that side): --fit 1600x1600 makes portraits and\n"
        "                      landscapes alike at most 1600 pixels on their longest side\n"
        "  --fill WxH          exactly W x H, the picture's aspect kept by cutting its edges:\n"
        "                      the largest centred part with the aspect of W x H\n"
        "  --shrink-only       a picture the size would enlarge keeps its own size, and is named\n"
        "                      by it (--no-shrink-only)\n"
        "  --width N           the width; with the aspect kept, the height is derived\n"
        "  --height N          the height; with the aspect kept, the width is derived\n"
        "  --keep-ratio        keep the aspect: derive one side (the height, unless only the\n"
        "                      height is given)\n"
        "  --no-keep-ratio     take both sides as given\n"
        "  --pixels            sizes in pixels\n"
        "  --percent           sizes in percent of the source's sides (at most 100)\n"
        "  --format FORMAT     the output format: jpg, bmp, png, webp or avif\n"
        "  --quality N         JPEG, WebP and AVIF quality, 25 to 100\n"
        "  --max-size SIZE     at most SIZE bytes a file (K = 1,000 bytes, M = 1,000,000, as\n"
        "                      200K): the highest quality up to --quality that fits, and if even\n"
        "                      the lowest does not, a smaller picture; --no-max-size: none\n"
        "  --name PATTERN      name each output by PATTERN, its extension appended: {name} the\n"
        "                      source's name without extension, {width}, {height}, {ext} the\n"
        "                      source's extension, {{ and }} for { and }; the default is\n"
        "                      {name}_{width}x{height}\n"
        "  --out DIR           write the files into the folder DIR\n"
        "  --beside-source     write each file beside its source\n"
        "  --clipboard         put the picture on the clipboard (needs a display)\n"
        "  --no-auto-rotate    take pictures as stored, not turned upright by their EXIF\n"
        "                      orientation (--auto-rotate: turn them, the default)\n"
        "  --keep-metadata     carry the source's EXIF and XMP into the outputs (the colour\n"
        "                      profile is always carried; --no-keep-metadata: not)\n"
        "  --keep-date         give each output its source's modification time (--no-keep-date)\n");
    // These options steer the run as a whole. They end up in members of RunRequest and not in the
    // list of changes, so they do not touch Options.
    const std::string manyFiles = Tr(
        "Many files:\n"
        "  --files-from FILE   resize the files named in FILE, one a line (\"-\": standard input);\n"
        "                      no limit on their number\n"
        "  --null              with --files-from: the names end with a NUL character instead\n"
        "                      (find -print0), so they may hold line breaks\n"
        "  --keep-going        an error skips its file (it is still reported) and the run goes on\n"
        "  --skip-existing     leave a file alone when its output is there and not older than it:\n"
        "                      a run started again after a stop does only what is left\n"
        "  --summary           end with a line of counts; shown anyway when standard error is a\n"
        "                      terminal and more than one file was named\n");
    const std::string folders = Tr(
        "Folders: a FILE (or a name in the --files-from list) that is a folder stands for the\n"
        "pictures in it and in its subfolders, those of each folder taken by name (in byte order);\n"
        "names beginning with \".\" and links to folders are passed over. Their outputs go beside\n"
        "them, or into a folder of the same name in the chosen folder (--out DIR), its subfolders\n"
        "mirrored: --out web Trip writes Trip/Day1/a.jpg as web/Trip/Day1/a_800x600.jpg. Outputs\n"
        "of earlier runs are never resized again: a picture NAME_WxH.EXT beside a picture\n"
        "NAME.EXT2 in a folder is taken for the output of that picture and passed over, and the\n"
        "folder the outputs go into is not walked; so a folder resized again with --skip-existing\n"
        "gets nothing new. A folder that cannot be read is reported as a file that cannot be read.\n");
    const std::string secondResizer = Tr(
        "A second resizer:\n"
        "  --new-resizer NAME [OPTION]...\n"
        "                      make NAME a resizer of its own: a link ~/.local/bin/NAME to this\n"
        "                      program, the options stored as NAME's settings, and a menu entry so\n"
        "                      that NAME is in file managers' \"Open with\" menus and takes dropped\n"
        "                      files; an existing NAME is never replaced\n");
    // The advice to write ./-photo.jpg works because ParseArguments looks only at the first
    // character to tell an option from a file.
    const std::string helpAndVersion = Tr(
        "  -h, --help          show this help and end\n"
        "  -V, --version       show the version and end\n"
        "  --                  every argument after it is a file, even one starting with \"-\"\n"
        "                      (or name such a file ./-photo.jpg)\n");
    // TRANSLATORS: %1 is the program's file name, as in "brenvik-Width".
    const std::string settings = Fill(Tr(
        "Settings: every program name keeps settings of its own in the key file\n"
        "~/.config/Brenvik/settings.reg ($XDG_CONFIG_HOME/Brenvik/settings.reg when that is\n"
        "set), as the values NAME-Width, NAME-Height and so on, where NAME is the program's file\n"
        "name: %1-Width for this one. A link to the program under another name is a\n"
        "second resizer with settings of its own. The window changes the settings; options never do,\n"
        "except that --new-resizer stores its options for the new name.\n"),
        {programName});
    const std::string exitStatus = Tr(
        "Exit status: 0 when every file was written (or, with --skip-existing, already was), 1 when\n"
        "any was skipped or failed, 2 when the command line is wrong.\n");
    return usage + intro + "\n" + sizeAndOutput + "\n" + manyFiles + "\n" + folders + "\n" +
           secondResizer +
           "\n" + helpAndVersion + "\n" + settings + "\n" + exitStatus;
}
// clang-format on

}  // namespace brenvik
