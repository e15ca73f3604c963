// The low-pass and high-pass FIR filters: their taps against the windowed-sinc
// formula, their gains against the response of those taps, the alignment of the
// output with the input, the tap-count and cut-off limits, and sox's own FIR
// (sinc) on the same settings.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "FilterFixtures.h"
#include "TestSupport.h"
#include "filters/FilterCatalogue.h"
#include "filters/HighPassFilter.h"
#include "filters/LowPassFilter.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr double kPi = std::numbers::pi;

Samples sine(size_t n, double hertz, double rate, double amplitude = 0.5)
{
    Samples s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(amplitude * std::sin(2 * kPi * hertz * double(i) / rate));
    return s;
}

// Root mean square over frames [from, to). Callers keep to above from, since equal bounds would
// divide by zero.
double rms(const Samples& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

double decibels(double ratio)
{
    // Ratios at or below 1e-12 read as -240 dB, so silence gives a finite figure instead of minus
    // infinity.
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

// The design in double: sin(pi k b / M) / (M sin(pi k / M)) times the Blackman
// window, signs alternating for the high-pass.
std::vector<double> formulaTaps(int m, double frequency, double rate, bool highPass)
{
    // b is the pass band measured on the M-point frequency grid. For a 63-tap low-pass at 4000 Hz
    // and 44100 Hz, b = 8000 x 63 / 44100 = 11.43. The high-pass designs a low-pass of width r -
    // 2f (51.57 here), and the sign flips below move it up by half the rate.
    const double b = highPass ? (rate - 2 * frequency) * m / rate : 2 * frequency * m / rate;
    std::vector<double> taps(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i) {
        // Taps are indexed from the centre: 63 taps give k = -31 ... 31, and 64 taps give k = -32
        // ... 31.
        const int k = i - m / 2;
        // At k = 0 the quotient's limit is b / M, which for the low-pass is 2f / r. In the example
        // above that is 11.43 / 63 = 0.1814.
        double c = k == 0 ? b / m : std::sin(kPi * k * b / m) / (m * std::sin(kPi * k / m));
        // Negating the odd taps multiplies by (-1)^k, which shifts the response by half the sample
        // rate.
        if (highPass && (k % 2 != 0)) c = -c;
        // The Blackman window is 0 at both end taps and 1 midway, so a 3-tap design keeps only its
        // centre tap.
        const double x = double(i) / (m - 1);
        taps[static_cast<size_t>(i)] = c * (0.42 - 0.5 * std::cos(2 * kPi * x) + 0.08 * std::cos(4 * kPi * x));
    }
    return taps;
}

// |sum h[i] e^(-i w i)| at `hertz`.
double responseAt(const std::vector<float>& taps, double hertz, double rate)
{
    // Only the magnitude is taken, so the delay of the taps does not change the result.
    std::complex<double> sum;
    for (size_t i = 0; i < taps.size(); ++i) sum += double(taps[i]) * std::polar(1.0, -2 * kPi * hertz * double(i) / rate);
    return std::abs(sum);
}

// The Steepness setting is the tap count, so callers pass the number of taps they want.
FilterPointer makePass(bool highPass, double frequency, double steepness)
{
    FilterPointer f = FilterCatalogue::createFilter(highPass ? "HighPassFilter" : "LowPassFilter");
    std::string error;
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(f->setParameters({{"Frequency", frequency}, {"Steepness", steepness}}, &error)) << error;
    return f;
}

// A filter that is not a FilterFIR, or that has no coefficients, gives an empty list, so a
// zero-tap run reads as size 0.
const FilterFIR::Coefficients& tapsOf(const Filter& f)
{
    static const FilterFIR::Coefficients none;
    const auto* fir = dynamic_cast<const FilterFIR*>(&f);
    return fir && fir->coefficients() ? *fir->coefficients() : none;
}

} // namespace

TEST(FirFilters, TapsFollowTheWindowedSincDesign)
{
    struct Case {
        bool highPass;
        double frequency, rate;
        int taps;
    };
    // At 22050 Hz and 44100 Hz, b equals M, so every off-centre sin(pi k) is 0 and the 101-tap
    // low-pass reduces to a centre tap of 1. The 3-tap high-pass at 15000 Hz and 48000 Hz has b =
    // 1.125 and a single nonzero tap of 0.375.
    for (const Case& c : {Case{false, 4000, 44100, 63}, Case{true, 4000, 44100, 63}, Case{false, 100, 8000, 64},
                          Case{true, 15000, 48000, 3}, Case{false, 22050, 44100, 101}}) {
        const auto filter = makePass(c.highPass, c.frequency, c.taps);
        const auto* pass = dynamic_cast<const FilterFIR*>(filter.get());
        ASSERT_TRUE(pass);
        const auto taps = c.highPass ? static_cast<const HighPassFilter*>(pass)->designCoefficients(c.rate)
                                     : static_cast<const LowPassFilter*>(pass)->designCoefficients(c.rate);
        const auto expected = formulaTaps(c.taps, c.frequency, c.rate, c.highPass);
        ASSERT_EQ(taps.size(), expected.size());
        for (size_t i = 0; i < taps.size(); ++i) {
            // A tolerance of 2e-6 allows for taps stored as float being compared with the double
            // formula.
            EXPECT_NEAR(taps[i], expected[i], 2e-6) << (c.highPass ? "high" : "low") << " " << c.frequency << " tap " << i;
        }
        // Only odd counts have a tap where the window is exactly 1. With 64 taps, the tap at k = 0
        // has x = 32/63 and a window just below 1.
        if (!c.highPass && c.taps % 2 == 1) {
            EXPECT_NEAR(taps[size_t(c.taps / 2)], 2 * c.frequency / c.rate, 1e-7) << "centre tap is 2f / r";
        }
    }
}

TEST(FirFilters, SineGainsFollowTheResponseOfTheTaps)
{
    // 63 taps at 4000 Hz, 44100 Hz: the low-pass keeps 1 kHz and removes 10 kHz,
    // the high-pass does the opposite; each measured gain matches the response.
    struct Case {
        bool highPass;
        double hertz;
        double atLeastDb, atMostDb;   // the documented example's bounds
    };
    const double rate = 44100;
    for (const Case& c : {Case{false, 1000, -0.1, 0.1}, Case{false, 4000, -7, -5}, Case{false, 10000, -300, -60},
                          Case{true, 1000, -300, -60}, Case{true, 4000, -7, -5}, Case{true, 10000, -0.1, 0.1},
                          Case{true, 20000, -0.1, 0.1}}) {
        const Samples in = sine(20000, c.hertz, rate);
        auto document = documentWithTracks({in});
        auto filter = makePass(c.highPass, 4000, 63);
        ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied);
        const Samples out = trackSamples(*document, 0);
        ASSERT_EQ(out.size(), in.size());
        // Frames 200 to 19800 leave out 200 at each end, more than the 31 frames on each side that
        // 63 taps reach. This keeps silence read beyond the document out of the measure.
        const double measured = decibels(rms(out, 200, 19800) / rms(in, 200, 19800));
        const double expected = decibels(responseAt(tapsOf(*filter), c.hertz, rate));
        // Below -60 dB only a bound is checked, since at such small levels float rounding can move
        // the decibel figure by far more than 0.02.
        if (expected > -60) {
            EXPECT_NEAR(measured, expected, 0.02) << c.highPass << " " << c.hertz;
        } else {
            EXPECT_LT(measured, -60) << c.highPass << " " << c.hertz;
        }
        // The fixed bounds put the cut-off near -6 dB for both filters and the pass band within
        // 0.1 dB of unity.
        EXPECT_GE(measured, c.atLeastDb) << c.highPass << " " << c.hertz;
        EXPECT_LE(measured, c.atMostDb) << c.highPass << " " << c.hertz;
    }
}

