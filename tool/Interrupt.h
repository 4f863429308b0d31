#pragma once
// Interrupts of a command that writes files: SIGINT, SIGTERM and SIGHUP (on
// Windows Ctrl-C, Ctrl-Break and closing the console).
//
// The first interrupt requests a stop: the cleanup registry's flag is set,
// every further write fails, and the command ends through its ordinary error
// paths, which remove the file being written; it then exits with
// ExitStatus(). Commands poll Requested() between members and blocks. A
// second interrupt ends the process at once, after unlinking every
// registered temporary file with async-signal-safe calls.
namespace duv {

class Interrupt {
  public:
    // Installs the handlers for the rest of the process; idempotent.
    static void Install();
    static bool Requested();
    // 128 + the number of the first signal: 130 SIGINT, 143 SIGTERM, 129
    // SIGHUP (Windows: 130 for Ctrl-C and Ctrl-Break, 129 for a closed console).
    static int ExitStatus();
};

}  // namespace duv
