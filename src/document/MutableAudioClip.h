#pragma once
// A clip whose samples live in a temporary sample file. It is filled by one
// writer with appendData() before it is shared; clips cut from it share the file.
// As a SampleSink it takes the channels of the decoders.
#include <memory>
#include <string>

#include "document/AudioClip.h"
#include "file/SampleSink.h"

namespace aurovel {

class TempFile;

class MutableAudioClip : public AudioClip, public SampleSink {
public:
    // A new clip on a new temporary file at `sampleRate`; nullptr (with `error`)
    // when no temporary file can be made.
    static std::shared_ptr<MutableAudioClip> clipWithSampleRate(double sampleRate = 44100.0, std::string* error = nullptr);
    // A clip on part of an existing temporary file.
    MutableAudioClip(std::shared_ptr<TempFile> tempFile, double sampleRate, uint32_t headerLength,
                     int64_t sourceOffset, int64_t numFrames);

    // Appends samples to the file. False when the file cannot be written (full
    // disk); the clip then keeps the frames it had.
    bool appendData(const float* samples, size_t count);
    bool appendData(const std::vector<float>& samples) { return appendData(samples.data(), samples.size()); }
    // Closes the last partial peak block; called after the last append.
    void finalize();

    // The decoders' sinks: a new clip per channel (clipWithSampleRate()).
    static SampleSinkFactory sinkFactory();
    bool append(const float* samples, size_t count) override { return appendData(samples, count); }
    void finish() override { finalize(); }

    std::vector<float> sampleDataAtOffset(int64_t offset, int64_t count) const override;
    std::shared_ptr<AudioClip> subdataWithOffset(int64_t offset, int64_t count) const override;

    const std::shared_ptr<TempFile>& tempFile() const { return mTempFile; }
    double sampleRate() const { return mSampleRate; }
    uint32_t headerLength() const { return mHeaderLength; }
    const std::string& errorMessage() const override { return mError; }

private:
    std::shared_ptr<TempFile> mTempFile;
    double mSampleRate;
    uint32_t mHeaderLength;
    std::string mError;
};

} // namespace aurovel
