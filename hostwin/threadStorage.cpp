// Thread-local and fiber-local storage, and the process-wide barrier.

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "hostwin/hostwin.h"
#include "hostwin/lastError.h"
#include "hostwin/tImmortal.h"

namespace {

// Hands out numbered storage slots of two kinds and issues a memory barrier across the process's
// threads. The Tls calls claim an index in an atomic flag array and keep values in a thread_local
// array, so they take no lock. The Fls calls share one locked table, whose per-thread blocks hang
// on a pthread key; a value reaches its index's callback when its thread ends or when FlsFree
// releases the index. The barrier relies on a system call that is probed and registered once, on
// first need.
constexpr DWORD kFlsSlots = 128;

// Initial-exec: the slots are reached without a call into the dynamic linker, so a thread's
// TlsGetValue costs what the system's does.
__attribute__((tls_model("initial-exec"))) thread_local LPVOID tTlsSlots[TLS_MINIMUM_AVAILABLE];
std::atomic<bool> gTlsUsed[TLS_MINIMUM_AVAILABLE];

// One thread's fiber-local values, known to every index's FlsFree.
struct sFlsThread {
    PVOID values[kFlsSlots] = {};
};

struct sFlsTable {
    // Guards the other members and also the values in each thread's block, because FlsFree clears
    // slots that belong to other threads.
    std::mutex mutex;
    bool used[kFlsSlots] = {};
    PFLS_CALLBACK_FUNCTION callbacks[kFlsSlots] = {};
    std::set<sFlsThread*> threads;
    pthread_key_t threadKey;
    bool keyMade = false;
};

void threadEnded(void* data);

sFlsTable& flsTable()
{
    static nHostWin_15_0::tImmortal<sFlsTable> table;
    return table.get();
}

// The caller holds the table's mutex.
sFlsThread* flsThread(sFlsTable& table, bool make)
{
    if (!table.keyMade) {
        if (pthread_key_create(&table.threadKey, &threadEnded) != 0) {
            return nullptr;
        }
        table.keyMade = true;
    }
    auto* thread = static_cast<sFlsThread*>(pthread_getspecific(table.threadKey));
    if (thread != nullptr || !make) {
        return thread;
    }
    thread = new (std::nothrow) sFlsThread;
    // The block joins the set only after pthread holds it, since threadEnded, which erases and
    // deletes it, runs only for a non-null key value.
    if (thread == nullptr || pthread_setspecific(table.threadKey, thread) != 0) {
        delete thread;
        return nullptr;
    }
    table.threads.insert(thread);
    return thread;
}

// Callbacks run without the mutex, since they may use fiber-local storage themselves.
void threadEnded(void* data)
{
    // pthread has already set the key to null here, so a callback that stores a non-null value
    // gets a new block, and pthread calls this function again for it, up to its iteration limit.
    auto* thread = static_cast<sFlsThread*>(data);
    sFlsTable& table = flsTable();
    for (DWORD index = 0; index < kFlsSlots; ++index) {
        PFLS_CALLBACK_FUNCTION callback = nullptr;
        PVOID value = nullptr;
        {
            std::lock_guard<std::mutex> lock(table.mutex);
            // Taking the value out under the lock lets either this thread or a concurrent FlsFree
            // pass it to the callback, not both.
            value = std::exchange(thread->values[index], nullptr);
            callback = table.callbacks[index];
        }
        if (value != nullptr && callback != nullptr) {
            callback(value);
        }
    }
    std::lock_guard<std::mutex> lock(table.mutex);
    table.threads.erase(thread);
    delete thread;
}

int membarrier(int command)
{
    return static_cast<int>(syscall(SYS_membarrier, command, 0, 0));
}

bool registerProcessBarrier()
{
    const char* refused = std::getenv("KOVYR_HOST_NO_MEMBARRIER");
    if (refused != nullptr && std::strcmp(refused, "1") == 0) {
        return false;
    }
    const int commands = membarrier(MEMBARRIER_CMD_QUERY);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) {
        return false;
    }
    // The kernel refuses the private expedited barrier until the process has registered for it.
    return membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
}

bool processBarrierWorks()
{
    static const bool works = registerProcessBarrier();
    return works;
}

}  // namespace

extern "C" {

DWORD TlsAlloc(void)
{
    for (DWORD index = 0; index < TLS_MINIMUM_AVAILABLE; ++index) {
        // Reset on each pass, since a failed exchange writes true into it: with index 0 taken and
        // 1 free, the second pass must expect false again.
        bool used = false;
        if (gTlsUsed[index].compare_exchange_strong(used, true)) {
            return index;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

// Other threads' values stay until they set them again, as on Windows.
BOOL TlsFree(DWORD index)
{
    // The exchange tests and releases in one step, so of two concurrent calls for one index only
    // one succeeds.
    if (index >= TLS_MINIMUM_AVAILABLE || !gTlsUsed[index].exchange(false)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tTlsSlots[index] = nullptr;
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    if (index >= TLS_MINIMUM_AVAILABLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Null is also a valid stored value; the cleared error tells it from a failure.
    nHostWin_15_0::tLastError = ERROR_SUCCESS;
    return tTlsSlots[index];
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    if (index >= TLS_MINIMUM_AVAILABLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tTlsSlots[index] = value;
    return TRUE;
}

DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback)
{
    sFlsTable& table = flsTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (DWORD index = 0; index < kFlsSlots; ++index) {
        if (!table.used[index]) {
            table.used[index] = true;
            table.callbacks[index] = callback;
            return index;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FLS_OUT_OF_INDEXES;
}

BOOL FlsFree(DWORD index)
{
    sFlsTable& table = flsTable();
    PFLS_CALLBACK_FUNCTION callback = nullptr;
    // A set hands over a shared pointer once: with 0x10 in two threads and 0x20 in a third, the
    // callback runs twice.
    std::set<PVOID> values;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        if (index >= kFlsSlots || !table.used[index]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        callback = table.callbacks[index];
        for (sFlsThread* thread : table.threads) {
            if (thread->values[index] != nullptr) {
                values.insert(std::exchange(thread->values[index], nullptr));
            }
        }
        table.used[index] = false;
        table.callbacks[index] = nullptr;
    }
    // The lock is released by now, as std::mutex is not recursive and a callback may call the Fls
    // functions.
    for (PVOID value : values) {
        if (callback != nullptr) {
            callback(value);
        }
    }
    return TRUE;
}

PVOID FlsGetValue(DWORD index)
{
    sFlsTable& table = flsTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (index >= kFlsSlots || !table.used[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    sFlsThread* thread = flsThread(table, false);
    return thread != nullptr ? thread->values[index] : nullptr;
}

BOOL FlsSetValue(DWORD index, PVOID value)
{
    sFlsTable& table = flsTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (index >= kFlsSlots || !table.used[index]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Storing null creates no block: a thread without one already reads null, so the call
    // succeeds.
    sFlsThread* thread = flsThread(table, value != nullptr);
    if (thread == nullptr) {
        if (value == nullptr) {
            return TRUE;
        }
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    thread->values[index] = value;
    return TRUE;
}

void FlushProcessWriteBuffers(void)
{
    if (processBarrierWorks()) {
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED);
    }
}

// Tells a caller whether FlushProcessWriteBuffers issues a barrier or returns without doing
// anything.
BOOL hostwin_processBarrierWorks(void)
{
    return processBarrierWorks() ? TRUE : FALSE;
}

}  // extern "C"
