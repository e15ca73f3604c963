// Normalize and DC offset against their formulas, run through the framework the
// way the editor runs them: the two passes of a normalize, cancel and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "FilterFixtures.h"
#include "filters/DCOffset.h"
#include "filters/Normalize.h"
#include "foundation/Defaults.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// `n` samples of testSignal scaled so that the largest magnitude is `peak`.
Samples signalWithPeak(size_t n, float peak, int seed)
{
    // Scales so the largest magnitude equals `peak`; testSignal must not be all zero, which is why
    // silent tracks are built separately.
    Samples s = testSignal(n, seed);
    float largest = 0.0f;
    for (float v : s) largest = std::max(largest, std::fabs(v));
    for (float& v : s) v = v / largest * peak;
    return s;
}

// Logs the block size of every data request before passing it to Normalize, so a test can see how
// the writing pass is split.
class RecordingNormalize : public Normalize {
public:
    TrackData* requestDataWithNumFrames(int32_t count) override
    {
        requests.push_back(count);
        return Normalize::requestDataWithNumFrames(count);
    }
    std::vector<int32_t> requests;
};

// Builds sheets that cancel after `cancelAfter` polls and log polls and title into `record`. 1 <<
// 30 polls is more than any run here makes. The factory captures `this`, so this object must
// outlive the controller that uses it.
struct CountingSheets {
    int cancelAfter = 1 << 30;
    SheetRecord record;
    DocumentFilterController::SheetFactory factory()
    {
        return [this] { return std::make_unique<CancellingSheet>(cancelAfter, &record); };
    }
};

} // namespace

TEST(Normalize, GainsFollowThePeaksTogetherOrPerTrack)
{
    struct Case {
        std::vector<float> peaks;
        double target;
        bool independent;
        std::vector<double> gains;
    };
    const double minus6 = std::pow(10.0, -6.0 / 20.0);
    // A 0.5 peak to 0 dB needs a gain of 2. Run together, both tracks take the louder track's
    // gain; run independently, each track gets its own. A silent track, or an all-silent document,
    // keeps a gain of 1.
    const std::vector<Case> cases{
        {{0.5f}, 0.0, true, {2.0}},
        {{0.5f, 0.25f}, 0.0, false, {2.0, 2.0}},
        {{0.5f, 0.25f}, 0.0, true, {2.0, 4.0}},
        {{1.0f}, -6.0, false, {minus6}},
        {{0.8f, 0.0f}, -6.0, true, {minus6 / 0.8, 1.0}},   // a silent track is left alone
        {{0.0f, 0.0f}, 0.0, false, {1.0, 1.0}},
    };
    for (const Case& c : cases) {
        std::vector<Samples> tracks;
        for (size_t t = 0; t < c.peaks.size(); ++t) {
            // Silent tracks are built as zeros because signalWithPeak cannot scale silence.
            tracks.push_back(c.peaks[t] > 0 ? signalWithPeak(6000, c.peaks[t], static_cast<int>(t)) : Samples(6000, 0.0f));
        }
        auto document = documentWithTracks(tracks);
        Normalize normalize;
        ASSERT_TRUE(normalize.setParameters({{"Peak", c.target}, {"Independently", c.independent}}));
        ASSERT_EQ(runFilter(normalize, document), Filter::Outcome::Applied);
        for (size_t t = 0; t < tracks.size(); ++t) {
            // The target passes through float because ampFactors is compared with exact equality
            // just below.
            const auto target = static_cast<double>(static_cast<float>(std::pow(10.0, c.target / 20.0)));
            // Independently each track is scaled by its own peak; otherwise every track uses the
            // loudest one.
            const double peak = c.independent ? c.peaks[t] : *std::max_element(c.peaks.begin(), c.peaks.end());
            const auto gain = static_cast<float>(peak > 0 ? target / peak : 1.0);
            EXPECT_NEAR(gain, c.gains[t], 1e-6) << t;
            ASSERT_EQ(normalize.ampFactors()[t], gain);
            const Samples out = trackSamples(*document, static_cast<int32_t>(t));
            float largest = 0.0f;
            for (size_t i = 0; i < out.size(); ++i) {
                // Each sample must be exactly the input times the float gain, with no other
                // rounding.
                ASSERT_EQ(out[i], tracks[t][i] * gain) << "track " << t << " frame " << i;
                largest = std::max(largest, std::fabs(out[i]));
            }
            EXPECT_NEAR(largest, c.gains[t] * c.peaks[t], 1e-6);
        }
    }
}

