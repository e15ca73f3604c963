#pragma once
// A fixed-size ring of bytes between one writer thread and one reader thread.
//
// Neither side ever waits: the two positions are atomic counters of all bytes
// ever written and read, the writer copies only into free room and publishes it
// by advancing its counter afterwards, and the reader copies only held bytes and
// frees them by advancing its own. That makes the ring safe for a real-time thread
// on either side. The users store 32-bit float samples and count in multiples of
// four bytes; the ring itself knows nothing of samples.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace aurovel {

class FifoData {
public:
    explicit FifoData(uint32_t capacity);
    ~FifoData();
    FifoData(const FifoData&) = delete;
    FifoData& operator=(const FifoData&) = delete;

    uint32_t capacity() const { return mCapacity; }
    // Bytes held. Exact on the writer's and the reader's threads; from any other
    // thread a snapshot that may be out of date by the time it is used.
    uint32_t length() const;
    uint32_t freeSpace() const { return mCapacity - length(); }

    // Writer side: copies in as many of the `count` bytes as fit behind the data
    // held and returns how many. Bytes that do not fit are dropped and logged
    // ("FifoData: buffer full; input mark: %d; output mark: %d").
    uint32_t appendData(const void* bytes, uint32_t count);
    uint32_t appendData(const std::vector<float>& samples);
    // The same for a real-time writer: nothing is logged; dropped bytes are added to
    // droppedBytes() for another thread to report.
    uint32_t appendDataWithoutLogging(const void* bytes, uint32_t count);
    uint64_t droppedBytes() const { return mDropped.load(std::memory_order_relaxed); }

    // Reader side: copies out and removes up to `maxCount` bytes; returns how many.
    uint32_t getBytes(void* destination, uint32_t maxCount);

    // Empties the ring. Only while neither side is active.
    void clear();

    // The ring's positions: where the next byte goes and where the next byte read
    // comes from. Equal marks mean empty when isEmpty() is true and full otherwise.
    uint32_t inputMark() const;
    uint32_t outputMark() const;
    bool isEmpty() const { return length() == 0; }

private:
    uint32_t append(const void* bytes, uint32_t count, bool log);

    std::unique_ptr<uint8_t[]> mBuffer;
    const uint32_t mCapacity;
    std::atomic<uint64_t> mWritten{0};   // bytes ever appended; written by the writer only
    std::atomic<uint64_t> mRead{0};      // bytes ever taken out; written by the reader only
    std::atomic<uint64_t> mDropped{0};
};

} // namespace aurovel
