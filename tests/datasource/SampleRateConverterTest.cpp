/*
 * Tests the SampleRateConverter data source by placing it over scripted or ramp sources and
 * pulling its output, then checking the length, frequency, level and sample values. Sines from
 * sine() serve as both input and reference. The converted signal is compared with a sine generated
 * directly at the output rate, but only between kEdge and length minus kEdge. Other tests call
 * fillBuffer directly to see how the source's frames are handed on, and check that a missing
 * source, a non-positive request or a refused rate pair answers nullptr. One test uses sox, when
 * installed, as an independent reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "SourceFixtures.h"
#include "TestSupport.h"
#include "datasource/SampleRateConverter.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Frames well away from both ends, where the converter's filter sees only the sine.
constexpr size_t kEdge = 1000;

// Root mean square over frames [from, to). For a sine of peak A it approaches A / sqrt(2), so a
// peak of 0.5 gives about 0.3536. An empty range gives 0.0 / 0.0, which is NaN.
double rms(const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    // Each float is widened to double before squaring, so every square and the running sum over
    // some hundred thousand frames keep double precision.
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// Largest absolute sample difference over [from, to), or 0 for an empty range. Indexes are not
// checked, so both vectors must hold at least `to` samples.
double maxDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double worst = 0.0;
    // The difference is taken in double, so it is exact for float inputs and can resolve the 1e-6
    // tolerances used below.
    for (size_t i = from; i < to; ++i) worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
    return worst;
}

// Upward zero crossings per second between two frames.
double measuredFrequency(const std::vector<float>& v, size_t from, size_t to, double rate)
{
    // first and last are the frames of the first and last upward crossings. Counting whole periods
    // between them avoids the partial periods at both ends of the window. For example, 1001
    // crossings spanning 48000 frames at 48000 Hz give 1000 × 48000 / 48000 = 1000 Hz.
    size_t first = 0, last = 0, crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (v[i - 1] < 0.0f && v[i] >= 0.0f) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // With fewer than two crossings there is no complete period, so 0 is returned and any
    // frequency expectation fails.
    return crossings > 1 ? static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first) : 0.0;
}

// Builds a converter for the rate pair and channel count and attaches the source. The source is
// moved in, so the converter holds the shared reference from then on.
std::shared_ptr<SampleRateConverter> converterOver(std::shared_ptr<DataSource> source, double in, double out,
                                                   int32_t channels)
{
    auto converter = std::make_shared<SampleRateConverter>(in, out, channels);
    converter->setSource(std::move(source));
    return converter;
}

} // namespace

// A sine keeps its frequency and level, every channel separately, and n input
// frames come out as round(n x 48000 / 44100) frames: the converter's delay is
// drained at the end.
TEST(SampleRateConverter, SineKeepsFrequencyLevelAndLength)
{
    // An odd frame count, so the expected length needs rounding: 132423 × 48000 / 44100 ≈
    // 144133.88, which rounds to 144134 frames.
    const int64_t n = 3 * 44100 + 123;
    const std::vector<double> frequencies = {1000.0, 3000.0};
    TrackData input;
    // Track 0 is 1000 Hz and track 1 is 3000 Hz, so channels swapped or mixed would show as a
    // wrong measured frequency.
    for (double f : frequencies) input.push_back(sine(f, 44100.0, n));
    auto converter = converterOver(std::make_shared<ScriptedSource>(std::vector<TrackData>{input}), 44100, 48000, 2);
    EXPECT_EQ(converter->numChannels(), 2u);

    // drain pulls 4096-frame requests until the converter answers null or empty, and joins the
    // answers per track.
    TrackData out = drain(*converter, 4096);
    ASSERT_EQ(out.size(), 2u);
    const auto expectedLength = static_cast<size_t>(std::llround(n * 48000.0 / 44100.0));
    for (size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(out[c].size(), expectedLength) << "channel " << c;
        // The reference starts at phase zero at 48000 Hz. Matching it within 1e-6 means the output
        // has no time offset against frame zero, as well as having the right length.
        const std::vector<float> reference = sine(frequencies[c], 48000.0, static_cast<int64_t>(expectedLength));
        const size_t from = kEdge, to = expectedLength - kEdge;
        // The tolerance is relative: 0.1 Hz at 1000 Hz and 0.3 Hz at 3000 Hz.
        EXPECT_NEAR(measuredFrequency(out[c], from, to, 48000.0), frequencies[c], frequencies[c] * 1e-4);
        // 0.5 / sqrt(2) ≈ 0.35355 is the RMS of the 0.5-peak input, so the level is unchanged.
        EXPECT_NEAR(rms(out[c], from, to), 0.5 / std::sqrt(2.0), 1e-4);
        EXPECT_LT(maxDifference(out[c], reference, from, to), 1e-6) << "channel " << c;
    }
    // Once drained, the converter keeps answering nullptr.
    EXPECT_EQ(converter->requestDataWithNumFrames(4096), nullptr);
}

// The result does not depend on how the output is asked for.
TEST(SampleRateConverter, RequestSizeDoesNotChangeTheOutput)
{
    const std::vector<float> x = sine(997.0, 44100.0, 30000);
    auto convert = [&](int32_t block) {
        // Each run builds a fresh converter and source, so no state carries over between the runs
        // being compared.
        auto converter = converterOver(std::make_shared<ScriptedSource>(std::vector<TrackData>{{x}}), 44100, 48000, 1);
        return drain(*converter, block);
    };
    // A single 100000-frame block exceeds the 32653 expected frames. It gives the reference that
    // every smaller block size must reproduce.
    const TrackData whole = convert(100000);
    ASSERT_EQ(whole.size(), 1u);
    ASSERT_EQ(whole[0].size(), 32653u);   // round(30000 x 48000 / 44100)
    // Blocks of 1 and 77 frames split the output at arbitrary points. EXPECT_EQ compares the
    // vectors sample for sample, so any dependence on request size fails.
    for (int32_t block : {1, 77, 1024, 4096}) {
        const TrackData pieces = convert(block);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0], whole[0]) << "block " << block;
    }
}

// Expected lengths: 20000 × 44100 / 48000 = 18375; 10 × 48000 / 44100 ≈ 10.88 gives 11; 1 × 48000
// / 44100 ≈ 1.09 gives 1; 5000 at double rate gives 10000; equal rates keep 3000.
TEST(SampleRateConverter, DownwardsAndShortInputs)
{
    struct Case {
        double in, out;
        int64_t frames;
    };
    const Case cases[] = {{48000, 44100, 20000}, {44100, 48000, 10}, {44100, 48000, 1}, {22050, 44100, 5000},
                          {44100, 44100, 3000}};
    for (const Case& c : cases) {
        // RampSource delivers a mono ramp of c.frames frames and then nullptr. Only the length of
        // the result is checked here.
        auto converter = converterOver(std::make_shared<RampSource>(1, c.frames), c.in, c.out, 1);
        TrackData out = drain(*converter, 512);
        ASSERT_EQ(out.size(), 1u) << c.in << " -> " << c.out << " " << c.frames;
        EXPECT_EQ(static_cast<int64_t>(out[0].size()), std::llround(c.frames * c.out / c.in))
            << c.in << " -> " << c.out << " " << c.frames;
    }
}

// Converting one selected track of a stereo document: the converter is sized from
// the tracks the source delivers, so the one track keeps its pitch and speed.
TEST(SampleRateConverter, SizedFromTheTracksTheSourceDelivers)
{
    const int64_t n = 44100;
    // The converter is built for 2 channels but the source hands out a single track. numChannels
    // then reports 1, and 44100 input frames come out as 44100 × 48000 / 44100 = 48000.
    auto converter =
        converterOver(std::make_shared<ScriptedSource>(std::vector<TrackData>{{sine(1000.0, 44100.0, n)}}), 44100,
                      48000, 2);
    TrackData out = drain(*converter, 4096);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(converter->numChannels(), 1u);
    ASSERT_EQ(out[0].size(), 48000u);
    // 1000 Hz within 0.1 Hz shows the single track was converted at the 44100 to 48000 ratio and
    // not treated as another layout.
    EXPECT_NEAR(measuredFrequency(out[0], kEdge, 48000 - kEdge, 48000.0), 1000.0, 0.1);
}

TEST(SampleRateConverter, ShortSourceAnswerIsHandedOnAndLogged)
{
    LogCapture log;
    // 300 frames per track, fewer than the 512 asked for below, so fillBuffer must pass on the
    // source's short answer.
    std::vector<float> left(300), right(300);
    for (int i = 0; i < 300; ++i) {
        left[i] = rampValue(0, i);
        right[i] = rampValue(1, i);
    }
    SampleRateConverter converter(44100, 48000, 2);
    converter.setSource(std::make_shared<ScriptedSource>(std::vector<TrackData>{{left, right}}));
    const void* data = nullptr;
    // size is in bytes: 512 frames × 2 channels × 4-byte floats = 4096. fillBuffer replaces it
    // with the number of bytes delivered.
    uint32_t size = 512 * 2 * 4;
    EXPECT_EQ(converter.fillBuffer(data, size), 0);
    // 300 frames × 2 × 4 = 2400 bytes, the shorter count that also appears in the log line.
    ASSERT_EQ(size, 300u * 2 * 4);
    const auto* samples = static_cast<const float*>(data);
    // The data comes back interleaved, with frame i of track 0 at 2i and of track 1 at 2i + 1, and
    // every value unchanged.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(samples[2 * i], left[i]);
        ASSERT_EQ(samples[2 * i + 1], right[i]);
    }
    EXPECT_TRUE(log.contains("SRC input: requestedNumFrames = 4096, *ioSize = 2400"));

    size = 512 * 2 * 4;
    // The source is spent, so the call still returns 0 but sets size to 0.
    EXPECT_EQ(converter.fillBuffer(data, size), 0);
    EXPECT_EQ(size, 0u);   // the end of the input
}

TEST(SampleRateConverter, MonoInputIsHandedOnInOrder)
{
    // One channel: 256 frames × 4 bytes are requested, and the first 256 frames of the 1000-frame
    // ramp come back in order.
    SampleRateConverter converter(44100, 48000, 1);
    converter.setSource(std::make_shared<RampSource>(1, 1000));
    const void* data = nullptr;
    uint32_t size = 256 * 4;
    EXPECT_EQ(converter.fillBuffer(data, size), 0);
    ASSERT_EQ(size, 256u * 4);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(static_cast<const float*>(data)[i], rampValue(0, i));
}

TEST(SampleRateConverter, NothingForZeroFramesOrWithoutSource)
{
    SampleRateConverter converter(44100, 48000, 2);
    // No source has been set yet, so the request answers nullptr.
    EXPECT_EQ(converter.requestDataWithNumFrames(4096), nullptr);
    converter.setSource(std::make_shared<RampSource>(2, 1000));
    // Zero and negative frame counts answer nullptr even with a source attached.
    EXPECT_EQ(converter.requestDataWithNumFrames(0), nullptr);
    EXPECT_EQ(converter.requestDataWithNumFrames(-1), nullptr);
    // With a 1000-frame source, a 100-frame request returns exactly 100 frames on track 0.
    TrackData* answer = converter.requestDataWithNumFrames(100);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ((*answer)[0].size(), 100u);
}

TEST(SampleRateConverter, RefusedRatePairIsLoggedAndAnswersNothing)
{
    LogCapture log;
    // An output rate of 0 makes converter creation fail. The failure is logged, converter() stays
    // null, and later requests answer nullptr even with a source.
    SampleRateConverter converter(44100, 0.0, 2);
    EXPECT_TRUE(log.contains("AudioConverter initWithInputFormat:outputFormat: error in AudioConverterNew()"));
    EXPECT_EQ(converter.converter(), nullptr);
    converter.setSource(std::make_shared<RampSource>(2, 1000));
    EXPECT_EQ(converter.requestDataWithNumFrames(100), nullptr);
}

TEST(SampleRateConverter, SourceWithoutDataAnswersNothing)
{
    // A RampSource with total 0 answers nullptr at once. The converter then answers nullptr, and
    // does so again on a second request.
    auto converter = converterOver(std::make_shared<RampSource>(2, 0), 44100, 48000, 2);
    EXPECT_EQ(converter->requestDataWithNumFrames(100), nullptr);
    EXPECT_EQ(converter->requestDataWithNumFrames(100), nullptr);
}

// The same sine through sox's very-high-quality rate effect: the same length and
// the same samples, to float precision away from the ends.
TEST(SampleRateConverter, AgreesWithSox)
{
    // Skipped rather than failed when sox cannot be run.
    if (!toolAvailable("sox")) GTEST_SKIP() << "sox is not installed";
    TempDir dir;
    const int64_t n = 2 * 44100 + 77;
    // 88277 frames of 1234.5 Hz at peak 0.7, values the other tests do not use.
    const std::vector<float> x = sine(1234.5, 44100.0, n, 0.7);
    std::vector<uint8_t> raw(x.size() * 4);
    // The floats are written as they lie in memory, 4 bytes per sample, with no header.
    std::memcpy(raw.data(), x.data(), raw.size());
    writeFileBytes(dir.file("in.f32"), raw);
    // Format options placed before each file name apply to that file, so input and output are both
    // headerless mono 32-bit floats.
    const std::string command = "sox -t f32 -r 44100 -c 1 " + shellQuote(dir.file("in.f32")) + " -r 48000 -t f32 " +
                                shellQuote(dir.file("out.f32")) + " rate -v";
    ASSERT_EQ(runCommand(command), 0) << command;
    const std::vector<uint8_t> soxBytes = readFileBytes(dir.file("out.f32"));
    // Any trailing partial sample is dropped by the integer division.
    std::vector<float> sox(soxBytes.size() / 4);
    std::memcpy(sox.data(), soxBytes.data(), sox.size() * 4);

    auto converter = converterOver(std::make_shared<ScriptedSource>(std::vector<TrackData>{{x}}), 44100, 48000, 1);
    TrackData ours = drain(*converter, 4096);
    ASSERT_EQ(ours.size(), 1u);
    ASSERT_EQ(ours[0].size(), sox.size());
    EXPECT_LT(maxDifference(ours[0], sox, 0, sox.size()), 1e-4);   // the ends included
    // Away from the ends the tolerance tightens a hundredfold, to 1e-6.
    EXPECT_LT(maxDifference(ours[0], sox, kEdge, sox.size() - kEdge), 1e-6);
}
