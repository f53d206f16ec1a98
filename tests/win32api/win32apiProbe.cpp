// A small library for the loader tests: one export of its own.

#include <cstdlib>

#ifdef _WIN32
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT int win32apiProbe_answer(void)
{
    // Uses the C runtime, so the runtime is a dependency whose exports the
    // probe itself must not be seen to have.
    void* block = std::malloc(8);
    std::free(block);
    return 42;
}
