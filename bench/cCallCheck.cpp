#include "bench/cCallCheck.h"

#include <algorithm>
#include <array>
#include <vector>

#include "bench/cBenchMachine.h"
#include "bench/textJoin.h"
#include "kotumo/win32.h"
#include "pciBrdWrapper/kopcibrd.h"

namespace nKoVyrBench_15_0 {
namespace {

constexpr const auto& kEntryPoints = kKoPciBrdEntryPointNames;

using tGetCallCount = uint32_t (*)(const char*, uint32_t*);
using tResetCallCounts = void (*)();

// Holds the stand-in loaded, so its counts outlive a manager's unload.
class cBridgeCounts {
public:
    cBridgeCounts()
    {
        static const WCHAR name[] = {'k', 'o', 'p', 'c', 'i', 'b', 'r', 'd', '.', 'd', 'l', 'l', 0};
        library = LoadLibraryExW(name, nullptr, 0);
        if (library == nullptr) {
            return;
        }
        // A name that is not exported leaves a null pointer, which usable reports.
        getCallCount = reinterpret_cast<tGetCallCount>(
            reinterpret_cast<void*>(GetProcAddress(library, "KoPciBrdSim_GetCallCount")));
        resetCallCounts = reinterpret_cast<tResetCallCounts>(
            reinterpret_cast<void*>(GetProcAddress(library, "KoPciBrdSim_ResetCallCounts")));
    }
    ~cBridgeCounts()
    {
        if (library != nullptr) {
            FreeLibrary(library);
        }
    }
    cBridgeCounts(const cBridgeCounts&) = delete;
    cBridgeCounts& operator=(const cBridgeCounts&) = delete;

    bool usable() const { return getCallCount != nullptr && resetCallCounts != nullptr; }
    // reset and counts call through the pointers unchecked, so usable has to be asked first.
    void reset() { resetCallCounts(); }
    std::array<uint32_t, 18> counts() const
    {
        std::array<uint32_t, 18> counts{};
        // counts[i] belongs to kEntryPoints[i], so the fixed 18 here and in compareCalls has to
        // match the name table.
        for (size_t i = 0; i < counts.size(); ++i) {
            counts[i] = getCallCount(kEntryPoints[i], nullptr);
        }
        return counts;
    }

private:
    HMODULE library = nullptr;
    tGetCallCount getCallCount = nullptr;
    tResetCallCounts resetCallCounts = nullptr;
};

// The test plug-in's call record, started empty and taken away again.
class cPluginRecord {
public:
    explicit cPluginRecord(bool active) : active(active) { clear(); }
    ~cPluginRecord()
    {
        if (!active) {
            return;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBenchPluginKey, 0, KEY_SET_VALUE, &key) !=
            ERROR_SUCCESS) {
            return;
        }
        // Deleting the value, not emptying it, is what ends the recording for later runs.
        RegDeleteValueA(key, "Calls");
        RegCloseKey(key);
    }
    cPluginRecord(const cPluginRecord&) = delete;
    cPluginRecord& operator=(const cPluginRecord&) = delete;

    void clear()
    {
        if (!active) {
            return;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBenchPluginKey, 0, KEY_SET_VALUE, &key) !=
            ERROR_SUCCESS) {
            return;
        }
        // One zero byte is an empty REG_SZ: the value exists, which turns recording on, but holds
        // no calls.
        const BYTE empty[1] = {0};
        RegSetValueExA(key, "Calls", 0, REG_SZ, empty, 1);
        RegCloseKey(key);
    }
    // The records, sorted: the floor visits the devices in another order.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> calls;
        // An inactive record gives an empty list for both runs, so the later comparison finds them
        // equal.
        if (!active) {
            return calls;
        }
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBenchPluginKey, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS) {
            return calls;
        }
        DWORD size = 0;
        std::string text;
        // The first query gives the size and the second the bytes; a missing value leaves text
        // empty and so gives no records.
        if (RegQueryValueExA(key, "Calls", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            text.resize(size);
            RegQueryValueExA(key, "Calls", nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()),
                             &size);
        }
        RegCloseKey(key);
        size_t at = 0;
        // A record ends at its semicolon, so "a;b;" gives two entries and the terminator after the
        // last one is dropped.
        for (size_t end; (end = text.find(';', at)) != std::string::npos; at = end + 1) {
            calls.push_back(text.substr(at, end - at));
        }
        std::sort(calls.begin(), calls.end());
        return calls;
    }

private:
    bool active;
};

}  // namespace

std::string compareCalls(const std::function<void()>& library, const std::function<void()>& floor,
                         bool withPlugin)
{
    cBridgeCounts bridge;
    if (!bridge.usable()) {
        return "the stand-in bridge library's call counts are not reachable";
    }
    cPluginRecord record(withPlugin);
    bridge.reset();
    library();
    const std::array<uint32_t, 18> libraryCounts = bridge.counts();
    const std::vector<std::string> libraryCalls = record.calls();
    // Without this the floor's list would begin with the library's calls.
    record.clear();
    bridge.reset();
    floor();
    const std::array<uint32_t, 18> floorCounts = bridge.counts();
    const std::vector<std::string> floorCalls = record.calls();
    for (size_t i = 0; i < kEntryPoints.size(); ++i) {
        if (libraryCounts[i] != floorCounts[i]) {
            return joined({kEntryPoints[i], ": library ", std::to_string(libraryCounts[i]),
                           " calls, floor ", std::to_string(floorCounts[i])});
        }
    }
    // The lists are compared record by record, so the message can show equal numbers when the same
    // number of calls had different contents.
    if (libraryCalls != floorCalls) {
        return joined({"plug-in calls differ: library ", std::to_string(libraryCalls.size()),
                       ", floor ", std::to_string(floorCalls.size())});
    }
    return "";
}

}  // namespace nKoVyrBench_15_0
