// vyrview_probe: drives a running vyrview from a second process, as a person at the window
// would, and reads back what its controls show: the tree item by item, the details of each
// device, the problems, the status bar. It compares them with what vyrls prints on the
// same machine, and ends the window with WM_CLOSE.
//   vyrview_probe tree VYRVIEW VYRLS                 every item and every device's details
//   vyrview_probe file VYRVIEW FILE.json EXPECTED    a saved file, read-only
//   vyrview_probe refresh VYRVIEW VYRLS CHANGE.reg   regedit changes the machine, then F5
//   vyrview_probe error VYRVIEW                      no bridge library: the message
//   vyrview_probe save VYRVIEW VYRLS FOLDER          File > Save as, each type, against vyrls
//   vyrview_probe show VYRVIEW READY DONE            the window at its place for a screenshot
// Paths as Windows sees them. Exit status 0 when everything agrees, 1 otherwise.

#include "kotumo/quarks/tUniqueHandleTemplated.h"
#include "tools/vyrview/vyrviewIds.h"

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tHandle = nKoTumo_15_0::tUniqueHandleTemplated<HANDLE, nullptr, CloseHandle>;

// The limit that waitFor uses unless a caller gives another. A wait ends as soon as its condition
// holds, so the length costs time only when something has gone wrong.
constexpr auto kPatience = std::chrono::seconds(60);

// Counts what disagreed in this run. The probes go on after most failures, so that one run shows
// as much as possible, and derive their exit status from this count at the end.
int failures = 0;

void fail(const std::string& what)
{
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
}

// Converts in two passes, first for the length and then for the text. The size is passed
// explicitly, so no terminating null is counted. Empty text returns early because the conversion
// treats a length of 0 as an error.
std::string narrow(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length,
                        nullptr, nullptr);
    return out;
}

// The reverse of narrow(). For empty text the conversion reports a length of 0, and the result is
// empty as well.
std::wstring widen(const std::string& text)
{
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// Programs and window controls on Windows end lines with CR LF, while the expected texts here have
// a bare line feed. Without this the comparisons would fail on each line end.
std::string withoutCr(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c != '\r') {
            out += c;
        }
    }
    return out;
}

// Tests the condition before the first pause and then about every 50 ms. The clock is looked at
// only between two tests, so a slow condition can exceed the limit.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A program's standard output (or its standard error), run to its end.
std::string runAndRead(const std::wstring& commandLine, bool errors = false)
{
    // The child can use a handle only if it is inheritable; the pipe and NUL are opened with this.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    const tHandle reader(readEnd);
    tHandle writer(writeEnd);
    // Only the write end is for the child. The read end is taken out of the inheritance again.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // When the errors are wanted, standard output goes here and not into a second pipe that nobody
    // reads, which could fill up and stop the child.
    const tHandle nowhere(
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
    startup.hStdOutput = errors ? nowhere.get() : writeEnd;
    startup.hStdError = errors ? writeEnd : GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line it is given, so it gets a copy that can be
    // changed.
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        fail("cannot run " + narrow(commandLine));
        return {};
    }
    const tHandle thread(process.hThread);
    const tHandle child(process.hProcess);
    // ReadFile reports the end only when the last write handle is closed. With this process's own
    // copy still open, the loop below would wait forever after the child has ended.
    writer.reset();
    std::string output;
    char buffer[4096];
    DWORD read = 0;
    // Reads to the end before waiting for the process. The other order could hang, as a child with
    // more output than the pipe holds cannot end until someone reads.
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        output.append(buffer, read);
    }
    WaitForSingleObject(child.get(), INFINITE);
    return withoutCr(output);
}

// Keeps a path with spaces together as one argument of the command line.
std::wstring quoted(const std::wstring& text)
{
    return L"\"" + text + L"\"";
}

