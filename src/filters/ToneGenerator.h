#pragma once
// Synthesises noise, a periodic tone (sine, square or triangle) or a
// frequency-modulated tone into a new clip backed by a temporary sample file.
// Each generator call appends its frames after those of the calls before it and
// starts its waveform at phase 0. Frames are made in blocks of 1024; after each
// block the progress display (when there is one) gets frames done / total and is
// asked whether to stop. A stopped call keeps the blocks already appended.
//
// Levels are in dB (10^(dB / 20), 0 is full scale). Arguments are checked before
// anything is appended: a non-finite level or frequency, a level above
// kMaxDecibels, a negative frequency or one above kMaxFrequency, or a length above
// kMaxLength is refused with a log line (false, nothing appended). A length of 0 or
// less appends nothing and succeeds.
//
// Call clip()->finalize() after the last generator call, before the clip is put
// into a document. Main thread.
#include <cstdint>
#include <memory>
#include <string>

namespace aurovel {

class MutableAudioClip;
class ProgressSheet;

class ToneGenerator {
public:
    // Wave shapes of addTone(); any other value gives silence.
    static constexpr int32_t kSine = 0;
    static constexpr int32_t kSquare = 1;
    static constexpr int32_t kTriangle = 2;

    static constexpr double kMaxDecibels = 60.0;
    static constexpr double kMaxFrequency = 1.0e7;
    static constexpr int64_t kMaxLength = int64_t{1} << 36;   // 256 GB of samples
    static constexpr int32_t kBlockLength = 1024;

    // What scripts and the command line accept for generated sound, one check for
    // both: a level from kMinArgumentDecibels to 0 dB (louder would clip) and a
    // frequency from 0 to half the sample rate (higher would alias). `name` is the
    // argument as the caller spells it ("Frequency", "--frequency"); false with
    // "<name> must lie between 0 and 22050, not 30000".
    static constexpr double kMinArgumentDecibels = -120.0;
    static bool checkLevelArgument(const std::string& name, double decibels, std::string* error);
    static bool checkFrequencyArgument(const std::string& name, double hertz, double sampleRate, std::string* error);

    // `progress` may be null and is not owned. A rate outside the supported ones
    // (values/SampleRate.h), or a temporary file that cannot be made, leaves clip()
    // null (logged) and every generator call fails.
    ToneGenerator(ProgressSheet* progress, double sampleRate);
    ~ToneGenerator();
    ToneGenerator(const ToneGenerator&) = delete;
    ToneGenerator& operator=(const ToneGenerator&) = delete;

    const std::shared_ptr<MutableAudioClip>& clip() const { return mClip; }
    double sampleRate() const { return mSampleRate; }

    // Triangular noise between -a and +a from two draws of the C library's random().
    bool addNoise(int64_t length, double amplitude);
    // Shape 0 sine, 1 square (+1 for the first half of each period, its middle
    // included), 2 triangle (in phase with the sine); other values silence.
    bool addTone(int64_t length, double amplitude, double frequency, int32_t waveShape);
    // sin(2 pi (fc s - (d / (2 pi fm)) sin(2 pi fm s))), s = k / rate. A modulation
    // of 0 (or one so small that d / (2 pi fm) overflows) takes the limit of the
    // formula: a sine at fc - d.
    bool addFM(int64_t length, double amplitude, double carrier, double modulation, double deviation);
    // Each returns false when cancelled, refused, or when the temporary file could
    // not be written.

private:
    enum class Kind { Noise, Tone, FM };
    struct Voice;
    bool generate(int64_t length, const Voice& voice);
    bool checkLevel(double decibels, const char* what) const;
    bool checkFrequency(double hertz, const char* what) const;

    ProgressSheet* mProgress;
    double mSampleRate;
    std::shared_ptr<MutableAudioClip> mClip;
};

} // namespace aurovel
