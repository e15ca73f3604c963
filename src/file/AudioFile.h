#pragma once
// Base of every sound file reader and writer. One object stands for one file,
// opened for reading (a document's source) or for writing (one save). The base
// holds the format, serialises byte access to the file and runs the save loop; a
// subclass parses or writes its header and, where its byte order differs,
// reorders sample bytes on the way. The document turns an opened file into one
// clip per channel.
//
// Sample bytes handed out by readDataAtOffset() and taken by writeData() are in
// one canonical layout: frames interleaved, each sample a big-endian two's
// complement integer of sampleSizeInBytes() bytes, left-justified.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "file/Metadata.h"
#include "file/SampleSink.h"
#include "foundation/FileIO.h"

namespace aurovel {

class AudioMarker;
class FrameSource;
class ProgressSheet;

using MarkerList = std::vector<std::shared_ptr<AudioMarker>>;
// Descriptive tags of a file, under common names ("title", "artist", "album",
// "date", "comment", "track"), those present, in that order.
using FileTags = std::vector<std::pair<std::string, std::string>>;

class AudioFile : public std::enable_shared_from_this<AudioFile> {
public:
    // An object for writing a new file: format set, 0 frames, no file yet.
    AudioFile(double sampleRate, int32_t sampleSize, int32_t numChannels);
    virtual ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // The base part of reading: opens `path` read-only and records its length.
    // Subclasses call it, then parse their header. On failure sets errorMessage().
    bool openForReading(const std::string& path);

    // Why the last open, read or save failed ("not an AIFF file", ...).
    const std::string& errorMessage() const { return mError; }
    void setErrorMessage(const std::string& message) { mError = message; }

    int32_t sampleSizeInBits() const { return mSampleSize; }
    int32_t sampleSizeInBytes() const { return (mSampleSize + 7) / 8; }
    int32_t frameSize() const { return mNumChannels * sampleSizeInBytes(); }
    int32_t numChannels() const { return mNumChannels; }
    double sampleRate() const { return mSampleRate; }
    uint64_t numFrames() const { return mNumFrames; }
    void setNumFrames(uint64_t n) { mNumFrames = n; }
    uint64_t dataOffset() const { return mSoundDataOffset; }
    uint64_t soundDataLength() const { return mNumFrames * static_cast<uint64_t>(frameSize()); }
    uint64_t fileSize() const { return soundDataLength() + dataOffset(); }
    uint64_t fileLength() const { return mFileLength; }
    const std::string& filePath() const { return mFilePath; }
    void setFilePath(const std::string& path) { mFilePath = path; }
    // Takes ownership of a descriptor opened for writing (and reading).
    void setFile(int fd);
    int fileHandle() const { return mFile.get(); }
    void closeFile();

    MetadataPtr metadata() const { return mMetadata; }
    void setMetadata(MetadataPtr metadata) { mMetadata = std::move(metadata); }
    double bitRate() const;
    void setBitRate(double bitsPerSecond);
    uint64_t offsetOfTime(double seconds) const;

    // Readers that decode (requiresFileConversion()) answer the decoded sound,
    // one sink per channel: decoded at opening, or here, once, into sinks from
    // `makeSink`. Empty when it cannot be decoded (errorMessage() says why).
    // Other readers answer nothing: their samples are read from the file.
    virtual SampleSinkList decodedChannels(const SampleSinkFactory& makeSink) { return {}; }

    virtual MarkerList markers() const { return {}; }
    // The tags the file carries (none for formats whose tags are not read).
    virtual FileTags tags() const { return {}; }
    virtual void setMarkers(const MarkerList&) {}
    virtual bool canSaveMarkers() const { return false; }
    virtual bool requiresFileConversion() const { return false; }
    // True when the raw sample bytes are plain little-endian two's complement
    // integers, left-justified (readers may then skip the canonical conversion).
    virtual bool storesLittleEndianPcm() const { return false; }
    // Formats with options ask the user here; false when the user cancels.
    virtual bool showOptionsDialog() { return true; }
    // The document type name this object reads and writes ("AIFF Audio").
    virtual std::string typeName() const { return {}; }

    // Reads up to numBytes at a byte offset, in the canonical layout; shorter at
    // the end of the file. Thread-safe. The last block read (at least 256 KB) is
    // kept, so that the clips of the other channels, which read the same
    // interleaved frames right after, and the next blocks of a reader going
    // forward are served from memory.
    virtual std::vector<uint8_t> readDataAtOffset(uint64_t offset, uint32_t numBytes);
    // Writes canonical-layout bytes at a byte offset. False (with errorMessage())
    // when the write fails or is short.
    virtual bool writeData(const uint8_t* bytes, size_t count, int64_t offset);
    // Converts interleaved floats to the file's sample size and writes them at a
    // frame offset from dataOffset(). Text export writes them its own way.
    virtual bool writeFloatData(const float* interleaved, size_t numFloats, int64_t frameOffset);

    // Writers override these. writeHeader() is called once, before any sample,
    // with the final numFrames; it refuses (false, errorMessage()) a format or
    // size the file cannot hold, before writing anything.
    virtual bool writeHeader() { return true; }
    virtual bool finalizeWriting() { return true; }

    // Files a format keeps beside its own (the Sound Designer II companion). A
    // save writes the file under a temporary name and renames it into place;
    // these move the companions along, or remove them when the save is dropped.
    virtual bool moveCompanionFiles(const std::string& toPath) { return true; }
    virtual void removeCompanionFiles() {}

    // The save loop: writes the frames of `source` (taking its channel count)
    // into this object's file in blocks, reporting progress. False when cancelled
    // or failed. Formats that encode (AIFF-C) run their own loop.
    virtual bool saveFrames(const FrameSource& source, ProgressSheet* progress);
    bool wasCancelled() const { return mCancelled; }

    // Reads the first `count` bytes of the file at `path`; false when it is shorter
    // or cannot be read. The header tests of the readers use it.
    static bool readFileStart(const std::string& path, uint8_t* destination, size_t count);

    // Raw bytes of the file (no reordering), under the lock. Returns bytes read.
    size_t readRaw(uint64_t offset, void* destination, size_t count);

    std::recursive_mutex& accessLock() { return mAccessLock; }

protected:
    double mSampleRate;
    int32_t mSampleSize;
    int32_t mNumChannels;
    uint64_t mNumFrames = 0;
    uint64_t mSoundDataOffset = 0;
    uint64_t mFileLength = 0;
    MetadataPtr mMetadata;
    FileDescriptor mFile;
    std::string mFilePath;
    std::recursive_mutex mAccessLock;
    bool mIsFloat = false;
    bool mIsLittleEndian = false;
    bool mCancelled = false;
    std::string mError;

private:
    // The last block readDataAtOffset() read, with what followed it (under
    // mAccessLock); cleared by writes.
    std::vector<uint8_t> mLastBlock;
    uint64_t mLastBlockOffset = 0;
};

// A Pascal string: a length byte followed by at most 255 bytes of `text`.
std::vector<uint8_t> copyCStringToPString(const std::string& text);

} // namespace aurovel
