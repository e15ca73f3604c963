// The delay, modulation, reverb and pitch effects as a user runs them: one undo
// step, cancel without an edit, clear refusals of settings out of range from
// `aurovel-cli apply`, and sox where it does the same thing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "FilterFixtures.h"
#include "TestSupport.h"
#include "filters/FilterCatalogue.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Converts an audio file with sox to headerless signed 16-bit samples, channels interleaved, so a
// stereo file yields two values per frame. A trailing odd byte is dropped by the division.
std::vector<int16_t> rawSamples(const std::string& path, const TempDir& dir)
{
    const std::string raw = dir.file("samples.raw");
    // A failed conversion is reported, but the function still reads whatever file is there.
    EXPECT_EQ(runCommand("sox " + shellQuote(path) + " -t s16 " + shellQuote(raw)), 0) << path;
    const auto bytes = readFileBytes(raw);
    std::vector<int16_t> s(bytes.size() / 2);
    // The guard keeps memcpy away from an empty vector's data pointer.
    if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// One effect as the undo and cancel tests run it: the settings to apply and the length its
// 40000-frame selection should become.
struct EffectCase {
    const char* effect;
    ParameterDictionary settings;
    int64_t frames;   // of a 40000-frame selection
};

// Built once on first call and shared by the undo and cancel tests.
const std::vector<EffectCase>& effectCases()
{
    // All but PitchAndTempo keep the selection's length; By 50 doubles it, from 40000 to 80000
    // frames.
    static const std::vector<EffectCase> cases{
        {"DelayEcho", {{"Wet", -6.0}, {"Feedback", true}}, 40000},
        {"Flanger", {}, 40000},
        {"Chorus", {}, 40000},
        {"Reverb", {}, 40000},
        {"PitchAndTempo", {{"By", 50.0}}, 80000},
    };
    return cases;
}

} // namespace

TEST(DelayEffects, EachRunUndoesAsOneStep)
{
    const Samples a = testSignal(50000, 1), b = testSignal(50000, 2);
    for (const EffectCase& c : effectCases()) {
        // Each effect gets a fresh two-track, 50000-frame document.
        auto document = documentWithTracks({a, b});
        DocumentFilterController controller(document);
        auto filter = FilterCatalogue::createFilter(c.effect, "Effect...");
        ASSERT_TRUE(filter->setParameters(c.settings)) << c.effect;
        // Frames 5000 to 45000 make the 40000-frame selection.
        ASSERT_EQ(runFilter(*filter, document, frameSelection(*document, 5000, 45000), &controller),
                  Filter::Outcome::Applied)
            << c.effect;
        // The 10000 unselected frames plus the processed run, so PitchAndTempo gives 90000.
        EXPECT_EQ(document->numFrames(), 10000 + c.frames) << c.effect;
        // Track 0 must change, so an effect that did nothing cannot pass the undo check.
        EXPECT_NE(trackSamples(*document, 0), a) << c.effect;
        EXPECT_EQ(document->undoManager().undoCount(), 1u) << c.effect;
        // The undo step is checked to be named "Effect" for the filter created with "Effect...".
        EXPECT_EQ(document->undoManager().undoActionName(), "Effect");
        // One undo must restore both tracks and the original length.
        document->undoManager().undo();
        EXPECT_EQ(trackSamples(*document, 0), a) << c.effect;
        EXPECT_EQ(trackSamples(*document, 1), b) << c.effect;
        EXPECT_EQ(document->numFrames(), 50000) << c.effect;
    }
}

