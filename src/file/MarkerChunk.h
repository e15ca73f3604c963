#pragma once
// The marker chunk ('MARK'): a 16-bit count, then for each marker a 16-bit id, a
// 32-bit frame position and its name as a Pascal string (a length byte and the
// text), padded to an even size. AIFF stores the numbers big-endian; this
// system also writes the chunk into WAVE files, little-endian. Names are written
// in Mac OS Roman, 255 bytes at most, and read with the decoding each format
// asks for. Bodies are treated as hostile: entries are read only as far as the
// body holds them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file/AudioFile.h"
#include "file/ChunkWalker.h"

namespace aurovel {

class MarkerChunk {
public:
    // Names as stored in the file, to text.
    using NameDecoder = std::string (*)(std::string_view stored);

    // A chunk holds at most this many markers (a 16-bit count).
    static constexpr size_t kMaxMarkers = 65535;
    // Largest meaningful body: a count and kMaxMarkers entries of 7 + 255 + 1 bytes.
    static constexpr uint64_t kMaxBody = 2 + kMaxMarkers * (7 + 255 + 1);

    // The markers of a chunk body. `storedNames`, when given, receives each
    // name's bytes as stored.
    static MarkerList read(const std::vector<uint8_t>& body, Endian order, NameDecoder decodeName,
                           std::vector<std::string>* storedNames = nullptr);
    // Size of the whole chunk (header included) that write() appends; 0 without markers.
    static uint64_t size(const MarkerList& markers);
    // Appends the chunk to `out`; nothing without markers. Ids count from 0 in
    // list order; positions are clamped to 32 bits.
    static void write(std::vector<uint8_t>& out, const MarkerList& markers, Endian order);
    // A marker's name as written: Mac OS Roman, at most 255 bytes.
    static std::string storedName(const std::string& name);
};

} // namespace aurovel
