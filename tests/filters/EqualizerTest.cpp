// The FFT filter framework and the three equalisers: the factor curves against
// their formulas, band gains measured with sines, the alignment and length of
// the output, a flat curve that leaves the audio alone, and sox's equalizer.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "FilterFixtures.h"
#include "TestSupport.h"
#include "filters/Eq10Band.h"
#include "filters/Eq3Band.h"
#include "filters/FilterCatalogue.h"
#include "filters/FilterFFT.h"
#include "filters/GraphicEqualizer.h"
#include "filters/PresetLayout.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr double kPi = std::numbers::pi;

// Defaults to 44100 Hz and amplitude 0.5 (about -6 dBFS), which leaves headroom for the +6 dB
// boosts tested below.
Samples sine(size_t n, double hertz, double rate = 44100, double amplitude = 0.5)
{
    Samples s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(amplitude * std::sin(2 * kPi * hertz * double(i) / rate));
    return s;
}

double rms(const Samples& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    // RMS over the half-open range [from, to).
    return std::sqrt(sum / double(to - from));
}

double decibels(double ratio)
{
    // Floors the ratio at 1e-12, so silence reads -240 dB rather than minus infinity.
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

float factor(double dB)
{
    // Converts dB to linear amplitude as a float, the element type of the factor tables, so
    // EXPECT_FLOAT_EQ compares like with like.
    return static_cast<float>(std::pow(10.0, dB / 20.0));
}

// Sets the effect up on a 44100 Hz document (as a run does) to look at its factors.
void prepare(Filter& filter, size_t frames = 10000)
{
    // processingWillBegin is where the FFT size and the factor table get built for the document's
    // rate. That is why fftSize() and frequencyFactors() are read only after this call.
    auto document = documentWithTracks({Samples(frames, 0.0f)});
    filter.setSource(std::make_shared<DocumentSource>(document, wholeDocument(*document)));
    filter.processingWillBegin();
}

// The gain a sine of `hertz` gets through `filter`, in dB, away from the ends.
double sineGain(Filter& filter, double hertz)
{
    // One second of sine. The measuring window from 8192 to 36000 keeps the largest FFT size used
    // here (4096) clear of both ends.
    const Samples in = sine(44100, hertz);
    auto document = documentWithTracks({in});
    EXPECT_EQ(runFilter(filter, document), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    // The run must return exactly as many frames as went in.
    EXPECT_EQ(out.size(), in.size());
    return decibels(rms(out, 8192, 36000) / rms(in, 8192, 36000));
}

// A FilterFFT with a fixed size and no factors of its own.
class PlainFFT : public FilterFFT {
public:
    static const FilterDescription& description()
    {
        static const FilterDescription d{.className = "PlainFFT"};
        return d;
    }
    // The size is fixed at construction. With no factor table set, the run passes the audio
    // through; setFrequencyFactors supplies a table.
    explicit PlainFFT(int32_t size) : FilterFFT(description(), "") { setFFTSize(size); }
};

} // namespace

TEST(FilterFFT, SizesAndRaisedCosineSteps)
{
    struct Size {
        float frequency;
        double rate;
        float size;
    };
    // Every case fits the smallest power of two at least rate / frequency: 44100/25 = 1764 → 2048,
    // 44100/15 = 2940 → 4096, 8000/40 = 200 → 256, 44100/44100 → 1. A zero or negative frequency,
    // or a zero rate, gives 0.
    for (const Size& c : {Size{25, 44100, 2048}, Size{44100, 44100, 1}, Size{40, 44100, 2048}, Size{15, 44100, 4096},
                          Size{40, 8000, 256}, Size{0, 44100, 0}, Size{-5, 44100, 0}, Size{40, 0, 0}}) {
        EXPECT_EQ(FilterFFT::fftSizeForMinimumFrequency(c.frequency, c.rate), c.size) << c.frequency << " " << c.rate;
    }

    // Fills 30 bins with 7, a value no step here writes, so untouched bins stand out.
    FilterFFT::FrequencyFactors f(30, 7.0f);
    // A raised-cosine step from bin 10 at -12 dB to bin 20 at 0 dB, both ends included. The
    // midpoint bin 15 gets -6 dB, half the level difference, and the bins rise strictly in
    // between.
    FilterFFT::setUpFrequencyData(f, 10, -12.0f, 20, 0.0f);
    EXPECT_FLOAT_EQ(f[10], factor(-12));
    EXPECT_FLOAT_EQ(f[15], factor(-6));
    EXPECT_FLOAT_EQ(f[20], 1.0f);
    EXPECT_LT(f[11], f[12]);
    EXPECT_EQ(f[9], 7.0f) << "bins outside the range are left alone";
    EXPECT_EQ(f[21], 7.0f);

    LogCapture log;
    // A lower step above the upper step is logged and ignored; the table keeps the values from the
    // previous call.
    FilterFFT::setUpFrequencyData(f, 20, 0.0f, 10, 6.0f);
    EXPECT_TRUE(log.contains("FilterFFT setFrequencyData:withLowerStep:lowerLevel:upperStep:upperLevel: lowerStep "
                             "greater than upperStep."));
    EXPECT_FLOAT_EQ(f[15], factor(-6)) << "nothing changed";
    FilterFFT::setUpFrequencyData(f, 25, 3.0f, 40, 3.0f);   // runs past the end: clipped
    // Equal levels make a flat step: bins 25 to 29 get 3 dB and nothing is written past index 29.
    EXPECT_FLOAT_EQ(f[29], factor(3));
}

TEST(FilterFFT, WithoutFactorsTheAudioComesBackAlignedAndWhole)
{
    // N = 1024 over 10000 frames inside a longer document: the source is read from
    // 512 frames before the selection to 512 after it, and exactly 10000 frames
    // come out, equal to the input (a flat curve passes the audio unchanged).
    const Samples in = testSignal(14000, 8);
    auto document = documentWithTracks({in, sine(14000, 300)});
    PlainFFT plain(1024);
    auto source = std::make_shared<DocumentSource>(document, frameSelection(*document, 2000, 12000));
    plain.setSource(source);
    // processingWillBegin positions the source before any data is requested. The read starts at
    // 1488, half a window before the selection, and the mark sits one whole window further on:
    // 2000 - 512 + 1024 = 2512.
    plain.processingWillBegin();
    EXPECT_EQ(source->mark(), 2000 - 512 + 1024);
    EXPECT_EQ(source->limit(), 12000 + 512);

    ASSERT_EQ(runFilter(plain, document, frameSelection(*document, 2000, 12000)), Filter::Outcome::Applied);
    EXPECT_EQ(source->limit(), 12000 + 512);
    const Samples out = trackSamples(*document, 0);
    ASSERT_EQ(out.size(), in.size());
    // Frames outside the selection are compared too, so they must be left as they were; the small
    // tolerance allows for rounding in the transforms.
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 2e-6) << i;

    for (const char* effect : {"GraphicEqualizer", "Eq3Band", "Eq10Band"}) {
        auto doc = documentWithTracks({in});
        // Each equaliser with its built-in settings must be flat. The selection starts only 100
        // frames in, closer to the document start than half of the 2048-frame window the band
        // equalisers use at this rate.
        auto eq = FilterCatalogue::createFilter(effect);
        ASSERT_EQ(runFilter(*eq, doc, frameSelection(*doc, 100, 13000)), Filter::Outcome::Applied);
        const Samples flat = trackSamples(*doc, 0);
        ASSERT_EQ(flat.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(flat[i], in[i], 2e-6) << effect << " " << i;
    }
    // A script run without a curve leaves the audio unchanged too.
    auto doc = documentWithTracks({in});
    GraphicEqualizer graphic;
    // An empty dictionary leaves no points at all, not the factory default list, and the run then
    // treats the curve as flat.
    ASSERT_TRUE(graphic.setParameters({}));
    EXPECT_TRUE(graphic.dataPoints().empty());
    ASSERT_EQ(runFilter(graphic, doc), Filter::Outcome::Applied);
    const Samples unchanged = trackSamples(*doc, 0);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(unchanged[i], in[i], 2e-6) << i;
}

TEST(FilterFFT, ShortFactorTablesAreRefusedAndChangeNothing)
{
    const Samples in = testSignal(5000, 9);
    auto document = documentWithTracks({in});
    PlainFFT plain(256);
    // N = 256 needs N / 2 + 1 = 129 factors, one per bin from 0 to Nyquist. A shorter table is
    // logged and not applied, so the run still succeeds with the audio unchanged.
    plain.setFrequencyFactors(std::make_shared<FilterFFT::FrequencyFactors>(128, 0.0f));   // needs 129
    LogCapture log;
    ASSERT_EQ(runFilter(plain, document), Filter::Outcome::Applied);
    EXPECT_TRUE(log.contains("FilterFFT applyEffectToFrequencyData: mFrequencyFactors is too small."));
    const Samples out = trackSamples(*document, 0);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 2e-6) << i;
}