TEST(Normalize, PeakSkipsNaNAndTinyPeaksStayFinite)
{
    Samples s(37, 0.25f);
    s[3] = -0.75f;
    s[20] = std::nanf("");
    EXPECT_EQ(Normalize::peakInData(s), 0.75);
    EXPECT_EQ(Normalize::peakInData({}), 0.0);
    // A peak of 1e-45, a denormal, must still give a finite gain; a 0.5 peak gives exactly 2 for a
    // 0 dB target.
    const std::vector<float> gains = Normalize::gainsForPeaks({1e-45, 0.5}, 0.0, true);
    EXPECT_TRUE(std::isfinite(gains[0]));
    EXPECT_EQ(gains[1], 2.0f);

    // Normalizing denormal samples must not produce infinities or NaNs.
    auto document = documentWithTracks({Samples{1e-45f, -1e-45f, 0.0f}});
    Normalize normalize;
    ASSERT_EQ(runFilter(normalize, document), Filter::Outcome::Applied);
    for (float v : trackSamples(*document, 0)) EXPECT_TRUE(std::isfinite(v));
}

TEST(Normalize, ReadsTheSelectionTwiceInBlocksOf16384AndKeepsTheSelection)
{
    const Samples signal = signalWithPeak(40100, 0.5f, 3);
    auto document = documentWithTracks({signal, signal});
    CountingSheets sheets;
    DocumentFilterController controller(document, sheets.factory());
    RecordingNormalize normalize;
    normalize.setName("Normalize...");
    // Frames 50 to 40050 are 40000 frames: 16384 + 16384 + 7232.
    ASSERT_EQ(runFilter(normalize, document, frameSelection(*document, 50, 40050), &controller),
              Filter::Outcome::Applied);
    // Only the writing pass goes through requestDataWithNumFrames, so one pass's three blocks
    // appear; the analysis pass reads the same blocks without it.
    EXPECT_EQ(normalize.requests, (std::vector<int32_t>{16384, 16384, 7232})) << "the writing pass";
    EXPECT_EQ(sheets.record.polls, 6) << "three blocks in each pass";
    // The progress title is the filter name with its trailing dots removed.
    EXPECT_EQ(sheets.record.title, "Normalize");
    EXPECT_FALSE(controller.selection()) << "the window's selection does not change";

    const Samples out = trackSamples(*document, 1);
    ASSERT_EQ(out.size(), signal.size());
    // Frames 49 and 40050 lie just outside the selection and must be left alone.
    EXPECT_EQ(out[49], signal[49]);
    EXPECT_EQ(out[40050], signal[40050]);
    EXPECT_EQ(out[1000], signal[1000] * normalize.ampFactors()[1]);

    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Normalize");
    document->undoManager().undo();
    EXPECT_EQ(trackSamples(*document, 0), signal);
    EXPECT_EQ(trackSamples(*document, 1), signal);
}

TEST(Normalize, CancelInEitherPassMakesNoEdit)
{
    const Samples a = signalWithPeak(40000, 0.5f, 4), b = signalWithPeak(40000, 0.3f, 5);
    // 40000 frames are three blocks per pass, polls 1–3 in analysis and 4–6 in writing: 0 and 2
    // cancel in the first pass, 3 and 5 in the second.
    for (int cancelAfter : {0, 2, 3, 5}) {
        auto document = documentWithTracks({a, b});
        CountingSheets sheets;
        sheets.cancelAfter = cancelAfter;
        DocumentFilterController controller(document, sheets.factory());
        Normalize normalize;
        EXPECT_EQ(runFilter(normalize, document, wholeDocument(*document), &controller), Filter::Outcome::Cancelled);
        // Polling stops at the poll that cancels, which is poll number cancelAfter + 1.
        EXPECT_EQ(sheets.record.polls, cancelAfter + 1);
        EXPECT_EQ(trackSamples(*document, 0), a) << cancelAfter;
        EXPECT_EQ(trackSamples(*document, 1), b) << cancelAfter;
        EXPECT_FALSE(document->undoManager().canUndo()) << cancelAfter;
    }
}

