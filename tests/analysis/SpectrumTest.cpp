// The averaged spectrum of a range: peaks of sines at the right bins for every
// size and window, the scale, the windows, short and empty ranges, the mono mix,
// the remembered choices, and `aurovel-cli spectrum`.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "DocumentBuilder.h"
#include "TestSupport.h"
#include "analysis/FourierSpectrumAnalysis.h"
#include "datasource/DocumentSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "foundation/ProgressSheet.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr double kPi = std::numbers::pi;


// A frequency of k / size cycles per sample lands exactly on bin k of a block of size frames; the
// sine starts at phase 0.
Samples sine(size_t n, double cyclesPerSample, double amplitude)
{
    Samples s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(amplitude * std::sin(2 * kPi * cyclesPerSample * double(i)));
    return s;
}

// Frames [start, end) of all tracks are converted to seconds by the document's rate, with end -1
// meaning the whole document; setting the size and processing are both expected to succeed.
std::vector<float> analyse(const std::shared_ptr<SoundDocument>& document, int32_t size, int32_t window,
                           int64_t start = 0, int64_t end = -1, ProgressSheet* progress = nullptr)
{
    if (end < 0) end = document->numFrames();
    SoundSelection selection;
    selection.startTime = double(start) / document->sampleRate();
    selection.endTime = double(end) / document->sampleRate();
    selection.numTracks = static_cast<int32_t>(document->countOfTracks());
    FourierSpectrumAnalysis analysis;
    EXPECT_TRUE(analysis.setFftSize(size));
    analysis.setFftWindowType(window);
    analysis.setSource(std::make_shared<DocumentSource>(document, selection));
    std::vector<float> result;
    EXPECT_TRUE(analysis.process(result, progress));
    return result;
}

} // namespace

TEST(Spectrum, SineOnABinPeaksThereForEverySizeAndWindow)
{
    // A sine of amplitude 0.5 at the centre of bin n/8, four whole blocks: the
    // peak is at that bin and reads 0.5 times the window's coherent gain times 2
    // (1 for the rectangular window).
    struct Window {
        int32_t type;
        double reading;   // per unit amplitude
    };
    for (int32_t size : {512, 1024, 2048, 4096}) {
        // Example: size 512 gives bin 67, a sine of 67/512 cycles per sample, over four blocks of
        // 512 frames.
        const size_t bin = static_cast<size_t>(size / 8) + 3;
        auto document = documentWithTracks({sine(4 * size_t(size), double(bin) / size, 0.5)});
        // The readings are twice each window's coherent gain: Hann 0.5, Hamming 0.54 and Blackman
        // 0.42 give 1.0, 1.08 and 0.84.
        for (const Window& w : {Window{FourierSpectrumAnalysis::kHanning, 1.0}, Window{FourierSpectrumAnalysis::kHamming, 1.08},
                                Window{FourierSpectrumAnalysis::kBlackman, 0.84},
                                Window{FourierSpectrumAnalysis::kRectangular, 1.0}}) {
            const std::vector<float> r = analyse(document, size, w.type);
            // One value per bin from 0 Hz to half the rate.
            ASSERT_EQ(r.size(), size_t(size / 2 + 1));
            const size_t peak = static_cast<size_t>(std::max_element(r.begin(), r.end()) - r.begin());
            EXPECT_EQ(peak, bin) << size << " window " << w.type;
            // The symmetric windows' coherent gain differs from the ideal by about 1/n.
            EXPECT_NEAR(r[bin], 0.5 * w.reading, 0.5 * w.reading * 4.0 / size) << size << " window " << w.type;
            if (w.type == FourierSpectrumAnalysis::kRectangular) {
                // Bin 72 for size 512, five bins from the sine.
                EXPECT_LT(r[bin + 5], 1e-4) << "no leakage on an exact bin";
            }
        }
    }
}

