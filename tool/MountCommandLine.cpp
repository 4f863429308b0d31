/*
 * Declares the mount subcommand and runs it after CLI11 has parsed the command line.
 * AddMountCommand binds the options to variables at namespace scope and parsing fills them.
 * RunMountCommand then adds the name encoding, the passphrase source and the error printer, and
 * hands the whole to RunMount.
 */
#include "tool/MountCommandLine.h"

#include "mount/MountCommand.h"
#include "tool/Diagnostics.h"
#include "tool/PassphraseSource.h"

namespace duv {
namespace {

// CLI11 holds references to these two and writes them during parsing, after AddMountCommand has
// returned, so they cannot be its locals.
MountOptions options;
std::string passphraseFile;

}  // namespace

int RunMountCommand(NameEncoding names) {
    options.names = names;
    // options receives just a pointer to this local object, so it is valid for the RunMount call
    // below and no longer.
    const PassphraseSource passphrases(passphraseFile, names);
    options.passphrases = &passphrases;
    options.report = [](const std::string& line) { PrintError(line); };
    return RunMount(options);
}

CLI::App* AddMountCommand(CLI::App& app, std::string& names) {
    CLI::App* command = app.add_subcommand("mount", "Show an archive as a read-only folder");
    command->add_option("ARCHIVE", options.archive, "The archive")->required();
    command->add_option("MOUNTPOINT", options.mountpoint, "An empty folder to show it in")
        ->required();
    command->add_flag("-f,--foreground", options.foreground,
                      "Stay in the foreground until unmounted or interrupted (Ctrl-C)");
    command->add_flag("-v,--verbose", options.verbose,
                      "With -f: print the cache's figures (blocks decoded, hits) when unmounted");
    // One value per -o: otherwise "-o cache=64M a.gca dir" could take the archive and the folder
    // as options too. TakeAll gathers the values when -o is repeated.
    command
        ->add_option("-o", options.options,
                     "Options: cache=SIZE (decoded blocks kept, default 64M), threads=N "
                     "(blocks decoded ahead at once, default the processors up to 8) and "
                     "FUSE's mount options (allow_other, ...)")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // names belongs to the caller and must live until parsing is done.
    command->add_option("--names", names, "How stored names are read: cp932 (default), utf-8, raw")
        ->check(CLI::IsMember({"raw", "cp932", "sjis", "shift-jis", "utf-8", "utf8"}));
    command->add_option("--passphrase-file", passphraseFile,
                        "Read the passphrase from the first line of FILE ('-': standard input)");
    command->footer(
        "The archive is mounted read-only. Unmount it with 'fusermount3 -u MOUNTPOINT'\n"
        "(or Ctrl-C with -f). Names are shown as 'gca list' shows them; names that\n"
        "extraction refuses, and members whose path an earlier member holds as a file\n"
        "where a folder is needed (or the other way round), are left out and\n"
        "reported; the later of two files of one name shows as 'NAME (k).EXT', as\n"
        "extraction writes it. A passphrase is asked for before the mount goes to the\n"
        "background. Reads of damaged data fail with an I/O error. Nothing but\n"
        "errors is printed; a mount ended by a signal exits with 128 + its number.");
    return command;
}

}  // namespace duv