TEST(Equalizers, ThreeBandFactorsAndGains)
{
    Eq3Band eq;
    ASSERT_TRUE(eq.setParameterValue(Eq3Band::kLow, -12.0));
    ASSERT_TRUE(eq.setParameterValue(Eq3Band::kMid, 3.0));
    ASSERT_TRUE(eq.setParameterValue(Eq3Band::kHigh, 6.0));
    ASSERT_TRUE(eq.setParameterValue(Eq3Band::kGain, -2.0));
    // Low -12, mid +3 and high +6 each add to the overall -2 in dB, giving -14, +1 and +4 dB on
    // the band's flat parts.
    prepare(eq);
    // An FFT size of 2048 at 44100 Hz gives 1025 bins of 44100 / 2048 = 21.533 Hz each.
    ASSERT_EQ(eq.fftSize(), 2048);
    const auto f = eq.frequencyFactors();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 1025u);
    // bL = 4, bM = 116, bH = 557 at 21.533 Hz a bin.
    for (size_t b = 0; b <= 4; ++b) EXPECT_FLOAT_EQ((*f)[b], factor(-14)) << b;
    EXPECT_FLOAT_EQ((*f)[116], factor(1));
    EXPECT_GT((*f)[5], factor(-14));
    // From bin 557 (about 11994 Hz) up to Nyquist every bin holds the high level, while bin 556 is
    // still on the rising slope.
    for (size_t b = 557; b < f->size(); ++b) ASSERT_FLOAT_EQ((*f)[b], factor(4)) << b;
    EXPECT_LT((*f)[556], factor(4));

    struct Case {
        double hertz, dB;
    };
    // Each sine sits in a flat or peak part: 40 Hz below bin 4, 2500 Hz at bin 116 (116 × 21.533 ≈
    // 2498 Hz), and 15000 Hz above bin 557.
    for (const Case& c : {Case{40, -14}, Case{2500, 1}, Case{15000, 4}}) {
        Eq3Band run;
        run.setParameterValue(Eq3Band::kLow, -12.0);
        run.setParameterValue(Eq3Band::kMid, 3.0);
        run.setParameterValue(Eq3Band::kHigh, 6.0);
        run.setParameterValue(Eq3Band::kGain, -2.0);
        EXPECT_NEAR(sineGain(run, c.hertz), c.dB, 0.1) << c.hertz;
    }
}

