#pragma once
// RIFF WAVE: a 'RIFF' container of form type 'WAVE' holding a 'fmt ' chunk
// (format tag, channels, rate, block alignment, bits per sample), a 'data' chunk
// of little-endian interleaved samples (8-bit samples unsigned with an offset of
// 128) and, optionally, markers.
//
// Read: integer PCM (format 1) and WAVE_FORMAT_EXTENSIBLE with an integer
// subformat, 1 to 32 bits in containers of 1 to 4 bytes, read in place; 32- and
// 64-bit IEEE float (format 3, or the extensible float subformat), decoded once
// into the document's 32-bit float sinks as they are, beyond full scale too (a
// value a 32-bit float cannot hold, NaN or infinity, becomes 0). The sample size
// of float files is 32 bits and the metadata records the floats' own size
// (kFloatSampleSizeKey). Other codecs are refused. When the valid bits fill less
// than the container, the samples are normally left-justified (low bits zero);
// some writers put them in the low bits instead, which is recognised from the
// data when the file is opened.
//
// Written: format 1 PCM of 8, 16, 24 or 32 bits (8-bit unsigned); other sample
// sizes are stored in the next whole number of bytes, quantised to their size.
// Sound that came from floats (a float WAVE, AIFF-C 'fl32' or 'fl64') saved at
// 32 bits is written as 32-bit IEEE float (format 3, with a 'fact' chunk),
// unclipped.
//
// Markers: this system's own 'MARK' chunk (the AIFF marker chunk with
// little-endian numbers, names in Mac OS Roman). Files without it have their
// standard cue points read instead: 'cue ' positions (dwSampleOffset) named by the
// 'labl' entries of a 'LIST'/'adtl' chunk. Saving writes both, so that other
// programs see the markers too.
//
// Tags: a 'LIST' chunk of type 'INFO' (INAM title, IART artist, IPRD album,
// ICRD date, ICMT comment, ITRK track), read and written, texts in UTF-8.
//
// Sound data of 4 GiB or more does not fit the 32-bit sizes of RIFF: such files
// are written as RF64 (the EBU's 64-bit WAVE: an 'RF64' header and a 'ds64'
// chunk with the 64-bit sizes, 0xFFFFFFFF in the 32-bit fields), and read
// natively, as are BW64 files. Every file written keeps a 'JUNK' chunk of the
// size of 'ds64' after its header, so that it can be turned into RF64 in place.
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

class WaveFile : public AudioFile {
public:
    // An object for writing a new file (see AudioFile).
    WaveFile(double sampleRate, int32_t sampleSize, int32_t numChannels);

    // Whether the file starts with a 'RIFF' header of form type 'WAVE'.
    static bool validateFileHeader(const std::string& path);
    // Opens a WAVE file for reading. nullptr when it cannot be read, with a
    // one-line reason in *error (when given).
    static std::shared_ptr<WaveFile> initWithContentsOfFile(const std::string& path, std::string* error = nullptr);

    // Float files: the samples, one sink per channel from `makeSink` (decoded on
    // the first call; later calls answer the same sinks). Integer files: nothing
    // (their samples are read in place).
    SampleSinkList decodedChannels(const SampleSinkFactory& makeSink) override;
    bool requiresFileConversion() const override { return mFloatSamples; }

    MarkerList markers() const override { return mMarkers; }
    // From the LIST/INFO chunk: INAM, IART, IPRD, ICRD, ICMT, ITRK (or IPRT).
    FileTags tags() const override { return mTags; }
    void setMarkers(const MarkerList& markers) override { mMarkers = markers; }
    bool canSaveMarkers() const override { return true; }
    std::string typeName() const override { return "Wave Audio"; }

    // Sample bytes in the canonical layout (big-endian two's complement,
    // left-justified). Reads stop at the end of the sound data. 32-bit floats
    // come out as integers (x * 2^31, rounded, clipped); 64-bit floats are only
    // read decoded (nothing here).
    std::vector<uint8_t> readDataAtOffset(uint64_t offset, uint32_t numBytes) override;
    // Takes canonical bytes and stores them in the file's own layout.
    bool writeData(const uint8_t* bytes, size_t count, int64_t offset) override;
    // Float files store the floats as they are; others convert (AudioFile).
    bool writeFloatData(const float* interleaved, size_t numFloats, int64_t frameOffset) override;

    // Writes RIFF, fmt, the marker chunks (when there are markers) and the data
    // header from byte 0; dataOffset() is then where the first frame goes.
    // Sound data too large for RIFF's 32-bit sizes is written as RF64. Refuses,
    // before writing anything, a format WAVE cannot describe.
    bool writeHeader() override;
    // Adds the pad byte that ends an odd-sized data chunk.
    bool finalizeWriting() override;

