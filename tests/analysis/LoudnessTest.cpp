// Loudness after EBU R 128: the EBU Tech 3341 and 3342 test signals, the true
// peak between samples, silence, the meter's guards, and `aurovel-cli loudness`.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

#include "DocumentBuilder.h"
#include "TestSupport.h"
#include "analysis/LoudnessMeasurement.h"
#include "datasource/DocumentSource.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr double kRate = 48000.0;

// Appends `seconds` of a sine of `hertz` at `dbfs` (peak) to `s`.
void appendSine(Samples& s, double seconds, double dbfs, double hertz = 1000.0, double phase = 0.0)
{
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    const auto n = static_cast<size_t>(std::lround(seconds * kRate));
    const size_t first = s.size();
    s.resize(first + n);
    for (size_t i = 0; i < n; ++i) {
        s[first + i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / kRate + phase));
    }
}

// Segments of (seconds, dBFS) of the 1 kHz sine, the same on both channels.
Samples sequence(std::initializer_list<std::pair<double, double>> segments)
{
    Samples s;
    for (const auto& [seconds, dbfs] : segments) appendSine(s, seconds, dbfs);
    return s;
}

Loudness measureTracks(const std::vector<Samples>& tracks, double rate = kRate)
{
    auto document = documentWithTracks(tracks, rate);
    DocumentSource source(document, {0.0, document->totalTime(), 0, static_cast<int32_t>(tracks.size())});
    Loudness result;
    std::string error;
    EXPECT_EQ(LoudnessMeasurement::measure(source, result, nullptr, &error), LoudnessMeasurement::Outcome::Measured)
        << error;
    return result;
}

class CancelAtOnce : public ProgressSheet {
protected:
    bool pollCancel() override { return true; }
};

} // namespace

TEST(Loudness, Tech3341SignalsReadTheirLoudness)
{
    struct Case {
        const char* what;
        Samples signal;
        double integrated;
    };
    const std::vector<Case> cases{
        {"1: -23 dBFS for 20 s", sequence({{20, -23}}), -23.0},
        {"2: -33 dBFS for 20 s", sequence({{20, -33}}), -33.0},
        {"3: -36, -23, -36", sequence({{10, -36}, {60, -23}, {10, -36}}), -23.0},
        {"4: -72, -36, -23, -36, -72", sequence({{10, -72}, {10, -36}, {60, -23}, {10, -36}, {10, -72}}), -23.0},
    };
    for (const Case& c : cases) {
        const Loudness l = measureTracks({c.signal, c.signal});
        EXPECT_NEAR(l.integrated, c.integrated, 0.1) << c.what;
    }
}

TEST(Loudness, Tech3342RangeAndTruePeaks)
{
    // Tech 3342 case 1: -20 then -30 dBFS, 20 s each: a range of 10 LU.
    const Samples steps = sequence({{20, -20}, {20, -30}});
    EXPECT_NEAR(measureTracks({steps, steps}).range, 10.0, 1.0);
    EXPECT_NEAR(measureTracks({steps, steps}).truePeak, -20.0, 0.1);

    // A sine at a quarter of the rate, sampled 45 degrees off its crests: the
    // samples peak 3 dB below the wave, the true peak finds the wave's -6 dB.
    Samples quarter;
    appendSine(quarter, 2.0, -6.0, kRate / 4.0, std::numbers::pi / 4.0);
    const Loudness q = measureTracks({quarter, quarter});
    EXPECT_NEAR(q.truePeak, -6.0, 0.3);
    EXPECT_GT(q.truePeak, 20.0 * std::log10(0.5 * std::sqrt(0.5)) + 2.0) << "above the sample peak";

    // At 44.1 kHz too, and on one channel of two: the louder one counts.
    Samples loud, quiet;
    const double rate = 44100.0;
    for (int i = 0; i < 3 * 44100; ++i) {
        loud.push_back(static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 997.0 * i / rate)));
        quiet.push_back(loud.back() * 0.1f);
    }
    EXPECT_NEAR(measureTracks({quiet, loud}, rate).truePeak, -6.02, 0.1);
}

