#pragma once
// A streaming sample-rate converter for interleaved 32-bit float frames, built on
// libsoxr. This layer is the only code that knows the library; everything above it
// talks to AudioConverterWrapper.
//
// The resampler is push-driven: the caller hands it input frames and room for
// output, and it reports how much of each it used. Input that it has taken is
// copied into its own history, so the caller's buffer may be reused as soon as
// process() returns. After the last input, flush() drains the filter delay so the
// output holds exactly round(input frames x output rate / input rate) frames.
#include <cstddef>
#include <memory>
#include <string>

namespace aurovel {

class SoxrResampler {
public:
    enum class Quality { Quick, Low, Medium, High, VeryHigh };

    // A converter from `inputRate` to `outputRate` for `numChannels` interleaved
    // channels, or null when the library refuses the pair (the reason in `error`).
    static std::unique_ptr<SoxrResampler> create(double inputRate, double outputRate, unsigned numChannels,
                                                 Quality quality = Quality::VeryHigh, std::string* error = nullptr);
    ~SoxrResampler();
    SoxrResampler(const SoxrResampler&) = delete;
    SoxrResampler& operator=(const SoxrResampler&) = delete;

    // Consumes up to `inputFrames` frames of `input` and writes up to `outputFrames`
    // frames to `output`; `inputUsed` and `outputDone` say how many. Returns false
    // (and keeps the library's message in error()) on failure.
    bool process(const float* input, size_t inputFrames, size_t& inputUsed, float* output, size_t outputFrames,
                 size_t& outputDone);
    // After the last input: writes up to `outputFrames` of the frames still held in
    // the filter delay; 0 once everything has come out.
    bool flush(float* output, size_t outputFrames, size_t& outputDone);
    // Forgets all history: the next input starts a new stream.
    void clear();

    double inputRate() const { return mInputRate; }
    double outputRate() const { return mOutputRate; }
    unsigned numChannels() const { return mNumChannels; }
    // Output frames per input frame.
    double ratio() const { return mOutputRate / mInputRate; }
    const std::string& error() const { return mError; }

private:
    struct Handle;
    SoxrResampler(std::unique_ptr<Handle> handle, double inputRate, double outputRate, unsigned numChannels);

    std::unique_ptr<Handle> mHandle;
    double mInputRate;
    double mOutputRate;
    unsigned mNumChannels;
    std::string mError;
};

} // namespace aurovel
