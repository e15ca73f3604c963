/*
 * Reads, measures and writes marker chunks in either byte order. read() walks the entries that
 * follow a 2-byte count and stops at the first entry the body cannot hold whole. size() and
 * write() both get names through storedName(), so the length size() returns matches the bytes
 * write() appends. Example: one marker named "Intro" (5 bytes) makes a 12-byte entry, already
 * even, so the chunk is 8 + 2 + 12 = 22 bytes.
 */
#include "file/MarkerChunk.h"

#include <algorithm>

#include "foundation/ByteOrder.h"
#include "foundation/FourCharCode.h"
#include "foundation/MacRoman.h"
#include "values/AudioMarker.h"

namespace aurovel {

namespace {

constexpr FourCharCode kMarkerID = fourCC("MARK");

uint16_t read16(const uint8_t* p, Endian order)
{
    return order == Endian::Big ? readBE16(p) : readLE16(p);
}

uint32_t read32(const uint8_t* p, Endian order)
{
    return order == Endian::Big ? readBE32(p) : readLE32(p);
}

void append16(std::vector<uint8_t>& out, uint16_t v, Endian order)
{
    uint8_t b[2];
    order == Endian::Big ? writeBE16(b, v) : writeLE16(b, v);
    out.insert(out.end(), b, b + 2);
}

void append32(std::vector<uint8_t>& out, uint32_t v, Endian order)
{
    uint8_t b[4];
    order == Endian::Big ? writeBE32(b, v) : writeLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

std::vector<std::string> storedNames(const MarkerList& markers)
{
    std::vector<std::string> names;
    names.reserve(markers.size());
    // A null marker is stored with an empty name, so the name list lines up with the marker list
    // index by index.
    for (const auto& marker : markers) names.push_back(MarkerChunk::storedName(marker ? marker->nameOrEmpty() : ""));
    return names;
}

} // namespace

std::string MarkerChunk::storedName(const std::string& name)
{
    std::string stored = utf8ToMacRoman(name);
    // Cut to 255 bytes so the length fits the Pascal string's single length byte.
    if (stored.size() > 255) stored.resize(255);
    return stored;
}

MarkerList MarkerChunk::read(const std::vector<uint8_t>& body, Endian order, NameDecoder decodeName,
                             std::vector<std::string>* storedNames)
{
    MarkerList markers;
    // A body too short to hold the count yields no markers.
    if (body.size() < 2) return markers;
    const uint16_t count = read16(body.data(), order);
    size_t pos = 2;
    for (uint16_t i = 0; i < count; ++i) {
        // Each entry needs 7 bytes: a 2-byte id, a 4-byte position and the length byte. A short
        // tail is dropped, and the markers read before it are kept.
        if (body.size() - pos < 7) break;
        const auto ident = static_cast<int16_t>(read16(body.data() + pos, order));
        const uint32_t position = read32(body.data() + pos + 2, order);
        const uint8_t length = body[pos + 6];
        // The name must also fit in what is left, or reading stops here.
        if (body.size() - pos - 7 < length) break;
        const std::string_view name(reinterpret_cast<const char*>(body.data() + pos + 7), length);
        markers.push_back(std::make_shared<AudioMarker>(ident, static_cast<int64_t>(position), decodeName(name)));
        if (storedNames) storedNames->emplace_back(name);
        // The Pascal string (length byte + text) is padded to an even size.
        pos += 7 + length + ((length & 1) ? 0 : 1);
        // The pad byte of the last entry may lie past the end; the loop stops rather than reading
        // on.
        if (pos > body.size()) break;
    }
    return markers;
}

uint64_t MarkerChunk::size(const MarkerList& markers)
{
    if (markers.empty()) return 0;
    // 8 bytes of chunk header plus the 2-byte count; each entry is then rounded up to an even
    // size.
    uint64_t size = 10;
    for (const auto& name : storedNames(markers)) {
        const uint64_t entry = 2 + 4 + 1 + name.size();
        size += entry + (entry & 1);
    }
    return size;
}

void MarkerChunk::write(std::vector<uint8_t>& out, const MarkerList& markers, Endian order)
{
    if (markers.empty()) return;
    const std::vector<std::string> names = storedNames(markers);
    // The chunk id is written big-endian even when the numbers that follow are little-endian.
    append32(out, kMarkerID, Endian::Big);
    // The size field counts only the body, without the 8-byte header.
    append32(out, static_cast<uint32_t>(size(markers) - 8), order);
    append16(out, static_cast<uint16_t>(markers.size()), order);
    for (size_t i = 0; i < markers.size(); ++i) {
        const int64_t position = markers[i] ? markers[i]->position() : 0;
        // The list index is written as the id; the ids the markers were read with are not kept.
        append16(out, static_cast<uint16_t>(i), order);
        // Negative positions become 0, and positions past 32 bits become 0xFFFFFFFF.
        append32(out, static_cast<uint32_t>(std::clamp<int64_t>(position, 0, 0xFFFFFFFFll)), order);
        out.push_back(static_cast<uint8_t>(names[i].size()));
        out.insert(out.end(), names[i].begin(), names[i].end());
        // Adds a pad byte when the entry (7 bytes plus the name) is odd, matching the rounding in
        // size().
        if ((7 + names[i].size()) & 1) out.push_back(0);
    }
}

} // namespace aurovel
