// gca: lists, tests, extracts and creates GCA archives from the command line.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tool/Commands.h"
#include "tool/Diagnostics.h"
#include "tool/NativePath.h"
#include "tool/Terminal.h"

namespace {

using namespace duv;

// The top-level help text. Its exit statuses are a promise to scripts: Run returns kExitUsage for
// arguments that do not parse, and main returns it for an exception that gets this far, so a
// change there must be matched here. Adjacent literals join without a break, so each line carries
// its own line end.
constexpr char kDescription[] =
    "gca lists, tests, extracts and creates GCA archives.\n\n"
    "Member names are stored as 8-bit text, normally Shift-JIS with '\\' between\n"
    "folders; gca shows and writes them as UTF-8 with '/' (see --names).\n"
    "A passphrase is read from --passphrase-file FILE ('-' for standard input),\n"
    "else from the environment variable GCA_PASSPHRASE, else asked for on the\n"
    "terminal when an archive needs one. It is never taken from an argument.\n\n"
    "Exit status: 0 success, 1 some member failed (CRC-32, damaged data, refused\n"
    "name, a full disk), 2 usage error or an archive that cannot be opened or\n"
    "written, 128 + N when signal N interrupted the run (130 for Ctrl-C); an\n"
    "interrupted run leaves no partial or temporary file behind.";

// Shown by every subcommand through AddCommonOptions. The check there also accepts the spellings
// sjis, shift-jis and utf8, which this text leaves out.
constexpr char kNamesHelp[] =
    "How stored names are read and written: cp932 (Shift-JIS, the default), utf-8 or raw "
    "(bytes unchanged; bytes of 0x80 and above are shown as \\xNN)";

constexpr char kListFooter[] =
    "Names are shown with control characters, terminal escapes and bidirectional\n"
    "controls escaped (\\xNN, \\u{NNNN}), and bytes that do not decode as \\xNN.\n"
    "With --json every name is a JSON string; a byte 0xNN that does not decode is\n"
    "written as the lone surrogate \\udcNN (U+DC80-U+DCFF, the 'surrogateescape'\n"
    "convention), so the stored bytes can always be recovered.";

constexpr char kExtractFooter[] =
    "Patterns match the shown names ('/' between folders):\n"
    "  ?  one character but '/'    *  any characters but '/'    **  any characters\n"
    "  [a-z] [!a-z]  one character of (not of) a set            \\c  the character c\n"
    "A pattern that matches a folder selects everything in it.\n"
    "Names that are absolute or empty, hold a ':' (drive letters, streams) or a\n"
    "NUL byte, or have an empty, '.' or '..' component are refused; the other\n"
    "members still extract. On Windows reserved characters, trailing dots and\n"
    "spaces are replaced with '_' and device names get a leading '_'. On POSIX\n"
    "systems bytes that do not decode are written to the file name as they are.\n"
    "Nothing is written through a link: a member whose folder in DIR is a\n"
    "symbolic link (or junction) is refused. A full disk, a quota or a read-only\n"
    "file system stops the run at the first file it refuses (exit status 1); an\n"
    "interrupt (Ctrl-C, SIGTERM, SIGHUP) removes the file being written and ends\n"
    "with 128 + the signal's number. Files already extracted stay.";

// Shared by add, rename and delete; delete puts a sentence of its own in front, so the text has to
// read well after it.
constexpr char kEditFooter[] =
    "The archive keeps its format, flags and passphrase. The edited archive is\n"
    "written beside it and replaces it only when it is complete and (unless\n"
    "--no-verify is given) every member in it decodes to its CRC-32; otherwise the\n"
    "archive is left as it was. A solid archive is decoded and coded again in full.\n"
    "The archive must be a regular GCA archive: a link under its name is refused,\n"
    "never edited through. A full disk or an interrupt (Ctrl-C, SIGTERM, SIGHUP;\n"
    "exit status 128 + the signal's number) leaves the archive as it was and no\n"
    "temporary file.";

// The parser keeps references to common and names and writes to them during the parse, so both
// must outlive it. The subcommands share one names string, which works because a run accepts a
// single subcommand.
void AddCommonOptions(CLI::App& command, CommonOptions& common, std::string& names) {
    // Words outside this list, "UTF-8" in capitals among them, stop the parse, so
    // ParseNameEncoding later sees only these or the default.
    command.add_option("--names", names, kNamesHelp)
        ->check(CLI::IsMember({"raw", "cp932", "sjis", "shift-jis", "utf-8", "utf8"}));
    command.add_option("--passphrase-file", common.passphraseFile,
                       "Read the passphrase from the first line of FILE ('-': standard input)");
    command.add_flag("-q,--quiet", common.quiet, "No progress bar and no summary line");
}

// "65536", "64K", "1M": bytes per block.
uint32_t ParseBlockSize(const std::string& text) {
    // used marks where the number ends, and the rest is the unit: "64K" gives 64 and "K", and 64
    // shifted by 10 is 65536. Text that does not start with a number makes stoull throw, which Run
    // reports.
    size_t used = 0;
    unsigned long long value = std::stoull(text, &used);
    std::string unit = text.substr(used);
    if (unit == "K" || unit == "k")
        value <<= 10;
    else if (unit == "M" || unit == "m")
        value <<= 20;
    else if (!unit.empty())
        throw CLI::ValidationError("--block-size", "unknown unit " + unit);
    // The result must fit 32 bits: "4095M" does, while "4096M" is 2 to the power 32, one too many.
    // Zero is refused as well.
    if (value == 0 || value > 0xFFFFFFFFull)
        throw CLI::ValidationError("--block-size", "out of range");
    return static_cast<uint32_t>(value);
}

// Declares the subcommands, parses, then calls the one that was chosen. The options are bound to
// locals of this function, so each must be declared before the option that fills it. The arguments
// come without the program name, and by value because they are reversed in place.
int Run(std::vector<std::string> arguments) {
    CLI::App app(kDescription, "gca");
    // Exactly one subcommand must be given; the dispatch at the end relies on it.
    app.require_subcommand(1);
    app.set_version_flag("--version", "gca 1.0");

    // Stays in force when --names is not given, and is then parsed like a word the user typed.
    std::string names = "cp932";
    // Each subcommand fills a structure of its own, so an option of one cannot disturb the
    // defaults of another.
    ListOptions list, info, test;
    ExtractOptions extract;
    CreateOptions create;
    std::string blockSize;

    CLI::App* listCommand = app.add_subcommand("list", "List the members of an archive");
    listCommand->add_option("ARCHIVE", list.archive, "The archive")->required();
    listCommand->add_flag("-v,--verbose", list.common.verbose,
                          "Add size, packed size, ratio and CRC-32 columns and a total line");
    listCommand->add_flag("--json", list.json, "Print the listing as JSON");
    AddCommonOptions(*listCommand, list.common, names);
    listCommand->footer(kListFooter);

    CLI::App* infoCommand = app.add_subcommand("info", "Show what the archive's header says");
    infoCommand->add_option("ARCHIVE", info.archive, "The archive")->required();
    AddCommonOptions(*infoCommand, info.common, names);

    CLI::App* testCommand = app.add_subcommand("test", "Decode every member and check its CRC-32");
    testCommand->add_option("ARCHIVE", test.archive, "The archive")->required();
    testCommand->add_flag("-v,--verbose", test.common.verbose, "Name every member tested");
    AddCommonOptions(*testCommand, test.common, names);

    CLI::App* extractCommand = app.add_subcommand("extract", "Extract members into a folder");
    extractCommand->add_option("ARCHIVE", extract.archive, "The archive")->required();
    // Not required: without a pattern the list stays empty, which the help gives as all members.
    extractCommand->add_option("PATTERN", extract.patterns,
                               "Extract only members that match (default: all)");
    extractCommand->add_option("-o,--output", extract.outputFolder,
                               "Folder to extract to (default: the current folder)");
    extractCommand->add_flag("--overwrite", extract.overwrite,
                             "Replace existing files (default: keep them and report)");
    extractCommand->add_flag("-v,--verbose", extract.common.verbose, "Name every member written");
    AddCommonOptions(*extractCommand, extract.common, names);
    extractCommand->footer(kExtractFooter);

    CLI::App* createCommand =
        app.add_subcommand("create", "Create an archive of files and folders");
    // Positionals are filled in the order they are added, so the archive must come before the
    // paths: "create a.gca x y" writes a.gca from x and y.
    createCommand->add_option("ARCHIVE", create.archive, "The archive to write")->required();
    createCommand->add_option("PATH", create.paths, "Files and folders to store")->required();
    createCommand->add_option("-C,--directory", create.baseFolder,
                              "Take the paths relative to this folder");
    // The check confines a given format to these two words; without the option the field keeps its
    // own default.
    createCommand
        ->add_option("--format", create.format, "gca0 (default) or gca3 (always forwarded)")
        ->check(CLI::IsMember({"gca0", "gca3"}));
    createCommand->add_flag("--solid", create.solid, "One block sequence for all members");
    createCommand->add_flag("--store", create.store, "Store the data without compression");
    createCommand->add_flag("--forward", create.forward,
                            "Put a GCAX forwarding header in front (data first, header last)");
    createCommand->add_flag("--encrypt", create.encrypt,
                            "Encipher member data and header with a passphrase");
    createCommand->add_flag("--overwrite", create.overwrite,
                            "Replace an existing GCA archive (anything else is never replaced)");
    // Kept as text because of the unit suffix; ParseBlockSize converts it after the parse.
    createCommand->add_option("--block-size", blockSize,
                              "Bytes per block, e.g. 262144, 256K or 1M (default: the largest)");
    createCommand->add_flag("-v,--verbose", create.common.verbose, "Name every member stored");
    AddCommonOptions(*createCommand, create.common, names);
    createCommand->footer(
        "Members are sorted by the byte order of their stored names. Names are\n"
        "encoded with --names (default: UTF-8 file names to Shift-JIS, '/' to '\\').\n"
        "Inside folders a link to a file is stored under the link's name with the\n"
        "file's bytes; a link to a folder is followed, except into a folder it is\n"
        "already in (a loop: skipped with a warning). Dangling links, FIFOs and\n"
        "devices are skipped with a warning. A file that changes while it is read\n"
        "is stored as far as its size went, with a warning and exit status 1.");

    // Edits in place: add, delete, rename.
    EditOptions add, remove, rename;
    CLI::App* addCommand = app.add_subcommand(
        "add", "Add files and folders to an archive, replacing same-named members");
    addCommand->add_option("ARCHIVE", add.archive, "The archive to edit")->required();
    // The items field holds paths for add and patterns for delete. Rename fills oldName and
    // newName instead.
    addCommand->add_option("PATH", add.items, "Files and folders to store")->required();
    addCommand->add_option("-C,--directory", add.baseFolder,
                           "Take the paths relative to this folder");
    addCommand->add_flag("-v,--verbose", add.common.verbose, "Name every member added or replaced");
    AddCommonOptions(*addCommand, add.common, names);
    CLI::App* deleteCommand =
        app.add_subcommand("delete", "Remove the members that match patterns from an archive");
    // Unlike extract's patterns these are required, so a delete that names nothing is a usage
    // error.
    deleteCommand->add_option("ARCHIVE", remove.archive, "The archive to edit")->required();
    deleteCommand->add_option("PATTERN", remove.items, "Members to remove (as extract matches)")
        ->required();
    deleteCommand->add_flag("-v,--verbose", remove.common.verbose, "Name every member removed");
    AddCommonOptions(*deleteCommand, remove.common, names);
    CLI::App* renameCommand =
        app.add_subcommand("rename", "Give a member of an archive a new name");
    renameCommand->add_option("ARCHIVE", rename.archive, "The archive to edit")->required();
    renameCommand->add_option("OLD", rename.oldName, "The member's name as listed")->required();
    renameCommand->add_option("NEW", rename.newName, "Its new name ('/' between folders)")
        ->required();
    AddCommonOptions(*renameCommand, rename.common, names);
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // other two follow it.
    for (auto [command, edit] :
         {std::pair{addCommand, &add}, {deleteCommand, &remove}, {renameCommand, &rename}}) {
        // The leading '!' makes this a negated flag: giving --no-verify sets verify to false, and
        // leaving it out keeps the field's default.
        command->add_flag("!--no-verify", edit->verify,
                          "Do not decode the edited archive before it replaces the old one "
                          "(faster; a damaged member that stays goes unnoticed)");
    }
    addCommand->footer(kEditFooter);
    renameCommand->footer(kEditFooter);
    deleteCommand->footer(std::string("A pattern that matches no member stops the edit: nothing is "
                                      "deleted.\n") +
                          kEditFooter);

    try {
        // This overload of parse takes its arguments from the back of the vector, so "list -v
        // a.gca" must be handed over as a.gca, -v, list.
        std::reverse(arguments.begin(), arguments.end());
        app.parse(arguments);
        // Converted inside the try block, so that a bad unit or range is reported in the same way
        // as the parser's own errors. An empty text means the option was not given, and the
        // default block size stays.
        if (!blockSize.empty()) create.blockSize = ParseBlockSize(blockSize);
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive as exceptions too. For them exit prints the text and
        // returns 0; the library's other codes are all folded into kExitUsage.
        int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    } catch (const std::exception&) {
        // Reached when stoull finds no number, as in "abc", or one too large for its type.
        // CLI::ParseError is itself a std::exception, so its handler has to stand first.
        PrintError("--block-size: not a number");
        return kExitUsage;
    }

    NameEncoding encoding = NameEncoding::Cp932;
    ParseNameEncoding(names, &encoding);
    // The shared word is copied into every structure, whichever subcommand was chosen. The edit
    // structures get theirs further down, before their own dispatch.
    for (CommonOptions* common :
         {&list.common, &info.common, &test.common, &extract.common, &create.common})
        common->names = encoding;

    if (listCommand->parsed()) return RunList(list);
    if (infoCommand->parsed()) return RunInfo(info);
    if (testCommand->parsed()) return RunTest(test);
    if (extractCommand->parsed()) return RunExtract(extract);
    for (EditOptions* edit : {&add, &remove, &rename}) edit->common.names = encoding;
    if (addCommand->parsed()) return RunAdd(add);
    if (deleteCommand->parsed()) return RunDelete(remove);
    if (renameCommand->parsed()) return RunRename(rename);
    // Only create is left by now. A new subcommand needs its own test above this line, or it would
    // end up here.
    return RunCreate(create);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first, so that help and error texts are already shown as UTF-8.
    PrepareConsoleOutput();
    std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    // The first element is the program name, which the parser would take for a subcommand. The
    // test covers an empty argument list.
    if (!arguments.empty()) arguments.erase(arguments.begin());
    try {
        return Run(std::move(arguments));
    } catch (const std::bad_alloc&) {
        // Needs its own handler ahead of the general one, since std::bad_alloc is a std::exception
        // and its what() text would say little to a user.
        PrintError("out of memory");
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    // Reached only after an exception, because a normal run returns from inside the try block.
    return kExitUsage;
}
