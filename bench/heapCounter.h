#pragma once
// Live and peak heap bytes of the whole process, counted by the malloc hook of
// heapCounter.cpp (linked into the memory program only). Sizes are usable
// sizes, so the figures include the allocator's rounding but not its headers.

#include <cstdint>

namespace nKoVyrBench_15_0 {

int64_t heapLiveBytes();
int64_t heapPeakBytes();
void resetHeapPeak();  // peak = live

}  // namespace nKoVyrBench_15_0
