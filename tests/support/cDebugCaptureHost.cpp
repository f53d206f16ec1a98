// Host: hostwin hands every debugger text to an installed hook.
#include "tests/support/cDebugCapture.h"

#include "hostwin/hostwinTest.h"

namespace {

void collect(const char* text, void* context)
{
    static_cast<cDebugCapture*>(context)->add(text);
}

}  // namespace

cDebugCapture::cDebugCapture()
{
    hostwin_setDebugOutputHook(&collect, this);
}

cDebugCapture::~cDebugCapture()
{
    hostwin_setDebugOutputHook(nullptr, nullptr);
}
