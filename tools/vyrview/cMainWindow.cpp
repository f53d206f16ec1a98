/*
 * Builds the main window, turns its messages into commands and fills its panes from one
 * cMachineView. procedure() passes each message to handle(), and commands, key presses and the
 * timer lead from there to the methods that load, save, copy or refresh. A new view, read live or
 * from a JSON file, goes in through show(), which replaces the old view and then refills the tree
 * and the other panes. Each tree item carries an index into view->items(), so tree and view must
 * be replaced together. sourceFile decides the mode: while it is empty, refreshing and all save
 * types are available.
 */
#include "tools/vyrview/cMainWindow.h"

#include "include/kovyrmgr.h"
#include "kotumo/win32Handles.h"
#include "tools/vyrls/AtomicFile.h"
#include "tools/vyrls/capture/JsonRecords.h"
#include "tools/vyrls/views/Views.h"
#include "tools/vyrls/capture/cCapture.h"
#include "tools/vyrview/TreeImages.h"
#include "tools/vyrview/WideText.h"
#include "tools/vyrview/vyrviewIds.h"

#include <commdlg.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace nKoVyrView_15_0 {
namespace {

using nKoTumo_15_0::tFileHandle;

// Identifies the timer within this window: setAutoRefresh() starts and stops it under this number,
// and handle() checks for it before it refreshes.
constexpr UINT_PTR kRefreshTimer = 1;
constexpr const wchar_t* kTitle = L"vyrview";

// Ties a menu command to its interval, where 0 seconds means no timer. command() uses the table to
// recognise the ids and setAutoRefresh() to find the seconds, so a new interval needs an entry
// here.
struct sAutoRefresh {
    int command;
    UINT seconds;
};
// clang-format off
constexpr sAutoRefresh kAutoRefresh[] = {
    {IDM_VIEW_AUTO_OFF, 0}, {IDM_VIEW_AUTO_2, 2}, {IDM_VIEW_AUTO_5, 5},
    {IDM_VIEW_AUTO_10, 10}, {IDM_VIEW_AUTO_30, 30}, {IDM_VIEW_AUTO_60, 60},
};
// clang-format on

int imageOf(const sTreeItem& item)
{
    // A change mark takes precedence over the kind of item: an added port gets the added picture,
    // and only items with none of these four marks show whether they are a port or a device.
    switch (item.mark) {
        case eMark::kAdded:
            return VYRVIEW_IMAGE_ADDED;
        case eMark::kMoved:
            return VYRVIEW_IMAGE_MOVED;
        case eMark::kRenamed:
            return VYRVIEW_IMAGE_RENAMED;
        case eMark::kRemovedBelow:
            return VYRVIEW_IMAGE_REMOVED_BELOW;
        default:
            return item.port ? VYRVIEW_IMAGE_PORT : VYRVIEW_IMAGE_DEVICE;
    }
}

// Cuts the executable's path at its last slash, so C:\tools\vyrview.exe gives C:\tools with no
// slash at the end. Live views are built with this folder.
std::string programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const size_t slash = path.find_last_of(L"\\/");
    return narrow(slash == std::wstring::npos ? path : path.substr(0, slash));
}

// Keeps what follows the last slash, so C:\saved\rack.json gives rack.json; a name without a slash
// comes back whole.
std::wstring baseName(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Raises std::runtime_error with the system's reason.
std::string readFile(const std::wstring& path)
{
    const tFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        throw std::runtime_error("cannot open " + narrow(path) + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    std::string text;
    char buffer[65536];
    DWORD read = 0;
    // Each pass appends up to 65536 bytes, unchanged. A file of 150000 bytes takes passes of
    // 65536, 65536 and 18928, and the next one reads 0 bytes and ends the loop.
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    return text;
}

// Whole or not at all, as vyrls writes its files: the previous file survives a failed save.
void writeFile(const std::wstring& path, const std::string& bytes)
{
    nKoVyrLs_15_0::writeFileAtomically(std::filesystem::path(path), narrow(path), bytes);
}

void setText(HWND control, const std::string& text)
{
    // An edit control breaks lines only at CR LF, so the bare \n in the texts built here must be
    // converted first.
    SetWindowTextW(control, withCrLf(widen(text)).c_str());
}

void addColumn(HWND list, int index, const wchar_t* title, int width)
{
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    // The structure also serves for reading columns back, so its text pointer is not const;
    // inserting only reads the title.
    column.pszText = const_cast<wchar_t*>(title);
    column.cx = width;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&column));
}