// Before analysis every gain is 1, so a block requested straight away comes back unchanged.
TEST(Normalize, BeforeAnyAnalysisTheGainsLeaveTheAudioAlone)
{
    auto document = documentWithTracks({Samples(10, 0.5f), Samples(10, 0.25f)});
    Normalize normalize;
    normalize.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    EXPECT_EQ(normalize.ampFactors(), (std::vector<float>{1.0f, 1.0f}));
    // Processing must be started before any data is requested.
    normalize.processingWillBegin();
    const TrackData* block = normalize.requestDataWithNumFrames(10);
    ASSERT_TRUE(block);
    EXPECT_EQ((*block)[1], Samples(10, 0.25f));
}

TEST(Normalize, ScriptKeysAndStoredSettings)
{
    // Stored settings are read when a Normalize is constructed, so they must be set before
    // `stored` is made.
    Defaults::standard().setDouble("filter.normalize.target", -3.0);
    Defaults::standard().setInteger("filter.normalize.independent", 0);
    Normalize stored;
    EXPECT_EQ(stored.targetLevel(), -3.0f);
    EXPECT_FALSE(stored.independent());
    // An empty script parameter set returns the target to 0 dB instead of the stored -3 dB.
    ASSERT_TRUE(stored.setParameters({}));
    EXPECT_EQ(stored.targetLevel(), 0.0f) << "a script uses only its own keys";
    EXPECT_FALSE(stored.independent());
    // The keys are removed so that `plain` and later tests see the built-in settings.
    Defaults::standard().removeObjectForKey("filter.normalize.target");
    Defaults::standard().removeObjectForKey("filter.normalize.independent");

    Normalize plain;
    EXPECT_TRUE(plain.independent()) << "built in: one gain per track";
    std::string error;
    // +1 dB is above the 0 dB limit: it is refused with a message naming the range, and the target
    // stays at 0.
    EXPECT_FALSE(plain.setLevelInDecibels(1.0, &error));
    EXPECT_NE(error.find("\"Peak\" must be -120 to 0 dB"), std::string::npos) << error;
    EXPECT_EQ(plain.targetLevel(), 0.0f);
}

// Each given By adds By/100 to every sample of every track: 10 adds 0.1, -25 subtracts 0.25, 0
// leaves the audio unchanged.
TEST(DCOffset, FixedOffsetAddsByOverAHundred)
{
    const Samples signal = testSignal(5000, 6);
    for (double by : {10.0, -25.0, 0.0}) {
        auto document = documentWithTracks({signal, signal});
        DCOffset dc;
        ASSERT_TRUE(dc.setParameters({{"By", by}}));
        // Giving a fixed offset turns automatic removal off.
        EXPECT_FALSE(dc.autoRemove());
        ASSERT_EQ(runFilter(dc, document), Filter::Outcome::Applied);
        const auto offset = static_cast<float>(by / 100.0);
        for (int t = 0; t < 2; ++t) {
            const Samples out = trackSamples(*document, t);
            for (size_t i = 0; i < signal.size(); ++i) ASSERT_EQ(out[i], signal[i] + offset) << by << " " << i;
        }
    }
}

