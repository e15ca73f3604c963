// Click removal on a generated tone: clicks found and rebuilt, every other
// sample passing bit for bit, and clean audio left alone.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "FilterFixtures.h"
#include "filters/ClickRemoval.h"
#include "filters/FilterCatalogue.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Sample rate shared by the generated tones, the documents and the default MaxWidth below.
constexpr double kRate = 44100.0;

// Returns n samples of a sine peaking at amplitude, with sample i taken at phase 2π·hz·i/kRate. At
// 440 Hz one cycle spans about 100.2 samples.
Samples tone(size_t n, double amplitude, double hz = 440.0)
{
    Samples s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    return s;
}

struct Click {
    size_t at;
    size_t width;    // samples
    float height;    // added to the first sample; later ones alternate and decay
};

// Takes the signal by value, so the caller's clean tone stays as it was. Each click adds height to
// its first sample, and each later sample gets the previous addition times -0.8: height 0.7 over 3
// samples adds 0.7, -0.56, 0.448. at + width must stay within s.
Samples withClicks(Samples s, const std::vector<Click>& clicks)
{
    for (const Click& c : clicks) {
        float h = c.height;
        for (size_t i = 0; i < c.width; ++i) {
            s[c.at + i] += h;
            h *= -0.8f;
        }
    }
    return s;
}

// Largest magnitude over [from, to), or 0 for an empty range.
float peak(const Samples& s, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::fabs(s[i]));
    return p;
}

} // namespace

TEST(ClickRemoval, RebuildsEachClickAndLeavesTheRestBitIdentical)
{
    // Two seconds, 88200 frames per track.
    const size_t n = 2 * static_cast<size_t>(kRate);
    const double amplitude = 0.25;
    // llround(0.002 × 44100) = llround(88.2) = 88 frames, the margin around each click inside
    // which the filter may change samples.
    const int64_t maxWidth = std::llround(0.002 * kRate);   // the default 2 ms
    struct Case {
        const char* name;
        std::vector<Click> clicks;
    };
    const std::vector<Case> cases{
        {"single samples", {{5000, 1, 0.6f}, {30000, 1, -0.5f}, {70001, 1, 0.9f}}},
        {"short bursts", {{12000, 8, 0.7f}, {44100, 20, -0.6f}, {80000, 3, 0.4f}}},
        {"near the edges", {{40, 2, 0.5f}, {static_cast<size_t>(n) - 60, 4, -0.7f}}},
        {"wide", {{20000, 60, 0.5f}, {60000, 80, -0.5f}}},
    };
    const Samples clean = tone(n, amplitude);
    for (const Case& c : cases) {
        const Samples in = withClicks(clean, c.clicks);
        // Both tracks carry the same clicked signal, so each click is met twice.
        auto document = documentWithTracks({in, in}, kRate, Caches::Off);
        ClickRemoval filter;
        ASSERT_EQ(runFilter(filter, document), Filter::Outcome::Applied) << c.name;
        for (int t = 0; t < 2; ++t) {
            const Samples out = trackSamples(*document, t);
            ASSERT_EQ(out.size(), n);
            // The tone's peak comes back wherever a click was.
            for (const Click& k : c.clicks) {
                // A window reaching 200 samples either side, about two cycles of the tone, clamped
                // to the track; the click at 40 gives from = 0.
                const size_t from = k.at > 200 ? k.at - 200 : 0;
                const size_t to = std::min(n, k.at + k.width + 200);
                // Peak in dB against the tone's amplitude. ±1 dB allows about 0.223 to 0.281,
                // while a 0.9 click left in place would read about +13 dB.
                const double level = 20.0 * std::log10(peak(out, from, to) / amplitude);
                EXPECT_NEAR(level, 0.0, 1.0) << c.name << " click at " << k.at << " track " << t;
            }
            // Samples further than MaxWidth from every click are untouched.
            for (size_t i = 0; i < n; ++i) {
                bool near = false;
                for (const Click& k : c.clicks) {
                    // Signed arithmetic keeps at − maxWidth from wrapping for the click at 40,
                    // where it is −48.
                    near = near || (static_cast<int64_t>(i) >= static_cast<int64_t>(k.at) - maxWidth &&
                                    static_cast<int64_t>(i) < static_cast<int64_t>(k.at + k.width) + maxWidth);
                }
                if (!near) {
                    // Exact float equality: these samples must come through unchanged, not merely
                    // close.
                    ASSERT_EQ(out[i], in[i]) << c.name << " frame " << i;
                }
            }
        }
        // Each track is repaired on its own, so the count is twice the clicks.
        EXPECT_EQ(filter.clicksRepaired(), static_cast<int64_t>(2 * c.clicks.size())) << c.name;
    }
}