TEST(Equalizers, TenBandCentresLevelsAndControls)
{
    Eq10Band eq;
    // Band b gets b - 6 dB, from -5 to +4, and the master gain of 1.5 dB adds to every band.
    for (int band = 1; band <= 10; ++band) ASSERT_TRUE(eq.setLevel(band, band - 6.0));
    ASSERT_TRUE(eq.setMasterGain(1.5));
    prepare(eq);
    ASSERT_EQ(eq.fftSize(), 2048);
    const auto f = eq.frequencyFactors();
    ASSERT_TRUE(f);
    // Band centres as bins of 21.533 Hz: bin 1 ≈ 21.5 Hz, bin 30 ≈ 646 Hz, bin 476 ≈ 10250 Hz.
    // Each centre roughly doubles the one before.
    const size_t bins[] = {1, 2, 4, 7, 15, 30, 59, 119, 238, 476};
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ((*f)[bins[i]], factor(i + 1 - 6 + 1.5)) << "band " << i + 1;
    // Below the first centre and above the last, the curve holds the end bands' levels: bin 0
    // takes band 1 and Nyquist bin 1024 takes band 10.
    EXPECT_FLOAT_EQ((*f)[0], factor(-5 + 1.5));
    EXPECT_FLOAT_EQ((*f)[1024], factor(4 + 1.5));

    // Tags: 10 and 110 reach band 10, 0 reaches band 1; reset clears everything.
    Eq10Band tags;
    ASSERT_TRUE(tags.setLevel(110, 7));
    EXPECT_EQ(tags.level(10), 7.0f);
    ASSERT_TRUE(tags.setLevel(10, -7));
    EXPECT_EQ(tags.level(10), -7.0f);
    ASSERT_TRUE(tags.setLevel(0, 2));
    EXPECT_EQ(tags.level(1), 2.0f);
    // +40 dB lies outside the accepted level range and is refused, leaving band 3 unchanged.
    EXPECT_FALSE(tags.setLevel(3, 40)) << "out of range";
    tags.resetSliders();
    for (int b = 1; b <= 10; ++b) EXPECT_EQ(tags.level(b), 0.0f);

    // A stored list of three sets the master gain and bands 1 and 2 only.
    Defaults::standard().setDoubleArray("filter.eq10band.levels", {3, -4, 5});
    Eq10Band stored;
    EXPECT_EQ(stored.masterGain(), 3.0f);
    EXPECT_EQ(stored.level(1), -4.0f);
    EXPECT_EQ(stored.level(2), 5.0f);
    EXPECT_EQ(stored.level(3), 0.0f);
    Defaults::standard().removeObjectForKey("filter.eq10band.levels");

    Eq10Band run;
    // Band 6's centre is bin 30, about 646 Hz, so a 640 Hz sine sits near its peak and sees close
    // to -12 dB.
    ASSERT_TRUE(run.setLevel(6, -12));   // 640 Hz
    EXPECT_NEAR(sineGain(run, 640), -12, 0.2);
}

