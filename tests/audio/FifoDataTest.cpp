/*
 * Tests FifoData, a byte ring of fixed capacity. appendData copies in as much as the free space
 * allows and returns the count it took, and getBytes copies out up to what is held, while the
 * input and output marks advance around the ring. The cases cover the empty and the full ring,
 * wraparound with uneven piece sizes, clearing, null and zero arguments, a ring of capacity 0, the
 * append variant that counts dropped bytes instead of logging, and one writer thread racing one
 * reader thread.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "values/FifoData.h"
#include "foundation/Log.h"

using namespace aurovel;

namespace {

// Narrows each int to a byte, so the cases can be written as lists of numbers.
std::vector<uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> v;
    for (int x : values) v.push_back(static_cast<uint8_t>(x));
    return v;
}

std::vector<uint8_t> take(FifoData& fifo, uint32_t count)
{
    std::vector<uint8_t> out(count);
    // Shrinks the result to the count getBytes returned, so a short read gives a short vector.
    out.resize(fifo.getBytes(out.data(), count));
    return out;
}

// Byte `i` of the stream the threaded test sends.
uint8_t streamByte(uint64_t i)
{
    // Byte i depends only on i, so the reader can check each byte without any state shared with
    // the writer.
    return static_cast<uint8_t>((i * 2654435761u) >> 13);
}

} // namespace

TEST(FifoData, NewRingIsEmpty)
{
    FifoData fifo(64);
    EXPECT_EQ(fifo.capacity(), 64u);
    EXPECT_EQ(fifo.length(), 0u);
    EXPECT_TRUE(fifo.isEmpty());
    EXPECT_EQ(fifo.inputMark(), 0u);
    EXPECT_EQ(fifo.outputMark(), 0u);
}

TEST(FifoData, OverfullAppendKeepsWhatFitsAndLogs)
{
    LogCapture log;
    FifoData fifo(8);
    const auto six = bytes({1, 2, 3, 4, 5, 6});
    // 6 of the 8 bytes of space are used, leaving room for 2.
    EXPECT_EQ(fifo.appendData(six.data(), 6), 6u);
    const auto four = bytes({7, 8, 9, 10});
    // Only 2 of the 4 fit. The rest are dropped, and the log line reports the marks at that
    // moment.
    EXPECT_EQ(fifo.appendData(four.data(), 4), 2u);
    EXPECT_TRUE(log.contains("FifoData: buffer full; input mark: 6; output mark: 0"));
    // The kept bytes come out in order, and the dropped 9 and 10 are gone.
    EXPECT_EQ(take(fifo, 8), bytes({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(fifo.isEmpty());
    EXPECT_EQ(fifo.length(), 0u);
}

TEST(FifoData, ReadingExactlyWhatIsHeldEmptiesTheRing)
{
    FifoData fifo(8);
    const auto five = bytes({1, 2, 3, 4, 5});
    fifo.appendData(five.data(), 5);
    EXPECT_EQ(take(fifo, 5), five);
    EXPECT_EQ(fifo.inputMark(), fifo.outputMark());
    EXPECT_TRUE(fifo.isEmpty());
    EXPECT_EQ(fifo.length(), 0u);
    // An empty ring returns nothing.
    EXPECT_EQ(take(fifo, 4), bytes({}));
}

TEST(FifoData, FillingCompletelyLeavesEqualMarksAndFullLength)
{
    FifoData fifo(8);
    const auto three = bytes({1, 2, 3});
    fifo.appendData(three.data(), 3);
    take(fifo, 3);   // the marks now sit in the middle
    const auto eight = bytes({10, 11, 12, 13, 14, 15, 16, 17});
    EXPECT_EQ(fifo.appendData(eight.data(), 8), 8u);
    // Full and empty rings both have equal marks, so only length() and isEmpty() tell them apart.
    EXPECT_EQ(fifo.inputMark(), fifo.outputMark());
    EXPECT_FALSE(fifo.isEmpty());
    EXPECT_EQ(fifo.length(), 8u);
    EXPECT_EQ(fifo.freeSpace(), 0u);
    // Asking for more than is held returns only the 8 bytes held.
    EXPECT_EQ(take(fifo, 100), eight);
}

TEST(FifoData, PiecesWrapAroundTheEndInOrder)
{
    struct Case {
        uint32_t capacity;
        uint32_t writeSize, readSize;
    };
    // Capacity, bytes written per round and bytes read per round. For example, {7, 4, 4} wraps at
    // a different place almost every round, and {1, 1, 1} is a ring of one byte.
    const Case cases[] = {{8, 3, 5}, {8, 5, 3}, {7, 4, 4}, {16, 16, 1}, {1, 1, 1}, {13, 6, 13}};
    for (const Case& c : cases) {
        FifoData fifo(c.capacity);
        uint64_t written = 0, read = 0;
        for (int round = 0; round < 200; ++round) {
            // Each write is clamped to the free space, so the append must take the whole piece.
            std::vector<uint8_t> piece(std::min(c.writeSize, fifo.freeSpace()));
            for (auto& b : piece) b = streamByte(written++);
            ASSERT_EQ(fifo.appendData(piece.data(), static_cast<uint32_t>(piece.size())), piece.size());
            for (uint8_t b : take(fifo, c.readSize)) ASSERT_EQ(b, streamByte(read++)) << c.capacity;
            // After each round, length() equals everything written minus everything read.
            ASSERT_EQ(fifo.length(), written - read);
        }
    }
}

TEST(FifoData, FloatBuffersAndEdgeArguments)
{
    FifoData fifo(16);
    // The float overload stores each float's bytes: 2 floats give 8 bytes.
    EXPECT_EQ(fifo.appendData(std::vector<float>{1.5f, -2.0f}), 8u);
    float out[2] = {};
    // A null destination, a zero count or a null source moves nothing, so all 8 bytes are still
    // there for the read below.
    EXPECT_EQ(fifo.getBytes(nullptr, 8), 0u);
    EXPECT_EQ(fifo.getBytes(out, 0), 0u);
    EXPECT_EQ(fifo.appendData(nullptr, 4), 0u);
    EXPECT_EQ(fifo.getBytes(out, 8), 8u);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], -2.0f);

    // A ring of capacity 0 takes nothing and gives nothing.
    FifoData none(0);
    LogCapture log;
    EXPECT_EQ(none.appendData(out, 4), 0u);
    EXPECT_EQ(none.getBytes(out, 4), 0u);
}

TEST(FifoData, ClearEmptiesAndResetsTheMarks)
{
    FifoData fifo(8);
    const auto five = bytes({1, 2, 3, 4, 5});
    fifo.appendData(five.data(), 5);
    take(fifo, 2);
    // Clearing after a partial read puts both marks back to 0 and frees the whole capacity.
    fifo.clear();
    EXPECT_TRUE(fifo.isEmpty());
    EXPECT_EQ(fifo.inputMark(), 0u);
    EXPECT_EQ(fifo.outputMark(), 0u);
    EXPECT_EQ(fifo.freeSpace(), 8u);
}

TEST(FifoData, RealTimeWriterCountsDroppedBytesInsteadOfLogging)
{
    LogCapture log;
    FifoData fifo(8);
    const auto six = bytes({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(fifo.appendDataWithoutLogging(six.data(), 6), 6u);
    // The second append fits 2 of the 6 bytes. The other 4 are added to droppedBytes, and nothing
    // is logged.
    EXPECT_EQ(fifo.appendDataWithoutLogging(six.data(), 6), 2u);
    EXPECT_EQ(fifo.droppedBytes(), 4u);
    EXPECT_EQ(log.text(), "");
}

// One writer and one reader on their own threads, in pieces of changing sizes that
// do not divide the capacity: every byte arrives once and in order.
TEST(FifoData, WriterAndReaderThreadsHammerTheRing)
{
    constexpr uint64_t kTotal = 8'000'000;
    // The spin limit bounds both loops, so a stalled ring fails the test instead of hanging it.
    constexpr int64_t kMaxSpins = 200'000'000;
    FifoData fifo(4093);
    std::thread writer([&] {
        std::vector<uint8_t> piece(1500);
        uint64_t written = 0;
        for (int64_t spin = 0; spin < kMaxSpins && written < kTotal; ++spin) {
            // The piece size steps through 1 to 1500 bytes by spin · 7919 mod 1500, and is capped
            // at what is still to be sent.
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(1 + (spin * 7919) % 1500, kTotal - written));
            for (uint32_t i = 0; i < want; ++i) piece[i] = streamByte(written + i);
            const uint32_t room = fifo.freeSpace();
            // Only the reader frees space, so the room measured here can only grow before the
            // append, and the append takes all n bytes.
            const uint32_t n = std::min(want, room);
            written += fifo.appendData(piece.data(), n);
            if (n == 0) std::this_thread::yield();
        }
    });
    uint64_t read = 0;
    bool inOrder = true;
    std::vector<uint8_t> piece(2000);
    for (int64_t spin = 0; spin < kMaxSpins && read < kTotal && inOrder; ++spin) {
        // The reader asks for 1 to 2000 bytes at a time, sizes that differ from the writer's.
        const uint32_t n = fifo.getBytes(piece.data(), static_cast<uint32_t>(1 + (spin * 104729) % 2000));
        // Checking stops at the first byte out of order, and inOrder also ends the outer loop.
        for (uint32_t i = 0; i < n && inOrder; ++i) inOrder = piece[i] == streamByte(read + i);
        read += n;
        if (n == 0) std::this_thread::yield();
    }
    writer.join();
    EXPECT_TRUE(inOrder) << "near byte " << read;
    EXPECT_EQ(read, kTotal);
    EXPECT_TRUE(fifo.isEmpty());
}