TEST(DelayEffects, CancelledRunMakesNoEdit)
{
    const Samples a = testSignal(50000, 3), b = testSignal(50000, 4);
    for (const EffectCase& c : effectCases()) {
        // Each effect runs with a CancellingSheet built from 0 and from 3. Every run must end
        // Cancelled, with both tracks as they were and nothing to undo.
        for (int cancelAfter : {0, 3}) {
            auto document = documentWithTracks({a, b});
            // The controller gets a factory, so each progress sheet it asks for is a new
            // CancellingSheet with the same count.
            DocumentFilterController controller(document, [cancelAfter]() -> std::unique_ptr<ProgressSheet> {
                return std::make_unique<CancellingSheet>(cancelAfter);
            });
            auto filter = FilterCatalogue::createFilter(c.effect, "Effect...");
            ASSERT_TRUE(filter->setParameters(c.settings));
            EXPECT_EQ(runFilter(*filter, document, frameSelection(*document, 5000, 45000), &controller),
                      Filter::Outcome::Cancelled)
                << c.effect;
            EXPECT_EQ(trackSamples(*document, 0), a) << c.effect;
            EXPECT_EQ(trackSamples(*document, 1), b) << c.effect;
            EXPECT_FALSE(document->undoManager().canUndo()) << c.effect;
        }
    }
}

TEST(DelayEffects, SettingsOutOfRangeAreRefusedClearly)
{
    TempDir dir;
    const std::string in = dir.file("in.aif"), out = dir.file("never.aif");
    // A 4000-frame mono input at 8000 Hz, stored at 16 bits as AIFF for the command line to read.
    auto document = documentWithTracks({testSignal(4000, 5)}, 8000.0);
    document->setSampleSize(16);
    std::string error;
    ASSERT_TRUE(document->writeToFile(in, "AIFF Audio", &error)) << error;
    // The input and output paths shared by every refused command.
    const std::string io = shellQuote(in) + " " + shellQuote(out) + " ";
    struct Case {
        std::string arguments;
        std::string message;
    };
    // Each message names the parameter and its range with unit; all but the DelayEcho case also
    // quote the refused value.
    const std::vector<Case> cases{
        {"--effect Flanger --set Speed=0", "\"Speed\" must be 0.01 to 60 s, not 0"},
        {"--effect Chorus --set Speed=-2", "\"Speed\" must be 0.01 to 60 s, not -2"},
        {"--effect Reverb --set RoomSize=0", "\"RoomSize\" must be 0.1 to 100, not 0"},
        {"--effect PitchAndTempo --set By=0", "\"By\" must be 1 to 1000 %, not 0"},
        {"--effect PitchAndTempo --set By=0.5", "\"By\" must be 1 to 1000 %, not 0.5"},
        {"--effect DelayEcho --set Delay=-0.1", "\"Delay\" must be 0 to 10 s"},
    };
    for (const Case& c : cases) {
        const CliResult r = cli("apply " + io + c.arguments);
        // Exit status 2 marks a refused setting, and the message must appear somewhere in the
        // output.
        EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
    }
    // None of the six runs may leave bytes at the output path.
    EXPECT_TRUE(readFileBytes(out).empty()) << "nothing was written";
}

