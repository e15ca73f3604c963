#pragma once
// AIFF: a 'FORM' container of form type 'AIFF' holding a 'COMM' chunk (channels,
// frame count, sample size, 80-bit extended sample rate), an 'SSND' chunk of
// big-endian two's complement samples and, optionally, a 'MARK' chunk of named
// frame positions (names in Mac OS Roman). The title, artist and comment tags
// are kept in NAME, AUTH and ANNO chunks (read as Mac OS Roman unless they are
// UTF-8 beyond ASCII; written in UTF-8). Samples are already in the canonical
// layout, so reading and writing them needs no reordering.
//
// Files are treated as hostile: every chunk size, count and offset is checked
// against the file's length before it is used.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "file/AudioFile.h"
#include "file/ChunkWalker.h"
#include "file/MarkerChunk.h"
#include "foundation/FourCharCode.h"

namespace aurovel {

class AiffFile : public AudioFile {
public:
    // An object for writing a new file (see AudioFile).
    AiffFile(double sampleRate, int32_t sampleSize, int32_t numChannels);

    // Whether the file starts with a 'FORM' header of form type 'AIFF'.
    static bool validateFileHeader(const std::string& path);
    // Opens an AIFF file for reading. nullptr when it cannot be read, with a
    // one-line reason in *error (when given).
    static std::shared_ptr<AiffFile> initWithContentsOfFile(const std::string& path, std::string* error = nullptr);

    MarkerList markers() const override { return mMarkers; }
    // From the NAME (title), AUTH (artist) and first ANNO (comment) chunks.
    FileTags tags() const override { return mTags; }
    void setMarkers(const MarkerList& markers) override { mMarkers = markers; }
    bool canSaveMarkers() const override { return true; }
    std::string typeName() const override { return "AIFF Audio"; }

    // Writes FORM, COMM, MARK (when there are markers) and the SSND header from
    // byte 0; dataOffset() is then where the first frame goes. Refuses, before
    // writing anything, a format AIFF cannot describe or a size that does not fit
    // its 32-bit fields.
    bool writeHeader() override;
    // Adds the pad byte that ends an odd-sized SSND chunk.
    bool finalizeWriting() override;

    // The offset of the first chunk with this ID at or after `startOffset`
    // (see ChunkWalker). nullopt when there is none before the end of the file.
    std::optional<uint64_t> findOffsetOfChunk(FourCharCode chunkID, uint64_t startOffset);

    // Size of the whole MARK chunk that writeHeader() writes; 0 without markers.
    uint64_t markerChunkSize() const;
    // Reads the MARK chunk, if any, into markers().
    void readMarkerChunk();
    // Reads the NAME, AUTH and ANNO chunks, if any, into tags().
    void readTextChunks();
    // Appends the MARK chunk (markerChunkSize() bytes) to `out`.
    void writeMarkerChunk(std::vector<uint8_t>& out) const;
    // Size of the NAME, AUTH and ANNO chunks writeTextChunks() appends for the
    // title, artist and comment tags of the metadata (AIFF has no chunk for the
    // others); 0 without them.
    uint64_t textChunksSize() const;
    void writeTextChunks(std::vector<uint8_t>& out) const;
    // Appends the MARK chunk, the text chunks and the 16-byte SSND chunk header that goes before
    // `soundLength` bytes of samples (no offset, no block size).
    void writeMarkerAndSoundDataHeaders(std::vector<uint8_t>& out, uint64_t soundLength) const;

    // 0xFFFFFFFF for a value above 32 bits, else its low 32 bits.
    static uint32_t limitToUnsignedLong(int64_t value);

    uint64_t offsetToFormChunk() const { return mOffsetToFormChunk; }
    uint64_t formChunkSize() const { return mFormChunkSize; }
    uint64_t offsetToCommonChunk() const { return mOffsetToCommonChunk; }

    // A MARK chunk holds at most this many markers (a 16-bit count).
    static constexpr size_t kMaxMarkers = MarkerChunk::kMaxMarkers;

protected:
    // Parses the header of the file opened by openForReading(): FORM, COMM, SSND
    // and MARK. False with errorMessage() set when the file is not a readable
    // file of this format. AIFF-C reads its compression through the hooks below.
    bool readHeader();

    // The form type this class reads, and its name in messages.
    virtual FourCharCode formType() const;
    virtual std::string formatName() const { return "AIFF"; }
    // The format's part of the common chunk (`comm` holds `body` bytes of the
    // chunk's `commSize`, from its header on), once channels and rate are set:
    // sets the sample size. False with errorMessage() set when refused.
    virtual bool readCommonFormat(const uint8_t* comm, size_t body, uint32_t commSize, int16_t sampleSize);
    // Where the sound data starts, how many bytes of it the file holds and how
    // many frames the common chunk announces: sets the frames.
    virtual void readSoundData(uint64_t offset, uint64_t length, uint32_t commonFrames);
    ChunkWalker chunks();

    uint64_t mOffsetToFormChunk = 0;
    uint64_t mFormChunkSize = 0;
    uint64_t mOffsetToCommonChunk = 0;
    MarkerList mMarkers;
    FileTags mTags;

};

} // namespace aurovel
