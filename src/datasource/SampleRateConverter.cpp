/*
 * Converts a pull source's tracks to another sample rate through an AudioConverterWrapper that
 * pulls interleaved input by callback. The first request primes: it reads one answer from the
 * source, sized from the rate ratio, and rebuilds the converter if that answer's track count
 * differs. The converter then asks the Input object for data, which calls fillBuffer().
 * fillBuffer() hands over the primed answer before pulling the source again, interleaving its
 * tracks into mInputData. The converted interleaved output in mOutputData is split back into the
 * per-track buffers of mOutputArray, the array that every request returns.
 */
#include "datasource/SampleRateConverter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "codec/AudioConverterSource.h"
#include "codec/AudioConverterWrapper.h"
#include "values/StreamDescription.h"
#include "foundation/Log.h"

namespace aurovel {

namespace {

constexpr size_t kInitialFrames = 1024;
// Bounds the first read, so a large request or an extreme rate ratio cannot ask the source for an
// unbounded block.
constexpr int32_t kMaxPrimeFrames = 8192;

} // namespace

// The converter's source. It points back at the converter object without owning
// it; the converter object cuts the link when it goes away, in case someone else
// still holds the platform converter.
class SampleRateConverter::Input : public AudioConverterSource {
public:
    // mOwner is a raw pointer cleared by ~SampleRateConverter; after that, the converter's pulls
    // get no data and status 0, which reads as the end of the input.
    explicit Input(SampleRateConverter* owner) : mOwner(owner) {}
    int32_t readRawDataIntoBuffer(const void*& data, uint32_t& ioSize) override
    {
        if (mOwner) return mOwner->fillBuffer(data, ioSize);
        data = nullptr;
        ioSize = 0;
        return 0;
    }
    SampleRateConverter* mOwner;
};

// A negative channel count becomes 0. The converter is made at once, before any source is set, and
// prime() may make it again.
SampleRateConverter::SampleRateConverter(double inputSampleRate, double outputSampleRate, int32_t numChannels)
    : mInput(std::make_shared<Input>(this)),
      mNumChannels(static_cast<uint32_t>(std::max(0, numChannels))),
      mOutputArray(mNumChannels),
      mInputSampleRate(inputSampleRate),
      mOutputSampleRate(outputSampleRate)
{
    mInputData.reserve(kInitialFrames * mNumChannels);
    mOutputData.reserve(kInitialFrames * mNumChannels);
    for (auto& buffer : mOutputArray) buffer.reserve(kInitialFrames);
    setUpConverter();
}

SampleRateConverter::~SampleRateConverter()
{
    mInput->mOwner = nullptr;
}

void SampleRateConverter::setUpConverter()
{
    const auto channels = static_cast<int32_t>(std::min<uint32_t>(mNumChannels, INT32_MAX));
    auto converter = AudioConverterWrapper::newConverter(StreamDescription(mInputSampleRate, channels),
                                                         StreamDescription(mOutputSampleRate, channels));
    if (!converter) Log::write("AudioConverter initWithInputFormat:outputFormat: error in AudioConverterNew()");
    setConverter(std::move(converter));
}

void SampleRateConverter::setConverter(std::shared_ptr<AudioConverterWrapper> converter)
{
    mConverter = std::move(converter);
    // The new converter pulls from mInput; with a null converter every request returns null.
    if (mConverter) mConverter->setSource(mInput);
}

void SampleRateConverter::setSource(std::shared_ptr<DataSource> source)
{
    mSource = std::move(source);
}

// Reads one block sized to what numFrames output frames need: with input 48000, output 44100 and
// 512 frames, ceil(512 x 48000 / 44100) = 558 input frames are asked for. The count is kept from 1
// to 8192, and a non-finite result asks for 8192.
void SampleRateConverter::prime(int32_t numFrames)
{
    // Set first, so that priming happens once even when the source has nothing to give.
    mPrimed = true;
    const double wanted = std::ceil(static_cast<double>(numFrames) * mInputSampleRate / mOutputSampleRate);
    const int32_t k = std::isfinite(wanted) ? static_cast<int32_t>(std::clamp(wanted, 1.0, double(kMaxPrimeFrames)))
                                            : kMaxPrimeFrames;
    // mSource is non-null here, because the only caller returns early without a source.
    TrackData* answer = mSource->requestDataWithNumFrames(k);
    if (!answer || answer->empty()) return;   // the converter meets the end on its first pull
    // Copied, because the source's answer is valid only until its next request, and fillBuffer()
    // will request again.
    mPrimedData = *answer;
    mPrimedOffset = 0;
    // A different track count, or a converter that failed to build, leads to a rebuild for the
    // count actually delivered; the empty check above keeps that count at 1 or more.
    if (answer->size() != mNumChannels || !mConverter) {
        mNumChannels = static_cast<uint32_t>(answer->size());
        mOutputArray.resize(mNumChannels);
        setUpConverter();
    }
}

TrackData* SampleRateConverter::requestDataWithNumFrames(int32_t numFrames)
{
    if (numFrames <= 0 || !mSource) return nullptr;
    if (!mPrimed) prime(numFrames);
    // A failed setup or a channel count of 0 produces nothing.
    if (!mConverter || mNumChannels == 0) return nullptr;

    const size_t channels = mNumChannels;
    const size_t bytesPerFrame = channels * sizeof(float);
    // The frame count is capped so that the byte size fits the converter's uint32 size: with 2
    // channels (8 bytes a frame), at most 536870911 frames.
    const size_t frames = std::min<size_t>(static_cast<size_t>(numFrames),
                                           std::numeric_limits<uint32_t>::max() / bytesPerFrame);
    // The interleaved output buffer only grows, so steady block sizes allocate nothing after the
    // first.
    if (mOutputData.size() < frames * channels) mOutputData.resize(frames * channels);
    auto bytes = static_cast<uint32_t>(frames * bytesPerFrame);
    // The converter may call fillBuffer() several times within this call, and bytes comes back as
    // the bytes it produced, which may be fewer than asked.
    const int32_t status = mConverter->fillBuffer(mOutputData.data(), bytes);
    const size_t produced = bytes / bytesPerFrame;
    // A non-zero status or no output both end the stream for the requester.
    if (status != 0 || produced == 0) return nullptr;

    const float* in = mOutputData.data();
    // Two channels get their own deinterleaving loop without the general index multiplication.
    if (channels == 2) {
        std::vector<float>& left = mOutputArray[0];
        std::vector<float>& right = mOutputArray[1];
        left.resize(produced);
        right.resize(produced);
        for (size_t i = 0; i < produced; ++i) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
    } else {
        for (size_t c = 0; c < channels; ++c) {
            std::vector<float>& out = mOutputArray[c];
            out.resize(produced);
            for (size_t i = 0; i < produced; ++i) out[i] = in[i * channels + c];
        }
    }
    return &mOutputArray;
}

// The byte request is turned into whole frames: with 2 channels, 4100 bytes gives k = 512 frames
// of 8 bytes, with 4 bytes left over.
int32_t SampleRateConverter::fillBuffer(const void*& data, uint32_t& ioSize)
{
    const uint32_t requested = ioSize;
    const size_t channels = mNumChannels;
    // The outputs are cleared first, so every early return reports no data.
    data = nullptr;
    ioSize = 0;
    if (channels == 0) return 0;
    const size_t k = requested / (channels * sizeof(float));

    // The primed answer goes first; after it, the source itself.
    const TrackData* answer = nullptr;
    size_t offset = 0;
    bool fromSource = false;
    // Primed data still has unread frames, counted on its first track.
    if (!mPrimedData.empty() && mPrimedOffset < mPrimedData[0].size()) {
        answer = &mPrimedData;
        offset = mPrimedOffset;
    } else if (mSource && k > 0) {
        // A request of more than INT32_MAX frames is capped.
        answer = mSource->requestDataWithNumFrames(static_cast<int32_t>(std::min<size_t>(k, INT32_MAX)));
        fromSource = true;
    }

    // m stays 0 when nothing was obtained, and an ioSize of 0 tells the converter that the input
    // is over.
    size_t m = 0;
    if (answer && !answer->empty() && k > 0) {
        // Frames are counted on the first track from the current offset; a shorter answer gives a
        // short block, for example 300 frames for k = 512.
        const size_t available = (*answer)[0].size() > offset ? (*answer)[0].size() - offset : 0;
        m = std::min(available, k);
        if (mInputData.size() < m * channels) mInputData.resize(m * channels);
        float* out = mInputData.data();
        // Tracks beyond the channel count are ignored.
        const size_t given = std::min(answer->size(), channels);
        for (size_t t = 0; t < channels; ++t) {
            // A track the answer lacks, or the part of a track shorter than the first,
            // is silence: every channel keeps its own place in the stream.
            size_t n = 0;
            if (t < given) {
                const std::vector<float>& track = (*answer)[t];
                n = std::min(m, track.size() > offset ? track.size() - offset : 0);
                const float* src = track.data() + offset;
                if (channels == 2) {
                    for (size_t i = 0; i < n; ++i) out[2 * i + t] = src[i];
                } else {
                    for (size_t i = 0; i < n; ++i) out[i * channels + t] = src[i];
                }
            }
            for (size_t i = n; i < m; ++i) out[i * channels + t] = 0.0f;
        }
        // Only the primed data keeps an offset; a source answer holds at most k frames, so one
        // call uses it up.
        if (!fromSource) {
            mPrimedOffset += m;
            // Once the primed block is used up it is cleared, and later calls go to the source.
            if (mPrimedOffset >= mPrimedData[0].size()) mPrimedData.clear();
        }
    }

    data = mInputData.data();
    ioSize = static_cast<uint32_t>(m * channels * sizeof(float));
    // Only reads from the source are logged, in bytes; the final empty read at the end of the data
    // is logged too.
    if (fromSource && ioSize != requested)
        Log::format("SRC input: requestedNumFrames = %d, *ioSize = %d", static_cast<int>(requested),
                    static_cast<int>(ioSize));
    // Always 0, so the end of the data is signalled by ioSize alone.
    return 0;
}

} // namespace aurovel