TEST(DCOffset, RemovalOfAConstantDecaysWithTheRunningEstimate)
{
    auto document = documentWithTracks({Samples(44100, 0.5f)});
    DCOffset dc;
    // With no settings, automatic removal is on.
    ASSERT_TRUE(dc.setParameters({}));
    EXPECT_TRUE(dc.autoRemove());
    ASSERT_EQ(runFilter(dc, document), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    // The running estimate moves by 40/44100 of the gap each sample, a time constant of 1/40 s.
    const float f = static_cast<float>(40.0 / 44100.0);
    EXPECT_EQ(dc.factor(), f);
    EXPECT_EQ(out[0], 0.5f * (1.0f - f));
    // out[n] = 0.5 (1 - f)^(n + 1): e^-1 after one time constant of 1/40 s.
    for (size_t n : {1u, 100u, 1102u, 4410u, 11025u}) {
        EXPECT_NEAR(out[n], 0.5 * std::pow(1.0 - static_cast<double>(f), static_cast<double>(n + 1)), 1e-5) << n;
    }
    // In single precision the estimate stops moving once a step is below half a
    // unit in the last place of 0.5: a residue under one 16-bit step remains.
    EXPECT_LT(std::fabs(out.back()), 1.0f / 32768.0f);
}

// Two different offsets, +0.2 and -0.3, show each track is estimated on its own; three seconds
// span several processing blocks.
TEST(DCOffset, RemovesAKnownOffsetAndKeepsTheTone)
{
    // A 441 Hz tone of amplitude 0.5 riding on 0.2, both channels, across blocks.
    const size_t n = 3 * 44100;
    Samples left(n), right(n);
    for (size_t i = 0; i < n; ++i) {
        const double tone = 0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / 44100.0);
        left[i] = static_cast<float>(tone + 0.2);
        right[i] = static_cast<float>(tone - 0.3);
    }
    auto document = documentWithTracks({left, right});
    DCOffset dc;
    ASSERT_TRUE(dc.setParameters({}));
    ASSERT_EQ(runFilter(dc, document), Filter::Outcome::Applied);
    for (int t = 0; t < 2; ++t) {
        const Samples out = trackSamples(*document, t);
        // The last second: whole periods of the tone (100 samples each).
        double sum = 0, largest = 0;
        // The last 44100 frames are exactly 441 periods, so the tone sums to zero and any
        // remaining mean is leftover offset.
        for (size_t i = n - 44100; i < n; ++i) {
            sum += out[i];
            largest = std::max(largest, std::fabs(static_cast<double>(out[i])));
        }
        EXPECT_NEAR(sum / 44100.0, 0.0, 1e-4) << t;
        // The tone's peak of 0.5 must survive the removal within 0.002.
        EXPECT_NEAR(largest, 0.5, 2e-3) << "the tone passes" << t;
    }
}

TEST(DCOffset, DialogControlsStayInStepAndStoredSettingsReadBack)
{
    DCOffset dc;
    // The fraction and the percent are two views of one setting: 0.05 reads back as 5 %, and 20 %
    // as 0.2.
    ASSERT_TRUE(dc.setDcOffset(0.05));
    EXPECT_DOUBLE_EQ(dc.parameterValue(DCOffset::kOffsetPercent).number(), 5.0);
    ASSERT_TRUE(dc.setDcOffsetPercent(20.0));
    EXPECT_DOUBLE_EQ(dc.parameterValue(DCOffset::kOffset).number(), 0.2);
    std::string error;
    // 1.5 as a fraction and 101 % are both out of range; neither changes the stored 0.2.
    EXPECT_FALSE(dc.setDcOffset(1.5, &error));
    EXPECT_FALSE(dc.setParameters({{"By", 101.0}}, &error));
    EXPECT_NE(error.find("\"By\" must be -100 to 100 %"), std::string::npos) << error;
    EXPECT_DOUBLE_EQ(dc.parameterValue(DCOffset::kOffset).number(), 0.2) << "a refused value changes nothing";

    // Saving after choosing a fixed offset stores both the mode and the value, which a new
    // DCOffset then reads.
    dc.setApplyOffset();
    dc.saveDefaults();
    DCOffset next;
    EXPECT_FALSE(next.autoRemove());
    EXPECT_FLOAT_EQ(next.dcOffset(), 0.2f);
    // The offset is read back as float, so the percent is 100 × 0.2f rather than exactly 20.
    EXPECT_DOUBLE_EQ(next.parameterValue(DCOffset::kOffsetPercent).number(), 100.0 * static_cast<double>(0.2f));
    // Once the keys are removed, a new DCOffset starts again with automatic removal on.
    Defaults::standard().removeObjectForKey("filter.dcOffset.autoRemove");
    Defaults::standard().removeObjectForKey("filter.dcOffset.offset");
    EXPECT_TRUE(DCOffset().autoRemove());
}