// Appends a row of two cells. Inserting can set only the first column, so the second text follows
// in a message of its own, addressed to the row number that the insertion returned. Both wide
// strings are named variables because the item structure only points at their characters.
void addRow(HWND list, const std::string& first, const std::string& second)
{
    std::wstring firstText = widen(first);
    std::wstring secondText = widen(second);
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = firstText.data();
    const int row =
        static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    item.iItem = row;
    item.iSubItem = 1;
    item.pszText = secondText.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// What Save as writes, in the order of the dialog's types.
enum class eSaveKind { kTree, kJson, kCapture, kPicture };

// Describes one entry of the Save as dialog. The filter holds two strings in one literal,
// separated by a NUL, and the extension serves both to recognise a typed name and to complete one.
// Types with needsLive are left out while a saved file is shown.
struct sSaveType {
    eSaveKind kind;
    const wchar_t* filter;  // name, then pattern
    const wchar_t* extension;
    bool needsLive;
};
// clang-format off
constexpr sSaveType kSaveTypes[] = {
    {eSaveKind::kTree, L"Tree text, as vyrls shows it (*.txt)\0*.txt\0", L".txt", true},
    {eSaveKind::kJson, L"JSON, as vyrls --json writes it (*.json)\0*.json\0", L".json", false},
    {eSaveKind::kCapture, L"Machine file, as vyrls --capture writes it (*.reg)\0*.reg\0", L".reg", true},
    {eSaveKind::kPicture, L"Picture of the cabling, as vyrls --svg draws it (*.svg)\0*.svg\0", L".svg", false},
};
// clang-format on

// The pattern part of a filter entry ends at its second NUL.
std::wstring filterEntry(const wchar_t* filter)
{
    // Building a string from the pointer stops at the first NUL, which yields the name alone; the
    // pattern starts one character after that. Both NULs are then put back explicitly, since the
    // dialog needs them as separators.
    const std::wstring name(filter);
    const std::wstring pattern(filter + name.size() + 1);
    return name + L'\0' + pattern + L'\0';
}

}  // namespace

// Registers the class, creates the window and shows the first view. The controls are made during
// CreateWindowExW, when WM_CREATE arrives, so everything after that call can rely on them. The
// object's address goes along as the creation parameter, and the window keeps it, so the object
// must stay at that address and outlive the window's messages.
cMainWindow::cMainWindow(HINSTANCE instance, const sStartOptions& options)
    : instance(instance), flags(options.flags)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEW(IDR_MAINMENU);
    windowClass.lpszClassName = VYRVIEW_WINDOW_CLASS;
    windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    RegisterClassExW(&windowClass);
    accelerators.reset(LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS)));
    window =
        CreateWindowExW(0, VYRVIEW_WINDOW_CLASS, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                        CW_USEDEFAULT, CW_USEDEFAULT, 1180, 680, nullptr, nullptr, instance, this);
    if (window == nullptr) {
        throw std::runtime_error("the window cannot be made");
    }
    // Needs the finished window: it sets the menu's radio mark and writes the refresh text into
    // the status bar.
    setAutoRefresh(IDM_VIEW_AUTO_OFF);
    if (options.jsonFile.empty()) {
        showLive();
    } else {
        showFile(options.jsonFile);
    }
}

// Connects the window with its object. WM_NCCREATE brings the pointer given to CreateWindowExW,
// which is stored in the window's user data for later messages. The window member is set here too,
// because WM_CREATE is handled before CreateWindowExW has returned the handle. Messages that come
// before the pointer is stored get the default handling.
LRESULT CALLBACK cMainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<cMainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<cMainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // A fault in one command must not take the window with it.
    try {
        return self->handle(message, wParam, lParam);
    } catch (const std::exception& error) {
        MessageBoxW(window, widen(error.what()).c_str(), kTitle, MB_OK | MB_ICONERROR);
    }
    return 0;
}

