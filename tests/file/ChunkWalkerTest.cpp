// The chunk walker on hand-made chunk lists in both byte orders: chunks cut off
// or claiming more than the file holds, a cap on the number of chunks, and odd
// sizes with and without their pad byte.
#include "file/ChunkWalker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"

using namespace aurovel;

namespace {

using Bytes = std::vector<uint8_t>;

// A chunk header and body; `claimed` overrides the size field.
Bytes chunk(const std::string& id, const Bytes& body, Endian order, std::optional<uint32_t> claimed = std::nullopt)
{
    // The id's characters start the buffer, and resizing it to 8 leaves room for the 4-byte size
    // field at offset 4.
    Bytes out(id.begin(), id.end());
    out.resize(8);
    // The claimed size lets a case write a size that disagrees with the body, for example 100 over
    // a 4-byte body.
    const uint32_t size = claimed.value_or(static_cast<uint32_t>(body.size()));
    order == Endian::Big ? writeBE32(out.data() + 4, size) : writeLE32(out.data() + 4, size);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

ChunkWalker walkerOver(const Bytes& bytes, Endian order, uint64_t maxChunks = ChunkWalker::kMaxChunks)
{
    return ChunkWalker(
        [&bytes](uint64_t offset, void* destination, size_t count) -> size_t {
            if (offset >= bytes.size()) return 0;
            const size_t n = std::min<size_t>(count, bytes.size() - offset);
            std::memcpy(destination, bytes.data() + offset, n);
            return n;
        },
        bytes.size(), order, maxChunks);
}

// available is the number of body bytes the file really holds: 4 for a chunk that claims 100 but
// is cut off after 4.
struct Seen {
    std::string id;
    uint64_t offset;
    uint64_t available;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> walkAll(const ChunkWalker& walker)
{
    std::vector<Seen> seen;
    walker.walk(0, [&](const ChunkWalker::Chunk& c) {
        seen.push_back({fourCCToString(c.id), c.offset, c.available});
        // Returning true every time keeps the walk going, so every chunk reached is recorded.
        return true;
    });
    return seen;
}

} // namespace

TEST(ChunkWalker, WalksWhatTheFileHolds)
{
    // Every case runs with both byte orders for the size field; the expected offsets are the same
    // for both.
    for (const Endian order : {Endian::Big, Endian::Little}) {
        SCOPED_TRACE(order == Endian::Big ? "big-endian sizes" : "little-endian sizes");
        const Bytes four(4, 'x');
        const Bytes odd(3, 'y');
        struct Case {
            const char* name;
            Bytes file;
            uint64_t maxChunks;
            std::vector<Seen> expected;
        };
        // In the past-the-end case, AAAA's available is 16, which is its own 4 bytes plus BBBB's
        // 12-byte chunk, so BBBB is never reached. With the pad byte, BBBB starts at 8 + 3 + 1 =
        // 12; without it, at 11. The 5 trailing bytes in the cut-header case are too few for an
        // 8-byte header.
        const Case cases[] = {
            {"two whole chunks", join({chunk("AAAA", four, order), chunk("BBBB", four, order)}), 100,
             {{"AAAA", 0, 4}, {"BBBB", 12, 4}}},
            {"empty chunks", join({chunk("AAAA", {}, order), chunk("BBBB", {}, order)}), 100, {{"AAAA", 0, 0}, {"BBBB", 8, 0}}},
            {"a header cut off", join({chunk("AAAA", four, order), Bytes{'B', 'B', 'B', 'B', 0}}), 100, {{"AAAA", 0, 4}}},
            {"a body cut off", join({chunk("AAAA", four, order), chunk("BBBB", four, order, 100)}), 100,
             {{"AAAA", 0, 4}, {"BBBB", 12, 4}}},
            {"a size past the end of the file", join({chunk("AAAA", four, order, 0xFFFFFFF0u), chunk("BBBB", four, order)}),
             100, {{"AAAA", 0, 16}}},
            {"more chunks than the cap", join({chunk("AAAA", {}, order), chunk("BBBB", {}, order), chunk("CCCC", {}, order)}), 2,
             {{"AAAA", 0, 0}, {"BBBB", 8, 0}}},
            {"an odd size with its pad byte", join({chunk("AAAA", odd, order), Bytes{0}, chunk("BBBB", four, order)}), 100,
             {{"AAAA", 0, 3}, {"BBBB", 12, 4}}},
            {"an odd size without its pad byte", join({chunk("AAAA", odd, order), chunk("BBBB", four, order)}), 100,
             {{"AAAA", 0, 3}, {"BBBB", 11, 4}}},
            {"an odd last chunk without its pad byte", join({chunk("AAAA", four, order), chunk("BBBB", odd, order)}), 100,
             {{"AAAA", 0, 4}, {"BBBB", 12, 3}}},
            {"fewer than 8 bytes", Bytes{'A', 'A', 'A', 'A', 0, 0, 0}, 100, {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(walkAll(walkerOver(c.file, order, c.maxChunks)), c.expected);
        }
    }
}

TEST(ChunkWalker, FindsAChunkFromAnOffsetAndReadsBodiesOnlyAsFarAsTheFileGoes)
{
    // BBBB claims 50 bytes but only 6 follow it in the file.
    const Bytes file = join({chunk("AAAA", Bytes(4, 1), Endian::Big), chunk("BBBB", Bytes(6, 2), Endian::Big, 50)});
    const ChunkWalker walker = walkerOver(file, Endian::Big);
    ASSERT_TRUE(walker.find(fourCC("BBBB"), 0));
    EXPECT_EQ(walker.find(fourCC("BBBB"), 0)->offset, 12u);
    // find reports the claimed size, 50, while body below returns only the bytes present.
    EXPECT_EQ(walker.find(fourCC("BBBB"), 0)->size, 50u);
    // A search from offset 12 starts at BBBB, so AAAA at offset 0 is not found.
    EXPECT_FALSE(walker.find(fourCC("AAAA"), 12));
    EXPECT_FALSE(walker.find(fourCC("CCCC"), 0));
    const auto b = *walker.find(fourCC("BBBB"), 0);
    // With a limit of 1000, body stops at the 6 bytes the file holds; with a limit of 4, it stops
    // at the limit.
    EXPECT_EQ(walker.body(b, 1000), Bytes(6, 2));
    EXPECT_EQ(walker.body(b, 4), Bytes(4, 2));
}
