// gca: lists, tests, extracts and creates GCA archives from the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/BlockFormat.h"
#include "text/ByteSize.h"
#include "text/NativePath.h"
#include "text/TextEscape.h"
#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/MemberSelection.h"
#include "tool/ProgramMain.h"
#include "tool/Terminal.h"

#ifdef DUV_WITH_MOUNT
#include "tool/MountCommandLine.h"  // gca mount: Linux only
#endif
#ifdef DUV_WITH_BROWSE
#include "browse/BrowseCommandLine.h"  // gca browse: Linux only
#include "browse/BrowseLauncher.h"
#endif

namespace {

using namespace duv;

constexpr char kDescription[] =
    "gca lists, tests, extracts and creates GCA archives.\n\n"
    "Member names are stored as 8-bit text, normally Shift-JIS with '\\' between\n"
    "folders; gca shows and writes them as UTF-8 with '/' (see --names).\n\n"
    "A passphrase is read from --passphrase-file FILE: the first line, at most\n"
    "1024 bytes, of a regular file, a pipe or a terminal ('-': standard input; an\n"
    "empty file names none). Else it comes from the environment variable\n"
    "GCA_PASSPHRASE, else it is asked for on the terminal when an archive needs\n"
    "one: when its header is enciphered, and for test, extract and cat also when\n"
    "only its member data are. It is never taken from an argument.\n"
    "The passphrase is text; the key is made of its bytes in the name encoding\n"
    "(Shift-JIS by default, UTF-8 with --names utf-8, the bytes as given with\n"
    "--names raw), the same on every system. An empty passphrase means the\n"
    "format's default key, which is published: gca reads archives made with it\n"
    "(GCA_PASSPHRASE set to nothing) but never makes one.\n\n"
    "The archive cipher is the GCA format's own (a stream cipher keyed from the\n"
    "passphrase, without authentication): it keeps casual readers out, but it is\n"
    "not modern encryption. Use a real encryption tool for secrets.\n\n"
    "Exit status: 0 success, 1 some member failed (CRC-32, damaged data, refused\n"
    "name, a file left out of create, a full disk) or a pattern matched nothing,\n"
    "2 usage error or an archive that cannot be opened or written, 128 + N when\n"
    "signal N interrupted the run (130 for Ctrl-C); an interrupted run leaves no\n"
    "partial or temporary file behind. Messages go to standard error; so does a\n"
    "summary line that reports failures.";

// Shared by the commands that call AddCommonOptions, so a new encoding needs to be named here as
// well as in the IsMember check there.
constexpr char kNamesHelp[] =
    "How stored names are read and written: cp932 (Shift-JIS, the default), utf-8 or raw "
    "(bytes unchanged, split at separators as Shift-JIS; bytes of 0x80 and above are "
    "shown as \\xNN). Also the encoding of the passphrase";

// Joined to the end of the help of list, test, extract, cat and delete. The texts that come before
// it supply the blank line between them.
constexpr char kPatternFooter[] =
    "Patterns match the shown names ('/' between folders):\n"
    "  ?      one character but '/'\n"
    "  *      any characters but '/': '*.txt' matches a.txt, not docs/a.txt\n"
    "  **     any characters, '/' included: '**.txt' matches every .txt\n"
    "  **/    at the start or after '/': any number of folders, none included:\n"
    "         '**/*.txt' matches a.txt and docs/a.txt\n"
    "  [a-z] [!a-z]  one character of (not of) a set\n"
    "  \\c     the character c (on POSIX systems)\n"
    "A pattern that matches a folder selects everything in it; 'docs', 'docs/'\n"
    "and './docs' are the same. On Windows '\\' separates folders as '/' does\n"
    "(write [*] for a literal star) and letters match in either case.\n"
    "--exclude PATTERN leaves out what it matches (may be repeated). An argument\n"
    "@FILE stands for the patterns in FILE, one per line (@- : standard input).\n"
    "A pattern that matches no member is reported and gives exit status 1.";

// Ends in a blank line because Run appends the pattern help to it. The help of info and test sends
// readers here for the JSON schema, so a change to their fields is described in this text too.
constexpr char kListFooter[] =
    "Names are shown with control characters, terminal escapes and bidirectional\n"
    "controls escaped (\\xNN, \\u{NNNN}), bytes that do not decode as \\xNN, a\n"
    "backslash as \\\\ and the empty name as \"\". The CRC-32 is eight hex digits.\n\n"
    "--json prints one object, schema version 1 (fields are only ever added):\n"
    "  {\"version\": 1, \"archive\": NAME, \"variant\": \"GCA0\"|\"GCA1\"|\"GCA3\",\n"
    "   \"forwarded\", \"solid\", \"compressed\", \"checksummed\", \"encrypted\": BOOL,\n"
    "   \"members\": [{\"index\": N, \"name\": TEXT, \"name_hex\": HEX, \"size\": N,\n"
    "                \"packed_size\": N|null, \"crc32\": \"8 hex digits\"}, ...],\n"
    "   \"total\": {\"members\": N, \"size\": N, \"packed_size\": N|null}}\n"
    "\"name\" is valid Unicode (a byte that does not decode is U+FFFD); \"name_hex\"\n"
    "holds the stored bytes. packed_size is null in solid archives. test --json\n"
    "adds \"result\" (\"ok\", \"crc-mismatch\", \"damaged\", \"unreadable\") to each\n"
    "member, and \"detail\" when a failure has more to say (a wrong passphrase,\n"
    "too few or too many bytes), and {\"members\", \"failed\", \"verified\"} as \"total\";\n"
    "info --json gives the archive fields and the header's.\n"
    "The output is written member by member.\n\n";

// Ends in a blank line, like the list text, because the pattern help follows it.
constexpr char kExtractFooter[] =
    "Names that are absolute or empty, start with a drive (C:), hold a NUL byte,\n"
    "or have an empty, '.' or '..' component are refused; the other\n"
    "members still extract. On Windows reserved characters, trailing dots and\n"
    "spaces are replaced with '_' and device names get a leading '_'. On POSIX\n"
    "systems bytes that do not decode are written to the file name as they are.\n"
    "When two members would be written to one file (one stored name twice,\n"
    "names that differ only in case on Windows, or whose replaced characters\n"
    "made them equal), the later one is written as the first 'NAME (k).EXT'\n"
    "(k = 2, 3, ...) that no member of the archive has, and reported.\n"
    "Nothing is written through a link: a member whose folder in DIR is a\n"
    "symbolic link (or junction) is refused. A full disk, a quota or a read-only\n"
    "file system stops the run at the first file it refuses (exit status 1); an\n"
    "interrupt (Ctrl-C, SIGTERM, SIGHUP) removes the file being written and ends\n"
    "with 128 + the signal's number. Files already extracted stay.\n"
    "--stdout writes the members' bytes one after the other to standard output\n"
    "(like gca cat) and nothing else.\n\n";

// Shared by add, delete and rename. It has no newline at its end, so delete, which puts the
// pattern help after it, adds the blank line itself.
constexpr char kEditFooter[] =
    "The archive keeps its format, flags and passphrase. The edited archive is\n"
    "written beside it and replaces it only when it is complete and (unless\n"
    "--no-verify is given) every member in it decodes to its CRC-32; otherwise the\n"
    "archive is left as it was. A solid archive keeps its blocks up to the first\n"
    "one that holds a changed member (all of them for a rename or an addition) and\n"
    "codes the rest.\n"
    "The archive must be a regular GCA archive: a link under its name is refused,\n"
    "never edited through. One edit of an archive runs at a time: a second one\n"
    "fails at once with exit status 2, or with --wait waits for the first.\n"
    "A full disk or an interrupt (Ctrl-C, SIGTERM, SIGHUP;\n"
    "exit status 128 + the signal's number) leaves the archive as it was and no\n"
    "temporary file.";

constexpr char kCreateFooter[] =
    "Members are sorted by the byte order of their stored names. Names are\n"
    "encoded with --names (default: UTF-8 file names to Shift-JIS, '/' to '\\').\n"
    "A file that cannot be stored (a name with no form in the encoding, a file\n"
    "that cannot be read, a path with '..', two files of one stored name) is\n"
    "reported and left out; the others are stored and the exit status is 1.\n"
    "Folders are stored through the files in them; an empty folder is stored\n"
    "as a folder entry ('NAME/', no bytes), which extraction makes a folder\n"
    "again. A GCA0 or GCA1 archive holds members below 4 GiB (--format gca3:\n"
    "any size).\n"
    "PATH '-' reads one member from standard input, stored under --name NAME.\n"
    "--encrypt needs a passphrase (see gca --help) and enciphers the header\n"
    "and the member data with the format's own cipher, which is not modern\n"
    "encryption. A member named 'Bodkin' cannot be stored enciphered unless\n"
    "--solid: the format would key it exactly like the header.\n"
    "Inside folders a link to a file is stored under the link's name with the\n"
    "file's bytes; a link to a folder is followed, except into a folder it is\n"
    "already in (a loop: reported). Dangling links, FIFOs and devices are\n"
    "reported and left out. A file that changes while it is read is stored as\n"
    "far as its size went, with a warning and exit status 1. An existing file\n"
    "under the archive's name is replaced only with --overwrite, and only when\n"
    "it is a GCA archive.";

// Has to name the same commands as Run defines, under the same conditions. KnownCommandGiven turns
// away a first argument that is not in this table before the parser sees it, so a subcommand added
// in Run alone could not be reached.
constexpr const char* kCommands[] = {
    "list",   "info", "test", "extract", "cat", "create", "add", "delete", "rename",
#ifdef DUV_WITH_MOUNT
    "mount",
#endif
#ifdef DUV_WITH_BROWSE
    "browse",
#endif
};

// Decoding threads; the output is the same for every count.
void AddThreadsOption(CLI::App& command, CommonOptions& common) {
    // The option writes straight into common.threads, so common has to live until parsing is over.
    // create and add do not use this helper: they define their own -j, with a limit of 256 and a
    // help text about coding.
    command
        .add_option("-j,--threads", common.threads,
                    "Decode on N threads (default: every core the process may use; 1: the "
                    "sequential reader alone); the output is the same for any number")
        ->check(CLI::Range(1u, 1024u));
}

// The caller passes the same names string for each command. That works because one run parses
// exactly one subcommand, so just one --names option can write to it. The other two settings go to
// the command's own CommonOptions.
void AddCommonOptions(CLI::App& command, CommonOptions& common, std::string& names) {
    command.add_option("--names", names, kNamesHelp)
        ->check(CLI::IsMember({"raw", "cp932", "sjis", "shift-jis", "utf-8", "utf8"}));
    command.add_option("--passphrase-file", common.passphraseFile,
                       "Read the passphrase from the first line of FILE ('-': standard input)");
    command.add_flag("-q,--quiet", common.quiet,
                     "No progress bar, and no summary line unless something failed");
}

// what is the help text of the positional, which differs by command. The type name PATTERN is
// shown in the help and is also what DumpOptions prints as the value of --exclude.
void AddSelectOptions(CLI::App& command, SelectOptions& select, const char* what) {
    command.add_option("PATTERN", select.patterns, what);
    command.add_option("--exclude", select.excludes, "Leave out members that match PATTERN")
        ->type_name("PATTERN");
}

// create and add: what to leave out, and how @FILE lists are read.
void AddPathListOptions(CLI::App& command, std::vector<std::string>& excludes,
                        bool& nullSeparated) {
    // Both targets are taken by reference and filled during parsing. The entries are still raw
    // then: an "@FILE" among them is replaced later by ExpandPaths.
    command
        .add_option("--exclude", excludes,
                    "Leave out files and folders that match PATTERN: without '/' their own "
                    "name at any depth ('*.o', '.git'), with '/' the stored path")
        ->type_name("PATTERN");
    command.add_flag("--null", nullSeparated,
                     "@FILE lists are separated by NUL bytes (find -print0), not lines");
}

// PATH arguments "@FILE": the paths listed in FILE ("@-": standard input).
bool ExpandPaths(std::vector<std::string>& paths, std::vector<std::string>& excludes,
                 bool nullSeparated) {
    // Works on local lists and moves them into the caller's at the end, so after a false return
    // both lists are as they were given. The error has then been printed already, and the caller
    // just returns the usage status.
    std::string error;
    std::vector<std::string> expandedPaths, expandedExcludes;
    // nullSeparated goes to the first call and not to the second: --null is about lists of paths,
    // while an @FILE given to --exclude is still read line by line.
    if (!ExpandListFiles(paths, &expandedPaths, &error, nullSeparated) ||
        !ExpandListFiles(excludes, &expandedExcludes, &error)) {
        PrintError(error);
        return false;
    }
    // Looks at the arguments as typed, because "@-" is gone from the expanded list. Both forms
    // read standard input to its end, so "gca create x.gca @- -" would leave nothing for the
    // member.
    if (std::count(paths.begin(), paths.end(), std::string("@-")) &&
        std::count(paths.begin(), paths.end(), std::string("-"))) {
        PrintError("standard input cannot hold both a list of paths (@-) and a member (-)");
        return false;
    }
    paths = std::move(expandedPaths);
    excludes = std::move(expandedExcludes);
    return true;
}

// Replaces both lists or neither, as ExpandPaths does, but without a choice of separator. Run
// calls it before any command starts, so a list that cannot be read stops the run with nothing
// done.
bool ExpandSelection(SelectOptions& select) {
    std::string error;
    std::vector<std::string> patterns, excludes;
    if (!ExpandListFiles(select.patterns, &patterns, &error) ||
        !ExpandListFiles(select.excludes, &excludes, &error)) {
        PrintError(error);
        return false;
    }
    select.patterns = std::move(patterns);
    select.excludes = std::move(excludes);
    return true;
}

// The arguments being parsed, for the hint of FailureMessage.
std::vector<std::string> givenArguments;

// Called by CLI11 from app.exit to word a parse error. get_subcommands() without a filter gives
// the subcommands met during parsing, so the message points to that command's help, or to gca
// --help when parsing failed before one was found.
std::string FailureMessage(const CLI::App* app, const CLI::Error& e) {
    std::string help = "gca --help";
    for (const CLI::App* command : app->get_subcommands())
        help = "gca " + command->get_name() + " --help";
    // "gca create x.gca -notes.txt": a name that starts with '-' is read as
    // an option unless "--" ends the options before it.
    std::string hint;
    // Looks for the first argument that is probably a file name taken for an option. For "create
    // x.gca -notes.txt", create has neither "-notes.txt" nor a short option "-n", so the hint ends
    // in "gca create ... -- -notes.txt". An argument that the command knows gives no hint.
    for (const CLI::App* command : app->get_subcommands()) {
        for (const std::string& argument : givenArguments) {
            // What follows "--" was read as positional, so it cannot have caused the error.
            if (argument == "--") break;
            // A lone "-" is skipped as well: it stands for standard input.
            if (argument.size() < 2 || argument[0] != '-') continue;
            // Cuts "--level=3" to "--level", the form in which the option can be looked up;
            // without '=' the whole argument stays.
            const std::string name = argument.substr(0, argument.find('='));
            if (name == "--help" || command->get_option_no_throw(name) != nullptr) continue;
            // "-j4", "-vh": a short option with its value or more flags after it.
            const bool shortForm = argument[1] != '-';
            if (shortForm && command->get_option_no_throw(argument.substr(0, 2)) != nullptr)
                continue;
            // "--nope" is a mistyped option rather than a file name.
            if (!shortForm && argument.find_first_of("./") == std::string::npos) continue;
            // The argument is the user's raw text and goes to the terminal, so it is escaped
            // before it becomes part of the message.
            hint = "; a path or pattern that starts with '-' goes after '--', as in gca " +
                   command->get_name() + " ... -- " + EscapeForTerminal(DecodeUtf8(argument));
            break;
        }
    }
    const std::string what = e.what();
    return std::string("gca: ") + what + " (see " + help + hint + ")\n";
}

// Joins the table into a phrase for the error message, with " or " before the last name. With
// neither mount nor browse built in, it ends in "delete or rename".
std::string CommandList() {
    std::string text;
    const size_t count = std::size(kCommands);
    for (size_t i = 0; i < count; ++i) {
        if (i != 0) text += i + 1 == count ? " or " : ", ";
        text += kCommands[i];
    }
    return text;
}

// "gca frobnicate": named as such, not as a missing subcommand.
bool KnownCommandGiven(const std::vector<std::string>& arguments) {
    // Returns true, meaning go on, when there is no command word to judge: no arguments, an empty
    // one, or an option such as --version. The parser deals with these and reports what is wrong.
    if (arguments.empty() || arguments[0].empty() || arguments[0][0] == '-') return true;
    for (const char* command : kCommands)
        if (arguments[0] == command) return true;
    // The word may be anything the user typed, so it is escaped before it is printed. The list
    // after it comes from the same table as the test above, so the two agree.
    PrintError("unknown command '" + EscapeForTerminal(DecodeUtf8(arguments[0])) + "' (" +
               CommandList() + "; see gca --help)");
    return false;
}

// "65536", "64K", "1M": bytes per block, from 4 KiB (below that the header
// and fresh models every block starts with outweigh what it holds) to the
// largest block the format decodes.
constexpr uint32_t kMinBlockSize = 4096;

// Turns the text of --block-size into bytes or throws CLI::ValidationError. It therefore has to be
// called inside the try block of Run, where such an error is printed like one of the parser's own.
// A result that is returned lies between kMinBlockSize and kMaxBwtLength, both included.
uint32_t ParseBlockSize(const std::string& text) {
    const std::string range = " (4K to " + std::to_string(kMaxBwtLength >> 20) + "M)";
    uint64_t bytes = 0;
    switch (ParseByteSize(text, &bytes)) {
        case ByteSizeError::None:
            break;
        case ByteSizeError::NotANumber:
            throw CLI::ValidationError("--block-size", "not a number: " + text);
        case ByteSizeError::UnknownUnit:
            // Names the text from the first character that is not a digit, so "64Q" is reported as
            // unknown unit Q.
            throw CLI::ValidationError(
                "--block-size",
                "unknown unit " + text.substr(text.find_first_not_of("0123456789")) + " (K or M)");
        case ByteSizeError::TooLarge:
            // Stands in for a number that did not fit, so that the check below reports it with the
            // same words and range as a size that is merely over the limit.
            bytes = UINT64_MAX;
            break;
    }
    if (bytes > kMaxBwtLength)
        throw CLI::ValidationError("--block-size", text + " is too large" + range);
    if (bytes < kMinBlockSize)
        throw CLI::ValidationError("--block-size", text + " is too small" + range);
    return static_cast<uint32_t>(bytes);
}

// gca --dump-options (hidden): every option of every command as the parser
// knows it, one per line, for the tools that write the shell completions
// and the manual page's synopsis (scripts/make-completions.py):
//   command TAB names TAB value TAB choices TAB repeat TAB description
// names: "-o,--output" (a positional: its name, value "positional" or
// "required"); value:
// empty for a flag, else the value's type name; choices: "a,b" when the
// value is one of a set; repeat: "*" when the option may be given again.
void DumpOptions(const CLI::App& app) {
    // The empty filter selects the defined subcommands, whereas get_subcommands() without an
    // argument gives the parsed ones, and nothing has been parsed here. The options of gca itself,
    // such as --version, belong to app and are not printed.
    for (const CLI::App* command : app.get_subcommands({})) {
        for (const CLI::Option* option : command->get_options()) {
            std::string names;
            // CLI11 keeps the names without their dashes, in two lists. They are put back with the
            // short ones first, so extract's folder option prints as "-o,-C,--output,--directory",
            // not in the order of its definition.
            for (const std::string& s : option->get_snames())
                names += (names.empty() ? "-" : ",-") + s;
            for (const std::string& l : option->get_lnames())
                names += (names.empty() ? "--" : ",--") + l;
            std::string value, choices;
            // A positional has no dashed names, so names is still empty here and takes the bare
            // one, such as ARCHIVE. Its value field tells whether it must be given, in place of a
            // type.
            if (option->get_positional()) {
                names = option->get_name(true);
                value = option->get_required() ? "required" : "positional";
            } else if (option->get_expected_max() > 0 && option->get_type_size_max() > 0) {
                // CLI11 appends the set of an IsMember check to the type name. "TEXT:{gca0,gca3}"
                // is split into the value "TEXT" and the choices "gca0,gca3"; a type name without
                // ":{" stays whole and leaves choices empty.
                value = option->get_type_name();
                const size_t open = value.find(":{");
                if (open != std::string::npos) {
                    choices = value.substr(open + 2, value.rfind('}') - open - 2);
                    value.erase(open);
                }
            }
            std::string description = option->get_description();
            // Tabs separate the fields and a newline ends the record, so one of either inside a
            // description would break the line for its reader.
            for (char& c : description)
                if (c == '\n' || c == '\t') c = ' ';
            // An option counts as repeatable either because it collects what it is given or
            // because it accepts several values at once, as those bound to a vector do.
            const bool repeat =
                option->get_multi_option_policy() == CLI::MultiOptionPolicy::TakeAll ||
                option->get_expected_max() > 1;
            std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", command->get_name().c_str(), names.c_str(),
                        value.c_str(), choices.c_str(), repeat ? "*" : "", description.c_str());
        }
    }
}

