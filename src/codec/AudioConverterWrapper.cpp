#include "codec/AudioConverterWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "codec/AudioConverterSource.h"
#include "codec/CodecConverter.h"
#include "foundation/Log.h"
#include "platform/soxr/SoxrResampler.h"

namespace aurovel {

namespace {

// Input is asked for in pieces of at most this many frames, and at least the
// smaller number, so a nearly full output buffer does not cause tiny reads.
constexpr size_t kMaxInputFrames = 4096;
constexpr size_t kMinInputFrames = 256;

} // namespace

// The rate converter with the state of one stream: output that did not fit the
// caller's buffer waits in `staged` for the next request. A converter between a
// stored format and floats has a codec instead of a resampler.
struct AudioConverterWrapper::Converter {
    std::unique_ptr<SoxrResampler> resampler;
    std::unique_ptr<CodecConverter> codec;
    size_t channels = 0;
    std::vector<float> staged;   // interleaved frames
    size_t stagedStart = 0;      // frames
    size_t stagedEnd = 0;        // frames
    bool inputEnded = false;
    bool drained = false;

    size_t stagedFrames() const { return stagedEnd - stagedStart; }

    // Moves up to `room` staged frames to `out`; returns how many.
    size_t takeStaged(float* out, size_t room)
    {
        const size_t n = std::min(room, stagedFrames());
        if (n) std::memcpy(out, staged.data() + stagedStart * channels, n * channels * sizeof(float));
        stagedStart += n;
        if (stagedStart == stagedEnd) stagedStart = stagedEnd = 0;
        return n;
    }