LRESULT cMainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_CREATE:
            dpi = GetDpiForWindow(window);
            createControls();
            return 0;
        case WM_SIZE:
            // The status bar places itself when it gets WM_SIZE. That must happen before layout(),
            // which measures the bar to find the height left for the panes.
            SendMessageW(status, WM_SIZE, 0, 0);
            layout();
            return 0;
        case WM_DPICHANGED: {
            // The new DPI must be stored before the window is resized: applyDpi() and the layout()
            // that follows a change of size both scale by it.
            dpi = HIWORD(wParam);
            applyDpi();
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_COMMAND:
            // Notifications from child controls also arrive as WM_COMMAND, with the control's id
            // in the low word; command() does nothing for ids it doesn't know.
            command(LOWORD(wParam));
            return 0;
        case WM_NOTIFY:
            notify(*reinterpret_cast<const NMHDR*>(lParam));
            return 0;
        case WM_TIMER:
            if (wParam == kRefreshTimer) {
                refresh();
            }
            return 0;
        case WM_SETFOCUS:
            // The frame has no use for the keyboard itself, so focus moves on to whichever of the
            // two left panes is visible.
            SetFocus(IsWindowVisible(tree) ? tree : notice);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

int cMainWindow::scaled(int pixels) const
{
    // Sizes in this code are written for 96 DPI. At 144 DPI a gap of 6 becomes 9 and a 16 pixel
    // picture becomes 24.
    return MulDiv(pixels, static_cast<int>(dpi), 96);
}

// Makes the font and the tree pictures for the current DPI and hands them to the controls. It
// sends to all of the controls, so they must exist by then. Column widths are not touched here.
void cMainWindow::applyDpi()
{
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // Nine points, converted to pixels at 72 points per inch: 12 at 96 DPI and 18 at 144. The
    // minus sign asks for that character height rather than a cell height.
    metrics.lfMessageFont.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
    // The controls take the new font and pictures before the old ones go.
    tFont nextFont(CreateFontIndirectW(&metrics.lfMessageFont));
    tImages nextImages(makeTreeImages(scaled(16)));
    for (HWND control : {tree, notice, detailsLabel, details, problemsLabel, problems, changesLabel,
                         changes, status}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(nextFont.get()), TRUE);
    }
    SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(nextImages.get()));
    font = std::move(nextFont);
    images = std::move(nextImages);
}

void cMainWindow::createControls()
{
    // Children start with no size because layout() places them. For a child window the menu
    // argument carries the control's id, hence the cast.
    const auto child = [&](const wchar_t* className, DWORD style, int id, DWORD exStyle = 0) {
        return CreateWindowExW(exStyle, className, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                               window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance,
                               nullptr);
    };
    tree = child(WC_TREEVIEWW,
                 WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
                 IDC_TREE, WS_EX_CLIENTEDGE);
    notice = child(WC_EDITW, WS_TABSTOP | ES_MULTILINE | ES_READONLY | WS_VSCROLL, IDC_MESSAGE,
                   WS_EX_CLIENTEDGE);
    // The notice and the tree occupy the same rectangle, so only one of them may be visible at a
    // time; the tree is the one shown first.
    ShowWindow(notice, SW_HIDE);
    detailsLabel = child(WC_STATICW, SS_LEFT, IDC_DETAILS_LABEL);
    SetWindowTextW(detailsLabel, L"Details");
    const DWORD listStyle =
        WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
    details = child(WC_LISTVIEWW, listStyle, IDC_DETAILS, WS_EX_CLIENTEDGE);
    problemsLabel = child(WC_STATICW, SS_LEFT, IDC_PROBLEMS_LABEL);
    SetWindowTextW(problemsLabel, L"Problems");
    problems = child(WC_LISTVIEWW, listStyle, IDC_PROBLEMS, WS_EX_CLIENTEDGE);
    changesLabel = child(WC_STATICW, SS_LEFT, IDC_CHANGES_LABEL);
    SetWindowTextW(changesLabel, L"Changes at the last refresh");
    changes = child(WC_LISTBOXW, WS_TABSTOP | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY,
                    IDC_CHANGES, WS_EX_CLIENTEDGE);
    status = child(STATUSCLASSNAMEW, SBARS_SIZEGRIP, IDC_STATUS);
    // First widths only: layout() sets the parts again from the window's real width.
    const int parts[] = {scaled(600), scaled(780), -1};
    SendMessageW(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
    for (HWND list : {details, problems}) {
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);
    }
    addColumn(details, 0, L"Attribute", scaled(190));
    addColumn(details, 1, L"Value", scaled(300));
    addColumn(problems, 0, L"Where", scaled(190));
    addColumn(problems, 1, L"Problem", scaled(300));
    applyDpi();
}