TEST(Equalizers, GraphicCurveFactorsAndGains)
{
    // (20, 0), (1000, -12), (25000, 0) at 44100 Hz: N = 4096, 10.767 Hz a bin;
    // 0 dB to bin 2, -12 dB at bin 93, rising towards bin 2322 beyond the top.
    GraphicEqualizer eq;
    // Points are given as frequency, level pairs.
    ASSERT_TRUE(eq.setDataPoints({20, 0, 1000, -12, 25000, 0}));
    prepare(eq);
    // The lowest point sets the size: 44100 / 20 = 2205, and the next power of two is 4096.
    ASSERT_EQ(eq.fftSize(), 4096);
    const auto f = eq.frequencyFactors();
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 2049u);
    EXPECT_FLOAT_EQ((*f)[0], 1.0f);
    EXPECT_FLOAT_EQ((*f)[2], 1.0f);
    EXPECT_FLOAT_EQ((*f)[93], factor(-12));
    // Nyquist bin 2048 lies on the rise from bin 93 to bin 2322 at u = (2048 - 93) / 2229 ≈ 0.877,
    // so the level is -12 + 12 × (1 - cos(0.877π)) / 2 ≈ -0.44 dB.
    EXPECT_NEAR(decibels((*f)[2048]), -0.44, 0.02);

    // Points given out of order make the same curve as in order (never silent bins).
    GraphicEqualizer shuffled;
    // The shuffled points must build a table equal to the ordered one, bin for bin.
    ASSERT_TRUE(shuffled.setDataPoints({1000, -12, 25000, 0, 20, 0}));
    prepare(shuffled);
    EXPECT_EQ(*shuffled.frequencyFactors(), *f);

    struct Case {
        double hertz, dB, tolerance;
    };
    // On the half cosines: 60 Hz is bin 5.57 of the rise 2 ... 93, 15000 Hz bin
    // 1393.2 of the rise 93 ... 2322: -12 + 12 (1 - cos(pi u)) / 2 with u = 0.583.
    for (const Case& c : {Case{1000, -12, 0.1}, Case{60, -0.046, 0.02}, Case{15000, -4.45, 0.05}}) {
        GraphicEqualizer run;
        ASSERT_TRUE(run.setParameters({{"DataPoints", std::vector<double>{20, 0, 1000, -12, 25000, 0}}}));
        EXPECT_NEAR(sineGain(run, c.hertz), c.dB, c.tolerance) << c.hertz;
    }
}

