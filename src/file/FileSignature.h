#pragma once
// What a file is, told from its first bytes (and, for System 7 sounds, from the
// resource fork kept beside it): the header tests of the compressed and movie
// types, the demuxer the importer opens each with, and a short description of
// files that are not sound at all, for the messages that refuse them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace aurovel {

class FileSignature {
public:
    enum class Kind {
        Unknown,
        Empty,
        Text,
        // Sound the importer reads.
        Mpeg4Audio,        // ISO media file with an audio brand (M4A, M4B, M4P)
        QuickTimeMovie,    // QuickTime or other ISO media file
        Adts,              // raw AAC
        Mp3,
        SunAudio,
        System7Sound,
        Flac,
        OggVorbis,
        OggOpus,
        WavPack,
        Caf,               // Core Audio Format
        Wave64,            // Sony Wave64 ("riff" and its GUID)
        Rf64,              // RF64 or BW64: WAVE with 64-bit sizes
        // Sound read by other readers.
        Aiff,
        Aifc,
        Wave,
        // Other things a file may be.
        Ogg,               // Ogg with another codec than Vorbis or Opus
        Matroska,
        Midi,
        Pdf,
        Png,
        Jpeg,
        Gif,
        Zip,
        Gzip,
        Executable,
        OtherRiff,
        OtherIff,
    };

    // Bytes looked at from the start of a file.
    static constexpr size_t kHeadSize = 4096;

    // The kind of the file at `path` (Unknown when it cannot be read).
    static Kind kindOfFile(const std::string& path);
    // The kind of the first bytes of a file of `fileLength` bytes (no System 7
    // sounds kept in resource forks: those need the path).
    static Kind kindOfBytes(const uint8_t* head, size_t size, uint64_t fileLength);

    // Header tests of the document types served by the importer.
    static bool isMpeg4Audio(const std::string& path);
    static bool isQuickTimeMovie(const std::string& path);
    static bool isSystem7Sound(const std::string& path);
    static bool isSunAudio(const std::string& path);
    static bool isMp3(const std::string& path);
    // Whether the last Ogg page of the file is whole and ends the stream (its
    // end-of-stream flag set). Ogg announces no length: a file cut short is
    // told only by this.
    static bool oggEndsItsStream(const std::string& path);
    // Whether the file's first bytes are those of `kind`.
    static bool isKind(const std::string& path, Kind kind);

    // The FFmpeg demuxer for a kind ("mov", "mp3", "au", "aac"); empty when
    // FFmpeg should probe.
    static std::string demuxerFor(Kind kind);
    // Whether the importer should not even try a file of this kind (it is not
    // sound: text, images, documents, archives, programs).
    static bool isNeverSound(Kind kind);
    // "a text file", "a QuickTime movie", "a PNG image"; empty for Unknown.
    static std::string describe(Kind kind);

    // The length of the MPEG audio frame whose header is at `p` (4 bytes), or 0
    // when they are not a valid Layer I, II or III frame header.
    static size_t mpegAudioFrameLength(const uint8_t* p);
};

} // namespace aurovel
