#pragma once
// Delivers its source's tracks at another sample rate. The tracks are interleaved
// into one stream for an AudioConverterWrapper, which pulls them as it needs them,
// and its output is split back into tracks. When the source's data ends the
// converter drains its delay, so n input frames come out as
// round(n x output rate / input rate) frames and nothing is lost at the end.
//
// The channel count is the number of tracks the source actually delivers: when the
// first answer has a different count from the one given at creation, the
// converter is rebuilt for that count before anything is converted.
#include <cstdint>
#include <memory>
#include <vector>

#include "datasource/DataSource.h"

namespace aurovel {

class AudioConverterWrapper;

class SampleRateConverter : public DataSource {
public:
    SampleRateConverter(double inputSampleRate, double outputSampleRate, int32_t numChannels);
    ~SampleRateConverter() override;
    SampleRateConverter(const SampleRateConverter&) = delete;
    SampleRateConverter& operator=(const SampleRateConverter&) = delete;

    // Makes the converter for the two rates and the channel count; on failure logs
    // "AudioConverter initWithInputFormat:outputFormat: error in AudioConverterNew()"
    // and requests produce nothing.
    void setUpConverter();
    void setConverter(std::shared_ptr<AudioConverterWrapper> converter);
    const std::shared_ptr<AudioConverterWrapper>& converter() const { return mConverter; }

    void setSource(std::shared_ptr<DataSource> source);
    const std::shared_ptr<DataSource>& source() const { return mSource; }

    // Converted frames, the same array and buffers every time; null at the end of
    // the data, for a request of 0 frames, and without a converter or a source.
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;

    // The converter's input: interleaves the next frames of the source for a
    // request of `ioSize` bytes; `ioSize` becomes the bytes supplied (0 at the end).
    // A short answer is logged ("SRC input: requestedNumFrames = %d, *ioSize = %d",
    // both in bytes). Always returns 0.
    int32_t fillBuffer(const void*& data, uint32_t& ioSize);

    double inputSampleRate() const { return mInputSampleRate; }
    double outputSampleRate() const { return mOutputSampleRate; }
    uint32_t numChannels() const { return mNumChannels; }

private:
    class Input;
    void prime(int32_t numFrames);

    std::shared_ptr<AudioConverterWrapper> mConverter;
    std::shared_ptr<Input> mInput;   // the converter's source; calls fillBuffer()
    uint32_t mNumChannels;
    std::vector<float> mInputData;    // interleaved input handed to the converter
    std::vector<float> mOutputData;   // interleaved output of the converter
    TrackData mOutputArray;
    std::shared_ptr<DataSource> mSource;
    double mInputSampleRate;
    double mOutputSampleRate;

    // The first answer of the source, read before the converter starts so that the
    // converter can be sized from it; handed to the converter before anything else.
    bool mPrimed = false;
    TrackData mPrimedData;
    size_t mPrimedOffset = 0;
};

} // namespace aurovel