TEST(Spectrum, WindowsAndDecibels)
{
    using A = FourierSpectrumAnalysis;
    // A one-point window is 1 and a zero-point window is empty. Length 5 checks the symmetric form
    // with both ends included: Hann is 0 at the ends, Hamming 0.08 at the ends, and Blackman 1 at
    // the centre.
    EXPECT_EQ(A::windowData(A::kHanning, 1), (std::vector<float>{1.0f})) << "a window of one is 1";
    EXPECT_EQ(A::windowData(A::kBlackman, 1), (std::vector<float>{1.0f}));
    EXPECT_TRUE(A::windowData(A::kHanning, 0).empty());
    const auto hann = A::windowData(A::kHanning, 5);
    const float expectedHann[] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(hann[i], expectedHann[i], 1e-7) << i;
    EXPECT_NEAR(A::windowData(A::kHamming, 5)[0], 0.08, 1e-7);
    EXPECT_NEAR(A::windowData(A::kBlackman, 5)[2], 1.0, 1e-7);
    EXPECT_EQ(A::windowData(7, 3), (std::vector<float>(3, 1.0f))) << "other types are rectangular";

    // A zero magnitude floors at -200 dB instead of minus infinity, and the sign of the input is
    // ignored.
    EXPECT_EQ(A::decibelsWithScalar(0.0f), -200.0f);
    EXPECT_FLOAT_EQ(A::decibelsWithScalar(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(A::decibelsWithScalar(0.1f), -20.0f) << "20 log10 of a magnitude";
    EXPECT_FLOAT_EQ(A::decibelsWithScalar(-0.5f), A::decibelsWithScalar(0.5f));
}

TEST(Spectrum, ShortEmptySilentAndStereoRanges)
{
    // 100 frames of 1.0 with the rectangular window: one zero-padded block whose
    // 0 Hz term is 2 x 100, scaled by 1 / 512.
    auto dc = documentWithTracks({Samples(1000, 1.0f)});
    // Frames 200 to 300 of ones give 100 samples padded to a block of 512, so bin 0 reads 200 /
    // 512 = 0.390625.
    const auto shortBlock = analyse(dc, 512, FourierSpectrumAnalysis::kRectangular, 200, 300);
    ASSERT_EQ(shortBlock.size(), 257u);
    EXPECT_FLOAT_EQ(shortBlock[0], 200.0f / 512.0f);

    // An empty range yields no bins at all rather than a spectrum of zeros.
    const auto empty = analyse(dc, 512, FourierSpectrumAnalysis::kHanning, 300, 300);
    EXPECT_TRUE(empty.empty());

    auto silence = documentWithTracks({Samples(3000, 0.0f)});
    const auto quiet = analyse(silence, 1024, FourierSpectrumAnalysis::kHanning);
    ASSERT_EQ(quiet.size(), 513u);
    // Every bin of silence maps to the -200 dB floor.
    for (float v : quiet) ASSERT_EQ(FourierSpectrumAnalysis::decibelsWithScalar(v), -200.0f);

    // Stereo: (left + right) / 2.
    const Samples s = sine(2048, 64.0 / 512, 0.8);
    Samples negated = s;
    for (float& v : negated) v = -v;
    // A sine and its negation average to zero, so every bin stays below 1e-6.
    auto cancelling = documentWithTracks({s, negated});
    const auto cancelled = analyse(cancelling, 512, FourierSpectrumAnalysis::kRectangular);
    EXPECT_LT(*std::max_element(cancelled.begin(), cancelled.end()), 1e-6f);
    // A sine on one of two tracks is halved: (0.8 + 0) / 2 = 0.4 at bin 64, which is 64/512 cycles
    // per sample.
    auto oneSided = documentWithTracks({s, Samples(2048, 0.0f)});
    EXPECT_NEAR(analyse(oneSided, 512, FourierSpectrumAnalysis::kRectangular)[64], 0.4, 1e-4);
    // Four tracks of the same sine read as one.
    auto four = documentWithTracks({s, s, s, s});
    EXPECT_NEAR(analyse(four, 512, FourierSpectrumAnalysis::kRectangular)[64], 0.8, 1e-4);
}

TEST(Spectrum, CancelKeepsTheAverageOfTheBlocksRead)
{
    // pollCancel returns true from its second call onward.
    class CancelAfterTwo : public ProgressSheet {
    protected:
        bool pollCancel() override { return ++mPolls >= 2; }

    private:
        int mPolls = 0;
    };
    // Two quiet blocks of amplitude 0.5 at bin 8 come before eight blocks at 1.0; one loud block
    // in the average would make bin 8 read (0.5 + 0.5 + 1.0) / 3, about 0.67.
    Samples signal = sine(512 * 2, 8.0 / 512, 0.5);
    const Samples loud = sine(512 * 8, 8.0 / 512, 1.0);
    signal.insert(signal.end(), loud.begin(), loud.end());
    auto document = documentWithTracks({signal});
    CancelAfterTwo sheet;
    const auto r = analyse(document, 512, FourierSpectrumAnalysis::kRectangular, 0, -1, &sheet);
    ASSERT_EQ(r.size(), 257u);
    EXPECT_NEAR(r[8], 0.5, 1e-4) << "only the two quiet blocks";
}

TEST(Spectrum, RememberedChoicesAndChartPoints)
{
    // Defaults::standard() is shared across tests, so both keys set here are removed again before
    // the test ends.
    Defaults& defaults = Defaults::standard();
    defaults.setInteger("audio.fourierSpectrumAnalysis.fftSize", 700);
    defaults.setInteger("audio.fourierSpectrumAnalysis.fftWindowType", 2);
    {
        FourierSpectrumAnalysis analysis;
        // A remembered size of 700 snaps up to the next allowed size, and saveDefaults writes the
        // snapped value back.
        EXPECT_EQ(analysis.fftSize(), 1024) << "700 snaps up to 1024";
        EXPECT_EQ(analysis.fftWindowType(), 2);
        analysis.saveDefaults();
        EXPECT_EQ(defaults.integerForKey("audio.fourierSpectrumAnalysis.fftSize"), 1024);
    }
    // Zero, negative, non-power-of-two, too small, too large and huge sizes are each refused with
    // a message listing the allowed sizes, and the size taken from the defaults stays 1024.
    for (int64_t bad : {int64_t(0), int64_t(-512), int64_t(1000), int64_t(256), int64_t(8192), int64_t(1) << 40}) {
        FourierSpectrumAnalysis analysis;
        std::string error;
        EXPECT_FALSE(analysis.setFftSize(bad, &error)) << bad;
        EXPECT_NE(error.find("512, 1024, 2048 or 4096"), std::string::npos) << error;
        EXPECT_EQ(analysis.fftSize(), 1024);
    }
    defaults.removeObjectForKey("audio.fourierSpectrumAnalysis.fftSize");
    defaults.removeObjectForKey("audio.fourierSpectrumAnalysis.fftWindowType");
    // With no remembered size the constructor falls back to 512.
    EXPECT_EQ(FourierSpectrumAnalysis().fftSize(), 512);

    // Three bins at 8000 Hz span 0 to 4000 Hz in steps of 2000. The 0 Hz point is reported at 0.01
    // Hz, and magnitudes 0, 1 and 0.1 read -200, 0 and -20 dB.
    const auto points = FourierSpectrumAnalysis::chartPoints({0.0f, 1.0f, 0.1f}, 8000.0);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[0], std::make_pair(0.01f, -200.0f));
    EXPECT_EQ(points[1].first, 2000.0f);
    EXPECT_FLOAT_EQ(points[1].second, 0.0f);
    EXPECT_EQ(points[2].first, 4000.0f);
    EXPECT_FLOAT_EQ(points[2].second, -20.0f);
}

TEST(SpectrumCommand, PrintsOneLinePerBinWithThePeakAtTheSine)
{
    // 16384 frames at 44100 Hz: silence on the left, a sine of amplitude 0.5 at
    // 1033.59375 Hz (bin 24 of 1024, bin 96 of 4096) on the right.
    TempDir dir;
    const std::string file = dir.file("tone.wav");
    auto document = documentWithTracks({Samples(16384, 0.0f), sine(16384, 1033.59375 / 44100, 0.5)});
    std::string error;
    ASSERT_TRUE(document->writeToFile(file, "Wave Audio", &error)) << error;
    struct Case {
        std::string arguments;
        size_t lines;
        double peakHz, peakDb;
    };
    // The range 0.1 s to 0.2857596 s is 8192 frames: two whole blocks of 4096.
    for (const Case& c : {Case{"--size 1024 --window rectangular --track 2", 513, 1033.59375, -6.02},
                          Case{"--size 1024 --window rectangular", 513, 1033.59375, -12.04},
                          Case{"--size 4096 --window hanning --track 2 --start 0.1 --end 0.2857596", 2049, 1033.59375,
                               -6.02}}) {
        // The right track alone reads 20 log10(0.5) = -6.02 dB. Without --track the mix halves it
        // to 0.25, which is -12.04 dB. 1024 bins print 513 lines and 4096 bins print 2049.
        const CliResult r = cli("spectrum " + shellQuote(file) + " " + c.arguments);
        ASSERT_EQ(r.status, 0) << c.arguments << "\n" << r.out;
        std::istringstream lines(r.out);
        std::string line;
        // The first line is the CSV header, and every later line must parse as two numbers.
        std::getline(lines, line);
        EXPECT_EQ(line, "frequency,dB");
        size_t count = 0;
        // bestDb starts at -1000, below the -200 dB floor, so the first bin replaces it.
        double bestHz = 0, bestDb = -1000, firstHz = -1, lastHz = 0;
        while (std::getline(lines, line)) {
            double hz = 0, db = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &hz, &db), 2) << line;
            if (firstHz < 0) firstHz = hz;
            lastHz = hz;
            if (db > bestDb) bestDb = db, bestHz = hz;
            ++count;
        }
        EXPECT_EQ(count, c.lines) << c.arguments;
        // Frequencies run from 0 Hz up to half of 44100 Hz.
        EXPECT_EQ(firstHz, 0.0);
        EXPECT_EQ(lastHz, 22050.0);
        EXPECT_NEAR(bestHz, c.peakHz, 0.01) << c.arguments;
        EXPECT_NEAR(bestDb, c.peakDb, 0.05) << c.arguments;
    }
}

