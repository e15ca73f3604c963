// The marker chunk codec: round trips in both byte orders, names with bytes
// outside ASCII, and bodies cut short.
#include "file/MarkerChunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "foundation/MacRoman.h"
#include "values/AudioMarker.h"

using namespace aurovel;

namespace {

// A name decoder that returns the stored bytes unchanged, so tests see exactly what the chunk
// held.
std::string asIs(std::string_view stored)
{
    return std::string(stored);
}

// Builds markers from position and name pairs; each is constructed with 0 as its first argument,
// and ids are only checked after reading back.
MarkerList markers(std::initializer_list<std::pair<int64_t, std::string>> entries)
{
    MarkerList list;
    for (const auto& [position, name] : entries) list.push_back(std::make_shared<AudioMarker>(0, position, name));
    return list;
}

} // namespace

TEST(MarkerChunk, RoundTripsInBothByteOrders)
{
    // The markers cover an empty name, position 4294967295 (the largest unsigned 32-bit value), a
    // name outside ASCII, and a 300-byte name that comes back as 255 bytes, the most a one-byte
    // length can count.
    const MarkerList written = markers({{0, ""}, {12, "a"}, {4294967295, "odd"}, {70000, "Größe café"}, {5, std::string(300, 'n')}});
    for (const Endian order : {Endian::Big, Endian::Little}) {
        SCOPED_TRACE(order == Endian::Big ? "big-endian" : "little-endian");
        std::vector<uint8_t> chunk;
        MarkerChunk::write(chunk, written, order);
        ASSERT_EQ(chunk.size(), MarkerChunk::size(written));
        // The whole chunk must have even length, as IFF chunks are padded to even sizes.
        EXPECT_EQ(chunk.size() % 2, 0u);
        EXPECT_EQ(fourCCFromBytes(chunk.data()), fourCC("MARK"));
        const uint32_t bodySize = order == Endian::Big ? readBE32(chunk.data() + 4) : readLE32(chunk.data() + 4);
        // The size field, read in the chunk's own byte order, counts only the body after the
        // 8-byte header.
        ASSERT_EQ(bodySize, chunk.size() - 8);

        std::vector<std::string> stored;
        const std::vector<uint8_t> body(chunk.begin() + 8, chunk.end());
        // read takes only the body, and stored receives each name's raw bytes before they are
        // decoded.
        const MarkerList read = MarkerChunk::read(body, order, &macRomanToUtf8, &stored);
        ASSERT_EQ(read.size(), written.size());
        for (size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(read[i]->ident(), static_cast<int32_t>(i));   // ids count from 0
            EXPECT_EQ(read[i]->position(), written[i]->position());
            EXPECT_EQ(stored[i], MarkerChunk::storedName(written[i]->nameOrEmpty()));
        }
        EXPECT_EQ(read[3]->nameOrEmpty(), "Größe café");   // through Mac OS Roman and back
        EXPECT_EQ(stored[3], "Gr\x9A\xA7" "e caf\x8E");
        EXPECT_EQ(read[4]->nameOrEmpty(), std::string(255, 'n'));
    }
}

TEST(MarkerChunk, DecodesNamesAsTheFormatAsksAndStopsWhereTheBodyEnds)
{
    // Two markers, big-endian, the second name's bytes outside ASCII.
    const std::vector<uint8_t> body = {0, 2,  0, 1, 0, 0, 0, 7, 1, 'a',   0, 2, 0, 0, 1, 0, 3, 0xC3, 0xA9, 0x8E};
    struct Case {
        const char* name;
        size_t length;
        MarkerChunk::NameDecoder decode;
        std::vector<std::string> names;
    };
    // The same bytes decode differently with each decoder. Dropping the last byte leaves the
    // second entry incomplete, so only the first survives, and 8 or 1 bytes hold no whole entry.
    const Case cases[] = {
        {"Mac OS Roman", body.size(), &macRomanToUtf8, {"a", "\xE2\x88\x9A\xC2\xA9\xC3\xA9"}},   // √©é
        {"bytes as stored", body.size(), &asIs, {"a", "\xC3\xA9\x8E"}},
        {"the second entry cut off", body.size() - 1, &asIs, {"a"}},
        {"no room for an entry", 8, &asIs, {}},
        {"no count", 1, &asIs, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MarkerList read = MarkerChunk::read(std::vector<uint8_t>(body.begin(), body.begin() + c.length), Endian::Big, c.decode);
        std::vector<std::string> names;
        for (const auto& marker : read) names.push_back(marker->nameOrEmpty());
        EXPECT_EQ(names, c.names);
        // Positions 7 and 256 must come through unchanged whatever decoder or length is used.
        for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i]->position(), i == 0 ? 7 : 256);
    }
}
