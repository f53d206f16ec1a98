/*
 * Turns one reading of the machine's devices, from a live session or from saved JSON, into the
 * tree, detail rows, problem rows and summary that a window can show. Both factories fill the
 * records first and then call buildTree, which lays devices and ports out in one flat vector whose
 * items refer to each other by index. Details and summary are worked out on request from those
 * records. Indexes hold within one reading only; keys made from device handles match items between
 * two readings, which is how markChangesSince places its marks.
 */
#include "tools/vyrview/cMachineView.h"

#include "tools/vyrls/check/CheckView.h"
#include "tools/vyrls/capture/JsonRecords.h"
#include "tools/vyrls/StatusText.h"
#include "tools/vyrls/TextUtil.h"
#include "tools/vyrls/views/Views.h"
#include "tools/vyrls/check/cEnumerationCheck.h"
#include "tools/vyrls/check/cPluginCheck.h"
#include "tools/vyrls/cStatusError.h"
#include "tools/vyrls/cTopology.h"
#include "tools/vyrls/check/cTraceCapture.h"
#include "tools/vyrls/cVyrSession.h"
#include "tools/vyrls/watch/cWatch.h"

#include <map>

namespace nKoVyrView_15_0 {

using namespace nKoVyrLs_15_0;

namespace {

// The statuses for which adviceFor has a remedy of its own; any other gets the general pointer to
// vyrls --check.
constexpr int32_t kLibraryMissing = -52005;
constexpr int32_t kKeyMissing = -52006;

// The keys of vyrls --device with the words a person reads; ports are numbered from 1.
std::string fieldLabel(const std::string& key)
{
    // clang-format off
    static const std::map<std::string, std::string> kLabels = {
        {"location", "PCI location"},
        {"handle", "Handle"},
        {"hopsFromTerminal", "Hops from the naming root"},
        {"downstreamPortCount", "Downstream ports"},
        {"deviceCategory", "Category"},
        {"pciBusNumber", "PCI bus"},
        {"pciDeviceNumber", "PCI device"},
        {"pciFunctionNumber", "PCI function"},
        {"upstreamPortSlotPath", "Upstream port slot path"},
        {"upstreamPortName", "Upstream port"},
        {"deviceName", "Device name"},
        {"terminalDeviceName", "Terminal device name"},
        {"terminalPortName", "Terminal port"},
        {"modelName", "Model"},
        {"chainName", "Chain name"},
    };
    // clang-format on
    const auto known = kLabels.find(key);
    // Whole keys are tried first; a key that is neither listed nor indexed by a bracket is shown
    // unchanged.
    if (known != kLabels.end()) {
        return known->second;
    }
    const size_t open = key.find('[');
    if (open == std::string::npos) {
        return key;
    }
    // std::stoul stops at the closing bracket, so an index of [0] reads "Port 1". It throws when
    // no digit follows the opening bracket.
    const std::string port = "Port " + std::to_string(std::stoul(key.substr(open + 1)) + 1);
    return key.compare(0, open, kPortNameKey) == 0 ? port + " name" : port + " slot path";
}

// Must stay equal to the "location" of a cWatch change event, since markChangesSince compares the
// two as text.
std::string deviceKey(uint32_t handle)
{
    return formatLocation(handle);
}

// Counts ports from 0, unlike the labels a person reads. The suffix keeps port keys apart from
// device keys, so find can search both in one vector.
std::string portKey(uint32_t handle, size_t port)
{
    return formatLocation(handle) + " port " + std::to_string(port);
}

// Adds rows for failures only; a registration without a problem leaves no trace here.
void addRegistrationProblems(std::vector<sProblem>& rows, const sPluginCheckReport& plugins)
{
    if (plugins.pluginsKeyProblem) {
        rows.push_back({"Plug-in registrations", *plugins.pluginsKeyProblem});
    }
    for (const sRegistrationCheck& registration : plugins.registrations) {
        if (registration.problem) {
            rows.push_back({"Registration " + sanitizeUtf8(registration.name),
                            "skipped: " + *registration.problem});
        }
    }
    if (plugins.bridgeProblem) {
        rows.push_back({"Bridge library " + plugins.bridgeLibrary, *plugins.bridgeProblem});
    }
}

void addEnumerationProblems(std::vector<sProblem>& rows, const sEnumerationReport& enumeration)
{
    if (enumeration.sessionProblem) {
        rows.push_back({"Session", *enumeration.sessionProblem});
    }
    // A missing status or one of zero and above is no problem; only negative values count as a
    // refusal.
    if (enumeration.bridgeSessionStatus && *enumeration.bridgeSessionStatus < 0) {
        rows.push_back(
            {"Bridge session", "refused: " + statusText(*enumeration.bridgeSessionStatus)});
    }
    for (const sPluginEnumeration& plugin : enumeration.plugins) {
        const std::string where = "Plug-in \"" + sanitizeUtf8(plugin.name) + "\"";
        // A plug-in that did not start still goes through the loops below, so whatever else was
        // recorded about it is listed too.
        if (!plugin.announced) {
            rows.push_back({where, "did not start"});
        }
        for (const std::string& problem : plugin.problems) {
            rows.push_back({where, sanitizeUtf8(problem)});
        }
        for (const sLeftOutDevice& device : plugin.leftOut) {
            rows.push_back({where + ", " + sanitizeUtf8(device.device),
                            "left out: " + sanitizeUtf8(device.reason)});
        }
    }
    for (const sLinkProblem& problem : enumeration.links) {
        rows.push_back({"Link", sanitizeUtf8(linkProblemText(problem))});
    }
}

// Picks the advice by status alone; the plug-in report only supplies the bridge library's name and
// what was found of it on this machine.
std::string adviceFor(int32_t status, const std::string& programFolder,
                      const sPluginCheckReport& plugins)
{
    if (status == kLibraryMissing) {
        return "kovyrmgr looks for the bridge driver library " + plugins.bridgeLibrary +
               " beside the program (" + programFolder +
               "), in the Windows system folder and then in each folder of PATH; here: " +
               plugins.bridgeSummary +
               ". Install it there, or the simulator kit on a machine without the hardware.";
    }
    if (status == kKeyMissing) {
        return "The plug-in key HKLM\\SOFTWARE\\Tessaro\\VYR Manager\\Plugins is missing: "
               "install the VYR Manager software, or import a machine file that has it.";
    }
    return "vyrls --check on this machine says what the library found.";
}

}  // namespace

cMachineView cMachineView::live(uint32_t flags, const std::string& programFolder)
{
    cMachineView view;
    view.liveMachine = true;
    const sPluginCheckReport plugins = cPluginCheck().run();
    sEnumerationReport enumeration;
    {
        // The session closes before the trace is read: the next reading starts over, as a
        // new process would, and sees a changed registration too.
        const cTraceCapture trace;
        // The capture is already running here, so it also receives what is traced while the
        // session opens. If opening or reading raises cStatusError, the records stay empty and the
        // rest of the function still runs; other exceptions pass to the caller.
        try {
            const cVyrSession session(flags);
            view.records = session.readDevices();
        } catch (const cStatusError& error) {
            view.openFailure =
                sOpenFailure{error.code(), "No session could be opened", statusText(error.code()),
                             adviceFor(error.code(), programFolder, plugins)};
        }
        // Parsed after a failure as well, so that messages traced up to that point still become
        // problem rows. Link problems come from the records instead, and are added to the parsed
        // report.
        enumeration = parseEnumerationTrace(trace.messages());
        enumeration.links = linkProblems(view.records);
    }
    // Replaces any session problem taken from the trace, so the problem row carries the same
    // status line as the summary.
    if (view.openFailure) {
        enumeration.sessionProblem =
            "vyrManager_initialize failed: " + view.openFailure->statusLine;
    }
    addRegistrationProblems(view.problemRows, plugins);
    addEnumerationProblems(view.problemRows, enumeration);
    view.leftOut = enumeration.leftOutCount();
    view.buildTree();
    return view;
}

// Leaves liveMachine false, which keeps summary from counting the explanatory row below as a
// problem of the machine.
cMachineView cMachineView::fromJson(const std::string& text)
{
    cMachineView view;
    view.records = devicesFromJson(text);
    view.problemRows.push_back(
        {"Problems", "vyrls --check needs the live machine; this is a saved file"});
    view.buildTree();
    return view;
}

// Works in two passes, because a device may come earlier in the records than the one it hangs
// below: all items must exist before they can be linked. It appends to treeItems and rootItems, so
// it is meant to run once per view. Example: device 0 with two ports takes items 0, 1 and 2, and
// device 1 takes item 3; if device 1 hangs below the second port, item 2 gets child 3.
void cMachineView::buildTree()
{
    const cTopology topology(records);
    std::vector<std::vector<size_t>> portItems(records.size());
    std::vector<size_t> deviceItems(records.size());
    for (size_t d = 0; d < records.size(); ++d) {
        deviceItems[d] = addDevice(d, topology.ambiguous(d));
        for (size_t p = 0; p < records[d].ports.size(); ++p) {
            sTreeItem port;
            port.port = true;
            port.device = d;
            port.portIndex = p;
            port.key = portKey(records[d].handle, p);
            port.label = treePortLabel(records[d].ports[p], p);
            // The size before push_back is the index the port is about to get. Items are reached
            // by index throughout, as a reference would not survive the vector growing.
            portItems[d].push_back(treeItems.size());
            treeItems[deviceItems[d]].children.push_back(treeItems.size());
            treeItems.push_back(std::move(port));
        }
    }
    for (size_t d = 0; d < records.size(); ++d) {
        for (size_t p = 0; p < records[d].ports.size(); ++p) {
            for (const size_t child : topology.below(d, p)) {
                treeItems[portItems[d][p]].children.push_back(deviceItems[child]);
            }
        }
    }
    for (const size_t root : topology.roots()) {
        rootItems.push_back(deviceItems[root]);
    }
}

// Returns the new item's index, which buildTree keeps to translate record numbers into item
// numbers.
size_t cMachineView::addDevice(size_t device, bool ambiguous)
{
    sTreeItem item;
    item.device = device;
    item.key = deviceKey(records[device].handle);
    item.label = treeDeviceLabel(records[device], ambiguous);
    treeItems.push_back(std::move(item));
    return treeItems.size() - 1;
}

// A linear search in which the first match wins; nullopt tells the caller that this reading has no
// such item.
std::optional<size_t> cMachineView::find(const std::string& key) const
{
    for (size_t i = 0; i < treeItems.size(); ++i) {
        if (treeItems[i].key == key) {
            return i;
        }
    }
    return std::nullopt;
}

std::vector<sDetail> cMachineView::details(size_t item) const
{
    // An index outside the tree raises std::out_of_range here, before anything is read through it.
    const sTreeItem& selected = treeItems.at(item);
    if (selected.port) {
        return portDetails(selected);
    }
    std::vector<sDetail> rows;
    for (const auto& [key, value] : deviceFields(records[selected.device])) {
        rows.push_back({fieldLabel(key), value});
    }
    return rows;
}

std::vector<sDetail> cMachineView::portDetails(const sTreeItem& item) const
{
    const sDeviceRecord& owner = records[item.device];
    const nKoVyrLs_15_0::sPortRecord& port = owner.ports[item.portIndex];
    std::string below;
    // Joins the labels of all devices below the port with "; ". The text stays empty when there
    // are none, and the last row then shows kAbsent.
    for (const size_t child : treeItems[find(item.key).value()].children) {
        below += (below.empty() ? "" : "; ") + treeItems[child].label;
    }
    // Keeps three cases apart: a value that was read, a read that failed, shown with its status,
    // and a value that is simply not there.
    const auto shown = [](const nKoVyrLs_15_0::sTextValue& value) {
        return value.present()  ? sanitizeUtf8(value.value)
               : value.failed() ? "(error " + statusText(value.status) + ")"
                                : std::string(kAbsent);
    };
    // The link's speed and width join these rows once the library reports them.
    return {{"Port", "port " + std::to_string(item.portIndex + 1) + " of " +
                         std::to_string(owner.ports.size())},
            {"Port name", shown(port.name)},
            {"Slot path", shown(port.slotPath)},
            {"Device", treeItems[find(deviceKey(owner.handle)).value()].label},
            {"Cabled to", below.empty() ? std::string(kAbsent) : below}};
}

std::string cMachineView::detailsText(size_t item) const
{
    std::string text = treeItems.at(item).label + "\n";
    for (const sDetail& row : details(item)) {
        text += row.label + ": " + row.value + "\n";
    }
    return text;
}

// Reports one thing by priority: an opening failure replaces the whole sentence, left-out devices
// come next, and the number of problem rows is given only when nothing was left out. One left-out
// device among three read gives "3 devices; 1 announced device was left out (see Problems)".
std::string cMachineView::summary() const
{
    if (openFailure) {
        return openFailure->headline + ": " + openFailure->statusLine;
    }
    std::string text =
        std::to_string(records.size()) + (records.size() == 1 ? " device" : " devices");
    if (leftOut > 0) {
        text += "; " + std::to_string(leftOut) +
                (leftOut == 1 ? " announced device was" : " announced devices were") +
                " left out (see Problems)";
    } else if (liveMachine && !problemRows.empty()) {
        text += "; " + std::to_string(problemRows.size()) +
                (problemRows.size() == 1 ? " problem" : " problems") + " (see Problems)";
    }
    return text;
}

// Call this on a freshly built view, with `previous` as the older reading: the change lines are
// cleared here, but the marks are expected to be kNone still. Every change adds its line, even
// when no item can be marked for it.
void cMachineView::markChangesSince(const cMachineView& previous)
{
    changeLines.clear();
    for (const cWatch::sChange& change : cWatch::changes(previous.records, records)) {
        changeLines.push_back(change.text);
        const std::string kind = change.event.value("change", "");
        const std::string location = change.event.value("location", "");
        // A removed device has no item in this reading, so its old parent port is looked up in the
        // previous tree and marked here through the port's key. Nothing is marked if it was a root
        // or if that port has gone too.
        if (kind == "removed") {
            // The port it hung on, where that port is still there.
            for (const sTreeItem& port : previous.treeItems) {
                for (const size_t child : port.children) {
                    const auto now = find(port.key);
                    if (port.port && previous.treeItems[child].key == location && now) {
                        treeItems[*now].mark = eMark::kRemovedBelow;
                    }
                }
            }
            continue;
        }
        const auto item = find(location);
        if (!item) {
            continue;
        }
        eMark& mark = treeItems[*item].mark;
        // One device can have several changes but shows one mark. Added and moved overwrite, while
        // renamed only fills an empty mark, so a device both moved and renamed shows as moved in
        // whichever order the changes come. Other kinds leave the mark alone.
        if (kind == "added") {
            mark = eMark::kAdded;
        } else if (kind == "moved") {
            mark = eMark::kMoved;
        } else if (kind == "renamed" && mark == eMark::kNone) {
            mark = eMark::kRenamed;
        }
    }
}

}  // namespace nKoVyrView_15_0
