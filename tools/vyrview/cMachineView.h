#pragma once
// What vyrview shows of one machine, apart from the window: the tree of vyrls as items with
// identities that survive a refresh, the details of each item, the problems that
// vyrls --check reports, and the changes since the previous reading as vyrls --watch
// reports them. Read from the live machine or from a saved vyrls --json file.

#include "tools/vyrls/sDeviceRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nKoVyrView_15_0 {

using nKoVyrLs_15_0::sDeviceRecord;

// How an item changed since the previous reading; shown as its icon, never in its text.
enum class eMark { kNone, kAdded, kMoved, kRenamed, kRemovedBelow };

struct sTreeItem {
    bool port = false;
    size_t device = 0;  // index into devices()
    size_t portIndex = 0;
    std::string key;    // the same item in every reading: "03:00.1", "03:00.1 port 0"
    std::string label;  // as vyrls's tree shows it
    std::vector<size_t> children;
    eMark mark = eMark::kNone;
};

struct sDetail {
    std::string label;
    std::string value;
};

struct sProblem {
    std::string where;
    std::string what;
};

// Why no session could be opened, in words, and what to try.
struct sOpenFailure {
    int32_t status = 0;
    std::string headline;    // "No session could be opened"
    std::string statusLine;  // "-52005 kotumoerr_invalidParameter: ..."
    std::string advice;
};

class cMachineView {
public:
    // One session on this machine and the check beside it; `programFolder` is where the
    // bridge library is looked for first, for the advice when it is missing.
    static cMachineView live(uint32_t flags, const std::string& programFolder);
    // The text of a saved vyrls --json output; raises cJsonRecordsError.
    static cMachineView fromJson(const std::string& text);

    bool isLive() const { return liveMachine; }
    const std::vector<sDeviceRecord>& devices() const { return records; }
    const std::vector<sTreeItem>& items() const { return treeItems; }
    const std::vector<size_t>& roots() const { return rootItems; }
    std::optional<size_t> find(const std::string& key) const;

    std::vector<sDetail> details(size_t item) const;
    // The details as text, one "label: value" line each, for the clipboard.
    std::string detailsText(size_t item) const;

    const std::vector<sProblem>& problems() const { return problemRows; }
    const std::optional<sOpenFailure>& failure() const { return openFailure; }
    // The status bar's sentence: devices, and left-out devices or other problems.
    std::string summary() const;

    // Marks what was added, moved, renamed or removed since `previous`; the changes'
    // lines as vyrls --watch writes them, without time stamps.
    void markChangesSince(const cMachineView& previous);
    const std::vector<std::string>& changes() const { return changeLines; }

private:
    void buildTree();
    size_t addDevice(size_t device, bool ambiguous);
    std::vector<sDetail> portDetails(const sTreeItem& item) const;

    bool liveMachine = false;
    std::vector<sDeviceRecord> records;
    std::vector<sTreeItem> treeItems;
    std::vector<size_t> rootItems;
    std::vector<sProblem> problemRows;
    size_t leftOut = 0;
    std::optional<sOpenFailure> openFailure;
    std::vector<std::string> changeLines;
};

}  // namespace nKoVyrView_15_0
