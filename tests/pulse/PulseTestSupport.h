#pragma once
// Helpers for the tests that run against a private PulseAudio server (started by
// scripts/with-pulse.sh, which names it in AUROVEL_TEST_PULSE_SERVER). They load
// their own null sinks, so that tests running side by side never hear each other,
// and never run against any other server.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../devices/DeviceTestSupport.h"
#include "TestSupport.h"
#include "values/AudioBufferList.h"
#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "audio/AudioPlaybackClient.h"
#include "audio/AudioRecordingClient.h"
#include "foundation/Defaults.h"
#include "foundation/RunLoop.h"
#include "platform/pulse/PulseAudioBackend.h"

namespace aurovel::test {

constexpr double kTimeout = 30.0;

inline std::string envOr(const char* name, const std::string& fallback = std::string())
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

// The private server when this process is meant to use it: named by the test
// script and the one PULSE_SERVER points at.
inline bool privateServerNamed()
{
    const std::string server = envOr("AUROVEL_TEST_PULSE_SERVER");
    return !server.empty() && server == envOr("PULSE_SERVER") && toolAvailable("pactl");
}

inline bool pulseRequired()
{
    return envOr("AUROVEL_REQUIRE_PULSE") == "1";
}

// Skips the test without a private server, or fails it when the run requires one.
#define AUROVEL_REQUIRE_PRIVATE_PULSE()                                                                        \
    do {                                                                                                       \
        if (!::aurovel::test::privateServerNamed()) {                                                          \
            if (::aurovel::test::pulseRequired()) {                                                            \
                FAIL() << "AUROVEL_REQUIRE_PULSE=1 but no private PulseAudio server is running "                \
                          "(run the tests through scripts/with-pulse.sh)";                                     \
            }                                                                                                  \
            GTEST_SKIP() << "no private PulseAudio server (run the tests through scripts/with-pulse.sh)";      \
        }                                                                                                      \
    } while (0)

// A name no other test process uses.
inline std::string uniqueName(const std::string& prefix)
{
    static int counter = 0;
    return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// A null sink loaded for the test's lifetime.
class LoadedSink {
public:
    explicit LoadedSink(const std::string& name, const std::string& extra = std::string()) : mName(name)
    {
        std::string out;
        // Without rewinds, as the server's own test sink: a null sink left to rewind
        // renders seconds ahead, and its monitor may then miss the start of a stream.
        const int status = runCommand("pactl load-module module-null-sink sink_name=" + name +
                                          " norewinds=1 sink_properties=device.description=" + name + " " + extra +
                                          " 2>&1",
                                      &out);
        if (status == 0) mModule = std::atoi(out.c_str());
        else ADD_FAILURE() << "pactl load-module failed: " << out;
    }
    ~LoadedSink() { unload(); }
    LoadedSink(const LoadedSink&) = delete;
    LoadedSink& operator=(const LoadedSink&) = delete;

    bool loaded() const { return mModule >= 0; }
    void unload()
    {
        if (mModule < 0) return;
        runCommand("pactl unload-module " + std::to_string(mModule) + " >/dev/null 2>&1");
        mModule = -1;
    }
    const std::string& name() const { return mName; }
    std::string sinkUID() const { return "sink:" + mName; }
    std::string monitorUID() const { return "source:" + mName + ".monitor"; }

private:
    std::string mName;
    int mModule = -1;
};

// Interleaved samples of one channel's tone, as found in a recording.
struct Tone {
    bool found = false;
    size_t first = 0;            // first and last frame above the threshold
    size_t last = 0;
    size_t trailingFrames = 0;   // frames after `last`
    double frequency = 0.0;      // the strongest pitch between first and last
    double rms = 0.0;            // over first .. last
    size_t activeFrames() const { return found ? last - first + 1 : 0; }
};

// The frequency of the strongest sine between frames `first` and `last` (up to
// 4 kHz), from the power spectrum rather than from zero crossings: a stream that
// runs dry under load leaves silent stretches whose resampler ringing would add
// crossings, and it moves no spectral peak.
inline double strongestFrequency(const float* samples, uint32_t channels, uint32_t channel, size_t first, size_t last,
                                 double rate)
{
    constexpr size_t kMostFrames = 1 << 15;
    const size_t count = std::min(last - first + 1, kMostFrames);
    const size_t start = first + (last - first + 1 - count) / 2;
    std::vector<double> window(count);   // Hann, so a 2 Hz scan always lands in the peak's main lobe
    for (size_t i = 0; i < count; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(count));
    const auto power = [&](double frequency) {   // Goertzel
        const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
        double s1 = 0.0, s2 = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const double s0 = window[i] * samples[(start + i) * channels + channel] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    };
    const auto peak = [&](double from, double to, double step) {
        double best = from, bestPower = -1.0;
        for (double f = from; f <= to; f += step) {
            const double p = power(f);
            if (p > bestPower) bestPower = p, best = f;
        }
        return best;
    };
    const double coarse = peak(20.0, std::min(4000.0, rate / 2.0), 2.0);
    return peak(coarse - 2.0, coarse + 2.0, 0.1);
}

inline Tone findTone(const float* samples, size_t frames, uint32_t channels, uint32_t channel, double rate,
                     float threshold = 0.05f)
{
    Tone tone;
    bool any = false;
    for (size_t i = 0; i < frames; ++i) {
        if (std::fabs(samples[i * channels + channel]) > threshold) {
            if (!any) tone.first = i;
            tone.last = i;
            any = true;
        }
    }
    if (!any || tone.last <= tone.first) return tone;
    tone.found = true;
    tone.trailingFrames = frames - tone.last - 1;
    double energy = 0.0;
    for (size_t i = tone.first; i <= tone.last; ++i) {
        const float s = samples[i * channels + channel];
        energy += static_cast<double>(s) * s;
    }
    tone.frequency = strongestFrequency(samples, channels, channel, tone.first, tone.last, rate);
    tone.rms = std::sqrt(energy / static_cast<double>(tone.last - tone.first + 1));
    return tone;
}

// The samples a TonePlayer (or a file made the same way) plays on one channel.
inline std::vector<float> sineSamples(double frequency, double rate, float amplitude, size_t frames)
{
    std::vector<float> samples(frames);
    const double step = 2.0 * M_PI * frequency / rate;
    for (size_t i = 0; i < frames; ++i) samples[i] = amplitude * static_cast<float>(std::sin(step * static_cast<double>(i)));
    return samples;
}

// Compares a recorded channel with the samples that were played (`expected`),
// sample for sample within `tolerance`, from the end of the tone backwards.
//
// A stream that runs dry under load is resumed by the server after a stretch of
// silence; when the sink then rewinds to mix the stream in again, its monitor
// cannot take back what it already delivered and misses the first frames of the
// resumed part (as it misses the first frames of a stream joining a running sink).
// So the recording may hold stretches of exact silence, and right after each one
// (only there) a jump forward in the played samples. Anything else - a frame
// changed, repeated, or lost without silence before it - ends the match.
struct TailMatch {
    size_t matched = 0;        // recorded frames that equal played ones, in order
    size_t silence = 0;        // frames of silence passed over
    size_t lostAtGaps = 0;     // played frames missing right after a silence
    size_t firstMatched = 0;   // index in `expected` of the earliest frame matched
};

inline TailMatch matchedTail(const float* samples, size_t frames, uint32_t channels, uint32_t channel,
                             const std::vector<float>& expected, const Tone& tone, float tolerance = 0.002f)
{
    TailMatch result;
    if (!tone.found || expected.empty()) return result;
    // The channel without the runs of silence inside the tone; gapAfter[i] tells
    // that silence was removed right after compact frame i.
    constexpr size_t kShortestGap = 4;
    std::vector<float> compact;
    std::vector<bool> gapAfter;
    compact.reserve(frames);
    gapAfter.reserve(frames);
    size_t i = 0;
    while (i < frames) {
        const float s = samples[i * channels + channel];
        if (s == 0.0f && i > tone.first && i < tone.last) {
            size_t run = 0;
            while (i + run < tone.last && samples[(i + run) * channels + channel] == 0.0f) ++run;
            if (run >= kShortestGap) {
                result.silence += run;
                if (!gapAfter.empty()) gapAfter.back() = true;
                i += run;
                continue;
            }
        }
        compact.push_back(s);
        gapAfter.push_back(false);
        ++i;
    }
    const size_t last = tone.last - result.silence;

    // Where, in `compact`, a window of `length` frames ending at `end` equals the
    // played frames ending at `expectedEnd`.
    auto fits = [&](size_t end, size_t expectedEnd, size_t length) {
        if (end + 1 < length || expectedEnd + 1 < length) return false;
        for (size_t k = 0; k < length; ++k) {
            if (std::fabs(compact[end - k] - expected[expectedEnd - k]) > tolerance) return false;
        }
        return true;
    };

    // Line up the end of the tone.
    const size_t window = std::min<size_t>(1000, expected.size());
    size_t position = 0;
    bool aligned = false;
    for (size_t end = last; end < compact.size() && end < last + 400 && !aligned; ++end) {
        if (fits(end, expected.size() - 1, window)) {
            position = end;
            aligned = true;
        }
    }
    if (!aligned) return result;

    // Walk back, jumping over what went missing right after a silence.
    constexpr size_t kLongestJump = 8820;   // 200 ms
    constexpr size_t kRealign = 200;
    size_t expectedIndex = expected.size() - 1;
    for (;;) {
        if (std::fabs(compact[position] - expected[expectedIndex]) <= tolerance) {
            ++result.matched;
            result.firstMatched = expectedIndex;
            if (position == 0 || expectedIndex == 0) break;
            --position;
            --expectedIndex;
            continue;
        }
        // A mismatch is allowed only just after a silence (a frame or two of the
        // fade the server puts around it included).
        bool afterGap = false;
        for (size_t back = 0; back <= 2 && back <= position; ++back) afterGap |= gapAfter[position - back];
        if (!afterGap) break;
        const size_t length = std::min<size_t>(kRealign, position + 1);
        bool found = false;
        for (size_t jump = 1; jump <= kLongestJump && jump <= expectedIndex; ++jump) {
            if (fits(position, expectedIndex - jump, length)) {
                result.lostAtGaps += jump;
                expectedIndex -= jump;
                found = true;
                break;
            }
        }
        if (!found) break;
    }
    return result;
}

// Plays one sine per channel (left `frequencies[0]`, right `frequencies[1]`) at
// `amplitude` for exactly `frames` frames, then silence. Allocates nothing.
class TonePlayer : public AudioPlaybackClient {
public:
    TonePlayer(double rate, double left, double right, float amplitude, uint64_t frames)
        : mAmplitude(amplitude), mFrames(frames)
    {
        mStep[0] = 2.0 * M_PI * left / rate;
        mStep[1] = 2.0 * M_PI * right / rate;
    }

    void processOutputBuffer(AudioBufferList* output) override
    {
        cycles.fetch_add(1);
        if (output->mNumberBuffers == 0) return;
        AudioBuffer& buffer = output->mBuffers[0];
        const uint32_t channels = buffer.mNumberChannels;
        if (channels == 0) return;
        auto* samples = static_cast<float*>(buffer.mData);
        const size_t frames = buffer.mDataByteSize / sizeof(float) / channels;
        for (size_t i = 0; i < frames && mPlayed < mFrames; ++i, ++mPlayed) {
            for (uint32_t c = 0; c < channels && c < 2; ++c) {
                samples[i * channels + c] += mAmplitude * static_cast<float>(std::sin(mPhase[c]));
                mPhase[c] += mStep[c];
            }
        }
        played.store(mPlayed);
    }

    std::atomic<uint64_t> cycles{0};
    std::atomic<uint64_t> played{0};

private:
    float mAmplitude;
    uint64_t mFrames;
    uint64_t mPlayed = 0;
    double mStep[2];
    double mPhase[2] = {0.0, 0.0};
};

// Keeps the first `capacity` frames of the input's first buffer (two channels),
// in memory made beforehand.
class CapturingRecorder : public AudioRecordingClient {
public:
    explicit CapturingRecorder(size_t capacityFrames) : mSamples(capacityFrames * 2, 0.0f) {}

    void processInputBuffer(const AudioBufferList* input) override
    {
        cycles.fetch_add(1);
        if (input->mNumberBuffers == 0) return;
        const AudioBuffer& buffer = input->mBuffers[0];
        const uint32_t channels = buffer.mNumberChannels;
        if (channels == 0) return;
        const auto* samples = static_cast<const float*>(buffer.mData);
        const size_t frames = buffer.mDataByteSize / sizeof(float) / channels;
        size_t written = mFrames.load();
        for (size_t i = 0; i < frames && written < mSamples.size() / 2; ++i, ++written) {
            mSamples[written * 2] = samples[i * channels];
            mSamples[written * 2 + 1] = channels > 1 ? samples[i * channels + 1] : samples[i * channels];
        }
        mFrames.store(written);
    }
    void setSampleRate(double rate) override { rates.push_back(rate); }

    size_t frames() const { return mFrames.load(); }
    const float* samples() const { return mSamples.data(); }

    std::atomic<uint64_t> cycles{0};
    std::vector<double> rates;

private:
    std::vector<float> mSamples;
    std::atomic<size_t> mFrames{0};
};

// Aborts the test program if a step hangs (a hang is the failure being tested).
class Watchdog {
public:
    explicit Watchdog(double seconds)
    {
        mThread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mDone.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return mReleased; })) {
                std::fprintf(stderr, "watchdog: the test hung\n");
                std::abort();
            }
        });
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mReleased = true;
        }
        mDone.notify_all();
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mReleased = false;
    std::thread mThread;
};

