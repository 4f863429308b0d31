/*
 * Wraps the terminal calls of Windows and POSIX behind the same four functions. The simple ones
 * ask about a stream or about standard error; ReadSecretLine opens the terminal itself, turns echo
 * off for one line and puts the saved mode back. On POSIX it shares that saved mode with a signal
 * handler through two file-level variables, which hold good only while the prompt is open.
 */
#include "tool/Terminal.h"

#ifdef _WIN32
#include <io.h>

#include "platform/Win32.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace duv {

#ifdef _WIN32

bool IsTerminal(std::FILE* stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode fails for files and pipes, which makes it the test for a console.
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

void PrepareConsoleOutput() {
    SetConsoleOutputCP(CP_UTF8);
}

bool ReadSecretLine(const std::string& prompt, std::string* line) {
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) return false;
    DWORD mode = 0;
    if (!GetConsoleMode(input, &mode)) {
        CloseHandle(input);
        return false;
    }
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    // Line input leaves editing such as backspace to the console, so the loop sees only the
    // finished line.
    SetConsoleMode(input, (mode & ~ENABLE_ECHO_INPUT) | ENABLE_LINE_INPUT);
    line->clear();
    char c = 0;
    DWORD got = 0;
    while (ReadConsoleA(input, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
        if (c != '\r') line->push_back(c);
    }
    // The old mode goes back while the handle is still open.
    SetConsoleMode(input, mode);
    CloseHandle(input);
    // With echo off the user's Enter did not move the cursor, so the line is ended here.
    std::fputs("\n", stderr);
    return true;
}

#else

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void PrepareConsoleOutput() {}

namespace {

// Echo must come back even when the user interrupts the prompt.
int promptFd = -1;
termios promptSaved{};

// The default action is put back before the signal is raised again, so the process still ends by
// that signal and its parent can see which one.
extern "C" void RestoreEchoAndDie(int signal) {
    if (promptFd >= 0) tcsetattr(promptFd, TCSAFLUSH, &promptSaved);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

}  // namespace

bool ReadSecretLine(const std::string& prompt, std::string* line) {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Echoes the line end alone, so the cursor moves on after Enter.
    quiet.c_lflag |= ECHONL;
    if (write(fd, prompt.data(), prompt.size()) < 0) {
        close(fd);
        return false;
    }
    // Both variables are set before the handlers go in, because a signal may arrive as soon as
    // they are installed.
    promptFd = fd;
    promptSaved = saved;
    auto previousInt = signal(SIGINT, RestoreEchoAndDie);
    auto previousTerm = signal(SIGTERM, RestoreEchoAndDie);
    // TCSAFLUSH also discards input typed before the prompt.
    tcsetattr(fd, TCSAFLUSH, &quiet);
    line->clear();
    char c = 0;
    bool ok = false;
    ssize_t n;
    while ((n = read(fd, &c, 1)) == 1) {
        if (c == '\n') {
            ok = true;
            break;
        }
        line->push_back(c);
    }
    // An empty line ended by Enter is an answer. Without a line end, bytes followed by end of
    // input are accepted, but a read error is not.
    ok = ok || (n == 0 && !line->empty());
    tcsetattr(fd, TCSAFLUSH, &saved);
    // The handlers are taken out before the descriptor is closed, so RestoreEchoAndDie never
    // touches a closed one.
    signal(SIGINT, previousInt);
    signal(SIGTERM, previousTerm);
    promptFd = -1;
    close(fd);
    return ok;
}

#endif

}  // namespace duv
