// `aurovel-cli generate` as a user runs it, its files measured by sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

using namespace aurovel::test;

namespace {

// Runs `sox --i` with one flag such as -r, -c, -s or -b and reads the number it prints. It returns
// -1 when sox fails, which matches none of the expected values, since all of them are positive.
double soxInfo(const std::string& path, const std::string& flag)
{
    std::string out;
    if (runCommand("sox --i " + flag + " " + shellQuote(path) + " 2>/dev/null", &out) != 0) return -1.0;
    return std::atof(out.c_str());
}

// One line of `sox FILE -n stat`, e.g. "Maximum amplitude".
double soxStat(const std::string& path, const std::string& label)
{
    std::string out;
    // The statistics are read from standard output and error together. The exit status is not
    // checked: a run that prints no such label already yields NaN, which fails every EXPECT_NEAR,
    // EXPECT_LE and EXPECT_GE it reaches.
    runCommand("sox " + shellQuote(path) + " -n stat 2>&1", &out);
    const size_t at = out.find(label + ":");
    if (at == std::string::npos) return std::nan("");
    // atof starts just past the colon and skips the spaces that align sox's columns.
    return std::atof(out.c_str() + at + label.size() + 1);
}

// Decibels to a linear amplitude on a full scale of 1: -6 dB gives 10^(-0.3), about 0.501, and -20
// dB gives 0.1.
double level(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

} // namespace

TEST(GenerateCommand, FilesHaveTheAskedFormatLengthAndLevel)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    struct Case {
        const char* name;
        std::string arguments;
        double rate;
        int channels;
        double samples;   // frames
        int bits;
        double maximum;
        double rms;
        double frequency;   // sox's rough estimate, for mono sines only; 0 when not checked
    };
    const double a6 = level(-6.0);
    // Options left out take the defaults these rows expect: 44100 Hz, two channels, 16 bits, one
    // second and full scale, e.g. fm.wav has 8000 frames at 8000 Hz with a peak of 1.0. The RMS
    // column follows the shape: a sine's peak over √2, a square's peak itself, a triangle's peak
    // over √3.
    const std::vector<Case> cases{
        {"sine.wav", "--tone --duration 0.5 --amplitude -6 --frequency 1000 --rate 22050 --channels 1", 22050, 1,
         11025, 16, a6, a6 / std::sqrt(2.0), 1000},
        {"square.aif", "--tone --shape square --frequency 441 --amplitude -6 --duration 1 --bits 24", 44100, 2, 44100,
         24, a6, a6, 0},
        {"triangle.aiff", "--tone --shape triangle --frequency 441 --amplitude -6 --duration 0.25 --channels 3",
         44100, 3, 11025, 16, a6, a6 / std::sqrt(3.0), 0},
        {"fm.wav", "--fm --carrier 1000 --modulation 0 --deviation 300 --rate 8000 --bits 32 --channels 1", 8000, 1,
         8000, 32,
         1.0, 1.0 / std::sqrt(2.0), 700},
        {"fm2.wav", "--fm --carrier 1000 --modulation 4 --deviation 50 --amplitude -6 --duration 2 --channels 1",
         44100, 1, 88200, 16, a6, a6 / std::sqrt(2.0), 1000},
        {"noise.wav", "--noise --amplitude -20 --duration 2 --rate 48000", 48000, 2, 96000, 16, level(-20.0),
         level(-20.0) / std::sqrt(6.0), 0},
        {"silence.wav", "--silence --duration 0.1 --bits 8 --channels 1", 44100, 1, 4410, 8, 0.0, 0.0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        const CliResult r = cli("generate " + shellQuote(path) + " " + c.arguments);
        // Every later check reads the file, so a failed generate ends the whole test here.
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(soxInfo(path, "-r"), c.rate);
        EXPECT_EQ(soxInfo(path, "-c"), c.channels);
        EXPECT_EQ(soxInfo(path, "-s"), c.samples);
        EXPECT_EQ(soxInfo(path, "-b"), c.bits);
        // One step of a signed sample of c.bits bits on the ±1 scale, plus 1e-5: about 3.1e-5 at
        // 16 bits, and 2^-7 = 0.0078 at 8 bits.
        const double quantum = std::ldexp(1.0, 1 - c.bits) + 1e-5;
        // sox reports the largest sample of all channels, the noise's a little below the bound.
        if (std::string(c.name).starts_with("noise")) {
            // Noise is only bounded: its peak must lie between 90% of the asked level and that
            // level plus one step.
            EXPECT_LE(soxStat(path, "Maximum amplitude"), c.maximum + quantum);
            EXPECT_GE(soxStat(path, "Maximum amplitude"), 0.9 * c.maximum);
        } else {
            EXPECT_NEAR(soxStat(path, "Maximum amplitude"), c.maximum, quantum);
        }
        // The tolerance is 2% of the expected RMS plus one step; for silence the expected RMS is
        // 0, so one step alone is allowed.
        EXPECT_NEAR(soxStat(path, "RMS     amplitude"), c.rms, 0.02 * c.rms + quantum);
        if (c.frequency > 0) {
            // Within 2% of the tone, e.g. 980 to 1020 Hz for a 1000 Hz sine.
            EXPECT_NEAR(soxStat(path, "Rough   frequency"), c.frequency, 0.02 * c.frequency);
        }
    }
}

TEST(GenerateCommand, NoiseDiffersBetweenChannels)
{
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    const std::string path = dir.file("noise.wav");
    ASSERT_EQ(cli("generate " + shellQuote(path) + " --noise --duration 0.2").status, 0);
    // The difference of independent channels keeps their level; of equal ones it is silence.
    const std::string diff = dir.file("diff.wav");
    // remix 1,2i writes one channel holding channel 1 plus channel 2 inverted, that is left minus
    // right.
    ASSERT_EQ(runCommand("sox " + shellQuote(path) + " " + shellQuote(diff) + " remix 1,2i"), 0);
    EXPECT_GT(soxStat(diff, "RMS     amplitude"), 0.3);
}

TEST(GenerateCommand, BadValuesAreRefusedAndNothingIsWritten)
{
    TempDir dir;
    const std::string out = shellQuote(dir.file("out.wav"));
    // Each of these is a usage error: no arguments, no kind of sound, two kinds, values that are
    // negative, not finite or too large, an option of another kind, an unknown shape, option,
    // extension or type, and two outputs.
    const std::vector<std::string> usage{
        "",
        out,
        out + " --tone --fm",
        out + " --tone --duration -1",
        out + " --tone --duration nan",
        out + " --tone --duration 1e9",
        out + " --tone --amplitude inf",
        out + " --tone --amplitude 1000",
        out + " --tone --frequency -5",
        out + " --tone --shape saw",
        out + " --tone --carrier 300",
        out + " --fm --frequency 300",
        out + " --fm --modulation nan",
        out + " --fm --deviation -1",
        out + " --silence --amplitude -6",
        out + " --noise --rate 0",
        out + " --noise --channels 0",
        out + " --noise --channels 1.5",
        out + " --noise --bits 12",
        out + " --noise --bogus 1",
        shellQuote(dir.file("out.xyz")) + " --noise",
        out + " --noise --type \"No Such Type\"",
        out + " " + out + " --noise",
    };
    for (const std::string& arguments : usage) {
        const CliResult r = cli("generate " + arguments);
        EXPECT_EQ(r.status, 2) << arguments << "\n" << r.out;
        EXPECT_NE(r.out.find("aurovel-cli generate:"), std::string::npos) << arguments << "\n" << r.out;
    }
    // Every case above used the same output path, so this one check covers them all; out is
    // already quoted for the shell.
    EXPECT_NE(runCommand("test -e " + out), 0) << "a refused command writes nothing";

    const CliResult missing = cli("generate " + shellQuote(dir.file("no/such/folder/out.wav")) + " --tone");
    // A folder that does not exist is no usage error: it exits 1, not 2.
    EXPECT_EQ(missing.status, 1) << missing.out;

    const CliResult help = cli("generate --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: aurovel-cli generate OUT"), std::string::npos);
}