TEST(FirFilters, OutputIsCentredOnTheInputAndKeepsItsLength)
{
    // Each output frame is the dot product of the taps with the input around it,
    // frames before the document's start and after its end reading as silence.
    const Samples in = testSignal(12000, 3);
    struct Case {
        int64_t start, end;
        int taps;
    };
    // The cases cover a selection inside the document, one at its start, an even tap count
    // reaching its end, and 5 taps over the whole document.
    for (const Case& c : {Case{1000, 11000, 63}, Case{0, 5000, 63}, Case{7000, 12000, 64}, Case{0, 12000, 5}}) {
        auto document = documentWithTracks({in, in});
        auto filter = makePass(false, 3000, c.taps);
        ASSERT_EQ(runFilter(*filter, document, frameSelection(*document, c.start, c.end)), Filter::Outcome::Applied);
        const FilterFIR::Coefficients& h = tapsOf(*filter);
        ASSERT_EQ(h.size(), static_cast<size_t>(c.taps));
        const Samples out = trackSamples(*document, 1);
        ASSERT_EQ(out.size(), in.size());
        // For 63 taps, half is 31 and frame p reads p - 31 ... p + 31. For 64 taps, half is 32 and
        // frame p reads p - 32 ... p + 31, one frame more before than after.
        const int64_t half = c.taps / 2;
        for (int64_t p = 0; p < static_cast<int64_t>(in.size()); ++p) {
            if (p < c.start || p >= c.end) {
                // Frames outside the selection must be untouched, bit for bit.
                ASSERT_EQ(out[size_t(p)], in[size_t(p)]) << "outside the selection, frame " << p;
                continue;
            }
            double sum = 0;
            for (int64_t i = 0; i < c.taps; ++i) {
                const int64_t q = p - half + i;
                // The sum reads real audio outside the selection where the document has it, for
                // example frames 969 to 999 for frame 1000 of the first case. Only frames outside
                // the document count as silence.
                if (q >= 0 && q < static_cast<int64_t>(in.size())) sum += double(h[size_t(i)]) * in[size_t(q)];
            }
            // ASSERT stops at the first wrong frame instead of reporting thousands of failures.
            ASSERT_NEAR(out[size_t(p)], sum, 2e-6) << c.start << "-" << c.end << " frame " << p;
        }
    }
}

