/*
 * Polls the devices repeatedly and writes a line for each change. For every poll a session is
 * opened, its devices are condensed into a snapshot keyed by handle, and that is compared with the
 * snapshot of the last successful poll. A failed poll is reported but leaves the old snapshot in
 * place, so whatever changed in the meantime comes out after recovery. The comparison itself is
 * also offered for two given device lists, without any polling. Output goes through one function,
 * which chooses between JSON and plain text.
 */
#include "tools/vyrls/watch/cWatch.h"

#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/cStatusError.h"
#include "tools/vyrls/views/Views.h"
#include "tools/vyrls/cTopology.h"
#include "tools/vyrls/check/cTraceCapture.h"
#include "tools/vyrls/cVyrSession.h"

#include <chrono>
#include <cstdio>
#include <set>

namespace nKoVyrLs_15_0 {
namespace {

tJson textOrNull(const std::string& text)
{
    return text.empty() ? tJson(nullptr) : tJson(text);
}

std::string shown(const std::string& text)
{
    return text.empty() ? std::string(kAbsent) : sanitizeUtf8(text);
}

}  // namespace

std::string utcTimestamp()
{
    using namespace std::chrono;
    // Rounds down to whole seconds first, so that the rest left after taking off the day is a time
    // of day in whole seconds.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

cWatch::cWatch(const sWatchOptions& options, tWrite write, tWait wait)
    : options(options), write(std::move(write)), wait(std::move(wait))
{
}

cWatch::~cWatch() = default;

bool cWatch::run()
{
    for (uint64_t polls = 1;; ++polls) {
        poll();
        // The count is tested after the poll and before the wait, so there is at least one poll
        // and no wait after the last: a count of 3 polls three times and waits twice.
        if ((options.count && polls >= *options.count) || !wait(options.seconds)) {
            // Only the state at the end counts: an earlier failure from which the watch recovered
            // still gives true.
            return !failure;
        }
    }
}

void cWatch::poll()
{
    tSnapshot now;
    sPollResult result;
    std::optional<cTraceCapture> capture;
    if (options.polled) {
        // The capture is set up before the session, so it is already in place while opening and
        // reading run, and only when a callback wants its messages.
        capture.emplace();
    }
    try {
        // Closed before the next poll: with no session open the library starts over,
        // reading the plug-in registrations and loading the plug-ins again, as a new
        // run of vyrls would.
        const cVyrSession session(options.flags);
        result.devices = session.readDevices();
        result.opened = true;
        now = snapshotOf(result.devices);
    } catch (const cStatusError& error) {
        reportFailure(error.what(), error.code());
        result.status = error.code();
    }
    // By now the session is out of scope. The callback runs after a failed poll as well, with the
    // status set and opened false.
    if (capture) {
        result.trace = capture->messages();
        options.polled(result);
    }
    if (result.opened) {
        report(now);
    }
}

// Works in two passes: the first makes an entry for each handle, the second walks the topology and
// adds to the entry of each placed device what it hangs below. A value that is not present becomes
// an empty text.
cWatch::tSnapshot cWatch::snapshotOf(const std::vector<sDeviceRecord>& devices)
{
    const cTopology topology(devices);
    tSnapshot snapshot;
    for (const sDeviceRecord& device : devices) {
        sSeen& seen = snapshot[device.handle];
        seen.name = device.deviceName.present() ? device.deviceName.value : "";
        seen.model = device.modelName.present() ? device.modelName.value : "";
        seen.link = {device.link.speed(), device.link.width(), device.link.maxSpeed(),
                     device.link.maxWidth()};
        // Just a starting value; compare replaces it for a device that was there before.
        seen.reported = seen.link;
    }
    for (size_t d = 0; d < devices.size(); ++d) {
        for (size_t p = 0; p < devices[d].ports.size(); ++p) {
            const sTextValue& port = devices[d].ports[p].name;
            for (const size_t child : topology.below(d, p)) {
                sSeen& seen = snapshot[devices[child].handle];
                seen.upstream = devices[d].handle;
                seen.placed = true;
                seen.port = port.present() ? port.value : join({"#", std::to_string(p)});
            }
        }
    }
    return snapshot;
}

// Takes the snapshot by non-const reference because compare writes the last reported links into
// it.
void cWatch::report(tSnapshot& now)
{
    const std::string devices = std::to_string(now.size()) + " devices";
    if (failure) {
        failure.reset();
        emit({{"change", "recovered"}, {"devices", now.size()}},
             "a session opens again: " + devices);
    }
    // The first successful poll only sets the state to compare with, even if failures came before
    // it.
    if (!lastSnapshot) {
        // For people only: a script gets the starting state from --json.
        if (!options.json) {
            emit({}, "watching " + devices + " every " + std::to_string(options.seconds) + " s");
        }
        lastSnapshot = now;
        return;
    }
    for (const sChange& change : compare(*lastSnapshot, now, true)) {
        emit(change.event, change.text);
    }
    // Has to follow the comparison: the copy must carry the reported links, or a link change still
    // waiting for its second poll would be forgotten.
    lastSnapshot = now;
}

void cWatch::reportFailure(const std::string& what, int32_t status)
{
    // Once per spell of the same failure: the retries stay quiet until one
    // succeeds or fails otherwise.
    if (failure && failure->status == status && failure->what == what) {
        return;
    }
    failure = sFailure{status, what};
    emit(
        {{"change", "failed"}, {"status", status}, {"message", what}},
        what + ", retrying every " + std::to_string(options.seconds) + " s: " + statusText(status));
}

std::vector<cWatch::sChange> cWatch::changes(const std::vector<sDeviceRecord>& before,
                                             const std::vector<sDeviceRecord>& now)
{
    tSnapshot current = snapshotOf(now);
    // Two lists are all there is, with no later poll to confirm a link change, so links are not
    // held back here.
    return compare(snapshotOf(before), current, false);
}

// Reports an added or removed device with a single change. A device in both snapshots can yield
// several, in the order link, moved, renamed.
std::vector<cWatch::sChange> cWatch::compare(const tSnapshot& before, tSnapshot& now,
                                             bool holdLinks)
{
    std::vector<sChange> found;
    const auto emit = [&found](tJson event, std::string text) {
        found.push_back({std::move(event), std::move(text)});
    };
    // Merges the handles of both snapshots, so that each is handled once and changes come out in
    // ascending handle order.
    std::set<uint32_t> handles;
    for (const auto& [handle, seen] : before) {
        handles.insert(handle);
    }
    for (const auto& [handle, seen] : now) {
        handles.insert(handle);
    }
    for (const uint32_t handle : handles) {
        const auto was = before.find(handle);
        const auto is = now.find(handle);
        const std::string location = formatLocation(handle);
        if (was == before.end()) {
            // This cannot be the end iterator: the handle comes from one of the two snapshots and
            // is not in the earlier one.
            const sSeen& added = is->second;
            emit({{"change", "added"},
                  {"location", location},
                  {"name", textOrNull(added.name)},
                  {"model", textOrNull(added.model)},
                  {"below", placeJson(now, added)}},
                 "added: " + label(added.name, handle) + " " + shown(added.model) +
                     (added.placed ? ", below " + placeText(now, added) : ""));
            continue;
        }
        if (is == now.end()) {
            const sSeen& removed = was->second;
            emit({{"change", "removed"},
                  {"location", location},
                  {"name", textOrNull(removed.name)},
                  {"model", textOrNull(removed.model)}},
                 "removed: " + label(removed.name, handle) + " " + shown(removed.model));
            continue;
        }
        const sSeen& old = was->second;
        sSeen& current = is->second;
        // Runs for each device in both snapshots, changed or not, as it also carries the reported
        // link over into the new one.
        compareLink(handle, old, current, holdLinks, found);
        // The port is compared by its text, the name or "#" and the index, so a port that gets
        // another name also counts as a move.
        if (old.placed != current.placed || old.upstream != current.upstream ||
            old.port != current.port) {
            emit({{"change", "moved"},
                  {"location", location},
                  {"name", textOrNull(old.name)},
                  {"from", placeJson(before, old)},
                  {"to", placeJson(now, current)}},
                 "moved: " + label(old.name, handle) + " from " + placeText(before, old) + " to " +
                     placeText(now, current));
        }
        if (old.name != current.name) {
            emit({{"change", "renamed"},
                  {"location", location},
                  {"from", textOrNull(old.name)},
                  {"to", textOrNull(current.name)}},
                 "renamed: " + label(old.name, handle) + " to " + shown(current.name));
        }
    }
    return found;
}

namespace {

std::string trainedText(const sLinkEnd& link)
{
    return link.speed || link.width ? linkText(link.speed, link.width) : std::string("unknown");
}

tJson endJson(const sLinkEnd& link)
{
    // Only the device end is filled in, which lets linkJson write a single end in the usual form.
    sLinkState state;
    state.device = link;
    return state.known() ? linkJson(state) : tJson(nullptr);
}

// Lanes times transfer rate: which way a change went.
double bandwidth(const sLinkEnd& link)
{
    const std::optional<double> rate = link.speed ? gigaTransfers(*link.speed) : std::nullopt;
    // 16 lanes at rate 16 give 256, 8 lanes give 128. If either part is unknown the result is 0,
    // so losing a known state counts as a drop.
    return rate && link.width ? *rate * *link.width : 0;
}

}  // namespace

// Some devices lower their link speed when idle: the watch reports a change only once the new
// state held across two polls, so that an idle dip does not flap.
void cWatch::compareLink(uint32_t handle, const sSeen& old, sSeen& current, bool holdLinks,
                         std::vector<sChange>& found)
{
    current.reported = holdLinks ? old.reported : old.link;
    // With links held, a state must equal that of the previous poll and differ from the one last
    // reported. Widths 16, 8, 16, 16 report nothing; 16, 8, 8 report the drop at the third poll,
    // still measured from 16.
    if ((holdLinks && !(current.link == old.link)) || current.link == current.reported) {
        return;
    }
    const double from = bandwidth(current.reported);
    const double to = bandwidth(current.link);
    // Speed and width can change while their product stays the same, as from 8 lanes at 16 to 16
    // lanes at 8; that reads "changed".
    const char* verb = to < from ? "dropped" : to > from ? "rose" : "changed";
    found.push_back({{{"change", "link"},
                      {"location", formatLocation(handle)},
                      {"name", textOrNull(current.name)},
                      {"from", endJson(current.reported)},
                      {"to", endJson(current.link)}},
                     label(current.name, handle) + ": link " + verb + " from " +
                         trainedText(current.reported) + " to " + trainedText(current.link)});
    // Marks the new state as reported, so the next poll does not report it again.
    current.reported = current.link;
}

void cWatch::emit(tJson event, const std::string& text)
{
    const std::string time = utcTimestamp();
    // Plain text ignores the event, which is why report may pass an empty one when JSON is off.
    if (!options.json) {
        write(time + " " + text + "\n");
        return;
    }
    tJson line = {{"formatVersion", kJsonFormatVersion}, {"time", time}};
    line.update(event);
    write(jsonLine(line) + "\n");
}

// "HostPortADev1 [03:00.1]"
std::string cWatch::label(const std::string& name, uint32_t handle)
{
    return shown(name) + " [" + formatLocation(handle) + "]";
}

std::string cWatch::placeText(const tSnapshot& snapshot, const sSeen& device)
{
    if (!device.placed) {
        return "no upstream device";
    }
    // The snapshot must be the one the device's entry belongs to. An upstream device that is not
    // found or has no name is given by its location instead.
    const auto upstream = snapshot.find(device.upstream);
    const std::string name = upstream == snapshot.end() ? "" : upstream->second.name;
    return (name.empty() ? formatLocation(device.upstream) : sanitizeUtf8(name)) + " port " +
           sanitizeUtf8(device.port);
}

tJson cWatch::placeJson(const tSnapshot& snapshot, const sSeen& device)
{
    if (!device.placed) {
        return nullptr;
    }
    const auto upstream = snapshot.find(device.upstream);
    const std::string name = upstream == snapshot.end() ? "" : upstream->second.name;
    // The port text is already the name or the index form, so unlike the name it is not turned
    // into null.
    return {{"location", formatLocation(device.upstream)},
            {"name", textOrNull(name)},
            {"port", device.port}};
}

}  // namespace nKoVyrLs_15_0
