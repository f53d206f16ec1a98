/*
 * Writes UTF-8 text to the standard streams and lets Ctrl+C end a timed wait. Text goes to a
 * Windows console as UTF-16 if there is one, otherwise through the C stream, flushed after each
 * write. The interrupt handler and the wait share one flag, which is set but not cleared here, so
 * once Ctrl+C came each later wait returns false at once.
 */
#include "tools/vyrls/vyrlsConsole.h"

#include "kotumo/win32.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <vector>

namespace nKoVyrLs_15_0 {
namespace {

// Set from the handler, which may run on another thread (Windows) or in a signal.
std::atomic<bool> gInterrupted{false};
// A signal handler may touch an atomic only if it is lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        // FALSE passes other events, such as closing the console, on to the next handler.
        return FALSE;
    }
    gInterrupted = true;
    return TRUE;
}
#else
extern "C" void onInterruptSignal(int)
{
    gInterrupted = true;
}
#endif

#ifdef _WIN32
// True when the handle is a console and the text went to it as UTF-16.
bool writeConsole(DWORD which, const std::string& text)
{
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    // GetConsoleMode fails for pipes and files, so false here sends the caller to the plain byte
    // path.
    if (text.empty() || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        return false;
    }
    // This first call only measures. The size is passed explicitly, so no terminator is counted:
    // the two bytes of "é" give length 1.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t> wide(static_cast<size_t>(length));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    DWORD written = 0;
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) !=
           0;
}
#endif

void write(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void writeStandardOutput(const std::string& text)
{
#ifdef _WIN32
    if (writeConsole(STD_OUTPUT_HANDLE, text)) {
        return;
    }
#endif
    write(stdout, text);
}

void writeStandardError(const std::string& text)
{
#ifdef _WIN32
    if (writeConsole(STD_ERROR_HANDLE, text)) {
        return;
    }
#endif
    write(stderr, text);
}

void catchInterrupt()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = onInterruptSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
#endif
}

bool waitUnlessInterrupted(uint32_t seconds)
{
    // In short steps, so that Ctrl+C ends the wait at once.
    constexpr auto kStep = std::chrono::milliseconds(50);
    // A steady clock keeps the deadline right when the system time is changed. With 0 seconds the
    // loop does not sleep at all.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!gInterrupted && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(kStep);
    }
    return !gInterrupted;
}

void writeStandardOutputBytes(const std::string& bytes)
{
#ifdef _WIN32
    // Text mode would turn each "\n" into "\r\n". The mode stays set on stdout after this call.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    write(stdout, bytes);
}

}  // namespace nKoVyrLs_15_0
