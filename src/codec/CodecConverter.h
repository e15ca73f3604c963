#pragma once
// The codec side of AudioConverterWrapper: decodes stored packets (IMA 4:1,
// µ-law, A-law, MACE, linear PCM layouts) into interleaved native floats, or
// encodes floats into packets, at one sample rate and channel count. Input is
// pulled through the wrapper's source; a request goes on pulling until the output
// buffer is full or the input has ended, and the end of input flushes the codec
// (an encoder pads its last packet with silence), so nothing is held back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "values/StreamDescription.h"

namespace aurovel {

class AudioConverterWrapper;
class FFmpegCodec;

class CodecConverter {
public:
    // A converter when one side is the system's float format and the other a
    // stored format of the same rate and channel count that the codec services
    // handle; null otherwise (the reason in *error).
    static std::unique_ptr<CodecConverter> create(const StreamDescription& input, const StreamDescription& output,
                                                  std::string* error = nullptr);
    ~CodecConverter();
    CodecConverter(const CodecConverter&) = delete;
    CodecConverter& operator=(const CodecConverter&) = delete;

    // Fills up to `ioOutputBytes` bytes (whole frames when decoding) and sets it to
    // the bytes produced; input comes from `owner`'s source. Returns the status:
    // 0, the source's own non-zero status, or the wrapper's conversion failure.
    int32_t fill(AudioConverterWrapper& owner, void* output, uint32_t& ioOutputBytes);
    uint32_t outputBufferSizeForLength(uint32_t inputBytes) const;
    // Starts a new stream: forgets held input and output and reopens the codec.
    bool reset();

    bool isEncoding() const { return mEncoding; }
    // Packets that could not be decoded and came out as silence.
    uint64_t damagedPackets() const;
    const std::string& error() const { return mError; }

private:
    CodecConverter(std::unique_ptr<FFmpegCodec> codec, const StreamDescription& input,
                   const StreamDescription& output, bool encoding);
    bool process(const uint8_t* bytes, size_t count);
    size_t takeStaged(uint8_t* out, size_t room);

    std::unique_ptr<FFmpegCodec> mCodec;
    StreamDescription mInput;
    StreamDescription mOutput;
    bool mEncoding;
    uint32_t mInputUnit;                 // bytes of one input packet or frame
    uint32_t mOutputUnit;                // bytes handed out together
    std::vector<uint8_t> mCarry;         // input short of a whole unit
    std::vector<float> mStagedFloats;    // decoded frames not handed out yet
    std::vector<uint8_t> mStagedBytes;   // encoded bytes not handed out yet
    size_t mStagedStart = 0;             // in floats or bytes
    bool mInputEnded = false;
    bool mDrained = false;
    std::string mError;
};

} // namespace aurovel