    // Gives the resampler all `frames` frames of `input`: output goes to `out` while
    // there is room and to the staging buffer after that, so that nothing of the
    // caller's input has to outlive this call.
    bool feed(const float* input, size_t frames, float* out, size_t room, size_t& produced)
    {
        while (frames > 0) {
            size_t used = 0;
            size_t done = 0;
            bool direct = produced < room;
            if (direct) {
                if (!resampler->process(input, frames, used, out + produced * channels, room - produced, done))
                    return false;
                produced += done;
                direct = used > 0 || done > 0;
            }
            if (!direct) {
                const double expected = std::ceil(static_cast<double>(frames) * resampler->ratio());
                const size_t need = static_cast<size_t>(expected) + 64;
                if (staged.size() < (stagedEnd + need) * channels) staged.resize((stagedEnd + need) * channels);
                if (!resampler->process(input, frames, used, staged.data() + stagedEnd * channels, need, done))
                    return false;
                stagedEnd += done;
                if (used == 0 && done == 0) return false;   // the resampler makes no progress
            }
            input += used * channels;
            frames -= used;
        }
        return true;
    }
};

AudioConverterWrapper::AudioConverterWrapper(std::unique_ptr<Converter> converter, const StreamDescription& input,
                                             const StreamDescription& output)
    : mConverter(std::move(converter)), mInputFormat(input), mOutputFormat(output)
{
}

AudioConverterWrapper::~AudioConverterWrapper() = default;

std::shared_ptr<AudioConverterWrapper> AudioConverterWrapper::newConverter(const StreamDescription& input,
                                                                           const StreamDescription& output)
{
    if (input.isNativeFloat() != output.isNativeFloat()) {
        // Decoding or encoding through the codec services.
        auto converter = std::make_unique<Converter>();
        converter->channels = input.numChannels();
        converter->codec = CodecConverter::create(input, output);
        if (!converter->codec) return nullptr;
        return std::shared_ptr<AudioConverterWrapper>(new AudioConverterWrapper(std::move(converter), input, output));
    }
    if (!input.isNativeFloat() || !output.isNativeFloat() || input.numChannels() != output.numChannels())
        return nullptr;
    auto converter = std::make_unique<Converter>();
    converter->channels = input.numChannels();
    converter->resampler = SoxrResampler::create(input.sampleRate(), output.sampleRate(), input.numChannels());
    if (!converter->resampler) return nullptr;
    return std::shared_ptr<AudioConverterWrapper>(new AudioConverterWrapper(std::move(converter), input, output));
}

std::shared_ptr<AudioConverterWrapper> AudioConverterWrapper::converterWithInputFormat(const StreamDescription& input,
                                                                                       const StreamDescription& output)
{
    auto converter = newConverter(input, output);
    if (!converter) Log::write("AudioConverterWrapper initWithInputFormat:outputFormat: error in AudioConverterNew()");
    return converter;
}

void AudioConverterWrapper::setSource(std::shared_ptr<AudioConverterSource> source)
{
    mSource = std::move(source);
}

int32_t AudioConverterWrapper::setDecompressionMagicCookie(const std::optional<std::vector<uint8_t>>& cookie)
{
    if (!cookie) return 0;
    // The codecs behind the codec path (IMA 4:1, µ-law, A-law, MACE, PCM) need no
    // configuration: a cookie is accepted and has nothing to change.
    if (mConverter->codec) return 0;
    Log::format("AudioConverterSetProperty (kAudioConverterDecompressionMagicCookie) error: %d",
                static_cast<int>(kPropertyNotSupportedStatus));
    return kPropertyNotSupportedStatus;
}

uint32_t AudioConverterWrapper::outputBufferSizeForLength(uint32_t inputBytes) const
{
    const uint32_t inBytesPerFrame = mInputFormat.description()->mBytesPerFrame;
    const uint32_t outBytesPerFrame = mOutputFormat.description()->mBytesPerFrame;
    if (mConverter && mConverter->codec) return mConverter->codec->outputBufferSizeForLength(inputBytes);
    if (!mConverter || inBytesPerFrame == 0) return 0;
    const double frames = std::ceil(static_cast<double>(inputBytes / inBytesPerFrame) * mOutputFormat.sampleRate() /
                                    mInputFormat.sampleRate());
    const double bytes = frames * outBytesPerFrame;
    if (!(bytes < static_cast<double>(std::numeric_limits<uint32_t>::max()))) return 0;
    return static_cast<uint32_t>(bytes);
}

void AudioConverterWrapper::requestData(std::vector<uint8_t>& buffer)
{
    if (!mSource) {
        buffer.clear();
        return;
    }
    uint32_t bytes = static_cast<uint32_t>(std::min<size_t>(buffer.size(), std::numeric_limits<uint32_t>::max()));
    fillBuffer(buffer.data(), bytes);
    buffer.resize(bytes);
}

int32_t AudioConverterWrapper::fillBuffer(void* output, uint32_t& ioOutputBytes)
{
    const uint32_t room = ioOutputBytes;
    ioOutputBytes = 0;
    if (!mSource) return mStatus;
    Converter& c = *mConverter;
    if (c.codec) {
        ioOutputBytes = room;
        mStatus = c.codec->fill(*this, output, ioOutputBytes);
        return mStatus;
    }
    const size_t inBytesPerFrame = mInputFormat.description()->mBytesPerFrame;
    const size_t outBytesPerFrame = mOutputFormat.description()->mBytesPerFrame;
    const size_t roomFrames = room / outBytesPerFrame;
    float* out = static_cast<float*>(output);

    int32_t status = 0;
    size_t produced = out ? c.takeStaged(out, roomFrames) : 0;
    while (out && produced < roomFrames && !c.drained) {
        float* dst = out + produced * c.channels;
        const size_t want = roomFrames - produced;
        if (c.inputEnded) {
            // Everything has gone in: drain what the filter still holds.
            size_t done = 0;
            if (!c.resampler->flush(dst, want, done)) {
                status = kConversionFailedStatus;
                break;
            }
            produced += done;
            if (done == 0) c.drained = true;
            continue;
        }
        const size_t wantInput = std::clamp(static_cast<size_t>(static_cast<double>(want) / c.resampler->ratio()),
                                            kMinInputFrames, kMaxInputFrames);
        uint32_t size = static_cast<uint32_t>(wantInput * inBytesPerFrame);
        const void* data = nullptr;
        status = readRawDataIntoBuffer(data, size);
        if (status != 0) break;   // the request ends here; the stream goes on next time
        const size_t frames = std::min<size_t>(size, wantInput * inBytesPerFrame) / inBytesPerFrame;
        if (frames == 0 || !data) {
            c.inputEnded = true;
            continue;
        }
        if (!c.feed(static_cast<const float*>(data), frames, out, roomFrames, produced)) {
            status = kConversionFailedStatus;
            break;
        }
    }
    ioOutputBytes = static_cast<uint32_t>(produced * outBytesPerFrame);
    mStatus = status;
    return status;
}

int32_t AudioConverterWrapper::readRawDataIntoBuffer(const void*& data, uint32_t& ioSize)
{
    if (!mSource) {
        data = nullptr;
        ioSize = 0;
        return kEndOfFileStatus;
    }
    return mSource->readRawDataIntoBuffer(data, ioSize);
}

uint64_t AudioConverterWrapper::damagedPackets() const
{
    return mConverter && mConverter->codec ? mConverter->codec->damagedPackets() : 0;
}

void AudioConverterWrapper::reset()
{
    Converter& c = *mConverter;
    mStatus = 0;
    if (c.codec) {
        if (!c.codec->reset()) mStatus = kConversionFailedStatus;
        return;
    }
    c.resampler->clear();
    c.stagedStart = c.stagedEnd = 0;
    c.inputEnded = false;
    c.drained = false;
    mStatus = 0;
}

} // namespace aurovel
