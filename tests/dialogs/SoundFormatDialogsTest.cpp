/*
 * Tests the number reader and formatter, the ChangeSampleRate and AdjustPitch dialog models, and
 * the SoundFormatCommands menu actions on small generated sounds. The dialogs follow one order of
 * calls: construct over a document, choose units or resampling, feed typed text through
 * rateChanged, timeChanged or pitchChanged, then call complete. Refused text keeps the last good
 * value and fills refusal(). complete applies the change as a single undo step, named by its
 * argument, or makes no step when nothing changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "DocumentBuilder.h"
#include "dialogs/AdjustPitch.h"
#include "dialogs/ChangeSampleRate.h"
#include "dialogs/NumberText.h"
#include "dialogs/SoundFormatCommands.h"
#include "foundation/UndoManager.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// `seconds` of a slow ramp on `channels` tracks at `rate`.
std::shared_ptr<SoundDocument> sound(double seconds, double rate, int channels = 1)
{
    // The frame count is seconds × rate rounded, so 1 s at 44100 Hz gives 44100 frames.
    const int frames = static_cast<int>(std::lround(seconds * rate));
    std::vector<Samples> tracks;
    for (int c = 0; c < channels; ++c) {
        Samples s(static_cast<size_t>(frames));
        // The sine of f × 0.01 scaled by 0.5 keeps every sample within ±0.5.
        for (int f = 0; f < frames; ++f) s[static_cast<size_t>(f)] = static_cast<float>(std::sin(f * 0.01)) * 0.5f;
        tracks.push_back(s);
    }
    return documentWithTracks(tracks, rate, Caches::Off);
}


} // namespace

// readNumber skips surrounding spaces and grouping commas and accepts " Hz" and " %" as suffixes.
// It refuses other words, NaN, infinity, values that overflow such as 1e999, and malformed
// numbers. numberText drops a zero fraction, keeps at most two decimals (100 / 3 gives "33.33")
// and turns NaN into empty text.
TEST(NumberText, ReadsFiniteNumbersInTheCLocale)
{
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"44100", 44100.0}, {" 44,100 Hz", 44100.0}, {"22050.5", 22050.5}, {"150 %", 150.0}, {"-3", -3.0},
        {"", std::nullopt}, {"abc", std::nullopt},  {"nan", std::nullopt}, {"inf", std::nullopt},
        {"1e999", std::nullopt}, {"12 apples", std::nullopt}, {"1.2.3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(readNumber(c.text), c.value) << c.text;
    EXPECT_EQ(numberText(44100.0), "44100");
    EXPECT_EQ(numberText(22050.5), "22050.5");
    EXPECT_EQ(numberText(100.0 / 3.0), "33.33");
    EXPECT_EQ(numberText(std::numeric_limits<double>::quiet_NaN()), "");
}

// Resampling is off by default, so a new rate only relabels. The frame count stays at 441000,
// which gives the same size, and the duration becomes 441000 / 22050 = 20 s.
TEST(ChangeSampleRate, RelabellingChangesTheDurationNotTheSize)
{
    auto document = sound(10.0, 44100.0);
    ChangeSampleRate dialog(*document);
    EXPECT_TRUE(dialog.timeControlsEnabled());
    EXPECT_FALSE(dialog.resample());
    EXPECT_EQ(dialog.oldRateText(), "44100");
    EXPECT_EQ(dialog.newTimeText(), "0:10.000");
    const std::string size = dialog.newSizeText();
    EXPECT_EQ(size, dialog.oldSizeText());

    EXPECT_TRUE(dialog.rateChanged("22050"));
    EXPECT_DOUBLE_EQ(dialog.newTime(), 20.0);
    EXPECT_EQ(dialog.newTimeText(), "0:20.000");
    EXPECT_EQ(dialog.oldTimeText(), "0:10.000");
    EXPECT_EQ(dialog.newSizeText(), size);

    ASSERT_TRUE(dialog.complete(*document, "Sample Rate"));
    EXPECT_EQ(document->sampleRate(), 22050.0);
    EXPECT_EQ(document->numFrames(), 441000);
    EXPECT_EQ(document->undoManager().undoActionName(), "Sample Rate");
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    document->undoManager().undo();
    EXPECT_EQ(document->sampleRate(), 44100.0);
}

TEST(ChangeSampleRate, TypingADurationWhileRelabellingSetsTheRateToTheHundredth)
{
    // Units item 1 shows seconds.
    auto document = sound(1.0, 44100.0);   // N = 44100
    ChangeSampleRate dialog(*document);
    dialog.setUnitsItem(1);   // seconds
    // While relabelling, a typed duration sets the rate to frames / seconds, rounded to the
    // hundredth. So 44100 / 11 = 4009.0909… gives 4009.09. A refused duration keeps the previous
    // rate and sets a refusal.
    const struct {
        const char* text;
        bool accepted;
        double rate;
    } cases[] = {
        {"3", true, 14700.0},          // 44100 / 3
        {"7", true, 6300.0},
        {"0.7", true, 63000.0},
        {"11", true, 4009.09},         // 4009.0909... to the hundredth
        {"0", false, 4009.09},         // refused: durations are longer than zero
        {"abc", false, 4009.09},
        {"1e999", false, 4009.09},
        {"0.000001", false, 4009.09},  // 44.1 GHz is no sample rate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dialog.timeChanged(c.text), c.accepted) << c.text;
        EXPECT_DOUBLE_EQ(dialog.newRate(), c.rate) << c.text;
        EXPECT_EQ(dialog.refusal().empty(), c.accepted) << c.text;
    }
}

TEST(ChangeSampleRate, RefusedRatesChangeNothingAndOkDoesNothing)
{
    auto document = sound(2.0, 44100.0);
    // Each text is refused with kRateRefusal and leaves the rate at 44100 and the duration at 2 s.
    // complete then fails with the same message, changes nothing and adds no undo step. A new
    // dialog for each text keeps one refusal from affecting the next.
    for (const char* text : {"0", "-22050", "nan", "inf", "", "abc", "0.5", "20000000", "1e999"}) {
        ChangeSampleRate dialog(*document);
        EXPECT_FALSE(dialog.rateChanged(text)) << text;
        EXPECT_EQ(dialog.newRate(), 44100.0) << text;
        EXPECT_DOUBLE_EQ(dialog.newTime(), 2.0) << text;
        EXPECT_EQ(dialog.refusal(), ChangeSampleRate::kRateRefusal) << text;
        std::string error;
        EXPECT_FALSE(dialog.complete(*document, "Sample Rate", nullptr, &error)) << text;
        EXPECT_EQ(error, ChangeSampleRate::kRateRefusal);
        EXPECT_EQ(document->sampleRate(), 44100.0);
        EXPECT_FALSE(document->undoManager().canUndo());
        // A good rate typed after it clears the refusal.
        EXPECT_TRUE(dialog.rateChanged("48000"));
        EXPECT_TRUE(dialog.refusal().empty());
    }
}

TEST(ChangeSampleRate, ResamplingKeepsTheChosenDurationAndMovesMarkers)
{
    auto document = sound(2.0, 44100.0, 2);
    document->addMarker(std::make_shared<AudioMarker>(0, 44100, "Middle"));
    // Clearing the marker's undo history leaves the dialog's step as the only one, so canUndo
    // after the undo checks just that step.
    document->undoManager().removeAllActions();
    const struct {
        const char* rate;
        const char* seconds;   // empty: the duration stays
        int64_t frames;
        // The marker starts at frame 44100 of 88200. With 1 s typed at 22050 Hz, there are 22050
        // frames, and the marker scales by the same quarter to 11025.
        int64_t marker;
    } cases[] = {
        {"22050", "", 44100, 22050},
        {"22050", "1", 22050, 11025},
        {"48000", "", 96000, 48000},
    };
    for (const auto& c : cases) {
        ChangeSampleRate dialog(*document);
        dialog.setResample(true);
        dialog.setUnitsItem(1);
        const std::string sizeBefore = dialog.newSizeText();
        EXPECT_TRUE(dialog.rateChanged(c.rate));
        // Resampling holds the duration at 2 s while the rate changes, so the frame count and size
        // change instead.
        EXPECT_DOUBLE_EQ(dialog.newTime(), 2.0) << "resampling keeps the duration while the rate changes";
        EXPECT_NE(dialog.newSizeText(), sizeBefore);
        if (*c.seconds) {
            EXPECT_TRUE(dialog.timeChanged(c.seconds));
        }
        // A typed duration changes the frame count, not the rate.
        EXPECT_EQ(dialog.newRateText(), c.rate) << "resampling never changes the rate typed";
        // The expected size is the new frame count × the document's bytes per frame.
        EXPECT_DOUBLE_EQ(dialog.newFileSize(), static_cast<double>(c.frames) * document->frameSize());
        ASSERT_TRUE(dialog.complete(*document, "Sample Rate"));
        // Frame counts may differ by up to 2 frames and the marker by 1 frame after resampling.
        EXPECT_NEAR(static_cast<double>(document->numFrames()), static_cast<double>(c.frames), 2.0) << c.rate;
        EXPECT_NEAR(static_cast<double>(document->markers()->front()->position()), static_cast<double>(c.marker), 1.0);
        EXPECT_EQ(document->undoManager().undoActionName(), "Sample Rate");
        // Undoing each case restores 88200 frames at 44100 Hz, so every case starts from the same
        // sound.
        document->undoManager().undo();
        EXPECT_EQ(document->numFrames(), 88200);
        EXPECT_EQ(document->sampleRate(), 44100.0);
        EXPECT_EQ(document->markers()->front()->position(), 44100);
        EXPECT_FALSE(document->undoManager().canUndo());
    }
}

TEST(ChangeSampleRate, TurningResamplingOffPutsBackTheDurationOfTheRate)
{
    auto document = sound(1.0, 8000.0);
    ChangeSampleRate dialog(*document);
    // Units item 2 shows a sample count with grouping commas.
    dialog.setUnitsItem(2);   // samples
    dialog.setResample(true);
    EXPECT_TRUE(dialog.rateChanged("16000"));
    EXPECT_EQ(dialog.newTimeText(), "16,000");   // 1 s at the new rate
    EXPECT_EQ(dialog.oldTimeText(), "8,000");    // the sound's own frames
    // Without resampling, the 8000 original frames at 16000 Hz last 0.5 s.
    dialog.setResample(false);
    EXPECT_DOUBLE_EQ(dialog.newTime(), 0.5);
    EXPECT_EQ(dialog.newTimeText(), "8,000");
}

TEST(ChangeSampleRate, AnEmptySoundIsOnlyRelabelled)
{
    auto document = std::make_shared<SoundDocument>();
    document->stopCaches();
    ChangeSampleRate dialog(*document);
    // A sound with no frames has no time controls, refuses both resampling and a typed duration,
    // and can only be relabelled.
    EXPECT_FALSE(dialog.timeControlsEnabled());
    dialog.setResample(true);
    EXPECT_FALSE(dialog.resample());
    EXPECT_FALSE(dialog.timeChanged("5"));
    EXPECT_TRUE(dialog.rateChanged("8000"));
    ASSERT_TRUE(dialog.complete(*document, "Sample Rate"));
    EXPECT_EQ(document->sampleRate(), 8000.0);
}

TEST(ChangeSampleRate, OkWithNothingChangedMakesNoStep)
{
    auto document = sound(1.0, 44100.0);
    ChangeSampleRate dialog(*document);
    // complete returns true but adds no step when the rate is unchanged, whether resampling is off
    // or on.
    EXPECT_TRUE(dialog.complete(*document, "Sample Rate"));
    dialog.setResample(true);
    EXPECT_TRUE(dialog.complete(*document, "Sample Rate"));
    EXPECT_FALSE(document->undoManager().canUndo());
}

// The new duration is the old duration × 100 / pitch, so 200 % gives 5 s and 150 % gives 6.67 s.
// Pitches below 1 %, non-numbers and pitches that would need an impossible read rate are refused
// and keep the last duration. Typing 40 s sets the pitch to 10 × 100 / 40 = 25. Typing 1001 s
// would need 0.999 %, so it is refused.
TEST(AdjustPitch, PitchAndDurationFollowEachOther)
{
    auto document = sound(10.0, 8000.0);
    AdjustPitch dialog(*document);
    dialog.setUnitsItem(1);
    EXPECT_EQ(dialog.pitchText(), "100");
    const struct {
        const char* pitch;
        bool accepted;
        double seconds;
    } cases[] = {
        {"200", true, 5.0}, {"50", true, 20.0}, {"150 %", true, 10.0 / 1.5}, {"0", false, 10.0 / 1.5},
        {"-50", false, 10.0 / 1.5}, {"0.5", false, 10.0 / 1.5}, {"nan", false, 10.0 / 1.5}, {"1", true, 1000.0},
        {"1e9", false, 1000.0},   // 8000 Hz x 10^7 is no rate to read at
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dialog.pitchChanged(c.pitch), c.accepted) << c.pitch;
        EXPECT_DOUBLE_EQ(dialog.newTime(), c.seconds) << c.pitch;
    }
    EXPECT_TRUE(dialog.timeChanged("40"));
    EXPECT_EQ(dialog.pitchText(), "25");
    EXPECT_EQ(dialog.newTimeText(), "40.000");
    EXPECT_EQ(dialog.oldTimeText(), "10.000");
    EXPECT_FALSE(dialog.timeChanged("0"));
    EXPECT_FALSE(dialog.timeChanged("1001"));   // below 1 %
    EXPECT_FALSE(dialog.refusal().empty());
    EXPECT_DOUBLE_EQ(dialog.newTime(), 40.0);
}

// 200 % halves 16000 frames to about 8000. The rate and the track count stay the same, and the
// whole change is one undo step.
TEST(AdjustPitch, OkResamplesAtTheSameRateAsOneStep)
{
    auto document = sound(2.0, 8000.0, 2);
    AdjustPitch dialog(*document);
    ASSERT_TRUE(dialog.pitchChanged("200"));
    ASSERT_TRUE(dialog.complete(*document, "Adjust Pitch"));
    EXPECT_EQ(document->sampleRate(), 8000.0);
    EXPECT_NEAR(static_cast<double>(document->numFrames()), 8000.0, 2.0);
    EXPECT_EQ(document->countOfTracks(), 2u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Adjust Pitch");
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    document->undoManager().undo();
    EXPECT_EQ(document->numFrames(), 16000);
}

TEST(AdjustPitch, AnEmptySoundHasNoControlsAndOkChangesNothing)
{
    // With no frames, the pitch control refuses input, and complete succeeds with no step.
    auto document = std::make_shared<SoundDocument>();
    document->stopCaches();
    AdjustPitch dialog(*document);
    EXPECT_FALSE(dialog.timeControlsEnabled());
    EXPECT_EQ(dialog.pitchText(), "100");
    EXPECT_FALSE(dialog.pitchChanged("200"));
    EXPECT_TRUE(dialog.complete(*document, "Adjust Pitch"));
    EXPECT_FALSE(document->undoManager().canUndo());
}

// takeSampleRate returns true without a step for the current rate, and false for a zero, negative,
// NaN or too-high rate.
TEST(SoundFormatCommands, RatesFromTheMenu)
{
    // A sound is resampled keeping its duration; an empty one only relabelled.
    auto document = sound(1.0, 44100.0);
    ASSERT_TRUE(SoundFormatCommands::takeSampleRate(*document, 22050.0, "22050 Hz"));
    EXPECT_EQ(document->sampleRate(), 22050.0);
    EXPECT_NEAR(static_cast<double>(document->numFrames()), 22050.0, 2.0);
    EXPECT_EQ(document->undoManager().undoActionName(), "22050 Hz");
    EXPECT_EQ(document->undoManager().undoCount(), 1u);

    // The same rate or a refused one makes no step.
    EXPECT_TRUE(SoundFormatCommands::takeSampleRate(*document, 22050.0, "22050 Hz"));
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 1e12})
        EXPECT_FALSE(SoundFormatCommands::takeSampleRate(*document, bad, "x"));
    EXPECT_EQ(document->undoManager().undoCount(), 1u);

    auto empty = std::make_shared<SoundDocument>();
    empty->stopCaches();
    ASSERT_TRUE(SoundFormatCommands::takeSampleRate(*empty, 8000.0, "8000 Hz"));
    EXPECT_EQ(empty->sampleRate(), 8000.0);
    EXPECT_EQ(empty->undoManager().undoActionName(), "8000 Hz");

    EXPECT_EQ(SoundFormatCommands::rateTitle(44100.0), "44100 Hz");
    // rateTitle and sizeTitle format menu labels from the value and a unit word.
    EXPECT_EQ(SoundFormatCommands::sizeTitle(24), "24 bits");
}

// takeSampleSize accepts 8, 16, 24 and 32 bits without making undo steps and refuses 0 and 64.
TEST(SoundFormatCommands, SizesAndMixdowns)
{
    auto document = sound(0.5, 8000.0, 2);
    for (int32_t bits : {8, 24, 32, 16}) {
        EXPECT_TRUE(SoundFormatCommands::takeSampleSize(*document, bits));
        EXPECT_EQ(document->sampleSize(), bits);
    }
    EXPECT_FALSE(SoundFormatCommands::takeSampleSize(*document, 0));
    EXPECT_FALSE(SoundFormatCommands::takeSampleSize(*document, 64));
    EXPECT_EQ(document->sampleSize(), 16);
    EXPECT_FALSE(document->undoManager().canUndo());

    // Mixdown to mono refuses a sound that already has one track. Stereo mixdown takes its undo
    // name with the trailing "..." removed. Two undos restore the original two tracks of 0.5 ×
    // 8000 = 4000 frames.
    ASSERT_TRUE(SoundFormatCommands::mixdown(*document, false, "Mixdown to Mono"));
    EXPECT_EQ(document->countOfTracks(), 1u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Mixdown to Mono");
    EXPECT_FALSE(SoundFormatCommands::mixdown(*document, false, "Mixdown to Mono"));   // one track: nothing
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    ASSERT_TRUE(SoundFormatCommands::mixdown(*document, true, "Mixdown to Stereo..."));
    EXPECT_EQ(document->countOfTracks(), 2u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Mixdown to Stereo");
    document->undoManager().undo();
    document->undoManager().undo();
    EXPECT_EQ(document->countOfTracks(), 2u);
    EXPECT_EQ(document->numFrames(), 4000);
}
