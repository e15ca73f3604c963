// `aurovel-cli apply` and `aurovel-cli effects` as a user runs them, and the
// effects that sox also has, against sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "FilterFixtures.h"
#include "TestSupport.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A 16-bit sample as the reader makes it: the integer times 1 / 32767 in single precision.
float fromSixteenBits(double steps)
{
    // Turning both factors into float before multiplying gives the same bits as the reader, so the
    // tests can compare with a tolerance of zero.
    return static_cast<float>(steps) * static_cast<float>(1.0 / 32767.0);
}

// Samples that are whole 16-bit steps (so they survive saving exactly), never
// full-scale negative.
Samples sixteenBitSignal(size_t frames, int seed)
{
    Samples s = testSignal(frames, seed);
    // Rounding to the nearest step and scaling back gives exactly the value a 16-bit save and
    // reload returns. Because no sample is full-scale negative, its negation is also a whole step,
    // so Invert can be checked exactly.
    for (float& v : s) v = fromSixteenBits(std::round(v * 32767.0f));
    return s;
}

// Saves the tracks as a 16-bit AIFF at 8000 Hz. A failed save is flagged but the path is still
// returned, so later reads report their own failure.
std::string writeInput(const TempDir& dir, const std::vector<Samples>& tracks, const std::string& name = "in.aif")
{
    auto document = documentWithTracks(tracks, 8000.0);
    document->setSampleSize(16);
    std::string error;
    const std::string path = dir.file(name);
    EXPECT_TRUE(document->writeToFile(path, "AIFF Audio", &error)) << error;
    return path;
}

// Returns every track in the file, or none if the read failed, so the callers' size checks stop
// the test there.
std::vector<Samples> readTracks(const std::string& path)
{
    SoundDocument document;
    std::string error;
    EXPECT_TRUE(document.readFromFile(path, {}, &error)) << path << ": " << error;
    std::vector<Samples> tracks;
    for (uint32_t t = 0; t < document.countOfTracks(); ++t) tracks.push_back(trackSamples(document, static_cast<int32_t>(t)));
    return tracks;
}

float quantized(double v)
{
    // Models saving a processed value: scale, round to the nearest step, clamp to the 16-bit
    // integer range and scale back. For example, 0.5 gives 16383.5, which rounds to 16384 and
    // becomes 16384/32767.
    return fromSixteenBits(std::clamp(std::round(v * 32767.0), -32768.0, 32767.0));
}

// One 16-bit step with a 0.1% margin, so a result that rounds one step the other way still passes.
constexpr float kStep = 1.0f / 32767.0f * 1.001f;

} // namespace

TEST(ApplyCommand, RunsEachEffectOverTheWholeFile)
{
    TempDir dir;
    const Samples a = sixteenBitSignal(9000, 1), b = sixteenBitSignal(9000, 2);
    const std::string in = writeInput(dir, {a, b});
    const std::string out = dir.file("out.aif");
    // A gain of -6 dB as an amplitude ratio, about 0.501.
    const float factor = static_cast<float>(std::pow(10.0, -6.0 / 20.0));

    struct Case {
        std::string arguments;
        std::function<float(int track, size_t frame)> expected;
        float tolerance;
    };
    // Track 0 reads from a and track 1 from b, which lets SwapChannels be checked as 1 - t.
    const auto sample = [&](int t, size_t i) { return (t == 0 ? a : b)[i]; };
    // AmplifyVolume with no --set must equal the input exactly, because Gain defaults to 0.
    // FadeOut scales frame i by 1 - i/9000, so frame 4500 is halved. Backwards maps frame i to
    // 8999 - i. The last case shows that the --name=value form works in either order.
    const std::vector<Case> cases{
        {"--effect AmplifyVolume --set Gain=-6", [&](int t, size_t i) { return quantized(sample(t, i) * factor); }, kStep},
        {"--effect AmplifyVolume", [&](int t, size_t i) { return sample(t, i); }, 0.0f},
        {"--effect Invert", [&](int t, size_t i) { return -sample(t, i); }, 0.0f},
        {"--effect SwapChannels", [&](int t, size_t i) { return sample(1 - t, i); }, 0.0f},
        {"--effect Backwards", [&](int t, size_t i) { return sample(t, 8999 - i); }, 0.0f},
        {"--effect FadeOut",
         [&](int t, size_t i) { return quantized(sample(t, i) * (1.0f - static_cast<float>(i / 9000.0))); }, kStep},
        {"--set=Gain=-6 --effect=AmplifyVolume", [&](int t, size_t i) { return quantized(sample(t, i) * factor); }, kStep},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same OUT file, so each check reads only that case's result.
        const CliResult r = cli("apply " + shellQuote(in) + " " + shellQuote(out) + " " + c.arguments);
        ASSERT_EQ(r.status, 0) << c.arguments << "\n" << r.out;
        // A successful apply prints nothing.
        EXPECT_TRUE(r.out.empty()) << r.out;
        const auto tracks = readTracks(out);
        ASSERT_EQ(tracks.size(), 2u);
        for (int t = 0; t < 2; ++t) {
            ASSERT_EQ(tracks[static_cast<size_t>(t)].size(), 9000u);
            for (size_t i = 0; i < 9000; ++i) {
                ASSERT_NEAR(tracks[static_cast<size_t>(t)][i], c.expected(t, i), c.tolerance)
                    << c.arguments << " track " << t << " frame " << i;
            }
        }
    }
}

