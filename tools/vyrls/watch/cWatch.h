#pragma once
// vyrls --watch: notifications are not available from the library, so the
// watch polls. Every poll opens a session, reads it and closes it, so that no
// session stays open between polls and each poll sees what a new run of vyrls
// would (plug-in registrations included). It reports each device added,
// removed, moved to another port or renamed since the last poll that could be
// read, one line each, and a session that cannot be opened or read as the
// error line of a run would.

#include "tools/vyrls/JsonText.h"
#include "tools/vyrls/sDeviceRecord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrLs_15_0 {

// What one poll read, for --metrics: the devices, or the status of the call that failed.
struct sPollResult {
    bool opened = false;
    int32_t status = 0;
    std::vector<sDeviceRecord> devices;
    std::vector<std::string> trace;  // the session's trace lines
};

struct sWatchOptions {
    uint32_t flags = kVyrManInitNoWarning;
    uint32_t seconds = 2;           // between polls
    std::optional<uint64_t> count;  // polls in all; none: until interrupted
    bool json = false;              // one JSON object per line
    // Called after every poll, with the session's trace captured; none: no capture.
    std::function<void(const sPollResult&)> polled;
};

class cWatch {
public:
    using tWrite = std::function<void(const std::string& line)>;  // one line, with its break
    using tWait = std::function<bool(uint32_t seconds)>;          // false: interrupted

    cWatch(const sWatchOptions& options, tWrite write, tWait wait);
    ~cWatch();
    cWatch(const cWatch&) = delete;
    cWatch& operator=(const cWatch&) = delete;

    // Polls until the count is reached or the wait is interrupted; false when
    // the last poll could not be read.
    bool run();

    // One change: `event` as --watch --json writes it without its time, `text` the line
    // without its time stamp.
    struct sChange {
        tJson event;
        std::string text;
    };
    // What a poll reports between two readings, each in ascending handle order; a link
    // change at once (the watch itself waits for it to hold across two polls).
    static std::vector<sChange> changes(const std::vector<sDeviceRecord>& before,
                                        const std::vector<sDeviceRecord>& now);

private:
    struct sSeen {
        std::string name;  // "" when the device has none
        std::string model;
        uint32_t upstream = 0;
        bool placed = false;  // hangs below `upstream`
        std::string port;     // the upstream device's port
        sLinkEnd link;        // as this reading has it: the trained and the reachable link
        sLinkEnd reported;    // as last reported
    };
    using tSnapshot = std::map<uint32_t, sSeen>;  // by handle
    struct sFailure {
        int32_t status = 0;
        std::string what;
    };

    void poll();
    static tSnapshot snapshotOf(const std::vector<sDeviceRecord>& devices);
    void report(tSnapshot& now);
    void reportFailure(const std::string& what, int32_t status);
    // `holdLinks`: a link change is reported once the new link held across two readings.
    static std::vector<sChange> compare(const tSnapshot& before, tSnapshot& now, bool holdLinks);
    static void compareLink(uint32_t handle, const sSeen& old, sSeen& current, bool holdLinks,
                            std::vector<sChange>& found);
    // `event` without its time; `text` the line without its time stamp.
    void emit(tJson event, const std::string& text);

    static std::string label(const std::string& name, uint32_t handle);
    static std::string placeText(const tSnapshot& snapshot, const sSeen& device);
    static tJson placeJson(const tSnapshot& snapshot, const sSeen& device);

    sWatchOptions options;
    tWrite write;
    tWait wait;
    std::optional<tSnapshot> lastSnapshot;
    std::optional<sFailure> failure;  // the one last reported, while polls fail
};

// "2026-12-24T11:15:43Z": the time now, in UTC.
std::string utcTimestamp();

}  // namespace nKoVyrLs_15_0
