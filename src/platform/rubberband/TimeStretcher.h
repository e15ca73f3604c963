#pragma once
// Time stretching and pitch shifting over the Rubber Band library's R3 ("finer")
// engine, the only code that knows the library. Offline: study() every block of
// the input, then process() them again and retrieve() the output as it becomes
// available. Real time: process() and retrieve() only; the ratios may change
// between blocks. Channels are given as one pointer per channel; a stretcher is
// used from one thread at a time (it runs no threads of its own).
#include <cstddef>
#include <memory>
#include <string>

namespace aurovel {

class TimeStretcher {
public:
    struct Settings {
        bool offline = true;
        bool preserveFormants = false;
        double timeRatio = 1.0;    // output duration / input duration
        double pitchScale = 1.0;   // output frequency / input frequency
    };

    // Null, with the reason in `error`, for a rate, channel count or ratio it
    // cannot take (not finite, not positive, out of the library's reach).
    static std::unique_ptr<TimeStretcher> create(double sampleRate, int channels, const Settings& settings,
                                                 std::string* error = nullptr);
    ~TimeStretcher();
    TimeStretcher(const TimeStretcher&) = delete;
    TimeStretcher& operator=(const TimeStretcher&) = delete;

    // Offline, before the first study(): the input length, so the output comes out exact.
    void setExpectedInputDuration(size_t frames);
    // The most frames one call hands in.
    void setMaxProcessSize(size_t frames);
    void study(const float* const* channels, size_t frames, bool final);
    void process(const float* const* channels, size_t frames, bool final);
    // Frames ready to retrieve; -1 once everything has come out after the final block.
    int available() const;
    size_t retrieve(float* const* channels, size_t frames);
    // Real time: the input frames the stretcher would like before it gives more output.
    size_t samplesRequired() const;

    double timeRatio() const;
    double pitchScale() const;
    void setTimeRatio(double ratio);
    void setPitchScale(double scale);

private:
    struct Engine;
    explicit TimeStretcher(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> mEngine;
};

} // namespace aurovel