// Memory in the window's process, for the messages that take a pointer.
class cRemote {
public:
    // Windows copies the buffers of messages such as WM_GETTEXT between processes, but not those
    // of the tree, list and status controls. Their pointers must be valid in the receiving
    // process, so the memory is allocated there and filled and read from here.
    cRemote(HANDLE process, size_t size)
        : process(process),
          address(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)),
          size(size)
    {
    }
    // With MEM_RELEASE the size has to be 0; the whole block is then freed.
    ~cRemote() { VirtualFreeEx(process, address, 0, MEM_RELEASE); }
    // Two owners of one address would free it twice.
    cRemote(const cRemote&) = delete;
    cRemote& operator=(const cRemote&) = delete;

    // Copies the bytes of the value as they are. The structures used here contain pointers, so the
    // probe and the window's program must be built for the same pointer size.
    template <typename tValue>
    void write(const tValue& value, size_t offset = 0)
    {
        WriteProcessMemory(process, at(offset), &value, sizeof value, nullptr);
    }
    template <typename tValue>
    tValue read(size_t offset = 0) const
    {
        // Zeroed first, so a read that fails gives zeros and not random content.
        tValue value{};
        ReadProcessMemory(process, at(offset), &value, sizeof value, nullptr);
        return value;
    }
    std::wstring text(size_t offset) const
    {
        // Takes everything from the offset to the end of the block, as the length of the text is
        // not known here, and cuts it at the first null.
        std::wstring out((size - offset) / sizeof(wchar_t), L'\0');
        ReadProcessMemory(process, at(offset), out.data(), out.size() * sizeof(wchar_t), nullptr);
        return out.substr(0, out.find(L'\0'));
    }
    void* at(size_t offset) const { return static_cast<char*>(address) + offset; }
    LPARAM param(size_t offset = 0) const { return reinterpret_cast<LPARAM>(at(offset)); }

private:
    HANDLE process;
    void* address;
    size_t size;
};

// The message's structure lies at the start of the block and its text from byte 512 on, so a
// structure written there must not be larger than that.
constexpr size_t kTextOffset = 512;
// 8192 bytes hold 4096 UTF-16 units, which leaves room for the 4000 that the list and tree
// messages allow.
constexpr size_t kRemoteSize = kTextOffset + 8192;

// A copy of one tree item with everything below it, taken at one moment. The handle has a meaning
// only in messages to the window's tree.
struct sItem {
    HTREEITEM handle;
    std::string label;
    int image;
    bool expanded;
    std::vector<sItem> children;
};