// Gives the left half to the tree or the notice and stacks three captioned panes on the right.
// With a client width of 1160 at 96 DPI, left is 580, the right column starts at 592 and is 562
// wide, which ends it at 1154, one gap before the edge.
void cMainWindow::layout()
{
    RECT client = {};
    GetClientRect(window, &client);
    RECT bar = {};
    GetWindowRect(status, &bar);
    const int statusHeight = bar.bottom - bar.top;
    const int gap = scaled(6);
    const int label = scaled(18);
    const int width = client.right;
    const int height = client.bottom - statusHeight;
    const int left = width / 2;
    const int right = width - left - 3 * gap;
    MoveWindow(tree, gap, gap, left, height - 2 * gap, TRUE);
    MoveWindow(notice, gap, gap, left, height - 2 * gap, TRUE);
    const int x = left + 2 * gap;
    // Takes off the outer gaps, three captions and the two gaps between the panes. A height of 600
    // at 96 DPI leaves 522: 261 for details, 130 for problems and the remaining 131 for changes,
    // so rounding loses no pixel.
    const int panes = height - 2 * gap - 3 * label - 2 * gap;
    const int detailsHeight = panes / 2;
    const int problemsHeight = panes / 4;
    const int changesHeight = panes - detailsHeight - problemsHeight;
    int y = gap;
    for (const auto& [caption, pane, paneHeight] :
         {std::tuple{detailsLabel, details, detailsHeight},
          std::tuple{problemsLabel, problems, problemsHeight},
          std::tuple{changesLabel, changes, changesHeight}}) {
        MoveWindow(caption, x, y, right, label, TRUE);
        MoveWindow(pane, x, y + label, right, paneHeight, TRUE);
        y += label + paneHeight + gap;
    }
    // These are the right edges of the parts, not their widths; -1 extends the last part to the
    // end of the bar.
    const int parts[] = {width * 3 / 5, width * 4 / 5, -1};
    SendMessageW(status, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(parts));
}

bool cMainWindow::translate(MSG& msg)
{
    if (TranslateAcceleratorW(window, accelerators.get(), &msg)) {
        return true;
    }
    // Tab counts only when the message is for this window or one of its children, so other windows
    // of the same thread keep theirs. GetKeyState() is negative while Shift is held, which makes
    // the move go backwards.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB &&
        (msg.hwnd == window || IsChild(window, msg.hwnd))) {
        nextPane(GetKeyState(VK_SHIFT) >= 0);
        return true;
    }
    return false;
}

// Moves the focus around a ring of four panes, the first being whichever of tree and notice is
// visible.
void cMainWindow::nextPane(bool forward)
{
    std::vector<HWND> panes;
    for (HWND pane : {IsWindowVisible(tree) ? tree : notice, details, problems, changes}) {
        panes.push_back(pane);
    }
    const HWND focus = GetFocus();
    size_t at = 0;
    while (at < panes.size() && panes[at] != focus) {
        ++at;
    }
    const size_t count = panes.size();
    // Adding count before subtracting keeps the unsigned value from going below zero: backwards
    // from pane 0 gives (0 + 4 - 1) % 4 = 3, and forwards from pane 3 gives 0. If no pane has the
    // focus, the first one gets it in either direction.
    const size_t next = at == count ? 0 : (forward ? at + 1 : at + count - 1) % count;
    SetFocus(panes[next]);
}