// A test over the hardware of the private server. The settings named in the
// constructor are removed before each test, so that none leaks into the next.
class PulseHardwareTest : public ::testing::Test {
protected:
    explicit PulseHardwareTest(std::vector<std::string> settingsToReset = {})
        : mSettingsToReset(std::move(settingsToReset))
    {
    }
    void SetUp() override
    {
        mainLoop().processPending();
        for (const std::string& key : mSettingsToReset) Defaults::standard().removeObjectForKey(key);
    }
    void TearDown() override
    {
        hardware.reset();
        mainLoop().processPending();
    }
    // The hardware over the private server; false (with a failure) when it cannot connect.
    bool connect()
    {
        auto backend = std::make_unique<PulseAudioBackend>();
        if (!backend->isAvailable()) {
            ADD_FAILURE() << "the private server did not answer";
            return false;
        }
        hardware = std::make_unique<AudioHardware>(std::move(backend));
        return true;
    }
    std::shared_ptr<AudioDevice> device(const std::string& uid) const
    {
        return hardware->deviceForUniqueIdentifier(uid);
    }
    // Waits until the device list has (or lacks) the device.
    bool waitForDevice(const std::string& uid, bool present = true)
    {
        return mainLoop().runUntil([&] { return (device(uid) != nullptr) == present; }, kTimeout);
    }

    std::unique_ptr<AudioHardware> hardware;

private:
    std::vector<std::string> mSettingsToReset;
};

} // namespace aurovel::test
