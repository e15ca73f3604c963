/*
 * Drives AudioConverterWrapper from an in-memory source of interleaved float sine frames and
 * checks that the total output frames equal the input frames times outRate/inRate, rounded, for
 * many pairs of rates, source piece sizes and request sizes. FrameSource answers each read with a
 * queued status and no data, or with at most `piece` frames copied into a scratch buffer it
 * overwrites on the next call; convertAll keeps requesting until it gets an empty buffer. Other
 * tests cover an empty or detached source, a source status that ends only the current request,
 * formats the converter refuses and the log lines they produce, magic cookies, output buffer
 * sizing, and reset after the stream has ended.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>

#include "codec/AudioConverterSource.h"
#include "codec/AudioConverterWrapper.h"
#include "foundation/Log.h"

using namespace aurovel;

namespace {

// Interleaved float frames, handed out in answers of at most `piece` frames; a
// status from `statuses` is returned instead of data as long as any are left.
class FrameSource : public AudioConverterSource {
public:
    // The default piece of 100000 frames exceeds most inputs here, so by default only the
    // requested byte size limits an answer.
    FrameSource(std::vector<float> samples, uint32_t channels, size_t piece = 100000)
        : mSamples(std::move(samples)), mChannels(channels), mPiece(piece)
    {
    }
    // Queued statuses come first, returned with ioSize 0 and data left untouched; once the samples
    // run out, the answer is status 0 with ioSize 0.
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override
    {
        ++mCalls;
        if (!mStatuses.empty()) {
            const int32_t status = mStatuses.front();
            mStatuses.pop_front();
            ioSize = 0;
            return status;
        }
        const size_t bytesPerFrame = mChannels * sizeof(float);
        const size_t left = (mSamples.size() - mOffset) / mChannels;
        // Whole frames only: for stereo (8 bytes a frame) with ioSize 100, piece 7 and plenty
        // left, min(left, 7, 12) gives 7 frames, 56 bytes.
        const size_t frames = std::min({left, mPiece, static_cast<size_t>(ioSize) / bytesPerFrame});
        // Hand out a copy that is overwritten on the next call, as real sources do.
        mScratch.assign(mSamples.begin() + static_cast<std::ptrdiff_t>(mOffset),
                        mSamples.begin() + static_cast<std::ptrdiff_t>(mOffset + frames * mChannels));
        mOffset += frames * mChannels;
        data = mScratch.data();
        ioSize = static_cast<uint32_t>(frames * bytesPerFrame);
        return 0;
    }
    // Public so tests can queue statuses between requests.
    std::deque<int32_t> mStatuses;
    int mCalls = 0;

private:
    std::vector<float> mSamples;
    uint32_t mChannels;
    size_t mPiece;
    size_t mOffset = 0;
    std::vector<float> mScratch;
};

// Channel c carries 440*(c+1) Hz at amplitude 0.5, with frame i at time i/rate.
std::vector<float> interleavedSine(size_t frames, uint32_t channels, double rate)
{
    std::vector<float> v(frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            v[i * channels + c] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * (440.0 * (c + 1)) * i / rate));
    return v;
}

// Output frames of the whole stream, requested in buffers of `requestBytes`.
size_t convertAll(AudioConverterWrapper& converter, uint32_t requestBytes, uint32_t channels)
{
    size_t frames = 0;
    std::vector<uint8_t> buffer;
    // requestData shrinks the buffer to what it produced, so it is resized before every pass; an
    // empty answer ends the stream, and the pass limit only stops a converter that never ends.
    for (int i = 0; i < 1000000; ++i) {
        buffer.resize(requestBytes);
        converter.requestData(buffer);
        EXPECT_EQ(converter.status(), 0);
        if (buffer.empty()) break;
        EXPECT_EQ(buffer.size() % (channels * sizeof(float)), 0u);
        frames += buffer.size() / (channels * sizeof(float));
    }
    return frames;
}

} // namespace

TEST(AudioConverterWrapper, OutputLengthIsTheRoundedRatioForAnyRequestSize)
{
    struct Case {
        double inRate, outRate;
        uint32_t channels;
        size_t inputFrames, sourcePiece;
        uint32_t requestFrames;
    };
    // The cases cover up- and downsampling, equal rates, three channels, 7-frame requests,
    // 13-frame source pieces and a 10-frame input; for example 44223 * 48000 / 44100 = 48133.88,
    // which is expected as 48134.
    const Case cases[] = {
        {44100, 48000, 2, 44223, 4096, 4096},
        {44100, 48000, 2, 44223, 300, 7},
        {48000, 44100, 1, 10007, 100000, 1000},
        {8000, 44100, 1, 999, 13, 512},
        {44100, 44100, 2, 5000, 1000, 333},
        {96000, 44100, 3, 20000, 2048, 20000},
        {44100, 48000, 1, 10, 100000, 4096},
    };
    for (const Case& c : cases) {
        auto converter = AudioConverterWrapper::converterWithInputFormat(
            StreamDescription(c.inRate, static_cast<int32_t>(c.channels)),
            StreamDescription(c.outRate, static_cast<int32_t>(c.channels)));
        ASSERT_NE(converter, nullptr);
        converter->setSource(std::make_shared<FrameSource>(interleavedSine(c.inputFrames, c.channels, c.inRate),
                                                           c.channels, c.sourcePiece));
        const size_t expected = static_cast<size_t>(std::llround(c.inputFrames * c.outRate / c.inRate));
        // Request size in bytes is frames times channels times 4, the size of one float sample.
        EXPECT_EQ(convertAll(*converter, c.requestFrames * c.channels * 4, c.channels), expected)
            << c.inRate << " -> " << c.outRate << " request " << c.requestFrames;
    }
}

TEST(AudioConverterWrapper, SourceWithoutDataGivesAnEmptyBuffer)
{
    auto converter = AudioConverterWrapper::converterWithInputFormat(StreamDescription(44100, 2),
                                                                     StreamDescription(48000, 2));
    ASSERT_NE(converter, nullptr);
    // An empty sample vector makes the first read return zero frames with status 0.
    converter->setSource(std::make_shared<FrameSource>(std::vector<float>{}, 2));
    std::vector<uint8_t> buffer(4096);
    converter->requestData(buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(converter->status(), 0);
}

TEST(AudioConverterWrapper, DetachedSourceGivesAnEmptyBufferAndKeepsTheStatus)
{
    auto converter = AudioConverterWrapper::converterWithInputFormat(StreamDescription(44100, 1),
                                                                     StreamDescription(48000, 1));
    ASSERT_NE(converter, nullptr);
    auto source = std::make_shared<FrameSource>(interleavedSine(10000, 1, 44100), 1);
    // One queued status 7 makes the first request fail; after the source is detached, requests
    // give an empty buffer and keep 7 as the status.
    source->mStatuses = {7};
    converter->setSource(source);
    std::vector<uint8_t> buffer(4096);
    converter->requestData(buffer);
    EXPECT_EQ(converter->status(), 7);
    converter->setSource(nullptr);
    buffer.resize(4096);
    converter->requestData(buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(converter->status(), 7);

    // Given a non-null value so the test can see the wrapper clear it.
    const void* data = &buffer;
    uint32_t size = 100;
    // Reading directly with no source reports end of file with zero size and a null pointer.
    EXPECT_EQ(converter->readRawDataIntoBuffer(data, size), AudioConverterWrapper::kEndOfFileStatus);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data, nullptr);
}

// A source status ends the request with what has been produced, but the stream goes
// on: nothing is lost and the total is still the rounded ratio.
TEST(AudioConverterWrapper, SourceStatusEndsTheRequestNotTheStream)
{
    auto converter = AudioConverterWrapper::converterWithInputFormat(StreamDescription(44100, 2),
                                                                     StreamDescription(48000, 2));
    ASSERT_NE(converter, nullptr);
    auto source = std::make_shared<FrameSource>(interleavedSine(30000, 2, 44100), 2, 1000);
    converter->setSource(source);

    size_t frames = 0;
    std::vector<uint8_t> buffer;
    for (int i = 0; i < 10000; ++i) {
        // Every third pass queues -1234 ahead of the data; the loop ends on an empty buffer with
        // status 0, and the total must still be llround(30000 * 48000 / 44100) = 32653.
        if (i % 3 == 0) source->mStatuses.push_back(-1234);
        buffer.resize(8 * 2000);
        converter->requestData(buffer);
        // Eight bytes per stereo float frame.
        frames += buffer.size() / 8;
        if (buffer.empty() && converter->status() == 0) break;
        if (converter->status() != 0) {
            EXPECT_EQ(converter->status(), -1234);
        }
    }
    EXPECT_EQ(frames, static_cast<size_t>(std::llround(30000 * 48000.0 / 44100.0)));
}

TEST(AudioConverterWrapper, RefusedFormatsAreLogged)
{
    StreamDescription compressed(44100, 2);
    compressed.setFormat(kAudioFormatAppleIMA4);
    compressed.useAudioFormatToValidateDescription();
    // The refused pairs change the channel count, use a zero or NaN rate, have zero channels, or
    // decode compressed input while changing the rate.
    const std::pair<StreamDescription, StreamDescription> cases[] = {
        {StreamDescription(44100, 2), StreamDescription(48000, 1)},   // channel reshaping
        {StreamDescription(0.0, 2), StreamDescription(48000, 2)},
        {StreamDescription(44100, 2), StreamDescription(std::nan(""), 2)},
        {StreamDescription(44100, 0), StreamDescription(48000, 0)},
        {compressed, StreamDescription(48000, 2)},   // decoding does not change the rate
    };
    for (const auto& [in, out] : cases) {
        LogCapture log;
        EXPECT_EQ(AudioConverterWrapper::converterWithInputFormat(in, out), nullptr);
        EXPECT_TRUE(log.contains("AudioConverterWrapper initWithInputFormat:outputFormat: error in AudioConverterNew()"));
        // newConverter refuses the same pairs without logging, so the log line comes from
        // converterWithInputFormat.
        LogCapture quiet;
        EXPECT_EQ(AudioConverterWrapper::newConverter(in, out), nullptr);
        EXPECT_EQ(quiet.text(), "");
    }
}

TEST(AudioConverterWrapper, CookiesAndBufferSizes)
{
    auto converter = AudioConverterWrapper::converterWithInputFormat(StreamDescription(44100, 2),
                                                                     StreamDescription(48000, 2));
    ASSERT_NE(converter, nullptr);
    // No cookie succeeds with 0, while a three-byte cookie on this PCM converter is refused and
    // logged.
    EXPECT_EQ(converter->setDecompressionMagicCookie(std::nullopt), 0);
    LogCapture log;
    EXPECT_NE(converter->setDecompressionMagicCookie(std::vector<uint8_t>{1, 2, 3}), 0);
    EXPECT_TRUE(log.contains("AudioConverterSetProperty (kAudioConverterDecompressionMagicCookie) error: "));
    // The output buffer scales by the rate ratio: 44100 * 8 bytes in gives 48000 * 8 out, and 0
    // gives 0.
    EXPECT_EQ(converter->outputBufferSizeForLength(44100 * 8), 48000u * 8);
    EXPECT_EQ(converter->outputBufferSizeForLength(0), 0u);
}

TEST(AudioConverterWrapper, ResetStartsANewStream)
{
    auto converter = AudioConverterWrapper::converterWithInputFormat(StreamDescription(44100, 1),
                                                                     StreamDescription(48000, 1));
    ASSERT_NE(converter, nullptr);
    converter->setSource(std::make_shared<FrameSource>(interleavedSine(1000, 1, 44100), 1));
    // 1000 * 48000 / 44100 = 1088.4, which rounds to 1088.
    EXPECT_EQ(convertAll(*converter, 4096, 1), 1088u);
    converter->setSource(std::make_shared<FrameSource>(interleavedSine(1000, 1, 44100), 1));
    // reset restarts the stream with the current source, which yields 1088 frames again.
    EXPECT_EQ(convertAll(*converter, 4096, 1), 0u);   // the stream has ended
    converter->reset();
    EXPECT_EQ(convertAll(*converter, 4096, 1), 1088u);
}