// Defines the commands, parses the arguments, checks what involves several options, expands the
// @FILE lists and runs the one command that was given. The options write into local variables by
// reference, and the level callbacks hold references too, so parsing has to finish while this
// frame exists. Its result is the program's exit status.
int Run(std::vector<std::string> arguments) {
    // Recognised just when it stands alone. With another argument beside it the parser receives
    // it, has no such option and reports a usage error.
    const bool dumpOptions = arguments.size() == 1 && arguments[0] == "--dump-options";
    if (!dumpOptions && !KnownCommandGiven(arguments)) return kExitUsage;
    CLI::App app(kDescription, "gca");
    // Asks for exactly one subcommand. The shared variables below and the last return of this
    // function rely on that.
    app.require_subcommand(1);
    app.set_version_flag("--version", "gca 1.0");
    app.failure_message(FailureMessage);

    // The same default as that of encoding further down. One string serves the commands because a
    // single one is parsed.
    std::string names = "cp932";
    // The commands of one kind get separate structures, so an option bound for one cannot change
    // what another holds.
    ListOptions list, info, test;
    ExtractOptions extract, cat;
    CreateOptions create;
    // Kept as text because sizes such as 256K are converted after parsing. While it is empty,
    // create.blockSize keeps its own default.
    std::string blockSize;
    bool pathListsNullSeparated = false;
    // A std::string, because the footers are character arrays and two of those cannot be joined
    // with +.
    const std::string patternFooter = kPatternFooter;

    CLI::App* listCommand = app.add_subcommand("list", "List the members of an archive");
    // CLI11 gives a subcommand "-h,--help" by default. The short form has to be freed before
    // --human-readable claims -h below, or defining that option would throw.
    listCommand->set_help_flag("--help", "Print this help message and exit");
    listCommand->add_option("ARCHIVE", list.archive, "The archive")->required();
    AddSelectOptions(*listCommand, list.select, "List only members that match (default: all)");
    listCommand->add_flag("-v,--verbose", list.common.verbose,
                          "Add size, packed size, ratio and CRC-32 columns and a total line");
    listCommand->add_flag("-h,--human-readable", list.humanSizes,
                          "With -v: sizes as 1.5K, 300K, 12M (units of 1024)");
    listCommand->add_flag("--json", list.json, "Print the listing as JSON (see below)");
    AddCommonOptions(*listCommand, list.common, names);
    listCommand->footer(kListFooter + patternFooter);

    CLI::App* infoCommand = app.add_subcommand("info", "Show what the archive's header says");
    infoCommand->add_option("ARCHIVE", info.archive, "The archive")->required();
    infoCommand->add_flag("--json", info.json, "Print it as JSON (schema: see gca list --help)");
    AddCommonOptions(*infoCommand, info.common, names);

    CLI::App* testCommand = app.add_subcommand("test", "Decode every member and check its CRC-32");
    testCommand->add_option("ARCHIVE", test.archive, "The archive")->required();
    AddSelectOptions(*testCommand, test.select, "Test only members that match (default: all)");
    testCommand->add_flag("-v,--verbose", test.common.verbose, "Name every member tested");
    AddThreadsOption(*testCommand, test.common);
    testCommand->add_flag("--json", test.json,
                          "Print each member's result as JSON (schema: see gca list --help)");
    AddCommonOptions(*testCommand, test.common, names);
    testCommand->footer(patternFooter);

    CLI::App* extractCommand = app.add_subcommand("extract", "Extract members into a folder");
    extractCommand->add_option("ARCHIVE", extract.archive, "The archive")->required();
    AddSelectOptions(*extractCommand, extract.select,
                     "Extract only members that match (default: all)");
    // Four spellings of a single option with one target, extract.outputFolder. In create and add,
    // -C means something else: the folder that the paths are relative to.
    extractCommand->add_option("-o,--output,-C,--directory", extract.outputFolder,
                               "Folder to extract to (default: the current folder; -C as in tar)");
    extractCommand->add_flag("--overwrite", extract.overwrite,
                             "Replace existing files (default: keep them and report)");
    extractCommand->add_flag("--stdout", extract.toStdout,
                             "Write the members' bytes to standard output instead");
    extractCommand->add_flag("-v,--verbose", extract.common.verbose, "Name every member written");
    AddThreadsOption(*extractCommand, extract.common);
    AddCommonOptions(*extractCommand, extract.common, names);
    extractCommand->footer(kExtractFooter + patternFooter);

    CLI::App* catCommand = app.add_subcommand(
        "cat", "Write members' bytes to standard output, in the archive's order");
    catCommand->add_option("ARCHIVE", cat.archive, "The archive")->required();
    AddSelectOptions(*catCommand, cat.select, "Only members that match (default: all)");
    AddThreadsOption(*catCommand, cat.common);
    AddCommonOptions(*catCommand, cat.common, names);
    catCommand->footer(
        "Nothing but the members' bytes goes to standard output; messages go to\n"
        "standard error. A member whose CRC-32 does not match has already been\n"
        "written when that is found: it is reported and the exit status is 1.\n\n" +
        patternFooter);

    CLI::App* createCommand =
        app.add_subcommand("create", "Create an archive of files and folders");
    createCommand->add_option("ARCHIVE", create.archive, "The archive to write")->required();
    // required() on a list asks for at least one entry, so create cannot be started without
    // something to store.
    createCommand
        ->add_option("PATH", create.paths, "Files and folders to store ('-': standard input)")
        ->required();
    createCommand->add_option("-C,--directory", create.baseFolder,
                              "Take the paths relative to this folder");
    AddPathListOptions(*createCommand, create.excludes, pathListsNullSeparated);
    createCommand->add_option("--name", create.stdinName,
                              "The stored name of the member read from standard input ('-')");
    createCommand
        ->add_option("--format", create.format, "gca0 (default) or gca3 (always forwarded)")
        ->check(CLI::IsMember({"gca0", "gca3"}));
    createCommand->add_flag("--solid", create.solid, "One block sequence for all members");
    createCommand->add_flag("--store", create.store, "Store the data without compression");
    createCommand->add_flag("--forward", create.forward,
                            "Put a GCAX forwarding header in front (data first, header last)");
    createCommand->add_flag("--encrypt", create.encrypt,
                            "Encipher member data and header with a passphrase (the format's "
                            "own cipher, not modern encryption)");
    createCommand->add_flag("--portable", create.portable,
                            "Warn about each name that Windows does not extract as it is "
                            "(':', reserved characters, device names, names differing in case)");
    createCommand->add_flag("--overwrite", create.overwrite,
                            "Replace an existing GCA archive (anything else is never replaced)");
    createCommand->add_option(
        "--block-size", blockSize,
        "Bytes per block, 4K to 1M, e.g. 262144, 256K or 1M (default: the level's)");
    // --level N or its short form -N; one of them at most.
    CLI::Option* levelOption =
        createCommand
            ->add_option("--level", create.level,
                         "Compression level, also given as -0 .. -9: 0 stores, 1 is the fastest "
                         "coding, 6 the default, 7-9 search every block for its smallest coding")
            ->check(CLI::Range(0, 9));
    // Counts the short forms -0 to -9 for create and add together. It is compared with the --level
    // options after parsing, to refuse two levels in one command.
    int levelFlagsGiven = 0;
    for (int level = 0; level <= 9; ++level) {
        // Defines one flag per digit. level is captured by value because the loop variable
        // changes, while create and levelFlagsGiven are captured by reference so that the result
        // is seen after parsing. "-69" is read as two flags and so counts as two levels.
        createCommand
            ->add_flag_callback("-" + std::to_string(level),
                                [&create, &levelFlagsGiven, level] {
                                    create.level = level;
                                    ++levelFlagsGiven;
                                })
            ->group("");
    }
    createCommand
        ->add_option("-j,--threads", create.threads,
                     "Threads that code blocks (default: every core the process may "
                     "use); the archive is the same for any number")
        ->check(CLI::Range(1, 256));
    createCommand->add_flag("-v,--verbose", create.common.verbose, "Name every member stored");
    AddCommonOptions(*createCommand, create.common, names);
    createCommand->footer(kCreateFooter);

    // Edits in place: add, delete, rename.
    EditOptions add, remove, rename;
    CLI::App* addCommand = app.add_subcommand(
        "add", "Add files and folders to an archive, replacing same-named members");
    addCommand->add_option("ARCHIVE", add.archive, "The archive to edit")->required();
    addCommand->add_option("PATH", add.items, "Files and folders to store ('-': standard input)")
        ->required();
    addCommand->add_option("--name", add.stdinName,
                           "The stored name of the member read from standard input ('-')");
    addCommand->add_option("-C,--directory", add.baseFolder,
                           "Take the paths relative to this folder");
    AddPathListOptions(*addCommand, add.select.excludes, pathListsNullSeparated);
    CLI::Option* addLevelOption =
        addCommand
            ->add_option("--level", add.level,
                         "Compression level of what is coded (the new members, and a solid "
                         "archive's blocks from the first one that changes), also given as "
                         "-1 .. -9; 6 the default. Whether data are stored is the archive's")
            ->check(CLI::Range(0, 9));
    // As for create, but starting from 1: whether data are stored is decided by the archive, so
    // add has no -0. The empty group name keeps these flags out of the help, though DumpOptions
    // still prints them.
    for (int level = 0; level <= 9; ++level) {
        addCommand
            ->add_flag_callback("-" + std::to_string(level),
                                [&add, &levelFlagsGiven, level] {
                                    add.level = level;
                                    ++levelFlagsGiven;
                                })
            ->group("");
    }
    addCommand
        ->add_option("-j,--threads", add.common.threads,
                     "Threads that code blocks and check the result (default: every core the "
                     "process may use); the archive is the same for any number")
        ->check(CLI::Range(1, 256));
    addCommand->add_flag("-v,--verbose", add.common.verbose, "Name every member added or replaced");
    AddCommonOptions(*addCommand, add.common, names);
    CLI::App* deleteCommand =
        app.add_subcommand("delete", "Remove the members that match patterns from an archive");
    deleteCommand->add_option("ARCHIVE", remove.archive, "The archive to edit")->required();
    // Required here, unlike the PATTERN of list, test, extract and cat, where leaving it out
    // selects the whole archive. A bare "gca delete x.gca" is thus a usage error and removes
    // nothing.
    deleteCommand->add_option("PATTERN", remove.select.patterns, "Members to remove")->required();
    deleteCommand
        ->add_option("--exclude", remove.select.excludes, "Keep members that match PATTERN")
        ->type_name("PATTERN");
    deleteCommand->add_flag("-v,--verbose", remove.common.verbose, "Name every member removed");
    AddCommonOptions(*deleteCommand, remove.common, names);
    CLI::App* renameCommand =
        app.add_subcommand("rename", "Give a member of an archive a new name");
    renameCommand->add_option("ARCHIVE", rename.archive, "The archive to edit")->required();
    renameCommand->add_option("OLD", rename.oldName, "The member's name as listed")->required();
    renameCommand->add_option("NEW", rename.newName, "Its new name ('/' between folders)")
        ->required();
    AddCommonOptions(*renameCommand, rename.common, names);
    // Gives the three editing commands the same two flags. The pairs are copied but hold pointers,
    // so the options are bound to add, remove and rename themselves.
    for (auto [command, edit] :
         {std::pair{addCommand, &add}, {deleteCommand, &remove}, {renameCommand, &rename}}) {
        // The leading '!' makes CLI11 store false when the flag is given, so --no-verify clears
        // edit->verify. Without the flag the member keeps its default.
        command->add_flag("!--no-verify", edit->verify,
                          "Do not decode the edited archive before it replaces the old one "
                          "(faster; a damaged member that stays goes unnoticed)");
        command->add_flag("--wait", edit->wait,
                          "When another edit of the archive is in progress, wait for it to "
                          "end (default: fail at once, changing nothing)");
    }
    addCommand->footer(
        std::string("Files are gathered as gca create gathers them ('-' with --name: "
                    "standard input); when one of them\ncannot be stored it is "
                    "reported and nothing is added.\n") +
        kEditFooter);
    renameCommand->footer(kEditFooter);
    // The blank line is added here because kEditFooter has no newline at its end and the pattern
    // help starts right after it.
    deleteCommand->footer(std::string("A pattern that matches no member stops the edit: nothing is "
                                      "deleted.\n") +
                          kEditFooter + "\n\n" + patternFooter);

#ifdef DUV_WITH_MOUNT
    CLI::App* mountCommand = AddMountCommand(app, names);
#endif
#ifdef DUV_WITH_BROWSE
    CLI::App* browseCommand = AddBrowseCommand(app, names);
#endif

    // Placed after the last definition, so the dump also covers mount and browse where they are
    // built in, and before parsing, which would fail for want of a command.
    if (dumpOptions) {
        DumpOptions(app);
        return kExitOk;
    }
    // Copied before the next steps reverse and use up arguments. FailureMessage needs the order as
    // typed, because it stops at the first "--".
    givenArguments = arguments;
    try {
        // CLI11 takes a vector of arguments with the last one first.
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
        // Checked after parsing because these rules need finished values. The throws stay inside
        // the try block, as ValidationError is a ParseError and is then reported and turned into
        // an exit status like the others.
        if (!blockSize.empty()) create.blockSize = ParseBlockSize(blockSize);
        // Adding the counts of create and add is harmless, since the command that was not given
        // contributes 0. "-6 --level 3" makes 1 + 1 = 2 and is refused, even if both had named the
        // same level.
        if (levelFlagsGiven + int(levelOption->count()) + int(addLevelOption->count()) > 1) {
            throw CLI::ValidationError("--level", "give one compression level");
        }
        // --store with -0 or "--level 0" passes, since level 0 stores too; --store with -6 is
        // refused. The count is tested first because create.level has a default, which must not
        // clash with --store when no level was given.
        if (create.store && levelFlagsGiven + int(levelOption->count()) > 0 && create.level != 0) {
            throw CLI::ValidationError("--store", "stores the data uncoded, a level " +
                                                      std::to_string(create.level) +
                                                      " codes them: give one of them");
        }
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive here as exceptions as well: exit prints their text and
        // returns 0. For real errors it returns CLI11's own numbers, which are replaced by the one
        // usage status that gca documents.
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    NameEncoding encoding = NameEncoding::Cp932;
    // The result is not looked at: --names has passed the IsMember check of AddCommonOptions, or
    // names still holds its default.
    ParseNameEncoding(names, &encoding);
    // Has to come before the commands run, since they read the encoding from their own options.
    // mount and browse are not in the list because they get it as an argument below.
    for (CommonOptions* common :
         {&list.common, &info.common, &test.common, &extract.common, &cat.common, &create.common,
          &add.common, &remove.common, &rename.common})
        common->names = encoding;
    // Goes through the selections of the commands that were not given as well; theirs are empty,
    // so nothing is read for them. add is left out because its excludes are expanded together with
    // its paths by ExpandPaths.
    for (SelectOptions* select :
         {&list.select, &test.select, &extract.select, &cat.select, &remove.select})
        if (!ExpandSelection(*select)) return kExitUsage;

#ifdef DUV_WITH_MOUNT
    if (mountCommand->parsed()) return RunMountCommand(encoding);
#endif
#ifdef DUV_WITH_BROWSE
    // Here gca starts the separate gca-browse program, whose own main parses the same command
    // again and calls RunBrowse.
    if (browseCommand->parsed()) return StartBrowseProgram(ParsedBrowseOptions(encoding));
#endif
    if (listCommand->parsed()) return RunList(list);
    if (infoCommand->parsed()) return RunInfo(info);
    if (testCommand->parsed()) return RunTest(test);
    if (extractCommand->parsed()) return RunExtract(extract);
    if (catCommand->parsed()) return RunCat(cat);
    for (EditOptions* edit : {&add, &remove, &rename}) edit->common.names = encoding;
    // Waits until create is known to be the command, and runs before RunCreate so that it receives
    // the final paths. ExpandPaths has printed the reason when it returns false.
    if (createCommand->parsed() &&
        !ExpandPaths(create.paths, create.excludes, pathListsNullSeparated))
        return kExitUsage;
    if (addCommand->parsed() &&
        !ExpandPaths(add.items, add.select.excludes, pathListsNullSeparated))
        return kExitUsage;
    if (addCommand->parsed()) return RunAdd(add);
    if (deleteCommand->parsed()) return RunDelete(remove);
    if (renameCommand->parsed()) return RunRename(rename);
    // Reached for create alone, because exactly one subcommand was parsed and the others have
    // returned above. A new command needs its own return before this line, or it would run
    // RunCreate with options nobody filled in.
    return RunCreate(create);
}

}  // namespace

// Run expects the arguments without the program's name: it takes arguments[0] for the command.
int main(int argc, char** argv) {
    return duv::ProgramMain(argc, argv, Run);
}
