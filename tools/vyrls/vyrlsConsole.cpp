#include "tools/vyrls/vyrlsConsole.h"

#include "kotumo/win32.h"

namespace nKoVyrLs_15_0 {

void enableUtf8Console()
{
    // A console decodes what a program writes with its output code page; pipes
    // and files take the bytes as they are, on every target.
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace nKoVyrLs_15_0
