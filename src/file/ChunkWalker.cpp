/*
 * Reads chunk headers through the Reader callback and steps from one chunk to the next. walk
 * drives chunkAt and nextOffset, and find and body build on them. After construction, the only
 * state that changes is the list of large sizes, which chunkAt looks up when a size field holds
 * 0xFFFFFFFF.
 */
#include "file/ChunkWalker.h"

#include <algorithm>

#include "foundation/ByteOrder.h"

namespace aurovel {

ChunkWalker::ChunkWalker(Reader read, uint64_t fileLength, Endian sizeOrder, uint64_t maxChunks)
    : mRead(std::move(read)), mFileLength(fileLength), mSizeOrder(sizeOrder), mMaxChunks(maxChunks)
{
}

std::optional<ChunkWalker::Chunk> ChunkWalker::chunkAt(uint64_t offset) const
{
    // An 8-byte header must fit before the end of the file; offset is tested first so the
    // subtraction cannot wrap.
    if (offset > mFileLength || mFileLength - offset < 8) return std::nullopt;
    uint8_t header[8];
    if (mRead(offset, header, sizeof header) != sizeof header) return std::nullopt;
    Chunk chunk;
    chunk.id = fourCCFromBytes(header);
    chunk.offset = offset;
    chunk.size = mSizeOrder == Endian::Big ? readBE32(header + 4) : readLE32(header + 4);
    if (chunk.size == 0xFFFFFFFFu) {
        for (const auto& [id, size] : mLargeSizes) {
            if (id == chunk.id) {
                chunk.size = size;
                break;
            }
        }
    }
    // available is cut at the end of the file: a claimed size of 5000 at body offset 1008 in a
    // 3000-byte file gives 1992.
    chunk.available = std::min(chunk.size, mFileLength - chunk.bodyOffset());
    return chunk;
}

bool ChunkWalker::looksLikeChunkID(uint64_t offset) const
{
    uint8_t id[4];
    if (mRead(offset, id, sizeof id) != sizeof id) return false;
    return std::all_of(id, id + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

uint64_t ChunkWalker::nextOffset(const Chunk& chunk) const
{
    uint64_t next = chunk.bodyOffset() + chunk.size;
    // Take a size of 3 with the body at 20: the unpadded next offset is 23. It becomes 24 when 24
    // looks like an ID, or when 23 does not.
    if ((chunk.size & 1) && (looksLikeChunkID(next + 1) || !looksLikeChunkID(next))) ++next;
    return next;   // always past the current header
}

void ChunkWalker::walk(uint64_t start, const std::function<bool(const Chunk&)>& visit) const
{
    uint64_t offset = start;
    // Counting headers bounds the walk even when every chunk is empty.
    for (uint64_t walked = 0; walked < mMaxChunks; ++walked) {
        const auto chunk = chunkAt(offset);
        if (!chunk || !visit(*chunk)) return;
        offset = nextOffset(*chunk);
    }
}

std::optional<ChunkWalker::Chunk> ChunkWalker::find(FourCharCode id, uint64_t start) const
{
    std::optional<Chunk> found;
    walk(start, [&](const Chunk& chunk) {
        if (chunk.id == id) found = chunk;
        // Answering false after the first match ends the walk there.
        return !found;
    });
    return found;
}

void ChunkWalker::setLargeSize(FourCharCode id, uint64_t size)
{
    for (auto& entry : mLargeSizes) {
        // Later calls for an ID already in the list are ignored.
        if (entry.first == id) return;   // the first entry for an ID wins
    }
    // Kept well below 2^64 so that offsets past a chunk cannot wrap around.
    mLargeSizes.emplace_back(id, std::min<uint64_t>(size, uint64_t{1} << 62));
}

std::vector<uint8_t> ChunkWalker::body(const Chunk& chunk, uint64_t limit) const
{
    // limit caps the allocation when a header claims a huge size.
    std::vector<uint8_t> bytes(std::min(chunk.available, limit));
    bytes.resize(mRead(chunk.bodyOffset(), bytes.data(), bytes.size()));
    return bytes;
}

} // namespace aurovel
