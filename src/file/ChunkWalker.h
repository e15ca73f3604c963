#pragma once
// Walks the chunks of an IFF-style container (AIFF's FORM, WAVE's RIFF): each
// chunk is a four-byte ID, a 32-bit body size (big-endian in AIFF, little-endian
// in WAVE) and the body, padded to an even size. Sizes are not trusted: the walk
// stays inside the file's length, always moves forward and gives up after a
// fixed number of chunk headers (a file of millions of empty chunks would
// otherwise take minutes to open).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/FourCharCode.h"

namespace aurovel {

enum class Endian { Big, Little };

class ChunkWalker {
public:
    struct Chunk {
        FourCharCode id = 0;
        uint64_t offset = 0;      // of the chunk header
        uint64_t size = 0;        // of the body, as the header claims
        uint64_t available = 0;   // of the body the file really holds: size, cut at the end of the file
        uint64_t bodyOffset() const { return offset + 8; }
    };
    // Reads up to `count` bytes at `offset` into `destination`; answers the number read.
    using Reader = std::function<size_t(uint64_t offset, void* destination, size_t count)>;

    static constexpr uint64_t kMaxChunks = 1u << 20;

    ChunkWalker(Reader read, uint64_t fileLength, Endian sizeOrder, uint64_t maxChunks = kMaxChunks);

    // The chunk whose header is at `offset`; nullopt when the file holds no whole header there.
    std::optional<Chunk> chunkAt(uint64_t offset) const;
    // Where the chunk after `chunk` starts: past its body and, after an odd-sized
    // body, its pad byte. Some writers leave the pad byte out; the unpadded
    // position is taken only when the padded one holds no chunk ID and it does.
    uint64_t nextOffset(const Chunk& chunk) const;
    // The first chunk with this ID whose header is at or after `start`.
    std::optional<Chunk> find(FourCharCode id, uint64_t start) const;
    // Calls `visit` with each chunk from `start` on, in file order, until it
    // answers false, the file ends or the walk gives up.
    void walk(uint64_t start, const std::function<bool(const Chunk&)>& visit) const;
    // The body of `chunk` as far as the file holds it, at most `limit` bytes.
    std::vector<uint8_t> body(const Chunk& chunk, uint64_t limit) const;

    // 64-bit sizes of chunks whose 32-bit size field says 0xFFFFFFFF (RF64 keeps
    // them in its 'ds64' chunk): a chunk with this ID and that field takes the
    // size given here instead.
    void setLargeSize(FourCharCode id, uint64_t size);

private:
    bool looksLikeChunkID(uint64_t offset) const;

    Reader mRead;
    uint64_t mFileLength;
    Endian mSizeOrder;
    uint64_t mMaxChunks;
    std::vector<std::pair<FourCharCode, uint64_t>> mLargeSizes;
};

} // namespace aurovel