    // The offset of the first chunk with this ID at or after `startOffset`
    // (see ChunkWalker). nullopt when there is none in the file.
    std::optional<uint64_t> findOffsetOfChunk(FourCharCode chunkID, uint64_t startOffset);

    // Size of the whole 'MARK' chunk that writeHeader() writes; 0 without markers.
    uint64_t markerChunkSize() const;
    // Sizes of the 'cue ' and 'LIST'/'adtl' chunks written beside it (0 without
    // markers, or without named markers for the list).
    uint64_t cueChunkSize() const;
    uint64_t labelListChunkSize() const;
    // Appends the 'MARK', 'cue ' and 'LIST' chunks to `out`.
    void writeMarkerChunk(std::vector<uint8_t>& out) const;
    void writeCueChunks(std::vector<uint8_t>& out) const;

    // Format details of a file that was read.
    uint16_t formatTag() const { return mFormatTag; }   // 1 PCM, 3 float (the subformat for extensible)
    bool isFloatFormat() const { return mFloatSamples; }
    // Bytes of one stored float (4 or 8); 0 for integer samples.
    uint32_t floatBytes() const { return mFloatSamples ? mFloatBytes : 0; }
    // Bits that carry the signal (sampleSizeInBits() is the container when the
    // two differ by whole bytes, e.g. 24 valid bits in 4-byte containers).
    int32_t validBitsPerSample() const { return mValidBits; }
    bool samplesInLowBits() const { return mLowJustified; }
    bool storesLittleEndianPcm() const override { return !mFloatSamples && !mLowJustified && !mOffsetEncoding; }
    uint64_t offsetToContainerChunk() const { return mOffsetToContainerChunk; }
    // Whether the file read or last written is RF64 (or BW64).
    bool isRf64() const { return mIsRf64; }
    // Size of the 'LIST'/'INFO' chunk writeHeader() writes for the tags in the
    // metadata; 0 without tags. writeInfoChunk() appends it to `out`.
    uint64_t infoChunkSize() const;
    void writeInfoChunk(std::vector<uint8_t>& out) const;

    // A marker chunk holds at most this many markers (a 16-bit count).
    static constexpr size_t kMaxMarkers = MarkerChunk::kMaxMarkers;

    // Conversions between the file's layout and the canonical one, in place, for
    // `count` bytes that start on a sample boundary (a trailing partial sample is
    // left alone).
    void convertToCanonical(uint8_t* bytes, size_t count) const;
    void convertFromCanonical(uint8_t* bytes, size_t count) const;

protected:
    // Parses the header of the file opened by openForReading(). False with
    // errorMessage() set when the file is not a readable WAVE file.
    bool readHeader();
    // The chunks markers are read from, as the header walk finds them.
    struct MarkerChunks {
        std::optional<ChunkWalker::Chunk> mark;
        std::optional<ChunkWalker::Chunk> cue;
        std::vector<ChunkWalker::Chunk> lists;
    };
    // Reads our 'MARK' chunk, or else the cue points, into markers().
    void readMarkers(const MarkerChunks& found);
    // Reads the tags of the LIST/INFO chunks among `found.lists` into tags().
    void readInfoTags(const MarkerChunks& found);
    ChunkWalker chunks();
    // Reads the 'ds64' chunk of an RF64 file into mLargeChunkSizes.
    bool readDs64();

    bool mOffsetEncoding = false;            // 8 bits or fewer: unsigned, offset 128
    uint64_t mOffsetToContainerChunk = 0;
    MarkerList mMarkers;
    FileTags mTags;
    bool mIsRf64 = false;
    // Chunk sizes from 'ds64' (the data chunk's first).
    std::vector<std::pair<FourCharCode, uint64_t>> mLargeChunkSizes;

private:
    // Decides from the first samples whether narrow samples sit in the low bits.
    void detectJustification();

    // Reads the float samples into sinks from `makeSink`; empty with
    // errorMessage() set when they cannot be stored.
    SampleSinkList decodeFloats(const SampleSinkFactory& makeSink);

    uint16_t mFormatTag = 1;
    int32_t mValidBits;
    bool mFloatSamples = false;   // stored as IEEE floats
    uint32_t mFloatBytes = 4;     // of one stored float: 4 or 8
    bool mLowJustified = false;
    bool mDecoded = false;
    SampleSinkList mDecodedChannels;
};

} // namespace aurovel