TEST(SpectrumCommand, MistakesExitWithTwo)
{
    TempDir dir;
    const std::string file = dir.file("tone.wav");
    // 0.2 s of a 440 Hz sine at 8000 Hz on two channels, so --track 3 is out of range.
    ASSERT_EQ(runCommand("sox -D -n -r 8000 -b 16 -c 2 " + shellQuote(file) + " synth 0.2 sine 440 2>/dev/null"), 0)
        << "needs sox";
    // Each mistake must exit with 2, print a message prefixed with the command name, and print no
    // CSV header.
    for (const std::string arguments :
         {"--size 0", "--size -512", "--size 1000", "--window kaiser", "--track 3", "--start 0.2 --end 0.1"}) {
        const CliResult r = cli("spectrum " + shellQuote(file) + " " + arguments);
        EXPECT_EQ(r.status, 2) << arguments << "\n" << r.out;
        EXPECT_NE(r.out.find("aurovel-cli spectrum: "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("frequency,dB"), std::string::npos) << arguments;
    }
    // A missing argument is a usage error (2), an unreadable file exits with 1, help exits with 0,
    // and the top-level help lists the command.
    EXPECT_EQ(cli("spectrum").status, 2);
    EXPECT_EQ(cli("spectrum " + shellQuote(dir.file("missing.wav"))).status, 1);
    const CliResult help = cli("spectrum --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: aurovel-cli spectrum FILE"), std::string::npos);
    EXPECT_NE(cli("--help").out.find("spectrum"), std::string::npos);
}