TEST(Loudness, SilenceShortRangesAndBadSamplesHaveNoLoudness)
{
    const double inf = std::numeric_limits<double>::infinity();
    const Loudness silent = measureTracks({Samples(48000 * 2), Samples(48000 * 2)});
    EXPECT_EQ(silent.integrated, -inf);
    EXPECT_EQ(silent.truePeak, -inf);
    EXPECT_EQ(silent.range, 0.0);
    EXPECT_EQ(LoudnessMeasurement::format(silent.integrated), "-inf");
    EXPECT_EQ(LoudnessMeasurement::format(-23.04), "-23.0");

    // Shorter than one 400 ms block: no integrated loudness, a true peak all the same.
    const Samples short_ = sequence({{0.3, -10}});
    const Loudness s = measureTracks({short_});
    EXPECT_EQ(s.integrated, -inf);
    EXPECT_NEAR(s.truePeak, -10.0, 0.2);

    // NaN and infinite samples count as silence instead of poisoning the result
    // (here where the sine crosses zero, so nothing else changes).
    Samples poisoned = sequence({{3, -23}});
    poisoned[960] = std::numeric_limits<float>::quiet_NaN();
    poisoned[1920] = std::numeric_limits<float>::infinity();
    const Loudness p = measureTracks({poisoned, poisoned});
    EXPECT_NEAR(p.integrated, -23.0, 0.1);
    EXPECT_NEAR(p.truePeak, -23.0, 0.2);

    // Rates and channel counts the meter cannot take are refused with a reason.
    for (const auto& [channels, rate] : {std::pair{0, 48000.0}, std::pair{65, 48000.0}, std::pair{2, 0.0},
                                         std::pair{2, std::nan("")}, std::pair{2, 1.0e12}}) {
        LoudnessMeter meter(channels, rate);
        EXPECT_FALSE(meter.valid()) << channels << " " << rate;
        EXPECT_FALSE(meter.error().empty());
        EXPECT_FALSE(meter.addTracks({}, 10));
    }

    // A cancel stops the measurement.
    auto document = documentWithTracks({sequence({{2, -23}})}, kRate);
    DocumentSource source(document, {0.0, 2.0, 0, 1});
    Loudness result;
    CancelAtOnce cancel;
    EXPECT_EQ(LoudnessMeasurement::measure(source, result, &cancel), LoudnessMeasurement::Outcome::Cancelled);
}

TEST(LoudnessCommand, PrintsTextAndJson)
{
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    const std::string silence = dir.file("silence.wav");
    ASSERT_EQ(runCommand("sox -D -n -r 48000 -b 32 -e floating-point -c 2 " + shellQuote(tone) +
                         " synth 10 sine 1000 vol -23dB 2>/dev/null"),
              0)
        << "needs sox";
    ASSERT_EQ(runCommand("sox -D -n -r 48000 -b 16 -c 2 " + shellQuote(silence) + " trim 0 2 2>/dev/null"), 0);

    struct Case {
        std::string arguments;
        nlohmann::json integrated, truePeak;
    };
    for (const Case& c : {Case{shellQuote(tone), -23.0, -23.0}, Case{shellQuote(tone) + " --start 2 --end 4", -23.0, -23.0},
                          Case{shellQuote(silence), nullptr, nullptr}}) {
        const CliResult r = cli("loudness --json " + c.arguments);
        ASSERT_EQ(r.status, 0) << r.out;
        const nlohmann::json j = nlohmann::json::parse(r.out);
        for (const auto& [key, expected] : {std::pair{"integrated", c.integrated}, std::pair{"truePeak", c.truePeak}}) {
            if (expected.is_null()) {
                EXPECT_TRUE(j.at(key).is_null()) << c.arguments << " " << key;
            } else {
                EXPECT_NEAR(j.at(key).get<double>(), expected.get<double>(), 0.1) << c.arguments << " " << key;
            }
        }
        EXPECT_TRUE(j.at("range").is_number()) << r.out;
    }
    const CliResult text = cli("loudness " + shellQuote(silence));
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("Integrated loudness: -inf LUFS"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("True peak:           -inf dBTP"), std::string::npos) << text.out;
    EXPECT_NE(cli("loudness " + shellQuote(tone)).out.find("Integrated loudness: -23.0 LUFS"), std::string::npos);

    for (const std::string& bad : {std::string(), "--start 4 --end 2 " + shellQuote(tone), "--start x " + shellQuote(tone),
                                  "--start 20 " + shellQuote(tone)}) {
        EXPECT_EQ(cli("loudness " + bad).status, 2) << bad;
    }
    EXPECT_EQ(cli("loudness " + shellQuote(dir.file("missing.wav"))).status, 1);
    EXPECT_NE(cli("loudness --help").out.find("usage: aurovel-cli loudness FILE"), std::string::npos);
}
