#include "tool/Interrupt.h"

#include <atomic>
#include <csignal>

#include "output/CleanupRegistry.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace duv {
namespace {

std::atomic<int> interrupts{0};
std::atomic<int> firstStatus{0};

// Async-signal-safe: atomics, the registry's unlinks and _exit only.
void OnInterrupt(int status) {
    if (interrupts.fetch_add(1) == 0) {
        firstStatus.store(status);
        cleanup::RequestStop();
        return;
    }
    cleanup::RemoveAllNow();
#ifdef _WIN32
    ExitProcess(UINT(firstStatus.load()));
#else
    _exit(firstStatus.load());
#endif
}

#ifdef _WIN32
BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            OnInterrupt(130);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            // The process ends when the handler returns: clean up now.
            OnInterrupt(129);
            OnInterrupt(129);
            return TRUE;
        default:
            return FALSE;
    }
}
#else
extern "C" void OnSignal(int number) {
    OnInterrupt(128 + number);
}
#endif

}  // namespace

void Interrupt::Install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
#ifdef _WIN32
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    // No SA_RESTART: a blocking call returns at once with EINTR. The three
    // signals are blocked while one is handled, so that two sent together
    // are handled one after the other, the first one sent first.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, number);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
#endif
}

bool Interrupt::Requested() {
    return cleanup::StopRequested();
}

int Interrupt::ExitStatus() {
    return firstStatus.load();
}

}  // namespace duv
