/*
 * Declares the browse subcommand and gathers its values. AddBrowseCommand ties each option to a
 * variable, the parser fills these in when it runs, and ParsedBrowseOptions then hands out a copy.
 * It therefore gives useful values only after parsing.
 */
#include "browse/BrowseCommandLine.h"

namespace duv {
namespace {

// The parser keeps references to these fields and writes to them after AddBrowseCommand has
// returned, so they need static storage. Fields whose option is not given keep the defaults from
// BrowseOptions.
BrowseOptions options;

}  // namespace

BrowseOptions ParsedBrowseOptions(NameEncoding names) {
    BrowseOptions parsed = options;
    // The name encoding arrives separately because --names is stored as text in the caller's
    // string, not in options.
    parsed.names = names;
    return parsed;
}

CLI::App* AddBrowseCommand(CLI::App& app, std::string& names) {
    CLI::App* command =
        app.add_subcommand("browse", "Show an archive in a local web page (previews, downloads)");
    command->add_option("ARCHIVE", options.archive, "The archive")->required();
    command->add_option("--port", options.port, "The port to listen on (default: a free one)")
        ->check(CLI::Range(0, 65535));
    command->add_option("--bind", options.bind,
                        "The address to listen on (default: 127.0.0.1, this machine only)");
    command->add_flag("--open", options.open, "Open the page in the desktop's browser (xdg-open)");
    command->add_option("--names", names, "How stored names are read: cp932 (default), utf-8, raw")
        ->check(CLI::IsMember({"raw", "cp932", "sjis", "shift-jis", "utf-8", "utf8"}));
    command->add_option("--passphrase-file", options.passphraseFile,
                        "Read the passphrase from the first line of FILE ('-': standard input)");
    command->footer(
        "Prints the page's URL, which holds a random token: every request must carry\n"
        "it, so other users of the machine and other web pages cannot read the\n"
        "archive. Only GET is served, only the archive's names. Names are shown as\n"
        "'gca list' shows them, in the folder tree gca mount shows: names that\n"
        "extraction refuses are left out and reported, and the later of two files of\n"
        "one name shows as 'NAME (k).EXT', as extraction writes it. A passphrase is\n"
        "asked for as gca mount asks. Ctrl-C stops the server (exit status 0).");
    return command;
}

}  // namespace duv
