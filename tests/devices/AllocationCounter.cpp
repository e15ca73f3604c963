/*
 * Replaces the global operator new and delete forms with versions routed through countedAllocate
 * and countedFree. These count the calls made on threads that turned watching on with
 * watchAllocationsOnThisThread. The watch flag is thread_local, while the two counters are atomics
 * shared by all threads. A test reads watchedAllocations and watchedFrees before and after a
 * region and compares the differences. Memory comes from malloc, or from aligned_alloc for
 * over-aligned requests, and is always returned with free.
 */
#include "AllocationCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace aurovel::test {
namespace {
// Per thread, so a watched real-time thread is counted while other threads' allocations in the
// same period are not.
thread_local bool tWatched = false;
// Shared by all threads, but only watched threads increment them.
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gFrees{0};
} // namespace

void watchAllocationsOnThisThread(bool watch)
{
    tWatched = watch;
}

uint64_t watchedAllocations()
{
    return gAllocations.load();
}

uint64_t watchedFrees()
{
    return gFrees.load();
}

void* countedAllocate(std::size_t size, std::size_t alignment)
{
    // Counted before allocating, so a failed allocation still counts.
    if (tWatched) gAllocations.fetch_add(1);
    // malloc(0) may return null, which the throwing forms would turn into bad_alloc. A size of at
    // least 1 keeps a zero-byte new working.
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment. For example, 100 bytes
        // at alignment 64 round up to 128.
        size = (size + alignment - 1) / alignment * alignment;
        p = std::aligned_alloc(alignment, size);
    }
    return p;
}

void countedFree(void* p)
{
    // Deleting a null pointer counts nothing and frees nothing.
    if (!p) return;
    // Counted by the thread doing the freeing, so memory allocated unwatched but freed on a
    // watched thread still counts as a free.
    if (tWatched) gFrees.fetch_add(1);
    std::free(p);
}

} // namespace aurovel::test

using aurovel::test::countedAllocate;
using aurovel::test::countedFree;

// The throwing forms turn a null from countedAllocate into std::bad_alloc, while the nothrow forms
// below hand the null back.
void* operator new(std::size_t size)
{
    if (void* p = countedAllocate(size, alignof(std::max_align_t))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = countedAllocate(size, alignof(std::max_align_t))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size, alignof(std::max_align_t));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size, alignof(std::max_align_t));
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* p = countedAllocate(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    if (void* p = countedAllocate(size, static_cast<std::size_t>(alignment))) return p;
    throw std::bad_alloc();
}
// Every delete form, sized or aligned, ends in countedFree. free releases memory from both malloc
// and aligned_alloc.
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }
