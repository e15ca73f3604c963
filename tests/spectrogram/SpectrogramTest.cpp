/*
 * Tests the spectrogram parts one by one: the colour table's luminance order, analyzer levels in
 * decibels and window counts, rendered images with one band per track, the frequency axis, the
 * detection of frames changed by an edit, the background cache's partial rebuild after an edit and
 * after undo, and settings validation. Most inputs are sine tones at a known frequency built by
 * toneClip at kRate. brightestRow then finds the row where a tone lands, so a test can compare it
 * with the row FrequencyAxis predicts.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "foundation/Defaults.h"
#include "settings/SpectrogramSettings.h"
#include "spectrogram/SpectrogramAnalyzer.h"
#include "spectrogram/SpectrogramCache.h"
#include "spectrogram/SpectrogramImage.h"
#include "spectrogram/SpectrogramPicture.h"
#include "spectrogram/TrackChanges.h"

using namespace aurovel;

namespace {

// Every tone and axis below uses this rate, so frequencies map to rows and bins the same way
// throughout.
constexpr double kRate = 44100.0;

std::shared_ptr<MutableDataAudioClip> toneClip(int64_t frames, double hertz, float level = 0.5f)
{
    auto clip = std::make_shared<MutableDataAudioClip>();
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = level * static_cast<float>(std::sin(2.0 * M_PI * hertz * i / kRate));
    clip->appendData(samples);
    return clip;
}

std::shared_ptr<AudioTrack> toneTrack(int64_t frames, double hertz)
{
    auto track = AudioTrack::track();
    track->addClip(toneClip(frames, hertz));
    return track;
}

// The brightest row of column x in rows [top, bottom) of an image.
int brightestRow(const RgbImage& image, int x, int top, int bottom)
{
    int best = top;
    double bestLuminance = -1.0;
    for (int y = top; y < bottom; ++y) {
        const double l = SpectrogramColorMap::luminance(image.pixels[static_cast<size_t>(y) * image.width + x]);
        if (l > bestLuminance) {
            bestLuminance = l;
            best = y;
        }
    }
    return best;
}

} // namespace

TEST(SpectrogramColorMap, LuminanceRisesWithLevelAndEndsAreDarkAndBright)
{
    const auto& table = SpectrogramColorMap::table();
    // Luminance must rise strictly along the whole table. Level 0 must be near black and level 1
    // near white, NaN must give the first entry, and a level above 1 must give entry 255.
    for (int i = 1; i < SpectrogramColorMap::kSize; ++i)
        EXPECT_GT(SpectrogramColorMap::luminance(table[i]), SpectrogramColorMap::luminance(table[i - 1])) << i;
    EXPECT_LT(SpectrogramColorMap::luminance(SpectrogramColorMap::colorForLevel(0.0)), 0.01);
    EXPECT_GT(SpectrogramColorMap::luminance(SpectrogramColorMap::colorForLevel(1.0)), 0.9);
    EXPECT_EQ(SpectrogramColorMap::colorForLevel(std::nan("")), table[0]);
    EXPECT_EQ(SpectrogramColorMap::colorForLevel(7.0), table[255]);
}

TEST(SpectrogramAnalyzer, FullScaleSineAtABinReadsZeroDecibelsAndSilenceTheFloor)
{
    struct Case {
        int size;
        double span;   // frames per column: narrower and wider than the window
    } cases[] = {{256, 64}, {2048, 100}, {2048, 30000}, {8192, 1e6}};
    for (const Case& c : cases) {
        SpectrogramAnalyzer analyzer(c.size);
        // Choosing bin = size / 8 puts the tone exactly on a bin centre; for size 2048 that is bin
        // 256, or 5512.5 Hz. A full-scale sine there must read near 0 dB, and the bin four above
        // it below -60 dB.
        const int bin = c.size / 8;
        const double hertz = bin * kRate / c.size;
        // A source callback fills n samples starting at offset and returns how many it wrote.
        auto sine = [&](int64_t offset, int64_t n, float* out) {
            for (int64_t i = 0; i < n; ++i) out[i] = static_cast<float>(std::sin(2.0 * M_PI * hertz * (offset + i) / kRate));
            return n;
        };
        std::vector<float> column(static_cast<size_t>(analyzer.bins()));
        analyzer.column(sine, 1e6, c.span, column.data());
        EXPECT_NEAR(column[static_cast<size_t>(bin)], 0.0, 0.1) << c.size;
        EXPECT_LT(column[static_cast<size_t>(bin) + 4], -60.0) << c.size;
        auto silence = [](int64_t, int64_t n, float* out) { std::fill(out, out + n, 0.0f); return n; };
        analyzer.column(silence, 0, c.span, column.data());
        // Silence must give exactly the floor value, not merely something close to it.
        EXPECT_EQ(column[static_cast<size_t>(bin)], SpectrogramAnalyzer::kFloorDecibels);
    }
    // For a window of 2048, a span of 1000 frames needs 1 window, 5000 needs 3, and a huge span is
    // capped at kMaxWindowsPerColumn. A size of 3000 comes out as 4096, and 100000 as 8192.
    EXPECT_EQ(SpectrogramAnalyzer(2048).windowsForSpan(1000), 1);
    EXPECT_EQ(SpectrogramAnalyzer(2048).windowsForSpan(5000), 3);
    EXPECT_EQ(SpectrogramAnalyzer(2048).windowsForSpan(1e9), SpectrogramAnalyzer::kMaxWindowsPerColumn);
    EXPECT_EQ(SpectrogramAnalyzer(3000).windowSize(), 4096);
    EXPECT_EQ(SpectrogramAnalyzer(100000).windowSize(), 8192);
}

TEST(SpectrogramImage, ToneRowIsTheBrightestInEveryColumn)
{
    struct Case {
        double hertz;
        bool log;
        int size;
    } cases[] = {{1000, false, 2048}, {5000, false, 512}, {440, true, 2048}, {8000, true, 512}, {150, true, 8192}};
    for (const Case& c : cases) {
        // The second track is an octave above the first, so each band has its own tone row.
        TrackList tracks = {toneTrack(44100, c.hertz), toneTrack(44100, c.hertz * 2)};
        SpectrogramImageOptions options;
        options.endFrame = 44100;
        options.width = 40;
        options.height = 400;
        options.windowSize = c.size;
        options.logFrequency = c.log;
        RgbImage image;
        ASSERT_TRUE(renderSpectrogramImage(tracks, options, image));
        for (int t = 0; t < 2; ++t) {
            int top, bottom;
            bandRows(options.height, 2, t, top, bottom);
            // Each band gets an axis of its own height, and the expected row is offset by the
            // band's top.
            const FrequencyAxis axis(kRate, c.log, bottom - top);
            const int expected = top + static_cast<int>(axis.yAtFrequency(c.hertz * (t + 1)));
            for (int x = 0; x < image.width; ++x)
                EXPECT_NEAR(brightestRow(image, x, top, bottom), expected, 1) << c.hertz << " track " << t << " x " << x;
        }
    }
}

TEST(FrequencyAxis, MapsBothWaysAndLabelsTicks)
{
    // Row 0 is the Nyquist frequency, 24000 Hz, and row 240 is 0 Hz, so 12000 Hz lands on row 120.
    const FrequencyAxis linear(48000, false, 240);
    EXPECT_DOUBLE_EQ(linear.frequencyAtY(0), 24000);
    EXPECT_DOUBLE_EQ(linear.frequencyAtY(240), 0);
    EXPECT_NEAR(linear.yAtFrequency(12000), 120, 1e-9);
    const FrequencyAxis log(48000, true, 300);
    // The log axis puts 20 Hz at the bottom row. A row converted to a frequency and back must
    // return the same row.
    EXPECT_NEAR(log.frequencyAtY(300), 20, 1e-9);
    EXPECT_NEAR(log.yAtFrequency(log.frequencyAtY(123.4)), 123.4, 1e-9);
    const auto ticks = log.ticks(20);
    ASSERT_FALSE(ticks.empty());
    // Tick y values fall as the index rises, and consecutive ticks lie at least 20 pixels apart.
    for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i - 1].y - ticks[i].y, 20.0);
    EXPECT_EQ(FrequencyAxis::label(500), "500");
    EXPECT_EQ(FrequencyAxis::label(1000), "1k");
    EXPECT_EQ(FrequencyAxis::label(2500), "2.5k");
    // Too low a rate for a logarithmic axis falls back to a linear one.
    EXPECT_FALSE(FrequencyAxis(60, true, 100).logarithmic());
}

// The range found is a FrameRange from start to end. An equal-length replacement gives just its
// own frames. An insert or a delete shifts everything after it, so the range runs to the end:
// 100000 + 500 = 100500 for the insert, 100000 for the delete. Putting back the very frames that
// were cut gives no range at all.
TEST(TrackChanges, FindsTheFramesAnEditChanged)
{
    auto base = toneClip(100000, 1000);
    auto track = AudioTrack::track();
    track->addClip(base);
    struct Case {
        const char* name;
        std::function<void(AudioTrack&)> edit;
        std::optional<FrameRange> expected;
    } cases[] = {
        {"nothing", [](AudioTrack&) {}, std::nullopt},
        {"replace", [](AudioTrack& t) { t.removeDataAtOffset(30000, 1000); t.insertClip(toneClip(1000, 50), 30000); },
         FrameRange{30000, 31000}},
        {"insert", [](AudioTrack& t) { t.insertClip(toneClip(500, 50), 60000); }, FrameRange{60000, 100500}},
        {"delete", [](AudioTrack& t) { t.removeDataAtOffset(10, 10); }, FrameRange{10, 100000}},
        {"cut and put back", [&](AudioTrack& t) { t.removeDataAtOffset(500, 100); t.insertClip(base->subdataWithOffset(500, 100), 500); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        // after starts from track and is edited; track itself stays as it was, to compare against.
        auto after = AudioTrack::initWithTrack(*track);
        c.edit(*after);
        const auto changed = changedFrames(*track, *after);
        ASSERT_EQ(changed.has_value(), c.expected.has_value()) << c.name;
        if (changed) {
            EXPECT_EQ(changed->start, c.expected->start) << c.name;
            EXPECT_EQ(changed->end, c.expected->end) << c.name;
        }
    }
}

TEST(SpectrogramCache, ComputesInTheBackgroundAndRebuildsOnlyTheColumnsAnEditTouched)
{
    SoundDocument document;
    document.setNumTracks(1);
    // 441000 frames is 10 s at 44100; at 441 frames per column that makes 1000 columns.
    document.replaceDataAtOffset(0, 0, 0, toneClip(441000, 1000));
    SpectrogramCache cache([&document] { return document.tracks(); });
    std::atomic<int> ready{0};
    cache.setColumnsReadyCallback([&ready] { ++ready; });

    constexpr double kFramesPerColumn = 441.0;   // 1000 columns
    constexpr int kColumns = 1000;
    std::vector<SpectrogramCache::Column> columns;
    // The first request only starts the work; the columns are read again after waitUntilIdle.
    cache.columns(0, kFramesPerColumn, 2048, 0, kColumns, columns);
    ASSERT_TRUE(cache.waitUntilIdle(60));
    EXPECT_GT(ready.load(), 0);
    EXPECT_EQ(cache.columnsComputed(), static_cast<uint64_t>(kColumns));
    cache.columns(0, kFramesPerColumn, 2048, 0, kColumns, columns);
    for (const auto& column : columns) ASSERT_TRUE(column);
    // round(1000 × 2048 / 44100) = round(46.4) = 46.
    const int toneBin = static_cast<int>(std::lround(1000.0 * 2048 / kRate));
    EXPECT_GT((*columns[500])[static_cast<size_t>(toneBin)], -12.0f);

    // Replacing 0.1 s in the middle touches ~100 columns plus half a window each side.
    document.replaceDataAtOffset(220500, 4410, 0, toneClip(4410, 3000));
    cache.tracksDidChange();
    cache.columns(0, kFramesPerColumn, 2048, 0, kColumns, columns);
    int missing = 0;
    for (const auto& column : columns) missing += column ? 0 : 1;
    EXPECT_GE(missing, 10);
    EXPECT_LE(missing, 10 + 2 * (1024 / 441 + 3));
    ASSERT_TRUE(cache.waitUntilIdle(60));
    // Only the missing columns are computed again, on top of the first 1000.
    EXPECT_EQ(cache.columnsComputed(), static_cast<uint64_t>(kColumns + missing));
    cache.columns(0, kFramesPerColumn, 2048, 0, kColumns, columns);
    // round(3000 × 2048 / 44100) = round(139.3) = 139. Column 505 lies inside the replaced frames,
    // so the new tone is strong there and the old one is gone.
    const int newBin = static_cast<int>(std::lround(3000.0 * 2048 / kRate));
    EXPECT_GT((*columns[505])[static_cast<size_t>(newBin)], -12.0f);
    EXPECT_LT((*columns[505])[static_cast<size_t>(toneBin)], -60.0f);

    // Undo puts the old clips back: the same columns again, nothing else.
    const uint64_t before = cache.columnsComputed();
    document.undoManager().undo();
    cache.tracksDidChange();
    cache.columns(0, kFramesPerColumn, 2048, 0, kColumns, columns);
    ASSERT_TRUE(cache.waitUntilIdle(60));
    EXPECT_EQ(cache.columnsComputed() - before, static_cast<uint64_t>(missing));
}

TEST(SpectrogramSettings, RefusesBadValuesAndReadsDefaults)
{
    Defaults store("");
    SpectrogramSettings settings(store);
    // The defaults are Waveform mode, a window of 2048, -100 dB and a linear axis.
    EXPECT_EQ(settings.mode(), SpectrogramSettings::Mode::Waveform);
    EXPECT_EQ(settings.windowSize(), 2048);
    EXPECT_EQ(settings.minDecibels(), -100.0);
    EXPECT_FALSE(settings.logFrequency());
    // Sizes of 0, 100, 3000, 16384 and -2048 are all refused, and 512 is accepted.
    for (int size : {0, 100, 3000, 16384, -2048}) EXPECT_FALSE(settings.setWindowSize(size)) << size;
    EXPECT_TRUE(settings.setWindowSize(512));
    EXPECT_EQ(settings.windowSize(), 512);
    // Refused ranges are a low end not below the high end, NaN, a low end of -500, and a high end
    // of 1e300.
    const std::pair<double, double> bad[] = {{0, -10}, {-10, -10}, {std::nan(""), 0}, {-500, 0}, {-10, 1e300}};
    for (auto [lo, hi] : bad) EXPECT_FALSE(settings.setDecibelRange(lo, hi)) << lo << " " << hi;
    EXPECT_TRUE(settings.setDecibelRange(-80, -10));
    EXPECT_EQ(settings.maxDecibels(), -10.0);
    // A stored mode of 9, outside the enum, reads back as Waveform.
    store.setInteger(SpectrogramSettings::kModeKey, 9);
    EXPECT_EQ(settings.mode(), SpectrogramSettings::Mode::Waveform);
    EXPECT_TRUE(settings.setMode(SpectrogramSettings::Mode::Both));
    EXPECT_TRUE(settings.showsWaveform() && settings.showsSpectrogram());
    // constrainWindowSize turns NaN into 256 and an overly large value into 8192.
    EXPECT_EQ(SpectrogramSettings::constrainWindowSize(std::nan("")), 256);
    EXPECT_EQ(SpectrogramSettings::constrainWindowSize(1e300), 8192);
}