TEST(FirFilters, TapCountsBelowThreeAreRaisedOrPassTheAudioUnchanged)
{
    const Samples in = testSignal(3000, 4);
    struct Case {
        double steepness;
        size_t taps;   // 0: the audio passes unchanged
    };
    // Steepness below 1 gives no taps, values from 1 to 2.9 are raised to 3 taps, and 63.7 drops
    // its fraction to give 63.
    for (const Case& c : {Case{0, 0}, Case{0.9, 0}, Case{1, 3}, Case{2, 3}, Case{2.9, 3}, Case{3, 3}, Case{63.7, 63}}) {
        auto document = documentWithTracks({in});
        auto filter = makePass(false, 4000, c.steepness);
        ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied) << c.steepness;
        EXPECT_EQ(tapsOf(*filter).size(), c.taps) << c.steepness;
        if (c.taps == 0) {
            EXPECT_EQ(trackSamples(*document, 0), in) << "unshifted and unchanged at " << c.steepness;
        } else {
            // A 3-tap design still changes the audio: its end taps are 0 under the window, so by
            // the formula it scales each sample by its centre tap, 8000 / 44100 = 0.181 here.
            EXPECT_NE(trackSamples(*document, 0), in) << c.steepness;
        }
    }
    LowPassFilter dialog;
    ASSERT_TRUE(dialog.setSteepness(2));
    EXPECT_EQ(dialog.steepness(), 3.0) << "the dialog raises 2 to 3";
}

TEST(FirFilters, CutoffsOutsideTheSoundsRangeAreRefusedClearly)
{
    // Above half the sample rate: refused when the run starts, the document untouched.
    const Samples in = testSignal(4000, 5);
    for (const char* effect : {"LowPassFilter", "HighPassFilter"}) {
        // At 8000 Hz half the rate is 4000, so 5000 is accepted as a setting but refused once the
        // run starts and the rate is known.
        auto document = documentWithTracks({in}, 8000.0);
        auto filter = FilterCatalogue::createFilter(effect);
        ASSERT_TRUE(filter->setParameters({{"Frequency", 5000.0}}));
        std::string error;
        LogCapture log;
        EXPECT_EQ(runFilter(*filter, document, wholeDocument(*document), nullptr, &error), Filter::Outcome::Failed);
        EXPECT_NE(error.find("above half the sample rate (4000 Hz"), std::string::npos) << error;
        EXPECT_EQ(trackSamples(*document, 0), in);
        // The failed run records no undo step.
        EXPECT_FALSE(document->undoManager().canUndo());

        // Exactly half the sample rate is allowed.
        ASSERT_TRUE(filter->setParameters({{"Frequency", 4000.0}}));
        // By formulaTaps, a cut-off at exactly half the rate makes the low-pass a single centre
        // tap of 1 and the high-pass all zeros. Either way the output must stay finite.
        EXPECT_EQ(runFilter(*filter, document), Filter::Outcome::Applied) << effect;
        for (float v : trackSamples(*document, 0)) ASSERT_TRUE(std::isfinite(v));
    }
    // Values no sound can use are refused with the setting named, nothing changed.
    LowPassFilter low;
    struct Bad {
        const char* key;
        double value;
    };
    // These values are refused by the setter itself, with no document involved: zero, negative,
    // NaN and 1e9 Hz, and tap counts of -1, a million and infinity.
    for (const Bad& b : {Bad{"Frequency", 0}, Bad{"Frequency", -100}, Bad{"Frequency", std::nan("")},
                         Bad{"Frequency", 1e9}, Bad{"Steepness", -1}, Bad{"Steepness", 1e6},
                         Bad{"Steepness", std::numeric_limits<double>::infinity()}}) {
        std::string error;
        EXPECT_FALSE(low.setParameters({{b.key, b.value}}, &error)) << b.key << " " << b.value;
        EXPECT_NE(error.find(b.key), std::string::npos) << error;
        // The setter keeps the defaults, 4000 Hz and 63 taps.
        EXPECT_EQ(low.frequency(), 4000.0);
        EXPECT_EQ(low.steepness(), 63.0);
    }
}

