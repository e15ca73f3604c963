#pragma once
// Synthesises audio into a new clip: triangular noise, a sine, square or
// triangle tone, or an FM tone, each of a given length and level. Blocks of 1024
// frames are appended to the clip; an optional progress display may cancel, and
// the clip then keeps the blocks made so far. Several calls append one after the
// other, each starting its waveform at phase 0; the caller finalises the clip
// (MutableAudioClip::finalize) before placing it.
#include <cstdint>
#include <memory>

namespace aurovel {

class MutableAudioClip;
class ProgressSheet;

class ToneGenerator {
public:
    ToneGenerator(ProgressSheet* progress, double sampleRate);   // progress may be null
    // Null when no temporary file could be made.
    const std::shared_ptr<MutableAudioClip>& clip() const { return mClip; }

    // Lengths in frames, amplitudes in dB, frequencies in hertz. False when the
    // clip cannot be written (or there is none); true otherwise, also when cancelled.
    bool addNoise(int64_t length, double amplitude);
    bool addTone(int64_t length, double amplitude, double frequency, int32_t waveShape);   // 0 sine, 1 square, 2 triangle
    bool addFM(int64_t length, double amplitude, double carrier, double modulation, double deviation);

private:
    template <typename Sample>
    bool generate(int64_t length, Sample sample);

    ProgressSheet* mProgress;
    double mSampleRate;
    std::shared_ptr<MutableAudioClip> mClip;
};

} // namespace aurovel