// 8000 frames at 8000 Hz make one second, so --start 0.25 --end 0.5 selects frames 2000 up to but
// not including 4000.
TEST(ApplyCommand, RunsOverARangeOnly)
{
    TempDir dir;
    const Samples a = sixteenBitSignal(8000, 3);
    const std::string in = writeInput(dir, {a, a});
    const std::string out = dir.file("range.aif");
    const CliResult r = cli("apply " + shellQuote(in) + " " + shellQuote(out) + " --effect Invert --start 0.25 --end 0.5");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto tracks = readTracks(out);
    for (size_t i = 0; i < 8000; ++i) {
        const bool inside = i >= 2000 && i < 4000;
        // Both tracks hold the same signal, so checking track 1 also confirms that the range
        // applies to every track.
        ASSERT_EQ(tracks[1][i], inside ? -a[i] : a[i]) << i;
    }
    // --end past the end stops at the end; OUT may be IN itself.
    const CliResult past = cli("apply " + shellQuote(out) + " " + shellQuote(out) + " --effect Invert --start 0.25 --end 60");
    ASSERT_EQ(past.status, 0) << past.out;
    const auto again = readTracks(out);
    ASSERT_EQ(again[0].size(), 8000u);
    for (size_t i = 0; i < 8000; ++i) {
        // The second run inverts frames 2000 to 7999 again. Frames 2000 to 3999 were inverted
        // twice and are back to the original, and from frame 4000 on they are inverted once.
        const bool once = i >= 4000;
        ASSERT_EQ(again[0][i], once ? -a[i] : a[i]) << i;
    }
}

TEST(ApplyCommand, MistakesExitWithTwoBeforeAnyFileIsTouched)
{
    TempDir dir;
    const std::string in = writeInput(dir, {sixteenBitSignal(800, 4)});
    const std::string out = dir.file("never.aif");
    // Valid IN and OUT paths, so each case fails only on the options that follow.
    const std::string io = shellQuote(in) + " " + shellQuote(out) + " ";
    struct Case {
        std::string arguments;
        std::string message;
    };
    // Each message is matched as a substring of the output. Effect names are case-sensitive, and a
    // range check rejects nan as well as out-of-range numbers.
    const std::vector<Case> cases{
        {io + "--effect NoSuch", "unknown effect \"NoSuch\""},
        {io + "--effect amplifyvolume", "unknown effect"},
        {io, "--effect"},
        {io + "--effect AmplifyVolume --set Volume=3", "has no setting \"Volume\" (its settings: Gain)"},
        {io + "--effect Invert --set Gain=3", "it takes no settings"},
        {io + "--effect AmplifyVolume --set Gain=49", "\"Gain\" must be -120 to 48 dB, not 49"},
        {io + "--effect AmplifyVolume --set Gain=-121", "must be -120 to 48 dB"},
        {io + "--effect AmplifyVolume --set Gain=nan", "must be"},
        {io + "--effect AmplifyVolume --set Gain=loud", "\"Gain\" takes a number, not \"loud\""},
        {io + "--effect AmplifyVolume --set Gain", "KEY=VALUE"},
        {io + "--effect AmplifyVolume --set", "needs a value"},
        {io + "--effect AmplifyVolume --set Gain=1 --set Gain=2", "given twice"},
        {io + "--effect AddNoise --set Amplitude=6", "\"Amplitude\" must be -120 to 0 dB"},
        {io + "--effect Invert --start 2 --end 1", "--start must come before --end"},
        {io + "--effect Invert --start -1", "--start takes a number of seconds"},
        {io + "--effect Invert --start 5", "lies outside the sound"},
        {io + "--effect Invert --bogus", "unknown option --bogus"},
        {shellQuote(in) + " " + shellQuote(dir.file("out.xyz")) + " --effect Invert", "cannot tell the type"},
        {shellQuote(in) + " --effect Invert", "expected IN and OUT"},
    };
    for (const Case& c : cases) {
        const CliResult r = cli("apply " + c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << "\n" << r.out;
        // Each mistake prints exactly one line.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
    // None of the rejected calls created or wrote OUT.
    EXPECT_TRUE(readFileBytes(out).empty()) << "nothing was written";

    // An unreadable input is a run failure with status 1, not a usage mistake with 2, and the
    // message names the path.
    const CliResult missing = cli("apply " + shellQuote(dir.file("missing.aif")) + " " + shellQuote(out) + " --effect Invert");
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_NE(missing.out.find(dir.file("missing.aif")), std::string::npos) << missing.out;
}

TEST(ApplyCommand, EffectsListsEveryEffectWithItsSettings)
{
    const CliResult r = cli("effects");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const char* name : {"AmplifyVolume", "AddNoise", "Invert", "Backwards", "SwapChannels", "FadeIn", "FadeOut",
                             "Interpolate"}) {
        const std::string line = std::string(name) + " ";
        // Each effect name must begin the output or begin a line, followed by a space.
        EXPECT_TRUE(r.out.rfind(line, 0) == 0 || r.out.find("\n" + line) != std::string::npos) << name << "\n" << r.out;
    }
    // The setting lines are matched with their exact column spacing, range and default.
    EXPECT_NE(r.out.find("Gain         number, -120 to 48 dB; default 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Amplitude    number, -120 to 0 dB; default 0"), std::string::npos) << r.out;

    const CliResult one = cli("effects AddNoise");
    ASSERT_EQ(one.status, 0);
    // A single effect prints two lines, which for AddNoise covers its one setting.
    EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2) << one.out;
    EXPECT_EQ(cli("effects Nope").status, 2);
    // Each command's --help succeeds and shows its own usage line.
    for (const std::string command : {"apply", "effects"}) {
        const CliResult help = cli(command + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("usage: aurovel-cli " + command), std::string::npos) << help.out;
    }
}