TEST(FirFilters, ResponseCurveForTheDialog)
{
    LowPassFilter low;
    const auto points = low.responsePoints(44100);
    // The 8 x 63 = 504 points are spaced r / (16 M) = 44100 / 1008 = 43.75 Hz apart. The last one,
    // 503 x 43.75 = 22006.25 Hz, stays below half the rate, and the first sits at 0.01 Hz rather
    // than 0.
    ASSERT_EQ(points.size(), 8u * 63u);
    EXPECT_FLOAT_EQ(points[0].first, 0.01f);
    EXPECT_NEAR(points[0].second, 0.0, 0.05) << "unit gain at 0 Hz";
    EXPECT_LT(points.back().first, 22050.0f);
    EXPECT_NEAR(points[1].first, 44100.0 / (16 * 63), 1e-3);
    // The curve at the cut-off: bin j = 4000 x 16M / r.
    const double j = 4000.0 * 16 * 63 / 44100;
    // j = 4000 x 1008 / 44100 = 91.43, so point 91 must read close to -6 dB.
    EXPECT_NEAR(points[size_t(std::lround(j))].second, -6.0, 0.6);
    for (const auto& p : points) ASSERT_TRUE(std::isfinite(p.second));

    LowPassFilter none;
    ASSERT_TRUE(none.setParameters({{"Steepness", 0.0}}));
    // With no taps there is no curve at all.
    EXPECT_TRUE(none.responsePoints(44100).empty());
}

TEST(FirFilters, GainsAgreeWithSoxSincOnTheSameSettings)
{
    // sox's `sinc` is the same operation (a windowed-sinc FIR of a given tap count,
    // the cut-off at its -6 dB point) with a Kaiser window instead of Blackman, so
    // the gains agree loosely: within 1 dB in the pass band and at the cut-off,
    // both below -40 dB in the stop band. (sox's `lowpass` and `highpass` are
    // two-pole IIR filters: a different response, not compared.)
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    struct Case {
        const char* ours;
        const char* sox;
        double hertz;
    };
    for (const Case& c : {Case{"--effect LowPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 -4000", 1000},
                          Case{"--effect LowPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 -4000", 4000},
                          Case{"--effect LowPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 -4000", 12000},
                          Case{"--effect HighPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 4000", 500},
                          Case{"--effect HighPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 4000", 4000},
                          Case{"--effect HighPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 4000", 12000}}) {
        const std::string in = dir.file("in.wav"), ours = dir.file("ours.wav"), theirs = dir.file("theirs.wav");
        // sox makes 0.5 s of sine (22050 frames at 44100 Hz), 6 dB down and without dither, as
        // 16-bit mono.
        ASSERT_EQ(runCommand("sox -D -n -r 44100 -b 16 -c 1 " + shellQuote(in) + " synth 0.5 sine " +
                             std::to_string(c.hertz) + " gain -6 2>/dev/null"),
                  0);
        std::string output;
        // Our command-line tool applies the effect, and its stderr is captured for the failure
        // message.
        ASSERT_EQ(runCommand(shellQuote(AUROVEL_CLI_PATH) + " apply " + shellQuote(in) + " " + shellQuote(ours) + " " +
                                 c.ours + " 2>&1",
                             &output),
                  0)
            << output;
        // sox writes 32-bit float, so its result is not rounded back to 16 bits before it is
        // measured.
        ASSERT_EQ(runCommand("sox -D " + shellQuote(in) + " -b 32 -e float " + shellQuote(theirs) + " " + c.sox +
                             " 2>/dev/null"),
                  0);
        // These are the levels of the input, our output and sox's output, in that order, measured
        // over frames 2000 to 20000, clear of both ends.
        double level[3];
        int k = 0;
        for (const std::string& path : {in, ours, theirs}) {
            SoundDocument document;
            std::string error;
            ASSERT_TRUE(document.readFromFile(path, {}, &error)) << error;
            const Samples s = trackSamples(document, 0);
            ASSERT_GE(s.size(), 20000u);
            level[k++] = rms(s, 2000, 20000);
        }
        const double gainOurs = decibels(level[1] / level[0]), gainSox = decibels(level[2] / level[0]);
        // Where sox's gain is below -40 dB only a bound is checked, because the two windows' stop
        // bands differ.
        if (gainSox < -40) {
            EXPECT_LT(gainOurs, -40) << c.ours << " at " << c.hertz << " Hz; sox " << gainSox;
        } else {
            EXPECT_NEAR(gainOurs, gainSox, 1.0) << c.ours << " at " << c.hertz << " Hz";
        }
    }
}