// Starts the program, finds its main window and owns the process until close(). What is read or
// done in between goes through window messages, so nothing in the program has to know of the
// probe.
class cWindow {
public:
    cWindow(const std::wstring& program, const std::wstring& arguments)
    {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started = {};
        // The program's path comes first on the command line, in quotes, and the arguments follow
        // only if there are any.
        std::wstring line = quoted(program) + (arguments.empty() ? L"" : L" " + arguments);
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started)) {
            throw std::runtime_error("cannot start " + narrow(program));
        }
        process.reset(started.hProcess);
        tHandle thread(started.hThread);
        processId = started.dwProcessId;
        // The window appears some time after the process starts, so it is looked for again and
        // again. The condition also stores what it found in `main`, which the other methods use.
        if (!waitFor([&] { return (main = findWindow()) != nullptr; })) {
            DWORD code = 0;
            // Tells a program that ended early, with its exit code, from one that runs but shows
            // no window.
            GetExitCodeProcess(process.get(), &code);
            throw std::runtime_error("no vyrview window appeared; the program " +
                                     (code == STILL_ACTIVE ? std::string("still runs")
                                                           : "ended with " + std::to_string(code)));
        }
        // Waits until the program is ready for input, at most 30 seconds, before the first message
        // is sent to it.
        WaitForInputIdle(process.get(), 30000);
    }

    ~cWindow() { close(); }
    cWindow(const cWindow&) = delete;
    cWindow& operator=(const cWindow&) = delete;

    // The probes call this before they work out their exit status, so that a window that does not
    // close still counts as a failure. The destructor calls it again for the early returns; with
    // no process left it does nothing.
    void close()
    {
        if (!process) {
            return;
        }
        PostMessageW(main, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.get(), 20000) != WAIT_OBJECT_0) {
            fail("the window did not close on WM_CLOSE");
            // Ends the process by force, so that a window that hangs is not left behind for the
            // next run.
            TerminateProcess(process.get(), 1);
        }
        process.reset();
    }

    HWND control(int id) const { return GetDlgItem(main, id); }
    HWND handle() const { return main; }

    // A top-level window of the program with that title: a dialog it opened.
    HWND dialog(const std::wstring& title) const
    {
        // The callback of EnumWindows is a plain function pointer and cannot capture, so what to
        // look for and what was found travel in this structure through its parameter.
        struct sSearch {
            DWORD processId;
            const std::wstring* title;
            HWND found;
        } search = {processId, &title, nullptr};
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<sSearch*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t text[128] = {};
                GetWindowTextW(window, text, 128);
                // The process is compared too, since another program may show a window with the
                // same title. A hidden window is passed over, so a dialog counts as gone as soon
                // as it no longer shows.
                if (owner == s->processId && *s->title == text && IsWindowVisible(window)) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    std::string text(int id) const
    {
        // The id 0 stands for the main window itself, whose text is its title.
        const HWND target = id == 0 ? main : control(id);
        std::wstring buffer(8192, L'\0');
        // The message returns the number of characters without the null, to which the buffer is
        // then cut. Text longer than the buffer arrives shortened.
        const LRESULT length = SendMessageW(target, WM_GETTEXT, buffer.size(),
                                            reinterpret_cast<LPARAM>(buffer.data()));
        buffer.resize(static_cast<size_t>(length));
        return withoutCr(narrow(buffer));
    }

    bool visible(int id) const { return IsWindowVisible(control(id)) != FALSE; }

    std::string statusText(int part) const
    {
        // The message takes no buffer size, so the text has to fit into the rest of the remote
        // block.
        cRemote remote(process.get(), kRemoteSize);
        SendMessageW(control(IDC_STATUS), SB_GETTEXTW, part, remote.param(kTextOffset));
        return narrow(remote.text(kTextOffset));
    }

    std::vector<std::pair<std::string, std::string>> listRows(int id) const
    {
        const HWND list = control(id);
        std::vector<std::pair<std::string, std::string>> rows;
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        cRemote remote(process.get(), kRemoteSize);
        // Reads one cell in three steps: the request is written into the window's process, the
        // message is sent with its address there, and the text is fetched back.
        const auto cell = [&](int row, int column) {
            LVITEMW item = {};
            item.iSubItem = column;
            item.pszText = static_cast<wchar_t*>(remote.at(kTextOffset));
            item.cchTextMax = 4000;
            // Written anew for each cell, so that nothing the control left in the structure can
            // affect the next request.
            remote.write(item);
            SendMessageW(list, LVM_GETITEMTEXTW, row, remote.param());
            return narrow(remote.text(kTextOffset));
        };
        for (int row = 0; row < count; ++row) {
            // The rows are pairs of the first two columns: label and value in the details, place
            // and description in the problems.
            rows.emplace_back(cell(row, 0), cell(row, 1));
        }
        return rows;
    }

    std::vector<std::string> listBoxLines(int id) const
    {
        std::vector<std::string> lines;
        const HWND box = control(id);
        const int count = static_cast<int>(SendMessageW(box, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            // LB_GETTEXT is marshalled like WM_GETTEXT.
            std::wstring buffer(static_cast<size_t>(SendMessageW(box, LB_GETTEXTLEN, i, 0)) + 1,
                                L'\0');
            SendMessageW(box, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buffer.data()));
            // The buffer has one place more than the text for the null; the cut removes it.
            lines.push_back(narrow(buffer.substr(0, buffer.find(L'\0'))));
        }
        return lines;
    }

    std::vector<sItem> tree() const
    {
        const HWND view = control(IDC_TREE);
        cRemote remote(process.get(), kRemoteSize);
        // Reads the siblings from `first` on and calls itself for the children of each. An item
        // without children yields a null handle and so an empty list, which ends the recursion.
        std::function<std::vector<sItem>(HTREEITEM)> level = [&](HTREEITEM first) {
            std::vector<sItem> items;
            for (HTREEITEM item = first; item != nullptr;
                 item = reinterpret_cast<HTREEITEM>(SendMessageW(view, TVM_GETNEXTITEM, TVGN_NEXT,
                                                                 reinterpret_cast<LPARAM>(item)))) {
                TVITEMW data = {};
                data.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_STATE;
                data.stateMask = TVIS_EXPANDED;
                data.hItem = item;
                // The address is one in the window's process. It must not be read through here, so
                // the text is fetched with remote.text().
                data.pszText = static_cast<wchar_t*>(remote.at(kTextOffset));
                data.cchTextMax = 4000;
                remote.write(data);
                SendMessageW(view, TVM_GETITEMW, 0, remote.param());
                // The control fills in its own copy of the structure, so the image and the state
                // have to be read back from there.
                const TVITEMW got = remote.read<TVITEMW>();
                // The label is copied before the children are read, because they reuse the same
                // remote memory and would overwrite it.
                sItem read{item,
                           narrow(remote.text(kTextOffset)),
                           got.iImage,
                           (got.state & TVIS_EXPANDED) != 0,
                           {}};
                read.children = level(reinterpret_cast<HTREEITEM>(SendMessageW(
                    view, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))));
                items.push_back(std::move(read));
            }
            return items;
        };
        return level(
            reinterpret_cast<HTREEITEM>(SendMessageW(view, TVM_GETNEXTITEM, TVGN_ROOT, 0)));
    }

    std::optional<std::string> selectedLabel() const
    {
        // The control gives only the handle of the selected item. The label comes from a fresh
        // reading of the tree, in which the item with that handle is looked up; without a
        // selection the result is empty.
        const HWND view = control(IDC_TREE);
        const auto selected =
            reinterpret_cast<HTREEITEM>(SendMessageW(view, TVM_GETNEXTITEM, TVGN_CARET, 0));
        std::optional<std::string> label;
        visit(tree(), [&](const sItem& item) {
            if (item.handle == selected) {
                label = item.label;
            }
        });
        return label;
    }

    void select(const sItem& item) const
    {
        // Sent and not posted: the call returns once the control has dealt with it, its
        // notifications to the window included, so the details can be read straight afterwards.
        SendMessageW(control(IDC_TREE), TVM_SELECTITEM, TVGN_CARET,
                     reinterpret_cast<LPARAM>(item.handle));
    }

    void collapse(const sItem& item) const
    {
        SendMessageW(control(IDC_TREE), TVM_EXPAND, TVE_COLLAPSE,
                     reinterpret_cast<LPARAM>(item.handle));
    }

    // A key as the keyboard gives it to the focused control: accelerators see it in the
    // window's message loop.
    void press(HWND target, WPARAM key) const
    {
        PostMessageW(target, WM_KEYDOWN, key, 1);
        PostMessageW(target, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
    }

    // Posted, so the probe goes on while the command runs. Save as opens a dialog that waits for
    // input, and a sent message would keep the probe from giving it any.
    void menu(int command) const { PostMessageW(main, WM_COMMAND, command, 0); }

    // An item comes before its children and the items on one level in their order, the same order
    // in which vyrls prints the lines.
    static void visit(const std::vector<sItem>& items,
                      const std::function<void(const sItem&)>& action)
    {
        for (const sItem& item : items) {
            action(item);
            visit(item.children, action);
        }
    }

private:
    HWND findWindow() const
    {
        struct sSearch {
            DWORD processId;
            HWND found;
        } search = {processId, nullptr};
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<sSearch*>(param);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t name[64] = {};
                GetClassNameW(window, name, 64);
                // The window class sets the main window apart from other windows of the same
                // process, and one that is still hidden does not count yet.
                if (owner == s->processId && std::wstring(name) == VYRVIEW_WINDOW_CLASS &&
                    IsWindowVisible(window)) {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Also tells whether the window is still to be closed: it is empty once close() has run.
    tHandle process;
    DWORD processId = 0;
    HWND main = nullptr;
};

// The tree as vyrls prints it: the items' texts with vyrls's branches.
std::string treeText(const std::vector<sItem>& roots)
{
    // The line that vyrls prints when there are no devices, so an empty tree can be compared like
    // a full one.
    if (roots.empty()) {
        return "No link endpoint devices.\n";
    }
    std::string out;
    // `indent` is what the levels above contribute to a line. Below a last item it grows by four
    // spaces, below any other by a vertical bar and three spaces, so the bar runs on to the next
    // sibling.
    std::function<void(const std::vector<sItem>&, const std::string&)> below =
        [&](const std::vector<sItem>& items, const std::string& indent) {
            for (size_t i = 0; i < items.size(); ++i) {
                const bool last = i + 1 == items.size();
                out += indent + (last ? "\u2514\u2500\u2500 " : "\u251c\u2500\u2500 ") +
                       items[i].label + "\n";
                below(items[i].children, indent + (last ? "    " : "\u2502   "));
            }
        };
    // Roots have no branch of their own, and their children start without an indent.
    for (const sItem& root : roots) {
        out += root.label + "\n";
        below(root.children, "");
    }
    return out;
}

// Prints both texts in full, since a difference in a tree is hard to find from a single line.
void expectEqual(const std::string& what, const std::string& expected, const std::string& actual)
{
    if (expected != actual) {
        fail(what + "\n--- expected\n" + expected + "--- shown\n" + actual);
    }
}

void expectContains(const std::string& what, const std::string& text, const std::string& part)
{
    if (text.find(part) == std::string::npos) {
        fail(what + ": no \"" + part + "\" in \"" + text + "\"");
    }
}

// "Host [01:00.1] ..." -> "01:00.1"; "" for a port.
std::string locationOf(const std::string& label)
{
    // In "Host [01:00.1] X" the bracket is found at 4 and the closing one at 13, so the 7
    // characters from 6 on are the location. A label that begins with "port " is left out first,
    // since it can name a cabled device with its location.
    const size_t open = label.find(" [");
    const size_t close = label.find("] ", open);
    return label.rfind("port ", 0) == 0 || open == std::string::npos || close == std::string::npos
               ? ""
               : label.substr(open + 2, close - open - 2);
}

// The values of vyrls --device, one line "key  value" each.
std::vector<std::string> deviceValues(const std::wstring& vyrls, const std::string& location)
{
    const std::string output = runAndRead(quoted(vyrls) + L" --device " + widen(location));
    std::vector<std::string> values;
    size_t start = 0;
    while (start < output.size()) {
        const size_t end = output.find('\n', start);
        const std::string line = output.substr(start, end - start);
        // The first two spaces in a row end the key, so a key may contain single spaces. In
        // "Device name  Host" the gap is at 11 and the value starts at 13.
        const size_t gap = line.find("  ");
        const size_t value = line.find_first_not_of(' ', gap);
        // A line without such a gap still gives an entry, an empty one, so that the values stay in
        // step with the lines.
        values.push_back(gap == std::string::npos ? "" : line.substr(value));
        start = end == std::string::npos ? output.size() : end + 1;
    }
    return values;
}

std::vector<std::string> leftOutRows(const cWindow& window)
{
    std::vector<std::string> rows;
    for (const auto& [where, what] : window.listRows(IDC_PROBLEMS)) {
        // rfind() from position 0 tests only the beginning of the text, so a problem that merely
        // contains the words is not counted.
        if (what.rfind("left out: ", 0) == 0) {
            rows.push_back(where + ": " + what);
        }
    }
    return rows;
}

// Every item as vyrls shows it, every device's details as vyrls --device shows them, and the
// left-out devices that vyrls mentions in the status bar and the Problems pane.
int probeTree(const std::wstring& vyrview, const std::wstring& vyrls)
{
    cWindow window(vyrview, L"");
    const std::vector<sItem> items = window.tree();
    // vyrls runs while the window is open, so both describe the same machine as long as nothing
    // changes it in between.
    expectEqual("the tree", runAndRead(quoted(vyrls)), treeText(items));
    // An empty tree alone does not pass: the tree must be hidden and the message visible in its
    // place, beginning with the words that vyrls uses.
    if (items.empty() && !(window.visible(IDC_MESSAGE) && !window.visible(IDC_TREE) &&
                           window.text(IDC_MESSAGE).rfind("No link endpoint devices.", 0) == 0)) {
        fail("an empty tree without a word: \"" + window.text(IDC_MESSAGE) + "\"");
    }
    size_t devices = 0;
    cWindow::visit(items, [&](const sItem& item) {
        const std::string location = locationOf(item.label);
        // Port items have no location; vyrls --device has nothing to compare them with.
        if (location.empty()) {
            return;
        }
        ++devices;
        // Selecting an item is what fills the details pane that is read next.
        window.select(item);
        std::string shown;
        for (const auto& [label, value] : window.listRows(IDC_DETAILS)) {
            shown += value + "\n";
        }
        std::string expected;
        for (const std::string& value : deviceValues(vyrls, location)) {
            expected += value + "\n";
        }
        expectEqual("the details of " + location, expected, shown);
    });
    const std::string status = window.statusText(0);
    // The singular is found in "1 device" as well as in "4 devices".
    expectContains("the status bar", status, std::to_string(devices) + " device");
    // vyrls says on standard error how many announced devices were left out.
    const std::string said = runAndRead(quoted(vyrls), true);
    const size_t words = said.find(" left out");
    if (words != std::string::npos) {
        // " left out" has 9 characters, so the text is cut right behind it. What follows the last
        // line break is the sentence; if there is none, the search result plus one wraps to 0 and
        // the text is taken from its start.
        const std::string sentence = said.substr(0, words + 9);
        expectContains("the status bar", status, sentence.substr(sentence.rfind('\n') + 1));
        // Reads the number at the start of the sentence and stops at the first character that is
        // no digit. A sentence that begins otherwise throws, which wmain reports as a failure.
        const size_t count = std::stoul(sentence.substr(sentence.rfind('\n') + 1));
        if (leftOutRows(window).size() != count) {
            fail("the Problems pane lists " + std::to_string(leftOutRows(window).size()) +
                 " left-out devices, vyrls says " + std::to_string(count));
        }
    } else if (!leftOutRows(window).empty()) {
        fail("the Problems pane lists left-out devices that vyrls does not mention");
    }
    // Without devices there is no item whose details could be copied, so the probe ends here.
    if (items.empty()) {
        window.close();
        std::printf("no devices, and the window says so\n");
        return failures == 0 ? 0 : 1;
    }
    // Edit > Copy puts the selected item's details on the clipboard.
    window.menu(IDM_EDIT_COPY);
    // Not at once: the window must find the clipboard free to copy into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::string copied;
    waitFor(
        [&] {
            // Only one process at a time can have the clipboard open. If the window is just using
            // it, this attempt counts as not yet and waitFor tries again.
            if (!OpenClipboard(nullptr)) {
                return false;
            }
            // The data stays the clipboard's property: it is locked, copied and unlocked, but not
            // freed, and has to be copied before the clipboard is closed.
            const HANDLE data = GetClipboardData(CF_UNICODETEXT);
            if (data != nullptr) {
                copied = withoutCr(narrow(static_cast<const wchar_t*>(GlobalLock(data))));
                GlobalUnlock(data);
            }
            CloseClipboard();
            return !copied.empty();
        },
        std::chrono::seconds(10));
    // The walk above selected the devices one after another, so the last of them is still selected
    // and its details are what must have been copied.
    const auto selected = window.selectedLabel();
    expectContains("the copied details", copied, selected.value_or("(nothing selected)"));
    for (const auto& [label, value] : window.listRows(IDC_DETAILS)) {
        expectContains("the copied details", copied, label + ": " + value);
    }
    window.close();
    std::printf("tree, details of %zu devices, status and copy agree with vyrls\n", devices);
    return failures == 0 ? 0 : 1;
}

// A saved --json file: its tree, read-only, and a refresh that says it needs the machine.
int probeFile(const std::wstring& vyrview, const std::wstring& file, const std::string& expected)
{
    // The file name is the program's only argument, in which case the window shows the file and
    // not the machine.
    cWindow window(vyrview, quoted(file));
    expectEqual("the tree of the saved file", expected, treeText(window.tree()));
    // Cuts after the last separator of either kind. A name without one is kept whole, because the
    // search result plus one wraps to 0.
    const std::wstring name = file.substr(file.find_last_of(L"\\/") + 1);
    expectContains("the title", window.text(0), narrow(name) + " (read-only)");
    // at() throws if the pane is empty, and wmain turns that into a failure with a message.
    expectContains("the Problems pane", window.listRows(IDC_PROBLEMS).at(0).second,
                   "needs the live machine");
    window.press(window.control(IDC_TREE), VK_F5);
    // The key is only posted, so the answer in the status bar comes some time later.
    if (!waitFor([&] {
            return window.statusText(0).find("needs the live machine") != std::string::npos;
        })) {
        fail("F5 on a saved file: the status bar says \"" + window.statusText(0) + "\"");
    }
    window.close();
    std::printf("the saved file shows as vyrls showed it, read-only\n");
    return failures == 0 ? 0 : 1;
}

const sItem* findLocation(const std::vector<sItem>& items, const std::string& location)
{
    const sItem* found = nullptr;
    cWindow::visit(items, [&](const sItem& item) {
        // Ports yield an empty location and so do not match a real one. If no device has the
        // location the result stays null, which the callers check.
        if (locationOf(item.label) == location) {
            found = &item;
        }
    });
    return found;
}

// The machine changes under the open window; F5 shows it, keeps what was selected and
// collapsed (by device, not by position) and marks the renamed devices by their icon.
int probeRefresh(const std::wstring& vyrview, const std::wstring& vyrls, const std::wstring& change)
{
    cWindow window(vyrview, L"");
    // Has to stay alive and unchanged while `select` and `fold` are in use, as both point into it.
    std::vector<sItem> before = window.tree();
    const sItem* select = findLocation(before, "05:00.1");
    const sItem* fold = findLocation(before, "07:00.1");
    if (select == nullptr || fold == nullptr) {
        fail("the daisy chain's 05:00.1 and 07:00.1 are not in the tree");
        return 1;
    }
    // Two different devices, so that the selection and the closed branch are each followed on
    // their own through the refresh.
    window.select(*select);
    window.collapse(*fold);
    const std::string beforeText = treeText(before);
    // /S keeps regedit from asking. runAndRead returns only after the program has ended, so the
    // change is complete before F5 is pressed.
    runAndRead(L"regedit /S " + quoted(change));
    window.press(window.control(IDC_TREE), VK_F5);
    // The refresh runs in the other process, so the tree is read repeatedly until it differs from
    // the text saved before. A change file that leaves the tree as it was would fail here.
    if (!waitFor([&] { return treeText(window.tree()) != beforeText; })) {
        fail("F5: the tree did not change");
        return 1;
    }
    const std::vector<sItem> after = window.tree();
    // vyrls is run again after the change; its earlier output would show the old names.
    expectEqual("the tree after the refresh", runAndRead(quoted(vyrls)), treeText(after));
    expectContains("the selection", window.selectedLabel().value_or(""), "[05:00.1]");
    cWindow::visit(after, [&](const sItem& item) {
        const std::string location = locationOf(item.label);
        // Only the branch folded before the refresh may be closed. Items without children have no
        // such state and are passed over.
        const bool shouldBeOpen = !item.children.empty() && location != "07:00.1";
        if (!item.children.empty() && item.expanded != shouldBeOpen) {
            fail(item.label + (item.expanded ? " is open" : " is closed") + " after the refresh");
        }
        const bool renamed = !location.empty();  // the root's new name renames the chain
        // Checked both ways: a device must have the icon, and a port must not.
        if (renamed != (item.image == VYRVIEW_IMAGE_RENAMED)) {
            fail(item.label + " has image " + std::to_string(item.image));
        }
    });
    // The four devices of the chain are renamed, each of which counts as one change.
    expectContains("the status bar", window.statusText(0), "4 changes at this refresh");
    const std::vector<std::string> changes = window.listBoxLines(IDC_CHANGES);
    if (changes.empty() || changes[0] != "renamed: Host [01:00.1] to Lab") {
        fail("the changes pane begins with \"" + (changes.empty() ? "" : changes[0]) + "\"");
    }
    window.close();
    std::printf("the refresh shows the rename and keeps selection and expansion\n");
    return failures == 0 ? 0 : 1;
}

// No bridge library: words, not an empty tree.
int probeError(const std::wstring& vyrview)
{
    cWindow window(vyrview, L"");
    // Expects to be run where the bridge library cannot be found; with the library in reach the
    // tree would show and the probe fails.
    if (window.visible(IDC_TREE) || !window.visible(IDC_MESSAGE)) {
        fail("the tree shows instead of the message");
    }
    const std::string message = window.text(IDC_MESSAGE);
    // The message has to give what happened, the status, the library's name and where it is
    // searched for, so that a user can act on it.
    for (const char* part : {"No session could be opened", "-52005", "kopcibrd.dll", "PATH"}) {
        expectContains("the message", message, part);
    }
    expectContains("the status bar", window.statusText(0), "-52005");
    window.close();
    std::printf("without the bridge library the window says so:\n%s\n", message.c_str());
    return failures == 0 ? 0 : 1;
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty text, which looks the
// same as an empty file.
std::string fileText(const std::wstring& path)
{
    const tHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    std::string text;
    if (file.get() == INVALID_HANDLE_VALUE) {
        return text;
    }
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    return text;
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// File > Save as with each type of the dialog, as a person fills it in: the file name, the
// type, Save. Each file must hold what vyrls writes.
int probeSave(const std::wstring& vyrview, const std::wstring& vyrls, const std::wstring& folder)
{
    // Ties a type of the dialog to the vyrls option that writes the same content. The option of
    // the capture ends with a space because the path of its output file follows.
    struct sCase {
        int type;  // the dialog's type, from 0
        const wchar_t* name;
        const wchar_t* option;
    };
    // The tree without an extension: the dialog's first type gives it one.
    const sCase cases[] = {{0, L"tree", L""},
                           {1, L"machine.json", L" --json"},
                           {2, L"capture.reg", L" --capture "},
                           {3, L"cabling.svg", L" --svg"}};
    cWindow window(vyrview, L"");
    for (const sCase& c : cases) {
        const std::wstring path = folder + L"\\" + c.name;
        window.menu(IDM_FILE_SAVEAS);
        HWND dialog = nullptr;
        // The command was only posted, so the dialog appears later. The condition stores its
        // handle for the steps below.
        if (!waitFor([&] { return (dialog = window.dialog(L"Save as")) != nullptr; },
                     std::chrono::seconds(20))) {
            fail("File > Save as opened no dialog");
            return 1;
        }
        // The name box is a combo box (cmb13) in the Explorer-style dialog, an edit (edt1) in
        // the older one; the types are cmb1.
        HWND name = GetDlgItem(dialog, 0x47c);
        if (name == nullptr) {
            name = GetDlgItem(dialog, 0x480);
        }
        const HWND types = GetDlgItem(dialog, 0x470);
        // Setting the selection by message does not tell the dialog about it, as a click would.
        // The notification that follows makes it take the new type over.
        SendMessageW(types, CB_SETCURSEL, c.type, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(types));
        // Set after the type, so that nothing the dialog does to the name when the type changes
        // can replace it.
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
        // Posted, so that the probe does not hang if the dialog stays open, but reports it after
        // the limit below.
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        // The first name has no extension on purpose: the result must be tree.txt.
        const std::wstring saved = c.type == 0 ? path + L".txt" : path;
        // Waits for both the file and the end of the dialog. A file of that name from an earlier
        // run would count as written, so the folder should not hold one.
        if (!waitFor([&] { return exists(saved) && !window.dialog(L"Save as"); },
                     std::chrono::seconds(20))) {
            fail("Save as wrote no " + narrow(saved));
            // Goes on with the next type, so one that fails does not hide the others.
            continue;
        }
        // The file exists from the moment it is created; the pause leaves time for its content.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string expected;
        if (c.type == 2) {
            // The capture is written to a file and not to standard output, under a name of its own
            // so that it does not replace the one that the window saved.
            const std::wstring captured = folder + L"\\vyrls-capture.reg";
            runAndRead(quoted(vyrls) + c.option + quoted(captured));
            expected = fileText(captured);
        } else {
            expected = runAndRead(quoted(vyrls) + c.option);
        }
        // Read byte for byte, while runAndRead has removed the carriage returns from what vyrls
        // printed. A tree, JSON or SVG file saved with CR LF would therefore differ.
        const std::string written = fileText(saved);
        if (written != expected) {
            fail("Save as " + narrow(saved) + " differs from vyrls" + narrow(c.option) + " (" +
                 std::to_string(written.size()) + " bytes, vyrls " +
                 std::to_string(expected.size()) + ")");
        }
    }
    window.close();
    std::printf("Save as writes what vyrls writes, for each type\n");
    return failures == 0 ? 0 : 1;
}

// The window at the top left with the first chassis selected, until DONE exists.
int probeShow(const std::wstring& vyrview, const std::wstring& ready, const std::wstring& done)
{
    cWindow window(vyrview, L"");
    // A fixed place and size make the screenshots of different runs comparable.
    SetWindowPos(window.handle(), nullptr, 0, 0, 1180, 640, SWP_NOZORDER);
    if (const sItem* chassis = findLocation(window.tree(), "03:00.1")) {
        window.select(*chassis);
    }
    // Asks where the window really is, as it need not have got exactly the size requested.
    RECT frame = {};
    GetWindowRect(window.handle(), &frame);
    // Gives the window time to draw the selection before the other side is told to take its
    // picture.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Opened without sharing, so that nobody else can read the file until it is closed and the
    // line in it is complete.
    const HANDLE file = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // Width, height and position in the form 1180x640+0+0, followed by a line break.
    const std::string geometry =
        std::to_string(frame.right - frame.left) + "x" + std::to_string(frame.bottom - frame.top) +
        "+" + std::to_string(frame.left) + "+" + std::to_string(frame.top) + "\n";
    DWORD written = 0;
    WriteFile(file, geometry.data(), static_cast<DWORD>(geometry.size()), &written, nullptr);
    CloseHandle(file);
    // The file DONE is the other side's answer that it has finished, so the window has to stay
    // open until then or until the wait runs out.
    if (!waitFor([&] { return GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES; })) {
        fail("no screenshot was taken");
    }
    window.close();
    return failures == 0 ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Leaves out the program's own name, so args[0] is the mode and the counts below include it:
    // "tree" with two paths has 3.
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    try {
        if (args.size() == 3 && args[0] == L"tree") {
            return probeTree(args[1], args[2]);
        }
        if (args.size() == 4 && args[0] == L"file") {
            const std::wstring& expected = args[3];
            const HANDLE file = CreateFileW(expected.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
            // Room for 1 MiB; a longer file would be cut there. The text is then shortened to what
            // was read, so a file that cannot be read leaves it empty and the comparison of the
            // trees fails.
            std::string text(1 << 20, '\0');
            DWORD read = 0;
            ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &read, nullptr);
            CloseHandle(file);
            text.resize(read);
            return probeFile(args[1], args[2], withoutCr(text));
        }
        if (args.size() == 4 && args[0] == L"refresh") {
            return probeRefresh(args[1], args[2], args[3]);
        }
        if (args.size() == 2 && args[0] == L"error") {
            return probeError(args[1]);
        }
        if (args.size() == 4 && args[0] == L"save") {
            return probeSave(args[1], args[2], args[3]);
        }
        if (args.size() == 4 && args[0] == L"show") {
            return probeShow(args[1], args[2], args[3]);
        }
    } catch (const std::exception& error) {
        // Receives, among others, the exceptions of cWindow for a program that does not start or
        // shows no window, so that they are reported like any other failure.
        fail(error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: vyrview_probe tree|file|refresh|error|save|show ...\n");
    // Tells a wrong call apart from a disagreement, which gives 1. An unknown mode ends here, and
    // so does a known one with the wrong number of arguments.
    return 2;
}
