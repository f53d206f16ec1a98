// vyrview: the link endpoint devices that kovyrmgr finds, in a window, as vyrls shows them.
//   vyrview [FILE.json] [--flags N]

#include "tools/vyrview/WideText.h"
#include "tools/vyrview/cMainWindow.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cwchar>
#include <exception>
#include <string>
#include <vector>

namespace {

using nKoVyrView_15_0::sStartOptions;

std::vector<std::wstring> arguments()
{
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args;
    for (int i = 1; list != nullptr && i < count; ++i) {
        args.emplace_back(list[i]);
    }
    LocalFree(list);
    return args;
}

// False, with the reason, for a command line vyrview does not take.
bool parse(const std::vector<std::wstring>& args, sStartOptions& options, std::wstring& problem)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == L"--flags" && i + 1 < args.size()) {
            wchar_t* end = nullptr;
            options.flags = static_cast<uint32_t>(std::wcstoul(args[++i].c_str(), &end, 0));
            if (*end != L'\0') {
                problem = L"--flags takes a number, not '" + args[i] + L"'";
                return false;
            }
        } else if (args[i].rfind(L"-", 0) != 0 && options.jsonFile.empty()) {
            options.jsonFile = args[i];
        } else {
            problem = L"unknown argument '" + args[i] + L"'";
            return false;
        }
    }
    return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES |
                                                          ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    sStartOptions options;
    std::wstring problem;
    if (!parse(arguments(), options, problem)) {
        MessageBoxW(nullptr, (problem + L"\n\nUsage: vyrview [FILE.json] [--flags N]").c_str(),
                    L"vyrview", MB_OK | MB_ICONERROR);
        return 2;
    }
    try {
        nKoVyrView_15_0::cMainWindow window(instance, options);
        ShowWindow(window.handle(), show);
        UpdateWindow(window.handle());
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (!window.translate(message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return static_cast<int>(message.wParam);
    } catch (const std::exception& error) {
        MessageBoxW(nullptr, nKoVyrView_15_0::widen(error.what()).c_str(), L"vyrview",
                    MB_OK | MB_ICONERROR);
    }
    return 1;
}
