#pragma once
// Spectral noise reduction. Every track is analysed by short-time Fourier
// transform (Hann windows of fftSizeForRate() samples overlapping by three
// quarters); each bin keeps its level where it stands clearly above the noise
// profile and is turned down by "Reduction" dB where it does not, then the
// windows are added back together.
//
// The decision per bin is made on the power averaged over the bin's
// neighbours (FrequencySmoothing bins either side), against the profile
// averaged the same way and raised by "Sensitivity" dB; averaging first is what
// keeps single noise bins from poking through the threshold (the warbling
// "musical noise" of plain gating); the power judged is the mean of the window
// and the one before it. The gains are then averaged over the same
// neighbours and follow Attack (rising) and Release (falling) over time. The
// lowest gain is -Reduction dB, never zero.
//
// The noise profile is the mean power per bin of a stretch of noise alone, per
// track. It comes from ProfileStart ... ProfileEnd (seconds, same document and
// tracks as the run) when that range is given, else from the profile kept with
// the document (keepProfile(), the editor's "Get Noise Profile").
//
// A run reads windows before and after the selection, so the output is aligned
// with the input to the sample and exactly as long.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filters/Filter.h"

namespace aurovel {

class FFTSetup;
class SoundDocument;
struct SoundSelection;

// Mean power per bin (0 Hz ... half the rate) of each track of a stretch of noise.
struct NoiseProfile {
    double sampleRate = 0.0;
    int32_t fftSize = 0;
    std::vector<std::vector<float>> power;   // per track, fftSize / 2 + 1 values
};

class NoiseReduction : public Filter {
public:
    enum Parameter {
        kReduction,            // "Reduction", dB
        kSensitivity,          // "Sensitivity", dB above the profile
        kFrequencySmoothing,   // "FrequencySmoothing", bins either side
        kAttack,               // "Attack", ms
        kRelease,              // "Release", ms
        kProfileStart,         // "ProfileStart", s (scripts and the command line)
        kProfileEnd,           // "ProfileEnd", s
    };

    static constexpr const char* kNoProfileMessage =
        "Select a stretch of noise alone and choose Get Noise Profile first.";

    static const FilterDescription& description();
    explicit NoiseReduction(const std::string& name = {});
    ~NoiseReduction() override;

    // The window length at a rate: 2048 at 44.1 and 48 kHz, scaled with the rate.
    static int32_t fftSizeForRate(double sampleRate);

    // The profile of `selection` of `document` (its tracks, its time range); null
    // with a reason when the range is shorter than one window or holds no tracks.
    static std::shared_ptr<const NoiseProfile> measureProfile(const std::shared_ptr<SoundDocument>& document,
                                                              const SoundSelection& selection,
                                                              std::string* error = nullptr);
    // The profile kept with a document, for as long as the document lives.
    static void keepProfile(const std::shared_ptr<SoundDocument>& document, std::shared_ptr<const NoiseProfile> profile);
    static std::shared_ptr<const NoiseProfile> keptProfile(const SoundDocument* document);
    static void forgetProfile(const SoundDocument* document);

    // The profile a run on the current source uses (see above); null with a reason.
    std::shared_ptr<const NoiseProfile> profileForRun(std::string* error = nullptr) const;
    // Whether a run can start: a source and a usable profile.
    bool canRun(std::string* error = nullptr) const { return profileForRun(error) != nullptr; }

    void processingWillBegin() override;
    TrackData* requestDataWithNumFrames(int32_t numFrames) override;
    // Fails with kNoProfileMessage (document unchanged) without a profile.
    Outcome performWithController(FilterController& controller, std::string* error = nullptr) override;

private:
    struct Track;
    void setUpThresholds();
    void readInto(int32_t count, int32_t at);
    void processHop();

    std::shared_ptr<const NoiseProfile> mProfile;
    bool mProfileTaken = false;   // performWithController() has just found mProfile
    std::shared_ptr<const ParameterValues> mSettings;   // what the thresholds were made from
    std::unique_ptr<FFTSetup> mFFT;
    int32_t mFFTSize = 0;
    int32_t mHop = 0;
    std::vector<float> mWindow;
    std::vector<Track> mTracks;
    std::vector<double> mScratch;        // prefix sums
    std::vector<float> mSmoothedPower;
    std::vector<float> mTarget;
    float mFloor = 1.0f;
    float mAttackFactor = 1.0f;
    float mReleaseFactor = 1.0f;
    int32_t mSmoothing = 0;
    int64_t mLeadingSilence = 0;   // frames before the document's start still to read as zeros
    int64_t mSkip = 0;             // output frames before the selection still to drop
    int64_t mRemain = 0;           // selection frames still to deliver
    int32_t mOutputOffset = 0;     // frames of the finished hop already delivered
    bool mReady = false;
    TrackData mAnswer;
};

} // namespace aurovel
