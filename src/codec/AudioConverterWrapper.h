#pragma once
// Converts a stream of audio from one stream format to another, pulling its input
// from a source through AudioConverterSource. Linear PCM float streams of the same
// channel count are converted between any two rates (very high quality, linear
// phase); the delay of the rate converter is drained when the input ends, so the
// output of n input frames is exactly round(n x output rate / input rate) frames.
// Between a stored format (IMA 4:1, µ-law, A-law, MACE, the linear PCM layouts;
// see AudioFormat) and floats of the same rate and channel count it decodes or
// encodes instead (CodecConverter); an encoder's last packet is padded with silence.
//
// One thread at a time uses a converter; the source is called on the thread that
// asked for data.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "values/StreamDescription.h"

namespace aurovel {

class AudioConverterSource;

class AudioConverterWrapper {
public:
    // Status codes besides 0 (success) and the codes a source returns.
    static constexpr int32_t kEndOfFileStatus = -39;
    static constexpr int32_t kConversionFailedStatus = -50;
    static constexpr int32_t kPropertyNotSupportedStatus = 0x70726F70;   // 'prop'

    // A converter between the two formats, or null after logging
    // "AudioConverterWrapper initWithInputFormat:outputFormat: error in AudioConverterNew()".
    static std::shared_ptr<AudioConverterWrapper> converterWithInputFormat(const StreamDescription& input,
                                                                           const StreamDescription& output);
    // The same without the log line, for callers that report the failure themselves.
    static std::shared_ptr<AudioConverterWrapper> newConverter(const StreamDescription& input,
                                                               const StreamDescription& output);
    ~AudioConverterWrapper();
    AudioConverterWrapper(const AudioConverterWrapper&) = delete;
    AudioConverterWrapper& operator=(const AudioConverterWrapper&) = delete;

    // Keeps a share of the source (none detaches it).
    void setSource(std::shared_ptr<AudioConverterSource> source);
    const std::shared_ptr<AudioConverterSource>& source() const { return mSource; }

    // None does nothing and returns 0. Codec converters accept a cookie (their
    // codecs need none). Rate converters take no cookie: the refusal is logged as "AudioConverterSetProperty
    // (kAudioConverterDecompressionMagicCookie) error: %d" and returned.
    int32_t setDecompressionMagicCookie(const std::optional<std::vector<uint8_t>>& cookie);

    // Output bytes to expect for that many input bytes; 0 when it cannot be told.
    uint32_t outputBufferSizeForLength(uint32_t inputBytes) const;

    // Fills `buffer` (its length is the room offered) with converted output and
    // trims it to the bytes produced; without a source it is emptied and the status
    // is left as it was. An empty result with status 0 means the input has ended and
    // everything has come out.
    void requestData(std::vector<uint8_t>& buffer);
    // The same into raw storage: `ioOutputBytes` is the room on entry and the bytes
    // produced on return. Returns the new status.
    int32_t fillBuffer(void* output, uint32_t& ioOutputBytes);
    // The result of the most recent conversion request (0 = success).
    int32_t status() const { return mStatus; }
    // Decoding: packets so far that could not be decoded and came out as silence
    // of their length (0 for other converters).
    uint64_t damagedPackets() const;

    // The input side: forwards to the source, or without one supplies nothing and
    // returns kEndOfFileStatus.
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize);

    // Forgets the history and the end of input: the next request starts a new stream.
    void reset();

    const StreamDescription& inputFormat() const { return mInputFormat; }
    const StreamDescription& outputFormat() const { return mOutputFormat; }

private:
    struct Converter;
    AudioConverterWrapper(std::unique_ptr<Converter> converter, const StreamDescription& input,
                          const StreamDescription& output);

    std::unique_ptr<Converter> mConverter;
    std::shared_ptr<AudioConverterSource> mSource;
    int32_t mStatus = 0;
    StreamDescription mInputFormat;
    StreamDescription mOutputFormat;
};

} // namespace aurovel