TEST(ClickRemoval, CleanAudioPassesUntouched)
{
    // One second of audio per case.
    const size_t n = static_cast<size_t>(kRate);
    Samples sweep(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        // A linear chirp with phase 100t + 2000t² cycles, so its frequency rises from 100 Hz to
        // 4100 Hz over the second.
        sweep[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * (100.0 * t + 2000.0 * t * t)));
    }
    struct Case {
        const char* name;
        Samples samples;
    };
    const std::vector<Case> cases{
        {"tone", tone(n, 0.5)},
        {"quiet tone", tone(n, 0.001, 1000.0)},
        {"sweep", sweep},
        {"silence", Samples(n, 0.0f)},
    };
    for (const Case& c : cases) {
        auto document = documentWithTracks({c.samples}, kRate, Caches::Off);
        ClickRemoval filter;
        // Only frames 1000 to 30000 are selected, but the whole track is compared below.
        ASSERT_EQ(runFilter(filter, document, frameSelection(*document, 1000, 30000)), Filter::Outcome::Applied);
        EXPECT_EQ(trackSamples(*document, 0), c.samples) << c.name;
        EXPECT_EQ(filter.clicksRepaired(), 0) << c.name;
    }
}

TEST(ClickRemoval, InterpolationContinuesATone)
{
    // A gap of 1 to 80 samples in a tone is rebuilt within 1 % of its amplitude
    // (a straight line across 80 samples would miss by half of it).
    const Samples clean = tone(4000, 0.5, 700.0);
    for (const int64_t gap : {1, 5, 30, 80}) {
        Samples x = clean;
        // Fills the gap with 0.9, above the tone's 0.5 peak, so any sample left unrebuilt fails.
        for (int64_t i = 0; i < gap; ++i) x[static_cast<size_t>(2000 + i)] = 0.9f;
        // The gap's ends are inclusive: gap 80 covers frames 2000 to 2079.
        ClickRemoval::interpolate(x, 2000, 2000 + gap - 1, 400);
        // Every sample is checked, not only the gap; those outside it must stay within 5e-3 as
        // well.
        for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(x[i], clean[i], 5e-3) << "gap " << gap << " frame " << i;
    }
}

TEST(ClickRemoval, SettingsAreCheckedAndKeptInPresets)
{
    auto filter = FilterCatalogue::createFilter("ClickRemoval");
    ASSERT_NE(filter, nullptr);
    // The keys must come back in exactly this order.
    EXPECT_EQ(filter->description().scriptKeys(), (std::vector<std::string>{"Threshold", "MaxWidth"}));
    std::string error;
    ASSERT_TRUE(filter->setParameters({{"Threshold", ParameterValue(30.0)}, {"MaxWidth", ParameterValue(1.5)}}, &error))
        << error;
    // Zero, 11 and NaN are each refused for MaxWidth.
    for (const double bad : {0.0, 11.0, std::nan("")}) EXPECT_FALSE(filter->setParameterValue("MaxWidth", ParameterValue(bad)));
    auto other = FilterCatalogue::createFilter("ClickRemoval");
    // Loads the first filter's preset into a fresh one; both settings must come back exactly.
    ASSERT_TRUE(other->loadPresetData(*filter->presetData(), &error)) << error;
    EXPECT_EQ(other->parameterValue("Threshold").number(), 30.0);
    EXPECT_EQ(other->parameterValue("MaxWidth").number(), 1.5);
}
