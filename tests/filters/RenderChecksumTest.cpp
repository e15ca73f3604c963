// Fixed renders of the dynamics effects and the linear fades: each case runs one
// effect with one set of script arguments over the same input and compares a
// checksum of every output sample's bits with the value this code has always
// produced, so that a change to how the effects are put together cannot move a
// single sample unnoticed.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "FilterFixtures.h"
#include "filters/FilterCatalogue.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr size_t kFrames = 12000;   // three blocks and a part

// testSignal() under an envelope that sweeps from -70 dB up to 0 dB and back, so
// that every threshold is crossed both ways and the detectors rise and fall.
Samples sweptSignal(int seed)
{
    Samples s = testSignal(kFrames, seed);
    for (size_t i = 0; i < s.size(); ++i) {
        const double x = static_cast<double>(i) / static_cast<double>(s.size());
        const double dB = -70.0 + 70.0 * (1.0 - std::fabs(2.0 * x - 1.0));
        s[i] *= static_cast<float>(std::pow(10.0, dB / 20.0));
    }
    return s;
}

// FNV-1a over the bits of every sample of every track, in order.
uint64_t checksum(const SoundDocument& document)
{
    uint64_t h = 14695981039346656037u;
    for (int32_t t = 0; t < static_cast<int32_t>(document.countOfTracks()); ++t) {
        for (float v : trackSamples(document, t)) {
            const uint32_t bits = std::bit_cast<uint32_t>(v);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xFFu;
                h *= 1099511628211u;
            }
        }
    }
    return h;
}

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

struct RenderCase {
    const char* effect;
    ParameterDictionary arguments;   // as a script gives them
    int64_t start, end;              // frames of the selection
    int32_t firstTrack, numTracks;
    uint64_t expected;
};

} // namespace

TEST(RenderChecksums, DynamicsAndFadesRenderAsTheyAlwaysHave)
{
    const int64_t n = static_cast<int64_t>(kFrames);
    const std::vector<RenderCase> cases{
        {"Compressor", {}, 0, n, 0, 2, 0x4796450cf3781fa3},
        {"Compressor",
         {{"ThresholdRMS", true}, {"ThresholdDB", -30.0}, {"Ratio", 4.0}, {"Attack", 0.005}, {"Release", 0.05},
          {"PostGain", 3.0}},
         0, n, 0, 2, 0x4dffe0161bcecb08},
        {"Compressor", {{"ThresholdDB", -6.0}, {"Ratio", 1.5}, {"Attack", 0.001}, {"Release", 0.5}}, 300, 11000, 1, 1,
         0x13ce4b3477369d17},
        {"Expander", {}, 0, n, 0, 2, 0x232b49077f479a44},
        {"Expander",
         {{"ThresholdRMS", true}, {"ThresholdDB", -40.0}, {"Ratio", 2.0}, {"Attack", 0.001}, {"Release", 0.05}},
         0, n, 0, 2, 0x37e18a8bfd98f527},
        {"NoiseGate", {{"Ratio", 25.0}}, 0, n, 0, 2, 0xc37e49e0f6b67a27},
        {"NoiseGate", {{"ThresholdRMS", true}, {"ThresholdDB", -35.0}, {"Attack", 0.0}, {"Release", 0.01}}, 300,
         11000, 0, 2, 0x8759f8679e9f92a8},
        {"FadeIn", {}, 0, n, 0, 2, 0x4e8fa4f03778bbe7},
        {"FadeIn", {}, 300, 11000, 1, 1, 0x0f137183a25ffcd0},
        {"FadeOut", {}, 0, n, 0, 2, 0x4e810c84324eb432},
        {"FadeOut", {}, 300, 11000, 1, 1, 0xda30700b30beb5ec},
    };
    for (const RenderCase& c : cases) {
        auto document = documentWithTracks({sweptSignal(1), sweptSignal(2)});
        auto filter = FilterCatalogue::createFilter(c.effect);
        ASSERT_TRUE(filter) << c.effect;
        std::string error;
        ASSERT_TRUE(filter->setParameters(c.arguments, &error)) << c.effect << ": " << error;
        ASSERT_EQ(runFilter(*filter, document, frameSelection(*document, c.start, c.end, c.firstTrack, c.numTracks)),
                  Filter::Outcome::Applied)
            << c.effect;
        EXPECT_EQ(hex(checksum(*document)), hex(c.expected))
            << c.effect << " over frames " << c.start << " to " << c.end << " of track " << c.firstTrack;
    }
}
