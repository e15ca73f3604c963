/*
 * Tells a file's kind from its first bytes, falling back on Finder type and resource forks for
 * System 7 sounds. kindOfFile reads up to kHeadSize bytes with readHead and hands them to
 * kindOfBytes. kindOfBytes tries a fixed order of signature tests, from movie atoms through audio
 * headers to common non-sound formats and plain text. Only when that order yields Unknown, Empty
 * or Text does kindOfFile look for a sound resource, so a recognised data fork always wins. The
 * is* helpers, demuxerFor, isNeverSound and describe all work from the resulting Kind;
 * oggEndsItsStream instead reads the file's tail.
 */
#include "file/FileSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "file/SoundResource.h"
#include "foundation/ByteOrder.h"
#include "foundation/FileIO.h"
#include "foundation/FourCharCode.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"

namespace aurovel {

namespace {

constexpr FourCharCode kSoundResourceType = fourCC("snd ");
constexpr FourCharCode kSystem7SoundFileType = fourCC("sfil");

// Compares only strlen(text) bytes, so a literal with embedded bytes stops at its first NUL; false
// when fewer than that many bytes are available.
bool startsWith(const uint8_t* p, size_t size, const char* text)
{
    const size_t n = std::strlen(text);
    return size >= n && std::memcmp(p, text, n) == 0;
}

// Reads up to `count` bytes from the start of a regular file; nullopt when it
// cannot be opened. *length is the file's length.
std::optional<std::vector<uint8_t>> readHead(const std::string& path, size_t count, uint64_t* length)
{
    // The buffer is sized to min(count, file length), and a failed or short read shrinks it rather
    // than returning nullopt. A 100-byte file read with count 4096 yields at most 100 bytes, and
    // an unreadable one an empty vector.
    struct stat st;
    const FileDescriptor file = openRegularFile(path, &st);
    if (!file) return std::nullopt;
    if (length) *length = static_cast<uint64_t>(st.st_size);
    std::vector<uint8_t> bytes(std::min<uint64_t>(count, static_cast<uint64_t>(st.st_size)));
    const ssize_t got = readFully(file.get(), bytes.data(), bytes.size(), 0);
    bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return bytes;
}

// ISO base media / QuickTime: a sequence of atoms whose first is one a movie
// file starts with. `brand` is the ftyp major brand (0 without ftyp).
bool isMediaFile(const uint8_t* p, size_t size, uint64_t fileLength, FourCharCode* brand)
{
    if (size < 8) return false;
    // Atom size 0 means the atom runs to the end of the file and 1 means a 64-bit size follows.
    // Any other size must be at least the 8-byte header and no larger than the file.
    const uint32_t atomSize = readBE32(p);
    const FourCharCode type = fourCCFromBytes(p + 4);
    if (atomSize != 0 && atomSize != 1 && (atomSize < 8 || atomSize > fileLength)) return false;
    if (type == fourCC("ftyp")) {
        // An ftyp atom needs 16 bytes so that the major brand at bytes 8 to 11 and the minor
        // version exist, and the head must hold the brand itself.
        if (atomSize < 16 || size < 12) return false;
        *brand = fourCCFromBytes(p + 8);
        return true;
    }
    *brand = 0;
    // Without ftyp, only these top-level atom types count as a movie file; any other four
    // characters mean the bytes are not ISO media.
    switch (type) {
    case fourCC("moov"):
    case fourCC("mdat"):
    case fourCC("wide"):
    case fourCC("free"):
    case fourCC("skip"):
    case fourCC("pnot"):
        return true;
    default:
        return false;
    }
}

// Only these major brands make an ISO media file audio; every other brand, or none, is treated as
// a QuickTime movie.
bool isAudioBrand(FourCharCode brand)
{
    return brand == fourCC("M4A ") || brand == fourCC("M4B ") || brand == fourCC("M4P ") || brand == fourCC("F4A ");
}

bool isAdts(const uint8_t* p, size_t size)
{
    if (size < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return false;   // sync, layer 0
    if (((p[2] >> 2) & 0x0F) > 12) return false;                           // sampling frequency index
    // The 13-bit frame length, header included, spans the low 2 bits of byte 3, all of byte 4 and
    // the top 3 bits of byte 5. Anything under 7 cannot even hold the header.
    const size_t length = (size_t(p[3] & 0x03) << 11) | (size_t(p[4]) << 3) | (p[5] >> 5);
    if (length < 7) return false;
    // A second frame header where the first frame ends, when that is in view.
    if (length + 2 <= size) return p[length] == 0xFF && (p[length + 1] & 0xF6) == 0xF0;
    // A frame longer than the bytes in view cannot be checked for a follower, so one plausible
    // header is accepted.
    return true;
}

bool isMp3Bytes(const uint8_t* p, size_t size)
{
    // An ID3v2 tag: major version 2 to 4, and four size bytes whose high bits must be clear.
    if (size >= 10 && startsWith(p, size, "ID3") && p[3] >= 2 && p[3] <= 4 && p[3] != 0xFF &&
        ((p[6] | p[7] | p[8] | p[9]) & 0x80) == 0) {
        return true;
    }
    if (size < 4) return false;
    const size_t length = FileSignature::mpegAudioFrameLength(p);
    if (length == 0) return false;
    // Two frames in a row; a single header is too weak a sign on its own.
    if (length + 4 <= size) return FileSignature::mpegAudioFrameLength(p + length) != 0;
    // size is capped at kHeadSize, so a head shorter than 4096 bytes is the whole file. A full
    // head whose first frame hides its successor is rejected.
    return size < 4096;   // a file of one frame
}

// The codec of an Ogg stream, from the identification packet on its first
// page: 27 header bytes, the segment table, then the packet.
FileSignature::Kind oggKind(const uint8_t* p, size_t size)
{
    // Fewer than 27 bytes cannot hold a page header, so the codec stays unknown and plain Ogg is
    // reported.
    if (size < 27) return FileSignature::Kind::Ogg;
    // Byte 26 is the segment count, and the packet begins after the segment table. std::min keeps
    // the start inside the head when the table runs past it, leaving nothing to match.
    const size_t payload = 27 + size_t(p[26]);
    if (startsWith(p + std::min(payload, size), size - std::min(payload, size), "\x01vorbis")) {
        return FileSignature::Kind::OggVorbis;
    }
    if (startsWith(p + std::min(payload, size), size - std::min(payload, size), "OpusHead")) {
        return FileSignature::Kind::OggOpus;
    }
    return FileSignature::Kind::Ogg;
}

constexpr uint8_t kWave64Riff[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr uint8_t kWave64Wave[16] = {'w', 'a', 'v', 'e', 0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

bool isText(const uint8_t* p, size_t size)
{
    if (size == 0) return false;
    // Counts control bytes other than tab, newline, carriage return, form feed and escape, plus
    // malformed UTF-8. A NUL anywhere rejects text at once.
    size_t odd = 0;
    size_t i = 0;
    while (i < size) {
        const uint8_t c = p[i];
        if (c == 0) return false;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) ++odd;
            ++i;
            continue;
        }
        // UTF-8 sequences count as text; a sequence cut off by the end of the
        // sample is forgiven.
        size_t extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        // A continuation byte or an invalid lead byte standing alone counts as one stray byte.
        if (extra == 0) {
            ++odd;
            ++i;
            continue;
        }
        size_t k = 1;
        while (k <= extra && i + k < size && (p[i + k] & 0xC0) == 0x80) ++k;
        // A sequence that stops before the end of the sample is malformed and counts once. One
        // that is still complete when the sample ends is forgiven.
        if (k <= extra && i + k < size) ++odd;
        i += k;
    }
    // For a full 4096-byte head, up to 81 stray bytes are tolerated, since 81 * 50 = 4050.
    return odd * 50 <= size;   // at most 2 % stray bytes
}

bool looksLikeResourceFork(const uint8_t* p, size_t size, uint64_t fileLength)
{
    if (size < 16) return false;
    // The 16-byte resource fork header holds the data offset, map offset, data length and map
    // length. The data must end before the map, and the map must end exactly where the file does.
    const uint64_t dataOffset = readBE32(p);
    const uint64_t mapOffset = readBE32(p + 4);
    const uint64_t dataLength = readBE32(p + 8);
    const uint64_t mapLength = readBE32(p + 12);
    return dataOffset >= 16 && mapLength >= 28 && dataOffset + dataLength <= mapOffset && mapOffset + mapLength == fileLength;
}

bool forkHasSound(const ResourceFork& fork)
{
    return !fork.idsOfType(kSoundResourceType).empty();
}

// Whether the data fork itself holds a System 7 sound: a resource fork copied as
// a plain file, or a bare sound resource.
bool dataForkIsSystem7Sound(const std::string& path, const std::vector<uint8_t>& head, uint64_t length)
{
    // The whole file is read only when its header looks like a fork and it fits within the fork
    // size limit. Otherwise the head is tested as a bare sound resource.
    if (looksLikeResourceFork(head.data(), head.size(), length) && length <= ResourceFile::kMaxForkSize) {
        auto whole = readWholeFile(path, ResourceFile::kMaxForkSize);
        if (!whole) return false;
        auto fork = ResourceFork::parse(*whole);
        return fork && forkHasSound(*fork);
    }
    return SoundResource::looksLikeSoundResource(head.data(), head.size());
}

} // namespace

size_t FileSignature::mpegAudioFrameLength(const uint8_t* p)
{
    // Requires 11 sync bits set. It then rejects the reserved version 1, the reserved layer 0,
    // bitrate indexes 0 (free format) and 15, and the reserved rate index 3.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return 0;
    const int version = (p[1] >> 3) & 3;        // 0: 2.5, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;          // 1: III, 2: II, 3: I
    const int bitrateIndex = (p[2] >> 4) & 15;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
    static const int kBitrates[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const int mpeg1 = version == 3;
    const int layerIndex = 3 - layer;   // 0: I, 1: II, 2: III
    const int bitrate = kBitrates[mpeg1 ? 0 : 1][layerIndex][bitrateIndex] * 1000;
    // The base rate is halved for version 2 and quartered for version 0, so index 0 gives 44100,
    // 22050 or 11025.
    const int rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    if (layerIndex == 0) return static_cast<size_t>((12 * bitrate / rate + padding) * 4);
    const int samples = layerIndex == 2 && !mpeg1 ? 576 : 1152;
    // MPEG-2 and 2.5 Layer III frames hold 576 samples and all others 1152. With integer
    // arithmetic, 1152 / 8 * 128000 / 44100 + 0 = 417 bytes.
    return static_cast<size_t>(samples / 8 * bitrate / rate + padding);
}

FileSignature::Kind FileSignature::kindOfBytes(const uint8_t* p, size_t size, uint64_t fileLength)
{
    // Length is checked before the pointer, so an empty file is Empty even with no bytes given.
    if (fileLength == 0) return Kind::Empty;
    if (!p || size == 0) return Kind::Unknown;
    FourCharCode brand = 0;
    // Movie atoms are tried first. Signatures further down could match bytes that are only part of
    // an atom size.
    if (isMediaFile(p, size, fileLength, &brand)) return isAudioBrand(brand) ? Kind::Mpeg4Audio : Kind::QuickTimeMovie;
    if (size >= 12 && startsWith(p, size, "FORM")) {
        const FourCharCode type = fourCCFromBytes(p + 8);
        return type == fourCC("AIFF") ? Kind::Aiff : type == fourCC("AIFC") ? Kind::Aifc : Kind::OtherIff;
    }
    if (size >= 12 && startsWith(p, size, "RIFF")) {
        return fourCCFromBytes(p + 8) == fourCC("WAVE") ? Kind::Wave : Kind::OtherRiff;
    }
    if (size >= 12 && (startsWith(p, size, "RF64") || startsWith(p, size, "BW64")) &&
        fourCCFromBytes(p + 8) == fourCC("WAVE")) {
        return Kind::Rf64;
    }
    if (size >= 40 && std::memcmp(p, kWave64Riff, 16) == 0 && std::memcmp(p + 24, kWave64Wave, 16) == 0) return Kind::Wave64;
    if (size >= 8 && startsWith(p, size, "caff") && readBE16(p + 4) == 1) return Kind::Caf;
    if (size >= 32 && startsWith(p, size, "wvpk")) return Kind::WavPack;
    if (startsWith(p, size, "fLaC")) return Kind::Flac;
    if (startsWith(p, size, "OggS")) return oggKind(p, size);
    if (size >= 24 && startsWith(p, size, ".snd") && readBE32(p + 4) >= 24) return Kind::SunAudio;
    // MP3 is tested before ADTS because both start with 0xFF. The layer bits keep them apart: MP3
    // needs a nonzero layer and ADTS layer 0.
    if (isMp3Bytes(p, size)) return Kind::Mp3;
    if (isAdts(p, size)) return Kind::Adts;
    if (startsWith(p, size, "\x1A\x45\xDF\xA3")) return Kind::Matroska;
    if (startsWith(p, size, "MThd")) return Kind::Midi;
    if (startsWith(p, size, "%PDF")) return Kind::Pdf;
    if (startsWith(p, size, "\x89PNG\r\n\x1A\n")) return Kind::Png;
    if (startsWith(p, size, "\xFF\xD8\xFF")) return Kind::Jpeg;
    if (startsWith(p, size, "GIF87a") || startsWith(p, size, "GIF89a")) return Kind::Gif;
    if (startsWith(p, size, "PK\x03\x04") || startsWith(p, size, "PK\x05\x06")) return Kind::Zip;
    if (startsWith(p, size, "\x1F\x8B")) return Kind::Gzip;
    if (startsWith(p, size, "\x7F" "ELF") || startsWith(p, size, "MZ")) return Kind::Executable;
    // Text is the last test, so any binary signature above takes precedence over bytes that merely
    // look printable.
    if (isText(p, size)) return Kind::Text;
    return Kind::Unknown;
}

FileSignature::Kind FileSignature::kindOfFile(const std::string& path)
{
    uint64_t length = 0;
    auto head = readHead(path, kHeadSize, &length);
    if (!head) return Kind::Unknown;
    const Kind kind = kindOfBytes(head->data(), head->size(), length);
    // Only Unknown, Empty and Text go on to the resource fork checks, which cost extra file
    // access.
    if (kind != Kind::Unknown && kind != Kind::Empty && kind != Kind::Text) return kind;
    // System 7 sound files keep their sound in the resource fork, and their data
    // fork is usually empty.
    if (ResourceFile::fileType(path) == kSystem7SoundFileType) return Kind::System7Sound;
    if (auto fork = ResourceFile::readFork(path); fork && forkHasSound(*fork)) return Kind::System7Sound;
    // The data fork is searched for a sound only when its bytes matched nothing at all. A file
    // already seen as text or empty is not.
    if (kind == Kind::Unknown && dataForkIsSystem7Sound(path, *head, length)) return Kind::System7Sound;
    return kind;
}

bool FileSignature::isMpeg4Audio(const std::string& path)
{
    const Kind kind = kindOfFile(path);
    return kind == Kind::Mpeg4Audio || kind == Kind::Adts;
}

bool FileSignature::isQuickTimeMovie(const std::string& path)
{
    return kindOfFile(path) == Kind::QuickTimeMovie;
}

bool FileSignature::isSystem7Sound(const std::string& path)
{
    return kindOfFile(path) == Kind::System7Sound;
}

bool FileSignature::isSunAudio(const std::string& path)
{
    return kindOfFile(path) == Kind::SunAudio;
}

bool FileSignature::isMp3(const std::string& path)
{
    return kindOfFile(path) == Kind::Mp3;
}

bool FileSignature::oggEndsItsStream(const std::string& path)
{
    struct stat st;
    const FileDescriptor file = openRegularFile(path, &st);
    if (!file || st.st_size < 27) return false;
    // The last page starts within the last 64 KB (a page holds at most 65307 bytes).
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    // A page is at most 27 + 255 + 255 * 255 = 65307 bytes, so the last 65536 bytes always hold
    // the start of the final page. Shorter files are read whole.
    const uint64_t start = length > 65536 ? length - 65536 : 0;
    std::vector<uint8_t> tail(static_cast<size_t>(length - start));
    const ssize_t got = readFully(file.get(), tail.data(), tail.size(), static_cast<off_t>(start));
    if (got < 0 || static_cast<size_t>(got) != tail.size()) return false;
    // Scans backward from the last offset where a 27-byte header fits. The first capture pattern
    // with stream version 0 and an in-range segment table decides the result.
    for (size_t at = tail.size() - 27 + 1; at-- > 0;) {
        const uint8_t* page = tail.data() + at;
        if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0) continue;
        const size_t segments = page[26];
        // A segment table reaching past the end means this match is not a real page, so the scan
        // continues further back.
        if (at + 27 + segments > tail.size()) continue;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += page[27 + i];
        // The page must run exactly to the end of the file; else it was cut.
        return at + 27 + segments + body == tail.size() && (page[5] & 0x04) != 0;
    }
    return false;
}

bool FileSignature::isKind(const std::string& path, Kind kind)
{
    return kindOfFile(path) == kind;
}

std::string FileSignature::demuxerFor(Kind kind)
{
    switch (kind) {
    case Kind::Mpeg4Audio:
    case Kind::QuickTimeMovie: return "mov";
    case Kind::Adts: return "aac";
    case Kind::Mp3: return "mp3";
    case Kind::SunAudio: return "au";
    case Kind::Flac: return "flac";
    case Kind::OggVorbis:
    case Kind::OggOpus: return "ogg";
    case Kind::WavPack: return "wv";
    case Kind::Caf: return "caf";
    case Kind::Wave64: return "w64";
    // RF64 and BW64 go to the WAVE demuxer. Kinds without a demuxer here return empty so that
    // FFmpeg probes the file.
    case Kind::Rf64: return "wav";
    default: return {};
    }
}

// Unknown, Matroska, plain Ogg and the RIFF and IFF variants are not listed, so the importer still
// tries them.
bool FileSignature::isNeverSound(Kind kind)
{
    switch (kind) {
    case Kind::Empty:
    case Kind::Text:
    case Kind::Midi:
    case Kind::Pdf:
    case Kind::Png:
    case Kind::Jpeg:
    case Kind::Gif:
    case Kind::Zip:
    case Kind::Gzip:
    case Kind::Executable:
        return true;
    default:
        return false;
    }
}

std::string FileSignature::describe(Kind kind)
{
    switch (kind) {
    // Unknown gives an empty string, so a refusal message can leave out the "seems to be" part.
    case Kind::Unknown: return {};
    case Kind::Empty: return "an empty file";
    case Kind::Text: return "a text file";
    case Kind::Mpeg4Audio: return "an MPEG-4 audio file";
    case Kind::QuickTimeMovie: return "a QuickTime movie";
    case Kind::Adts: return "an AAC stream";
    case Kind::Mp3: return "an MP3 file";
    case Kind::SunAudio: return "a Sun audio file";
    case Kind::System7Sound: return "a System 7 sound file";
    case Kind::Aiff: return "an AIFF file";
    case Kind::Aifc: return "an AIFF-C file";
    case Kind::Wave: return "a WAVE file";
    case Kind::Ogg: return "an Ogg file";
    case Kind::OggVorbis: return "an Ogg Vorbis file";
    case Kind::OggOpus: return "an Opus file";
    case Kind::WavPack: return "a WavPack file";
    case Kind::Caf: return "a Core Audio Format file";
    case Kind::Wave64: return "a Wave64 file";
    case Kind::Rf64: return "an RF64 file";
    case Kind::Flac: return "a FLAC file";
    case Kind::Matroska: return "a Matroska or WebM file";
    case Kind::Midi: return "a MIDI file (notes, not recorded sound)";
    case Kind::Pdf: return "a PDF document";
    case Kind::Png: return "a PNG image";
    case Kind::Jpeg: return "a JPEG image";
    case Kind::Gif: return "a GIF image";
    case Kind::Zip: return "a ZIP archive";
    case Kind::Gzip: return "a gzip-compressed file";
    case Kind::Executable: return "a program";
    case Kind::OtherRiff: return "a RIFF file that is not WAVE";
    case Kind::OtherIff: return "an IFF file that is neither AIFF nor AIFF-C";
    }
    return {};
}

} // namespace aurovel
