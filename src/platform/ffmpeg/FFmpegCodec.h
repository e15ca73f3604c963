#pragma once
// One FFmpeg decoder or encoder between a stored stream format (IMA 4:1, µ-law,
// A-law, MACE, linear PCM; see FFmpegFormats) and interleaved 32-bit floats at
// the same rate and channel count.
//
// Samples keep the scale the rest of the system uses for stored integers: 8-bit
// values are taken as multiples of 1/127, 16-bit ones of 1/32767, and 24- and
// 32-bit ones of 2^-31, and floats are written back on the same scales (16-bit
// rounded to the nearest step), so that PCM passes through a decode and an
// encode unchanged.
//
// Not thread-safe: one thread at a time uses an object.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "values/StreamDescription.h"

namespace aurovel {

class FFmpegCodec {
public:
    // A decoder of packets in `format`, or null with the reason in *error.
    static std::unique_ptr<FFmpegCodec> decoder(const AudioStreamBasicDescription& format, std::string* error = nullptr);
    // An encoder into packets of `format`, or null with the reason in *error.
    static std::unique_ptr<FFmpegCodec> encoder(const AudioStreamBasicDescription& format, std::string* error = nullptr);
    ~FFmpegCodec();
    FFmpegCodec(const FFmpegCodec&) = delete;
    FFmpegCodec& operator=(const FFmpegCodec&) = delete;

    bool isEncoder() const { return mEncoder; }
    uint32_t numChannels() const { return mChannels; }
    uint32_t bytesPerPacket() const { return mBytesPerPacket; }
    uint32_t framesPerPacket() const { return mFramesPerPacket; }
    const std::string& error() const { return mError; }

    // Decoding: `count` bytes of whole packets; the decoded frames are appended to
    // `out` as interleaved floats. Bytes past the last whole packet are ignored. A
    // packet the codec rejects comes out as silence of its length and is counted.
    bool decode(const uint8_t* packets, size_t count, std::vector<float>& out);
    uint64_t damagedPackets() const { return mDamagedPackets; }
    // Encoding: `numFrames` interleaved float frames; finished packets are appended
    // to `out`. Frames that do not fill a packet wait for the next call.
    bool encode(const float* frames, size_t numFrames, std::vector<uint8_t>& out);
    // After the last input: a decoder delivers the frames it still holds; an
    // encoder pads its last packet with silence and delivers everything.
    bool finishDecoding(std::vector<float>& out);
    bool finishEncoding(std::vector<uint8_t>& out);

private:
    struct State;
    FFmpegCodec(std::unique_ptr<State> state, bool encoder, const AudioStreamBasicDescription& format);
    static std::unique_ptr<FFmpegCodec> open(const AudioStreamBasicDescription& format, bool encoder, std::string* error);
    bool sendFrames(const float* frames, size_t numFrames, std::vector<uint8_t>& out);
    bool receivePackets(std::vector<uint8_t>& out);
    bool receiveFrames(std::vector<float>& out);
    bool decodeChunk(const uint8_t* data, size_t count, std::vector<float>& out);
    bool fail(const std::string& what, int code);

    std::unique_ptr<State> mState;
    bool mEncoder;
    uint32_t mChannels;
    uint32_t mBytesPerPacket;
    uint32_t mFramesPerPacket;
    std::vector<float> mPendingFrames;   // encoder input waiting for a full packet
    uint64_t mDamagedPackets = 0;
    std::string mError;
};

} // namespace aurovel
