#pragma once
// Host only: makes the n-th heap allocation of the library fail.
//
// The test program replaces malloc, calloc, realloc and the global operator new and delete. While
// armed, every allocation made by the library's own code is counted: one whose caller lies in
// kovyrmgr.so, or in the C or C++ runtime called from kovyrmgr.so (a string growing, an exception
// being thrown). The n-th of them fails: null from the C functions, std::bad_alloc from operator
// new. Allocations of hostwin, the bridge library, the plug-ins and the test itself are neither
// counted nor failed: they stand for the operating system and for other vendors' code.
//
// Link this unit into the test program only; it must not reach a shared library.

#include <cstdint>

namespace nKoAllocFail {

// Starts counting from 0; the allocation numbered `failAt` (1 is the first) fails, and so does
// none when it is 0. Call from one thread, around calls made on that thread or any other.
void arm(uint64_t failAt);
// Stops counting; returns how many allocations were counted since arm().
uint64_t disarm();
// Whether the armed allocation was reached and failed since the last arm().
bool injected();

}  // namespace nKoAllocFail
