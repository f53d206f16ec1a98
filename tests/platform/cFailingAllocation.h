#pragma once
// While an instance lives, the global operator new of this test program throws
// std::bad_alloc, so that allocation failures inside the library can be reached.

class cFailingAllocation {
public:
    cFailingAllocation();
    ~cFailingAllocation();
    cFailingAllocation(const cFailingAllocation&) = delete;
    cFailingAllocation& operator=(const cFailingAllocation&) = delete;
};
