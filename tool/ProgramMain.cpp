/*
 * Runs a command between console setup and error reporting: a standard exception that leaves run
 * becomes one printed line and kExitUsage.
 */
#include "tool/ProgramMain.h"

#include <exception>
#include <new>

#include "session/ExitStatus.h"
#include "text/NativePath.h"
#include "tool/Diagnostics.h"
#include "tool/Terminal.h"

namespace duv {

int ProgramMain(int argc, char** argv, ProgramRun run) {
    PrepareConsoleOutput();
    std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    try {
        return run(std::move(arguments));
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base, or this branch would never be reached.
        PrintError("out of memory");
    } catch (const std::exception& e) {
        PrintError(e.what());
    }
    return kExitUsage;
}

}  // namespace duv
