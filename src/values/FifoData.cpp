/*
 * Moves bytes between one writer and one reader through a fixed buffer indexed by two ever-growing
 * 64-bit counters. A ring position is its counter modulo the capacity, and the bytes held are
 * written minus read. append() copies data in and then release-stores mWritten. getBytes()
 * acquire-loads mWritten before copying out and release-stores mRead afterwards, which append()
 * acquire-loads before it reuses that room.
 */
#include "values/FifoData.h"

#include <algorithm>
#include <cstring>

#include "foundation/Log.h"

namespace aurovel {

// A zero capacity allocates nothing, and every transfer then returns 0 before it touches the
// buffer or divides by the capacity.
FifoData::FifoData(uint32_t capacity)
    : mBuffer(capacity ? new uint8_t[capacity] : nullptr), mCapacity(capacity)
{
}

FifoData::~FifoData() = default;

uint32_t FifoData::length() const
{
    // The read counter first: it never passes the write counter, so the difference
    // cannot go below zero; a writer that moves on meanwhile can only make it grow.
    const uint64_t read = mRead.load(std::memory_order_acquire);
    const uint64_t written = mWritten.load(std::memory_order_acquire);
    return static_cast<uint32_t>(std::min<uint64_t>(written - read, mCapacity));
}

uint32_t FifoData::inputMark() const
{
    return mCapacity ? static_cast<uint32_t>(mWritten.load(std::memory_order_acquire) % mCapacity) : 0;
}

uint32_t FifoData::outputMark() const
{
    return mCapacity ? static_cast<uint32_t>(mRead.load(std::memory_order_acquire) % mCapacity) : 0;
}

uint32_t FifoData::appendData(const void* bytes, uint32_t count)
{
    return append(bytes, count, true);
}

uint32_t FifoData::appendData(const std::vector<float>& samples)
{
    const size_t bytes = std::min<size_t>(samples.size() * sizeof(float), UINT32_MAX);
    return append(samples.data(), static_cast<uint32_t>(bytes), true);
}

uint32_t FifoData::appendDataWithoutLogging(const void* bytes, uint32_t count)
{
    return append(bytes, count, false);
}

uint32_t FifoData::append(const void* bytes, uint32_t count, bool log)
{
    if (count == 0 || !bytes) return 0;
    const uint64_t written = mWritten.load(std::memory_order_relaxed);   // ours
    const uint64_t read = mRead.load(std::memory_order_acquire);
    // Only the writer moves mWritten, so the free room can only grow while this runs. Example:
    // capacity 8, written 10 and read 4 leave 6 bytes held and 2 free.
    const uint32_t free = mCapacity - static_cast<uint32_t>(written - read);
    uint32_t n = count;
    if (free < n) {
        if (log)
            Log::format("FifoData: buffer full; input mark: %d; output mark: %d", static_cast<int>(inputMark()),
                        static_cast<int>(outputMark()));
        else
            mDropped.fetch_add(n - free, std::memory_order_relaxed);
        // Appending 5 bytes in that state keeps 2 of them and, on the quiet path, adds 3 to the
        // dropped count.
        n = free;
    }
    if (n == 0) return 0;
    // Copy into the free room (at most two pieces), then publish it.
    const uint32_t at = static_cast<uint32_t>(written % mCapacity);
    // With written 14 and read 10 the copy starts at 6, so 4 bytes split into 2 at the end of the
    // buffer and 2 at its front.
    const uint32_t first = std::min(n, mCapacity - at);
    const auto* src = static_cast<const uint8_t*>(bytes);
    std::memcpy(mBuffer.get() + at, src, first);
    if (n > first) std::memcpy(mBuffer.get(), src + first, n - first);
    // Publishing only after both copies means the reader never sees bytes that are not yet in
    // place.
    mWritten.store(written + n, std::memory_order_release);
    return n;
}

uint32_t FifoData::getBytes(void* destination, uint32_t maxCount)
{
    if (!destination || maxCount == 0) return 0;
    const uint64_t read = mRead.load(std::memory_order_relaxed);   // ours
    const uint64_t written = mWritten.load(std::memory_order_acquire);
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(maxCount, written - read));
    if (n == 0) return 0;
    const uint32_t at = static_cast<uint32_t>(read % mCapacity);
    const uint32_t first = std::min(n, mCapacity - at);
    auto* dst = static_cast<uint8_t*>(destination);
    std::memcpy(dst, mBuffer.get() + at, first);
    if (n > first) std::memcpy(dst + first, mBuffer.get(), n - first);
    // Released after the copy out, so the writer cannot refill this room while it is still being
    // read.
    mRead.store(read + n, std::memory_order_release);
    return n;
}

void FifoData::clear()
{
    mWritten.store(0, std::memory_order_relaxed);
    mRead.store(0, std::memory_order_relaxed);
}

} // namespace aurovel