void cMainWindow::command(int id)
{
    switch (id) {
        case IDM_FILE_OPEN:
            openFile();
            return;
        case IDM_FILE_SAVEAS:
            saveAs();
            return;
        case IDM_FILE_LIVE:
            // Must be cleared before the view is shown, because the title and the status bar read
            // it to name the source.
            sourceFile.clear();
            showLive();
            return;
        case IDM_FILE_EXIT:
            DestroyWindow(window);
            return;
        case IDM_EDIT_COPY:
            copyDetails();
            return;
        case IDM_VIEW_REFRESH:
            refresh();
            return;
        case IDM_NEXT_PANE:
        case IDM_PREVIOUS_PANE:
            nextPane(id == IDM_NEXT_PANE);
            return;
        case IDM_HELP_ABOUT:
            MessageBoxW(window,
                        L"vyrview " KOVYRMGR_VERSION_STRING
                        "\nThe cabled PCI Express extension devices of this machine, as vyrls "
                        "shows them.",
                        L"About vyrview", MB_OK | MB_ICONINFORMATION);
            return;
        default:
            break;
    }
    // The refresh intervals are looked up in the table instead of having cases of their own; an id
    // that isn't there is ignored.
    for (const sAutoRefresh& choice : kAutoRefresh) {
        if (choice.command == id) {
            setAutoRefresh(id);
        }
    }
}

void cMainWindow::notify(const NMHDR& header)
{
    // Notification codes have meaning only together with their sender, so the handle is checked as
    // well.
    if (header.hwndFrom == tree && header.code == TVN_SELCHANGEDW) {
        fillDetails();
    }
}

void cMainWindow::showLive()
{
    show(cMachineView::live(flags, programFolder()), false);
}

void cMainWindow::showFile(const std::wstring& path)
{
    try {
        // The file is read and parsed before any member changes. If that throws, the present view,
        // its source and its timer are still in place, and a message box is enough.
        cMachineView next = cMachineView::fromJson(readFile(path));
        sourceFile = path;
        setAutoRefresh(IDM_VIEW_AUTO_OFF);
        show(std::move(next), false);
    } catch (const std::exception& error) {
        const std::string why =
            "This is no file that vyrls --json wrote: " + std::string(error.what());
        if (view) {
            MessageBoxW(window, widen(why).c_str(), kTitle, MB_OK | MB_ICONWARNING);
            return;
        }
        // Nothing to go back to: the window says why it is empty.
        sourceFile = path;
        // An empty view gives the other methods something to work on. The notice and the status
        // text are written after it because show() puts its own texts there.
        show(cMachineView::fromJson("{\"devices\": []}"), false);
        setText(notice, "Cannot show " + narrow(path) + "\n\n" + why);
        ShowWindow(tree, SW_HIDE);
        ShowWindow(notice, SW_SHOW);
        setText(status, why);
    }
}

// Replaces the view and refills the window. With keepState the open branches, the selection and
// the change marks carry over from the old view; without it the sets stay empty, so the whole tree
// opens and its first item is selected.
void cMainWindow::show(cMachineView next, bool keepState)
{
    std::set<std::string> expanded;
    std::set<std::string> known;
    std::optional<std::string> selected;
    if (keepState && view) {
        // All of this must be read while the old view is still in place, since the tree's items
        // hold indexes into it. Indexes may differ in the next view, so items are remembered by
        // key.
        expanded = expandedKeys();
        selected = selectedKey();
        for (const sTreeItem& item : view->items()) {
            known.insert(item.key);
        }
        next.markChangesSince(*view);
    }
    view = std::make_unique<cMachineView>(std::move(next));
    fillTree(expanded, selected, known);
    fillProblems();
    fillChanges();
    showFailure();
    // Selecting an item also fills the details, but an empty tree has nothing to select, and this
    // call then clears the old rows.
    fillDetails();
    updateTitle();
}

