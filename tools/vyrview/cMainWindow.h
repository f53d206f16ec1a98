#pragma once
// vyrview's one window: the tree of vyrls on the left; on the right the details of the
// selected device or port, the problems that vyrls --check reports and the changes since
// the previous refresh; a status bar below. It shows the live machine, refreshed on F5 or
// every N seconds, or a saved vyrls --json file, read-only.

#include "kotumo/quarks/tUniqueHandleTemplated.h"
#include "tools/vyrview/cMachineView.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace nKoVyrView_15_0 {

struct sStartOptions {
    uint32_t flags = 1;     // for vyrManager_initialize
    std::wstring jsonFile;  // empty: the live machine
};

class cMainWindow {
public:
    // Raises std::runtime_error when the window cannot be made.
    cMainWindow(HINSTANCE instance, const sStartOptions& options);
    cMainWindow(const cMainWindow&) = delete;
    cMainWindow& operator=(const cMainWindow&) = delete;

    HWND handle() const { return window; }
    // Whether the message was a key of the window's own (accelerator, Tab between panes).
    bool translate(MSG& message);

private:
    using tFont = nKoTumo_15_0::tUniqueHandleTemplated<HFONT, nullptr, DeleteObject>;
    using tImages = nKoTumo_15_0::tUniqueHandleTemplated<HIMAGELIST, nullptr, ImageList_Destroy>;
    using tAccelerators =
        nKoTumo_15_0::tUniqueHandleTemplated<HACCEL, nullptr, DestroyAcceleratorTable>;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    void createControls();
    // The font and the tree's pictures at the window's DPI.
    void applyDpi();
    void layout();
    int scaled(int pixels) const;
    void command(int id);
    void notify(const NMHDR& header);

    void showLive();
    void showFile(const std::wstring& path);
    void show(cMachineView next, bool keepState);
    void fillTree(const std::set<std::string>& expanded, const std::optional<std::string>& selected,
                  const std::set<std::string>& known);
    void insertItems(HTREEITEM parent, const std::vector<size_t>& items,
                     const std::set<std::string>& expanded, const std::set<std::string>& known);
    std::set<std::string> expandedKeys() const;
    std::optional<std::string> selectedKey() const;
    std::optional<size_t> selectedItem() const;
    void fillDetails();
    void fillProblems();
    void fillChanges();
    void showFailure();
    void updateTitle();

    void refresh();
    void setAutoRefresh(int commandId);
    void copyDetails();
    void saveAs();
    void openFile();
    void nextPane(bool forward);

    HINSTANCE instance;
    HWND window = nullptr;
    HWND tree = nullptr;
    HWND details = nullptr;
    HWND problems = nullptr;
    HWND changes = nullptr;
    HWND status = nullptr;
    HWND notice = nullptr;  // why the tree is empty, in words
    HWND detailsLabel = nullptr;
    HWND problemsLabel = nullptr;
    HWND changesLabel = nullptr;
    tFont font;
    tImages images;
    tAccelerators accelerators;
    UINT dpi = 96;

    uint32_t flags;
    std::wstring sourceFile;  // empty: the live machine
    std::unique_ptr<cMachineView> view;
    int autoRefreshCommand = 0;  // IDM_VIEW_AUTO_*
};

}  // namespace nKoVyrView_15_0
