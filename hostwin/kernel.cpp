// Last error, critical sections, interlocked operations, debugger output and
// the install-event wait.

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <mutex>

#include "hostwin/hostwin.h"
#include "hostwin/hostwinTest.h"
#include "hostwin/lastError.h"
#include "hostwin/tImmortal.h"

namespace nHostWin_15_0 {

constinit thread_local DWORD tLastError = ERROR_SUCCESS;

}  // namespace nHostWin_15_0

namespace {

using nHostWin_15_0::tLastError;

std::atomic<uint32_t> gInstallWaits{0};
std::atomic<uint32_t> gLastInstallWaitTimeout{0};

struct sDebugHook {
    std::mutex mutex;
    hostwin_tDebugOutputHook hook = nullptr;
    void* context = nullptr;
};

sDebugHook& debugHook()
{
    static nHostWin_15_0::tImmortal<sDebugHook> hook;
    return hook.get();
}

// getenv and setenv are not safe against each other.
std::mutex& environmentMutex()
{
    static nHostWin_15_0::tImmortal<std::mutex> mutex;
    return mutex.get();
}

}  // namespace

extern "C" {

DWORD GetLastError(void)
{
    return tLastError;
}
void SetLastError(DWORD error)
{
    tLastError = error;
}

void InitializeCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // A Windows critical section may be entered again by the thread that owns it. A default
    // pthread mutex doesn't promise that and could deadlock, so the type must be set before the
    // init. Each successful enter needs its own leave.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_lock(&section->mutex);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section)
{
    // The owning thread succeeds here again, because the mutex is recursive; another thread gets
    // FALSE without waiting.
    return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_unlock(&section->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section)
{
    pthread_mutex_destroy(&section->mutex);
}

LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand)
{
    // On a mismatch the builtin writes the value it found into comparand; on a match comparand
    // already equals the old value. With 5 stored and comparand 3, nothing is exchanged and 5 is
    // returned.
    __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;  // the former value either way
}

LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedIncrement(LONG volatile* addend)
{
    // Returns the new value, as Windows does: 0 becomes 1 and 1 is returned. A fetch-then-add
    // builtin would return 0 and break reference counts built on this.
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* addend)
{
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

void OutputDebugStringA(LPCSTR text)
{
    sDebugHook& hook = debugHook();
    hostwin_tDebugOutputHook function = nullptr;
    void* context = nullptr;
    {
        // Both fields are copied under one lock, so a function is never paired with the context of
        // another installation.
        std::lock_guard<std::mutex> lock(hook.mutex);
        function = hook.hook;
        context = hook.context;
    }
    // Called outside the lock, so a hook may uninstall itself.
    if (function != nullptr && text != nullptr) {
        function(text, context);
    }
}

void hostwin_setDebugOutputHook(hostwin_tDebugOutputHook function, void* context)
{
    sDebugHook& hook = debugHook();
    std::lock_guard<std::mutex> lock(hook.mutex);
    hook.hook = function;
    hook.context = function != nullptr ? context : nullptr;
}

// Windows' sizes: the length without the NUL when it fits, else the size the text needs with it.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    // Held until the copy is done, since a setenv or unsetenv in SetEnvironmentVariableA could
    // invalidate the pointer that getenv returned.
    std::lock_guard<std::mutex> lock(environmentMutex());
    const char* value = name != nullptr ? getenv(name) : nullptr;
    if (value == nullptr) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    const size_t length = strlen(value);
    // For the value "abc" a size of 3 returns 4 and writes nothing, while a size of 4 copies the
    // text with its NUL and returns 3. An empty value that fits returns 0 too, but without setting
    // the last error.
    if (buffer == nullptr || length >= size) {
        return static_cast<DWORD>(length + 1);
    }
    memcpy(buffer, value, length + 1);
    return static_cast<DWORD>(length);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    std::lock_guard<std::mutex> lock(environmentMutex());
    // A null value removes the variable; otherwise the 1 makes setenv replace an existing value.
    const int result = value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    if (result != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

DWORD GetCurrentThreadId(void)
{
    return static_cast<DWORD>(syscall(SYS_gettid));
}
DWORD GetCurrentProcessId(void)
{
    return static_cast<DWORD>(getpid());
}

void Sleep(DWORD milliseconds)
{
    // The remainder keeps the nanoseconds below one billion, as nanosleep demands: 1500 ms becomes
    // 1 s and 500000000 ns.
    timespec delay{static_cast<time_t>(milliseconds / 1000),
                   static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the time left in delay, so the next
    // round waits only for the rest.
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

BOOL SwitchToThread(void)
{
    sched_yield();
    return TRUE;
}

// No device installs on the host: nothing is ever pending.
DWORD CMP_WaitNoPendingInstallEvents(DWORD timeout)
{
    gInstallWaits.fetch_add(1);
    gLastInstallWaitTimeout.store(timeout);
    return WAIT_OBJECT_0;
}

uint32_t hostwin_installWaitCount(void)
{
    return gInstallWaits.load();
}
uint32_t hostwin_lastInstallWaitTimeout(void)
{
    return gLastInstallWaitTimeout.load();
}
void hostwin_resetInstallWaitCount(void)
{
    // Only the count goes back to zero; the last time-out keeps its value until the next wait.
    gInstallWaits.store(0);
}

}  // extern "C"