TEST(ApplyCommand, MatchesSoxWhereTheOperationIsTheSame)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string in = dir.file("in.aif");
    // Makes 1.5 s of 44.1 kHz 16-bit stereo with one sine per channel at -3 dB. -D turns off sox
    // dithering so its output is repeatable.
    ASSERT_EQ(runCommand("sox -D -n -r 44100 -b 16 -c 2 " + shellQuote(in) +
                         " synth 1.5 sine 440 sine 661 gain -3 2>/dev/null"),
              0);
    struct Case {
        const char* ours;
        const char* sox;
        // Gains may differ by one step through rounding. Reversing, swapping and negating must
        // match exactly.
        int tolerance;   // 16-bit steps
    };
    for (const Case& c : {Case{"--effect AmplifyVolume --set Gain=-6", "gain -6", 1},
                          Case{"--effect AmplifyVolume --set Gain=4.5", "gain 4.5", 1},
                          Case{"--effect Backwards", "reverse", 0}, Case{"--effect SwapChannels", "remix 2 1", 0},
                          Case{"--effect Invert", "vol -1", 0}}) {
        const std::string ours = dir.file("ours.aif"), theirs = dir.file("theirs.aif");
        const CliResult r = cli("apply " + shellQuote(in) + " " + shellQuote(ours) + " " + c.ours);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(runCommand("sox -D " + shellQuote(in) + " " + shellQuote(theirs) + " " + c.sox + " 2>/dev/null"), 0);
        // Both results are converted to raw signed 16-bit, so only sample values are compared, not
        // the container.
        ASSERT_EQ(runCommand("sox " + shellQuote(ours) + " -t s16 " + shellQuote(dir.file("ours.raw"))), 0);
        ASSERT_EQ(runCommand("sox " + shellQuote(theirs) + " -t s16 " + shellQuote(dir.file("theirs.raw"))), 0);
        const auto x = readFileBytes(dir.file("ours.raw")), y = readFileBytes(dir.file("theirs.raw"));
        ASSERT_EQ(x.size(), y.size()) << c.sox;
        // 66150 frames × 2 channels × 2 bytes = 264600 bytes.
        ASSERT_EQ(x.size(), 1.5 * 44100 * 2 * 2);
        int worst = 0;
        // Both buffers are read in the same byte order, two bytes per sample, keeping the largest
        // difference in steps.
        for (size_t i = 0; i + 1 < x.size(); i += 2) {
            int16_t p, q;
            std::memcpy(&p, &x[i], 2);
            std::memcpy(&q, &y[i], 2);
            worst = std::max(worst, std::abs(p - q));
        }
        EXPECT_LE(worst, c.tolerance) << c.sox;
    }
}
