#pragma once
// Reads the packets of the first audio stream of a sound file through FFmpeg's
// demuxers (AIFF/AIFF-C, CAF, WAVE, Wave64, Sun), for formats whose packets all
// have the same size (see FFmpegFormats). Only local files are opened.
//
// Not thread-safe: one thread at a time uses an object.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "values/StreamDescription.h"

namespace aurovel {

class FFmpegAudioFile {
public:
    // Opens `path`, or null with the reason in *error. A stream whose packet size
    // cannot be told is refused.
    static std::unique_ptr<FFmpegAudioFile> open(const std::string& path, std::string* error = nullptr);
    ~FFmpegAudioFile();
    FFmpegAudioFile(const FFmpegAudioFile&) = delete;
    FFmpegAudioFile& operator=(const FFmpegAudioFile&) = delete;

    // The stored packets' format, complete with its packet layout.
    const AudioStreamBasicDescription& dataFormat() const { return mFormat; }
    // Packets the container announces; 0 when it does not tell.
    uint64_t numPackets() const { return mNumPackets; }
    // Bytes of one packet (all packets have this size).
    uint32_t maxPacketSize() const { return mFormat.mBytesPerPacket; }
    // Codec configuration bytes; empty when the stream has none.
    const std::vector<uint8_t>& magicCookie() const { return mCookie; }
    // Byte offset in the file of the first packet, as the demuxer found it.
    uint64_t dataOffset() const { return mDataOffset; }

    // Reads up to `count` whole packets starting at packet index `first` into
    // `out` (replacing its contents). Returns the number read: fewer at the end of
    // the stream, 0 past it or when the data cannot be read. A packet cut short by
    // the end of the file is not returned.
    size_t readPackets(int64_t first, size_t count, std::vector<uint8_t>& out);

private:
    struct State;
    explicit FFmpegAudioFile(std::unique_ptr<State> state);
    bool seekToPacket(int64_t index);
    bool readNextChunk();

    std::unique_ptr<State> mState;
    AudioStreamBasicDescription mFormat;
    uint64_t mNumPackets = 0;
    uint64_t mDataOffset = 0;
    std::vector<uint8_t> mCookie;
    std::vector<uint8_t> mPending;     // demuxed bytes not handed out yet
    size_t mPendingStart = 0;
    int64_t mNextPacket = 0;           // index of the packet at mPendingStart
    bool mEnded = false;
};

} // namespace aurovel