TEST(Equalizers, ChangedSettingsReachARunningPreviewAsAWholeTable)
{
    GraphicEqualizer eq;
    prepare(eq, 40000);
    const auto before = eq.frequencyFactors();
    // With settings unchanged, a data request keeps the very same table object.
    ASSERT_TRUE(eq.requestDataWithNumFrames(4096));
    EXPECT_EQ(eq.frequencyFactors(), before) << "unchanged settings keep the table";
    // Changing the points does not touch the current table; the next request on the processing
    // side builds a new one.
    ASSERT_TRUE(eq.setDataPoints({20, -6, 25000, -6}));
    EXPECT_EQ(eq.frequencyFactors(), before) << "the table is rebuilt by the processing side";
    ASSERT_TRUE(eq.requestDataWithNumFrames(4096));
    const auto after = eq.frequencyFactors();
    ASSERT_NE(after, before);
    EXPECT_FLOAT_EQ((*after)[100], factor(-6));
    // The old table still holds the flat 1.0 at bin 100, so anyone holding it sees no change
    // partway through.
    EXPECT_FLOAT_EQ((*before)[100], 1.0f) << "a table in use is never changed";
}

TEST(Equalizers, OutOfRangeSettingsAreRefusedClearly)
{
    struct Case {
        const char* key;
        std::vector<double> points;
    };
    GraphicEqualizer eq;
    // Five refusals: an odd count, 40000 Hz above the accepted range, +30 dB, a NaN level and a
    // negative frequency.
    for (const Case& c : {Case{"odd count", {20, 0, 1000}}, Case{"frequency", {20, 0, 40000, 0}},
                          Case{"level", {20, 0, 1000, 30}}, Case{"NaN", {20, std::nan(""), 1000, 0}},
                          Case{"negative", {-20, 0, 1000, 0}}}) {
        std::string error;
        EXPECT_FALSE(eq.setParameters({{"DataPoints", c.points}}, &error)) << c.key;
        EXPECT_NE(error.find("DataPoints"), std::string::npos) << error;
        // After every refusal the points stay at the factory default list a new GraphicEqualizer
        // starts with.
        EXPECT_EQ(eq.dataPoints(), GraphicEqualizer::factoryDefaultDataPoints());
    }
    Eq10Band ten;
    // A list of twelve levels is refused.
    EXPECT_FALSE(ten.setParameterValue(Eq10Band::kLevels, std::vector<double>(12, 0.0)));
    Eq3Band three;
    // Non-finite and too-large band levels are refused.
    EXPECT_FALSE(three.setParameterValue(Eq3Band::kLow, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(three.setParameterValue(Eq3Band::kHigh, 100.0));
}

TEST(Equalizers, EveryNewEffectUndoesAsOneStep)
{
    const Samples a = testSignal(9000, 10), b = sine(9000, 7000);
    struct Case {
        const char* effect;
        ParameterDictionary settings;
    };
    // Each setting must change the 7000 Hz sine on track 1, as the check after the run confirms.
    for (const Case& c : {Case{"LowPassFilter", {{"Frequency", 1000.0}}}, Case{"HighPassFilter", {{"Frequency", 1000.0}}},
                          Case{"GraphicEqualizer", {{"DataPoints", std::vector<double>{20, -20, 25000, -20}}}},
                          Case{"Eq3Band", {}}, Case{"Eq10Band", {}}}) {
        auto document = documentWithTracks({a, b});
        // The title is the class name plus "...", so the undo action name checked below is the
        // class name itself.
        auto filter = FilterCatalogue::createFilter(c.effect, std::string(c.effect) + "...");
        ASSERT_TRUE(filter->setParameters(c.settings));
        if (std::string(c.effect) == "Eq3Band") {
            ASSERT_TRUE(filter->setParameterValue(Eq3Band::kHigh, -20.0));
        }
        if (std::string(c.effect) == "Eq10Band") {
            // setLevel exists only on Eq10Band, hence the cast; the catalogue made an Eq10Band for
            // this name.
            ASSERT_TRUE(static_cast<Eq10Band&>(*filter).setLevel(9, -20));
        }
        DocumentFilterController controller(document);
        ASSERT_EQ(runFilter(*filter, document, wholeDocument(*document), &controller), Filter::Outcome::Applied);
        EXPECT_NE(trackSamples(*document, 1), b) << c.effect;
        EXPECT_EQ(document->undoManager().undoCount(), 1u) << c.effect;
        EXPECT_EQ(document->undoManager().undoActionName(), c.effect);
        document->undoManager().undo();
        EXPECT_EQ(trackSamples(*document, 0), a) << c.effect;
        EXPECT_EQ(trackSamples(*document, 1), b) << c.effect;
    }
}

TEST(Equalizers, GraphicDipAgreesWithSoxEqualizerAtItsCentre)
{
    // sox's `equalizer` is a peaking biquad, not a curve of points: only the level
    // at the centre and far from it are the same operation. Loose: 1 dB.
    if (!toolAvailable("sox")) GTEST_SKIP() << "needs sox";
    TempDir dir;
    for (double hertz : {1000.0, 12000.0}) {
        const std::string in = dir.file("in.wav"), ours = dir.file("ours.wav"), theirs = dir.file("theirs.wav");
        // One second of sine at -6 dB, 16-bit mono at 44100 Hz; -D turns sox's dithering off.
        ASSERT_EQ(runCommand("sox -D -n -r 44100 -b 16 -c 1 " + shellQuote(in) + " synth 1 sine " +
                             std::to_string(hertz) + " gain -6 2>/dev/null"),
                  0);
        std::string output;
        // Runs the same input through the command-line tool: 0 dB at 500 and 2000 Hz with a -12 dB
        // dip at 1000 Hz.
        ASSERT_EQ(runCommand(shellQuote(AUROVEL_CLI_PATH) + " apply " + shellQuote(in) + " " + shellQuote(ours) +
                                 " --effect GraphicEqualizer --set DataPoints=20,0,500,0,1000,-12,2000,0,25000,0 2>&1",
                             &output),
                  0)
            << output;
        // sox's peaking filter at 1000 Hz, one octave wide, -12 dB, written as 32-bit float.
        ASSERT_EQ(runCommand("sox -D " + shellQuote(in) + " -b 32 -e float " + shellQuote(theirs) +
                             " equalizer 1000 1o -12 2>/dev/null"),
                  0);
        double level[3];
        int k = 0;
        // Reads the input, ours and theirs in that order into level[0], level[1] and level[2],
        // each as RMS over the same window.
        for (const std::string& path : {in, ours, theirs}) {
            SoundDocument document;
            std::string error;
            ASSERT_TRUE(document.readFromFile(path, {}, &error)) << error;
            const Samples s = trackSamples(document, 0);
            level[k++] = rms(s, 8192, 36000);
        }
        // The two gains, each measured against the shared input, must agree within 1 dB, both at
        // the dip centre and far above it.
        EXPECT_NEAR(decibels(level[1] / level[0]), decibels(level[2] / level[0]), 1.0) << hertz;
    }
}

TEST(Equalizers, PresetsRoundTripInTheirLayouts)
{
    struct Case {
        const char* effect;
        const char* folder;
        const char* key;
    };
    // The folder names must match exactly, including the two spaces in "-  3 Band".
    for (const Case& c : {Case{"Eq3Band", "Graphic EQ -  3 Band", "filter.eq3band.preset"},
                          Case{"Eq10Band", "Graphic EQ - 10 Band", "filter.eq10band.preset"},
                          Case{"GraphicEqualizer", "Graphic Equalizer", "filter.graphicEqualizer.preset"}}) {
        const FilterDescription* d = FilterCatalogue::descriptionForClassName(c.effect);
        ASSERT_TRUE(d && d->presetLayout) << c.effect;
        EXPECT_EQ(d->presetLayout->folder, c.folder);
        EXPECT_EQ(d->presetFolder, c.folder);
        EXPECT_EQ(d->presetKey, c.key);
    }
    Eq3Band three;
    three.setParameterValue(Eq3Band::kMid, -4.5);
    three.setParameterValue(Eq3Band::kGain, 2.0);
    Eq3Band threeAgain;
    // A 3-band preset carries every parameter: the reloaded filter equals the source in all
    // values.
    ASSERT_TRUE(threeAgain.loadPresetData(*three.presetData()));
    EXPECT_EQ(*threeAgain.parameterValues(), *three.parameterValues());

    Eq10Band ten;
    ten.setLevel(4, 6.0);
    ten.setMasterGain(-3.0);
    Eq10Band tenAgain;
    ASSERT_TRUE(tenAgain.loadPresetData(*ten.presetData()));
    EXPECT_EQ(tenAgain.level(4), 6.0f);
    EXPECT_EQ(tenAgain.masterGain(), 0.0f) << "the master gain is not part of a preset";

    GraphicEqualizer graphic;
    graphic.setDataPoints({20, 3, 440, -9, 25000, 0});
    GraphicEqualizer graphicAgain;
    ASSERT_TRUE(graphicAgain.loadPresetData(*graphic.presetData()));
    // The graphic preset carries the full point list, unchanged.
    EXPECT_EQ(graphicAgain.dataPoints(), graphic.dataPoints());
}

TEST(FilterFFT, OutputIsTheOverlapAddOfFilteredHannWindows)
{
    // Against the definition in double: windows of N frames every N/2 from half a
    // window before the selection, each Hann-weighted, transformed, every bin k and
    // its mirror N - k multiplied by factor k, transformed back and added; the
    // first window contributes its weighted input unfiltered (the cross-fade).
    // Frames more than half a window past the selection are not read: silence.
    constexpr int64_t kN = 64, kHalf = kN / 2, kStart = 100, kEnd = 500;
    const Samples in = testSignal(600, 11);
    // N = 64 needs N / 2 + 1 = 33 factors.
    auto factors = std::make_shared<FilterFFT::FrequencyFactors>(kN / 2 + 1);
    // Arbitrary factors from 0 to 2 ((k × 37 mod 23) / 11), varied enough that a wrong bin mapping
    // shows.
    for (size_t k = 0; k < factors->size(); ++k) (*factors)[k] = static_cast<float>((k * 37 % 23) / 11.0);
    auto document = documentWithTracks({in});
    PlainFFT plain(kN);
    plain.setFrequencyFactors(factors);
    ASSERT_EQ(runFilter(plain, document, frameSelection(*document, kStart, kEnd)), Filter::Outcome::Applied);
    const Samples out = trackSamples(*document, 0);
    ASSERT_EQ(out.size(), in.size());

    // The input as the filter reads it: frames at or past kEnd + kHalf = 532 count as silence.
    const auto at = [&](int64_t p) { return p >= 0 && p < kEnd + kHalf ? double(in[size_t(p)]) : 0.0; };
    // A Hann window of length N. Shifted by N/2 it sums with itself to 1, so overlap-add with a
    // hop of N/2 restores the input when every factor is 1.
    const auto hann = [&](int64_t i) { return 0.5 - 0.5 * std::cos(2 * kPi * double(i) / double(kN)); };
    std::vector<double> expected(in.size(), 0.0);
    // Adds a cross-fade term for frames 100 to 131: hann(p - 100 + 32) times the unfiltered input.
    // Together with the first window's hann(p - 100), it weights each frame by 1.
    for (int64_t p = kStart; p < kStart + kHalf; ++p) expected[size_t(p)] = hann(p - kStart + kHalf) * at(p);
    // Windows start at 100, 132, … up to 484, and each is transformed directly by the DFT sum.
    for (int64_t first = kStart; first < kEnd; first += kHalf) {
        std::vector<double> re(kN, 0.0), im(kN, 0.0);
        for (int64_t k = 0; k < kN; ++k) {
            for (int64_t i = 0; i < kN; ++i) {
                const double angle = -2 * kPi * double(k * i) / double(kN);
                re[size_t(k)] += hann(i) * at(first + i) * std::cos(angle);
                im[size_t(k)] += hann(i) * at(first + i) * std::sin(angle);
            }
            // Bin k and its mirror N - k share factor min(k, N - k). This keeps the spectrum
            // conjugate-symmetric, so the inverse is real.
            const double gain = (*factors)[size_t(std::min(k, kN - k))];
            re[size_t(k)] *= gain;
            im[size_t(k)] *= gain;
        }
        // Only frames inside the selection are accumulated; the tail of the last window past kEnd
        // is dropped.
        for (int64_t i = 0; i < kN && first + i < kEnd; ++i) {
            double y = 0;
            for (int64_t k = 0; k < kN; ++k) {
                const double angle = 2 * kPi * double(k * i) / double(kN);
                y += re[size_t(k)] * std::cos(angle) - im[size_t(k)] * std::sin(angle);
            }
            // The inverse DFT with the 1/N scale, keeping the real part only.
            expected[size_t(first + i)] += y / double(kN);
        }
    }
    for (int64_t p = 0; p < int64_t(in.size()); ++p) {
        // Outside the selection the document must be untouched; inside it, the output must match
        // the double-precision reference within 1e-5.
        const double want = p >= kStart && p < kEnd ? expected[size_t(p)] : double(in[size_t(p)]);
        ASSERT_NEAR(out[size_t(p)], want, 1e-5) << "frame " << p;
    }
}