// Rebuilds the tree with redrawing off, then looks for the item whose key was selected before. If
// there was no selection or the key is gone, the first root is selected.
void cMainWindow::fillTree(const std::set<std::string>& expanded,
                           const std::optional<std::string>& selected,
                           const std::set<std::string>& known)
{
    SendMessageW(tree, WM_SETREDRAW, FALSE, 0);
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
    insertItems(TVI_ROOT, view->roots(), expanded, known);
    HTREEITEM select = nullptr;
    for (HTREEITEM item = TreeView_GetRoot(tree); item != nullptr && selected;) {
        TVITEMW data = {};
        data.mask = TVIF_PARAM;
        data.hItem = item;
        TreeView_GetItem(tree, &data);
        if (view->items()[static_cast<size_t>(data.lParam)].key == *selected) {
            select = item;
            break;
        }
        HTREEITEM next = TreeView_GetChild(tree, item);
        // Without a child, the walk goes to the next sibling, climbing until some ancestor has
        // one. For A with children B and C, followed by D, the order is A, B, C, D; climbing above
        // D gives null and ends the search.
        while (next == nullptr && item != nullptr) {
            next = TreeView_GetNextSibling(tree, item);
            if (next == nullptr) {
                item = TreeView_GetParent(tree, item);
            }
        }
        item = next;
    }
    if (select == nullptr) {
        select = TreeView_GetRoot(tree);
    }
    TreeView_SelectItem(tree, select);
    SendMessageW(tree, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(tree, nullptr, TRUE);
}

void cMainWindow::insertItems(HTREEITEM parent, const std::vector<size_t>& items,
                              const std::set<std::string>& expanded,
                              const std::set<std::string>& known)
{
    for (const size_t index : items) {
        const sTreeItem& item = view->items()[index];
        std::wstring text = widen(item.label);
        TVINSERTSTRUCTW insert = {};
        insert.hParent = parent;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        insert.item.pszText = text.data();
        // This index is how selectedItem(), expandedKeys() and fillTree() find the item again; it
        // is valid only for the view the tree was filled from.
        insert.item.lParam = static_cast<LPARAM>(index);
        insert.item.iImage = imageOf(item);
        insert.item.iSelectedImage = insert.item.iImage;
        const HTREEITEM inserted = reinterpret_cast<HTREEITEM>(
            SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        // Children go in before the expansion below, as an item without children can't be
        // expanded.
        insertItems(inserted, item.children, expanded, known);
        // What was open stays open; what is new opens, as everything does at the start.
        if (!item.children.empty() && (expanded.count(item.key) || !known.count(item.key))) {
            TreeView_Expand(tree, inserted, TVE_EXPAND);
        }
    }
}

// Collects the keys of open items with an explicit stack instead of recursion. Closed branches are
// searched too, so an open item beneath a closed parent is still open after a refresh.
std::set<std::string> cMainWindow::expandedKeys() const
{
    std::set<std::string> keys;
    std::vector<HTREEITEM> pending;
    for (HTREEITEM item = TreeView_GetRoot(tree); item;
         item = TreeView_GetNextSibling(tree, item)) {
        pending.push_back(item);
    }
    while (!pending.empty()) {
        const HTREEITEM item = pending.back();
        pending.pop_back();
        TVITEMW data = {};
        data.mask = TVIF_PARAM | TVIF_STATE;
        data.stateMask = TVIS_EXPANDED;
        data.hItem = item;
        TreeView_GetItem(tree, &data);
        if (data.state & TVIS_EXPANDED) {
            keys.insert(view->items()[static_cast<size_t>(data.lParam)].key);
        }
        for (HTREEITEM child = TreeView_GetChild(tree, item); child;
             child = TreeView_GetNextSibling(tree, child)) {
            pending.push_back(child);
        }
    }
    return keys;
}

// Returns an index into view->items(), or nothing when no item is selected or no view has been set
// yet.
std::optional<size_t> cMainWindow::selectedItem() const
{
    const HTREEITEM selected = TreeView_GetSelection(tree);
    if (selected == nullptr || !view) {
        return std::nullopt;
    }
    TVITEMW data = {};
    data.mask = TVIF_PARAM;
    data.hItem = selected;
    TreeView_GetItem(tree, &data);
    return static_cast<size_t>(data.lParam);
}

std::optional<std::string> cMainWindow::selectedKey() const
{
    const std::optional<size_t> item = selectedItem();
    return item ? std::optional(view->items()[*item].key) : std::nullopt;
}

void cMainWindow::fillDetails()
{
    SendMessageW(details, LVM_DELETEALLITEMS, 0, 0);
    const std::optional<size_t> item = selectedItem();
    if (!item) {
        return;
    }
    for (const sDetail& row : view->details(*item)) {
        addRow(details, row.label, row.value);
    }
    // For the last column this width fills the rest of the list, or more if the text needs it, so
    // it is set once the rows are in.
    SendMessageW(details, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
}

void cMainWindow::fillProblems()
{
    SendMessageW(problems, LVM_DELETEALLITEMS, 0, 0);
    for (const sProblem& row : view->problems()) {
        addRow(problems, row.where, row.what);
    }
    if (view->problems().empty()) {
        addRow(problems, "Check", "no problems found");
    }
    SendMessageW(problems, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
}

void cMainWindow::fillChanges()
{
    SendMessageW(changes, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : view->changes()) {
        SendMessageW(changes, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(line).c_str()));
    }
}

// Chooses between tree and notice and writes the first two parts of the status bar. A failure to
// open takes precedence over an empty device list, and either one hides the tree. Otherwise the
// notice keeps its old text but is hidden.
void cMainWindow::showFailure()
{
    const std::optional<sOpenFailure>& failure = view->failure();
    if (failure) {
        setText(notice,
                failure->headline + ".\n\n" + failure->statusLine + "\n\n" + failure->advice);
    } else if (view->devices().empty()) {
        // An empty tree would say nothing; this says what vyrls says, and where to look.
        setText(notice, std::string("No link endpoint devices.\n\n") +
                            (view->isLive() ? "The Problems pane says what was left out of the "
                                              "session, and why."
                                            : "The saved file holds no device."));
    }
    const bool words = failure || view->devices().empty();
    ShowWindow(notice, words ? SW_SHOW : SW_HIDE);
    ShowWindow(tree, words ? SW_HIDE : SW_SHOW);
    std::string summary = view->summary();
    if (const size_t count = view->changes().size(); count > 0) {
        summary += "; " + std::to_string(count) + (count == 1 ? " change" : " changes") +
                   " at this refresh";
    }
    SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(widen(summary).c_str()));
    const wchar_t* source = sourceFile.empty() ? L"Live machine" : L"Saved file, read-only";
    SendMessageW(status, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(source));
}

void cMainWindow::updateTitle()
{
    const std::wstring title =
        sourceFile.empty() ? std::wstring(kTitle) + L" - live machine"
                           : std::wstring(kTitle) + L" - " + baseName(sourceFile) + L" (read-only)";
    SetWindowTextW(window, title.c_str());
}

// Reached by F5, the menu and the timer. It only explains itself when a saved file is shown. The
// live view is read before show() starts, so an exception while reading leaves the old view in the
// window.
void cMainWindow::refresh()
{
    if (!sourceFile.empty()) {
        SendMessageW(status, SB_SETTEXTW, 0,
                     reinterpret_cast<LPARAM>(L"Refresh needs the live machine: this is a saved "
                                              L"file (File > Show the live machine)"));
        return;
    }
    show(cMachineView::live(flags, programFolder()), true);
}

// Looks up the interval, moves the menu's radio mark, restarts the timer and reports the choice.
// The 5 second entry, for example, sets a timer of 5000 ms and the text "Refresh: every 5 s".
void cMainWindow::setAutoRefresh(int commandId)
{
    const HMENU menu = GetMenu(window);
    UINT seconds = 0;
    for (const sAutoRefresh& choice : kAutoRefresh) {
        if (choice.command == commandId) {
            seconds = choice.seconds;
        }
    }
    // Returning here leaves the mark and the timer as they were. Turning refresh off has 0 seconds
    // and passes, which showFile() relies on, since it sets sourceFile first.
    if (seconds > 0 && !sourceFile.empty()) {
        refresh();  // says that it needs the live machine
        return;
    }
    autoRefreshCommand = commandId;
    CheckMenuRadioItem(menu, IDM_VIEW_AUTO_OFF, IDM_VIEW_AUTO_60, static_cast<UINT>(commandId),
                       MF_BYCOMMAND);
    // The old timer goes in every case, so choosing off needs no branch of its own.
    KillTimer(window, kRefreshTimer);
    if (seconds > 0) {
        SetTimer(window, kRefreshTimer, seconds * 1000, nullptr);
    }
    const std::wstring text =
        seconds == 0 ? L"Refresh: F5" : L"Refresh: every " + std::to_wstring(seconds) + L" s";
    SendMessageW(status, SB_SETTEXTW, 2, reinterpret_cast<LPARAM>(text.c_str()));
}

void cMainWindow::copyDetails()
{
    const std::optional<size_t> item = selectedItem();
    if (!item) {
        return;
    }
    // Another program may hold the clipboard for a moment.
    bool opened = false;
    // Tries 20 times, 25 ms apart, so the window waits about half a second at most before it gives
    // up.
    for (int attempt = 0; attempt < 20 && !(opened = OpenClipboard(window)); ++attempt) {
        Sleep(25);
    }
    if (!opened) {
        SendMessageW(status, SB_SETTEXTW, 0,
                     reinterpret_cast<LPARAM>(L"The clipboard is busy: nothing was copied"));
        return;
    }
    const std::wstring text = withCrLf(widen(view->detailsText(*item)));
    EmptyClipboard();
    // Counts the closing NUL, which CF_UNICODETEXT requires: two characters of text take 3 * 2 = 6
    // bytes.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory != nullptr) {
        std::memcpy(GlobalLock(memory), text.c_str(), bytes);
        GlobalUnlock(memory);
        // The clipboard owns the memory once it took it.
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

// Asks for a name and type, produces the whole content in memory and only then writes it. An
// exception while producing it therefore leaves the target file untouched and is reported by
// procedure().
void cMainWindow::saveAs()
{
    // Runs parallel to the filter entries, because the dialog returns a position among the types
    // offered, not among all of them. For a saved file these are JSON and picture, so position 2
    // means the picture.
    std::vector<const sSaveType*> offered;
    std::wstring filter;
    for (const sSaveType& type : kSaveTypes) {
        if (sourceFile.empty() || !type.needsLive) {
            offered.push_back(&type);
            filter += filterEntry(type.filter);
        }
    }
    // One more NUL after the last entry ends the list for the dialog.
    filter += L'\0';
    std::wstring path(32768, L'\0');
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = L"Save as";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) {
        return;
    }
    // The buffer keeps its full length after the dialog, so it is cut at the NUL; otherwise an
    // extension would be compared with, or added to, the end of the padding.
    path.resize(wcslen(path.c_str()));
    // A name that ends in one of the types' extensions says the type; otherwise the
    // dialog's type does, and gives the name its extension.
    const sSaveType* type = nullptr;
    // Compares the end of the name without regard to case, against the offered types only. Live,
    // rack.TXT selects the tree text; with a saved file that type isn't offered, so choosing JSON
    // in the dialog gives rack.TXT.json.
    for (const sSaveType* offer : offered) {
        const std::wstring extension = offer->extension;
        if (path.size() > extension.size() &&
            _wcsicmp(path.c_str() + path.size() - extension.size(), extension.c_str()) == 0) {
            type = offer;
        }
    }
    if (type == nullptr) {
        // The dialog counts its types from 1. A position outside the offered types falls back to
        // the first.
        const size_t chosen = dialog.nFilterIndex >= 1 && dialog.nFilterIndex <= offered.size()
                                  ? dialog.nFilterIndex - 1
                                  : 0;
        type = offered[chosen];
        path += type->extension;
    }
    std::ostringstream out;
    std::ostringstream notCaptured;
    switch (type->kind) {
        case eSaveKind::kTree:
            nKoVyrLs_15_0::printTree(out, view->devices());
            break;
        case eSaveKind::kJson:
            nKoVyrLs_15_0::printJson(out, view->devices());
            break;
        case eSaveKind::kPicture:
            nKoVyrLs_15_0::printSvg(out, view->devices());
            break;
        case eSaveKind::kCapture: {
            // Unlike the other kinds, this one doesn't use the displayed view. What the capture
            // writes to notCaptured ends up in the status bar after the name of the saved file.
            nKoVyrLs_15_0::cCapture capture(notCaptured);
            out << capture.machineFile();
            break;
        }
    }
    writeFile(path, out.str());
    const std::string said = notCaptured.str();
    const std::string done = "Saved " + narrow(baseName(path)) +
                             (said.empty() ? std::string() : "; not everything: " + said);
    SendMessageW(status, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(widen(done).c_str()));
}

void cMainWindow::openFile()
{
    // The leading NUL means that the dialog starts without a proposed name; the same buffer
    // receives the chosen path.
    std::wstring path(32768, L'\0');
    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window;
    dialog.lpstrFilter = L"JSON of vyrls --json (*.json)\0*.json\0All files\0*.*\0";
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = L"Open a saved vyrls --json file";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (GetOpenFileNameW(&dialog)) {
        path.resize(wcslen(path.c_str()));
        showFile(path);
    }
}

}  // namespace nKoVyrView_15_0