TEST(DelayEffects, MatchSoxEchoAndSpeed)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string in = dir.file("in.aif");
    // 1.5 s of stereo at 44100 Hz (66150 frames) holding two sines at -9 dB. -D turns sox's dither
    // off, so both sides quantise the same way.
    ASSERT_EQ(runCommand("sox -D -n -r 44100 -b 16 -c 2 " + shellQuote(in) +
                         " synth 1.5 sine 440 sine 661 gain -9 2>/dev/null"),
              0);
    struct Case {
        const char* ours;
        const char* sox;
        // Frames per channel that each output must have.
        size_t frames;
        int tolerance;   // 16-bit steps
    };
    // 0.501187 is 10^(-6/20), the same -6 dB as Wet=-6. Speed 2 halves 66150 frames to 33075, and
    // speed 0.5 doubles them to 132300.
    const Case cases[] = {
        // The same sum: dry at unit gain plus the input 11025 frames (exactly
        // 0.25 s in both) later at 0.501187; sox keeps a tail, cut off here.
        // Both round once to 16 bits: one step apart at most.
        {"--effect DelayEcho --set Dry=0 --set Wet=-6 --set Delay=0.25 --set Feedback=0",
         "echo 1 1 250 0.501187 trim 0 66150s", 66150, 1},
        // The same resampling (sox's rate effect and libsoxr share their
        // band-limited design) at different quality settings: a step apart on
        // these tones as measured; two allowed for the filters' differences.
        {"--effect PitchAndTempo --set By=200", "speed 2", 33075, 2},
        {"--effect PitchAndTempo --set By=50", "speed 0.5", 132300, 2},
    };
    for (const Case& c : cases) {
        // Both outputs are rewritten in each case.
        const std::string ours = dir.file("ours.aif"), theirs = dir.file("theirs.aif");
        const CliResult r = cli("apply " + shellQuote(in) + " " + shellQuote(ours) + " " + c.ours);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(runCommand("sox -D " + shellQuote(in) + " " + shellQuote(theirs) + " " + c.sox + " 2>/dev/null"), 0);
        const auto x = rawSamples(ours, dir), y = rawSamples(theirs, dir);
        // Two channels, so twice the frames.
        ASSERT_EQ(x.size(), c.frames * 2) << c.sox;
        ASSERT_EQ(y.size(), c.frames * 2) << c.sox;
        int worst = 0;
        // The int16 values are promoted to int before subtracting, so the difference cannot wrap.
        for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
        EXPECT_LE(worst, c.tolerance) << c.sox;
    }
}

TEST(DelayEffects, PresetsRoundTripInTheirLayouts)
{
    struct Case {
        const char* effect;
        ParameterDictionary settings;
        size_t bytes;
        const char* code;
    };
    // Flanger and Chorus share the "flan" code and its 32-byte layout; Reverb's preset is 40 bytes
    // and DelayEcho's 33.
    const std::vector<Case> cases{
        {"DelayEcho", {{"Dry", -1.5}, {"Wet", -9.0}, {"Delay", 0.25}, {"Feedback", true}}, 33, "dlay"},
        {"Flanger", {{"Dry", -1.5}, {"Wet", -9.0}, {"Speed", 0.75}, {"Delay", 2.5}, {"Depth", 4.0}}, 32, "flan"},
        {"Chorus", {{"Dry", -1.5}, {"Wet", -9.0}, {"Speed", 3.5}, {"Delay", 20.0}, {"Depth", 12.0}}, 32, "flan"},
        {"Reverb", {{"RoomSize", 25.0}, {"Decay", 3.5}, {"Color", 8000.0}, {"Wet", -12.0}}, 40, "rvrb"},
    };
    for (const Case& c : cases) {
        auto filter = FilterCatalogue::createFilter(c.effect);
        ASSERT_TRUE(filter->setParameters(c.settings)) << c.effect;
        const auto data = filter->presetData();
        ASSERT_TRUE(data) << c.effect;
        EXPECT_EQ(data->size(), c.bytes) << c.effect;
        // The first four bytes hold the layout's code.
        EXPECT_EQ(std::string(data->begin(), data->begin() + 4), c.code) << c.effect;
        auto other = FilterCatalogue::createFilter(c.effect);
        // The second filter starts from its own defaults, so the loaded preset must replace every
        // setting.
        ASSERT_TRUE(other->setParameters({}));
        std::string error;
        ASSERT_TRUE(other->loadPresetData(*data, &error)) << c.effect << ": " << error;
        // The whole parameter dictionaries must match, not only the keys set above.
        EXPECT_EQ(*other->parameterValues(), *filter->parameterValues()) << c.effect;
        EXPECT_EQ(other->presetFolderName(), filter->description().presetFolder);
    }
    // Scripts always sweep with a sine.
    auto flanger = FilterCatalogue::createFilter("Flanger");
    // Setting waveform to 0 and then calling setParameters with Speed alone must put waveform back
    // to 1.
    ASSERT_TRUE(flanger->setParameterValue("waveform", 0));
    ASSERT_TRUE(flanger->setParameters({{"Speed", 1.0}}));
    EXPECT_EQ(flanger->parameterValue("waveform").number(), 1.0);
}
