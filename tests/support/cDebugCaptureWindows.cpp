// Windows: OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text's length
// and address before it looks for a debugger; a vectored handler sees it first.
#include "tests/support/cDebugCapture.h"

#include "kotumo/win32.h"

namespace {

constexpr DWORD kDebugPrintException = 0x40010006;
cDebugCapture* g_capture = nullptr;

LONG CALLBACK collect(EXCEPTION_POINTERS* information)
{
    const EXCEPTION_RECORD& record = *information->ExceptionRecord;
    if (g_capture != nullptr && record.ExceptionCode == kDebugPrintException &&
        record.NumberParameters >= 2) {
        g_capture->add(reinterpret_cast<const char*>(record.ExceptionInformation[1]));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

cDebugCapture::cDebugCapture()
{
    g_capture = this;
    handler = AddVectoredExceptionHandler(1, &collect);
}

cDebugCapture::~cDebugCapture()
{
    RemoveVectoredExceptionHandler(handler);
    g_capture = nullptr;
}
