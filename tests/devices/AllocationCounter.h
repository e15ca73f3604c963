#pragma once
// Counts the allocations and frees made by threads that asked to be watched
// (the test program replaces the global operator new and delete).
#include <atomic>
#include <cstdint>

namespace aurovel::test {

// Watches the calling thread from now on (or stops watching it).
void watchAllocationsOnThisThread(bool watch);
uint64_t watchedAllocations();
uint64_t watchedFrees();

// Watches the calling thread for the object's lifetime.
class AllocationWatch {
public:
    AllocationWatch() { watchAllocationsOnThisThread(true); }
    ~AllocationWatch() { watchAllocationsOnThisThread(false); }
    AllocationWatch(const AllocationWatch&) = delete;
    AllocationWatch& operator=(const AllocationWatch&) = delete;
};

} // namespace aurovel::test
