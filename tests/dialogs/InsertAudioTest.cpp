// The Insert dialogs without their widgets: what they remember, the duration
// they open with, and the edit OK makes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "DocumentBuilder.h"
#include "commands/DocumentCommands.h"
#include "dialogs/InsertAudio.h"
#include "dialogs/InsertSettings.h"
#include "foundation/Defaults.h"
#include "foundation/ProgressSheet.h"
#include "settings/ApplicationSettings.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the selection in a public field so tests can set it directly and read what commands leave
// there. selectAll does nothing.
struct Host : SelectionHost {
    SoundSelection current;
    SoundSelection selection() const override { return current; }
    void setSelection(const SoundSelection& selection) override { current = selection; }
    void setSelectionTimes(double start, double end) override
    {
        current.startTime = start;
        current.endTime = end;
    }
    void selectAll() override {}
};

// Cancels at its `cancelAt`-th poll (never when negative).
class CancellingSheet : public ProgressSheet {
public:
    explicit CancellingSheet(int cancelAt) : mCancelAt(cancelAt) {}
    // Counts every cancellation poll, cancelling or not.
    int polls = 0;

protected:
    // The count is incremented before the comparison, so cancelAt 0 cancels on the first poll and
    // 3 on the fourth. A negative value never cancels.
    bool pollCancel() override { return ++polls > mCancelAt && mCancelAt >= 0; }

private:
    int mCancelAt;
};

Samples constant(float value, int count)
{
    // A buffer of count copies of value.
    return Samples(static_cast<size_t>(count), value);
}

// One second of stereo at 8000 Hz: track 0 all 0.25, track 1 all -0.25.
struct InsertFixture : ::testing::Test {
    static constexpr double kRate = 8000.0;
    // Both tracks hold 8000 frames, which is one second at kRate.
    std::shared_ptr<SoundDocument> document =
        documentWithTracks({constant(0.25f, 8000), constant(-0.25f, 8000)}, kRate, Caches::Off);
    Host host;
    DocumentCommands commands{*document, host};
    // The track arguments are the first selected track and the number of tracks, and both tracks
    // are selected by default.
    void select(double start, double end, int32_t first = 0, int32_t count = 2) { host.current = {start, end, first, count}; }
    UndoManager& undo() { return document->undoManager(); }
};

} // namespace

TEST(InsertSettings, StoredValuesComeBackAndTheCarrierHasItsOwnKey)
{
    Defaults store("");
    ApplicationSettings settings(store);
    // Until a carrier is stored, the carrier reads as the tone frequency, and the duration stays
    // empty.
    InsertSettings fresh = InsertSettings::load(store);
    EXPECT_FALSE(fresh.duration.has_value());
    EXPECT_EQ(fresh.amplitude, 0.0);
    EXPECT_EQ(fresh.frequency, 440.0);
    EXPECT_EQ(fresh.waveShape, 0);
    EXPECT_EQ(fresh.modulation, 5.0);
    EXPECT_EQ(fresh.deviation, 15.0);
    EXPECT_EQ(fresh.carrier, 440.0);   // no carrier yet: the tone's frequency

    EXPECT_TRUE(InsertSettings::storeDuration(store, 2.5));
    EXPECT_TRUE(InsertSettings::storeAmplitude(store, -6.0));
    EXPECT_TRUE(InsertSettings::storeFrequency(store, 1000.0));
    EXPECT_TRUE(InsertSettings::storeWaveShape(store, 2));
    EXPECT_TRUE(InsertSettings::storeModulation(store, 7.5));
    EXPECT_TRUE(InsertSettings::storeDeviation(store, 30.0));
    InsertSettings back = InsertSettings::load(store);
    EXPECT_EQ(back.duration, 2.5);
    EXPECT_EQ(back.amplitude, -6.0);
    EXPECT_EQ(back.frequency, 1000.0);
    EXPECT_EQ(back.waveShape, 2);
    EXPECT_EQ(back.modulation, 7.5);
    EXPECT_EQ(back.deviation, 30.0);
    EXPECT_EQ(back.carrier, 1000.0);
    EXPECT_TRUE(InsertSettings::storeCarrier(store, 660.0));
    EXPECT_EQ(InsertSettings::load(store).carrier, 660.0);
    EXPECT_EQ(InsertSettings::load(store).frequency, 1000.0);
    // Stored as floats.
    EXPECT_TRUE(InsertSettings::storeDuration(store, 0.1));
    // Values are kept as floats, so 0.1 reads back as the float nearest 0.1, not the double.
    EXPECT_EQ(store.doubleForKey("insert.duration"), static_cast<double>(0.1f));
}

// Each store refuses values that cannot be used and then writes no key at all. Amplitudes above 0
// dB are refused, durations must be finite and not negative, and a wave shape of 3 is refused.
// Values placed in the store by hand fall back to the defaults when loaded, and a wave shape of
// 1.9 is truncated to 1.
TEST(InsertSettings, OnlyUsableValuesAreStoredOrRead)
{
    struct Case {
        const char* what;
        bool (*write)(Defaults&, double);
        double value;
        bool stored;
    } cases[] = {
        {"duration -1", &InsertSettings::storeDuration, -1.0, false},
        {"duration NaN", &InsertSettings::storeDuration, kNaN, false},
        {"duration inf", &InsertSettings::storeDuration, kInf, false},
        {"duration 0", &InsertSettings::storeDuration, 0.0, true},
        {"amplitude +6", &InsertSettings::storeAmplitude, 6.0, false},
        {"amplitude NaN", &InsertSettings::storeAmplitude, kNaN, false},
        {"amplitude -120", &InsertSettings::storeAmplitude, -120.0, true},
        {"frequency -1", &InsertSettings::storeFrequency, -1.0, false},
        {"frequency inf", &InsertSettings::storeFrequency, kInf, false},
        {"modulation NaN", &InsertSettings::storeModulation, kNaN, false},
        {"deviation 0", &InsertSettings::storeDeviation, 0.0, true},
        {"carrier -5", &InsertSettings::storeCarrier, -5.0, false},
    };
    for (const Case& c : cases) {
        Defaults store("");
        EXPECT_EQ(c.write(store, c.value), c.stored) << c.what;
        // The key lists must all be empty for a refusal, so a rejected value writes nothing under
        // any key.
        EXPECT_EQ(store.objectExists(InsertSettings::kDurationKey) || store.objectExists(InsertSettings::kAmplitudeKey) ||
                      store.objectExists(InsertSettings::kFrequencyKey) || store.objectExists(InsertSettings::kModulationKey) ||
                      store.objectExists(InsertSettings::kDeviationKey) || store.objectExists(InsertSettings::kCarrierKey),
                  c.stored)
            << c.what;
    }
    // A bad duration leaves the one stored before.
    Defaults store("");
    InsertSettings::storeDuration(store, 3.0);
    EXPECT_FALSE(InsertSettings::storeDuration(store, -1.0));
    EXPECT_FALSE(InsertSettings::storeDuration(store, kNaN));
    EXPECT_EQ(InsertSettings::load(store).duration, 3.0);
    EXPECT_FALSE(InsertSettings::storeWaveShape(store, 3));

    // Values written by hand into the settings file open as usable ones.
    store.setDouble("insert.duration", -4.0);
    store.setDouble("insert.amplitude", 40.0);
    store.setDouble("insert.waveShape", 7.0);
    store.setDouble("insert.frequency", -3.0);
    store.setString("insert.carrier", "loud");
    const InsertSettings odd = InsertSettings::load(store);
    EXPECT_FALSE(odd.duration.has_value());
    EXPECT_EQ(odd.amplitude, 0.0);
    EXPECT_EQ(odd.waveShape, 0);
    EXPECT_EQ(odd.frequency, 440.0);
    store.setDouble("insert.waveShape", 1.9);   // truncated
    EXPECT_EQ(InsertSettings::load(store).waveShape, 1);
}

// A positive selection length wins over a stored duration. Otherwise the stored one is used, else
// 0. A NaN length counts as no selection, and -1 with nothing stored gives 0.
TEST(InsertSettings, ARangeGivesTheOpeningDurationElseTheStoredOne)
{
    const struct {
        double selectionLength;
        std::optional<double> stored;
        double expected;
    } cases[] = {
        {2.0, 5.0, 2.0},   {2.0, std::nullopt, 2.0}, {0.0, 5.0, 5.0},
        {0.0, std::nullopt, 0.0}, {kNaN, 1.5, 1.5}, {-1.0, std::nullopt, 0.0},
    };
    for (const auto& c : cases) {
        InsertSettings settings;
        settings.duration = c.stored;
        EXPECT_EQ(settings.openingDuration(c.selectionLength), c.expected) << c.selectionLength;
    }
}

// Field parsing trims spaces and accepts a sign and an exponent. It refuses empty text, words,
// non-finite results, trailing characters, a lone sign and a comma as decimal point. Display keeps
// at most three decimals without trailing zeros and no exponent, and NaN shows as "0".
TEST(InsertSettings, FieldNumbersAreFiniteDecimals)
{
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"440", 440.0},   {" -6.5 ", -6.5}, {"+3", 3.0},        {"1e3", 1000.0},         {"", std::nullopt},
        {"abc", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"1e999", std::nullopt},
        {"12x", std::nullopt}, {"-0", 0.0},     {"+", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseFieldNumber(c.text), c.value) << c.text;
    EXPECT_EQ(fieldNumberText(440.0), "440");
    EXPECT_EQ(fieldNumberText(-6.0), "-6");
    EXPECT_EQ(fieldNumberText(466.1637615), "466.164");
    EXPECT_EQ(fieldNumberText(1234567.0), "1234567");
    EXPECT_EQ(fieldNumberText(kNaN), "0");
}

TEST_F(InsertFixture, EachKindReplacesTheSelectionOnTheSelectedTracksInOneNamedStep)
{
    const double twoPi = 2.0 * std::numbers::pi;
    // The amplitude of -6 dB as a linear factor, about 0.501.
    const double a = std::pow(10.0, -6.0 / 20.0);
    struct Case {
        InsertAudio::Kind kind;
        const char* title;
        // Noise is random, so for it the test only checks that each sample stays within the
        // amplitude.
        std::function<double(int)> expected;   // sample k of the inserted audio; null: not checked exactly
    } cases[] = {
        {InsertAudio::Kind::Silence, "Silence...", [](int) { return 0.0; }},
        {InsertAudio::Kind::Noise, "Noise...", nullptr},
        {InsertAudio::Kind::Tone, "Tone...", [&](int k) { return a * std::sin(twoPi * k * 1000.0 / kRate); }},
        {InsertAudio::Kind::FM, "FM Tone...", [&](int k) {
             const double s = k / kRate;
             // The FM phase is 2π times 500·s minus (50/(2π·4))·sin(2π·4·s), which is a 500 Hz
             // carrier swept by a 4 Hz modulator with a 50 Hz deviation.
             return a * std::sin(twoPi * (500.0 * s - (50.0 / (twoPi * 4.0)) * std::sin(twoPi * 4.0 * s)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        select(0.25, 0.5, 1, 1);   // frames 2000 .. 4000 of the right track
        InsertAudio insert;
        insert.kind = c.kind;
        insert.duration = 0.5;
        insert.amplitude = -6.0;
        insert.frequency = 1000.0;
        insert.carrier = 500.0;
        insert.modulation = 4.0;
        insert.deviation = 50.0;
        ASSERT_EQ(insert.perform(commands, host, c.title, nullptr), InsertAudio::Result::Inserted);

        // The selection of 0.25 .. 0.5 s is 2000 frames, and it is replaced by 0.5 s, which is
        // 4000 frames.
        EXPECT_EQ(document->numFrames(), 10000);   // 8000 - 2000 + 4000
        EXPECT_EQ(trackSamples(*document, 0), constant(0.25f, 8000));   // the left track is untouched
        const Samples right = trackSamples(*document, 1);
        ASSERT_EQ(right.size(), 10000u);
        for (int k = 0; k < 2000; ++k) ASSERT_EQ(right[k], -0.25f) << k;
        for (int k = 0; k < 4000; ++k) {
            // The tolerance allows for samples stored as floats.
            if (c.expected) ASSERT_NEAR(right[2000 + k], c.expected(k), 1e-5) << k;
            else ASSERT_LE(std::fabs(right[2000 + k]), a + 1e-6) << k;
        }
        for (int k = 6000; k < 10000; ++k) ASSERT_EQ(right[k], -0.25f) << k;
        // Afterwards the selection covers exactly the inserted audio on the same track.
        EXPECT_DOUBLE_EQ(host.current.startTime, 0.25);
        EXPECT_DOUBLE_EQ(host.current.endTime, 0.75);
        EXPECT_EQ(host.current.firstTrack, 1);
        ASSERT_EQ(undo().undoCount(), 1u);
        // The whole insertion is one undo step named from the menu title.
        EXPECT_EQ(undo().undoActionName(), DocumentCommands::undoName(c.title));

        // Undo restores both the samples and the original selection end.
        undo().undo();
        EXPECT_EQ(trackSamples(*document, 1), constant(-0.25f, 8000));
        EXPECT_DOUBLE_EQ(host.current.startTime, 0.25);
        EXPECT_DOUBLE_EQ(host.current.endTime, 0.5);
        // Cleared so the next kind starts with an undo count of 0.
        undo().removeAllActions();
    }
}

// A cursor at 0.5 s is frame 4000. The 0.25 s tone adds 2000 frames to both tracks, and the
// original audio resumes at 6000. At 100 Hz one period is 80 frames, so the square wave is +1 for
// frames 0 .. 40, including the middle, and -1 from 41. The default amplitude gives a full-scale
// 1.0.
TEST_F(InsertFixture, AtACursorTheAudioGoesInBetweenOnEveryTrack)
{
    select(0.5, 0.5);
    InsertAudio insert;
    insert.kind = InsertAudio::Kind::Tone;
    insert.duration = 0.25;
    insert.frequency = 100.0;   // 80 frames a period
    insert.waveShape = 1;       // square
    ASSERT_EQ(insert.perform(commands, host, "Tone...", nullptr), InsertAudio::Result::Inserted);
    EXPECT_EQ(document->numFrames(), 10000);
    for (int32_t t = 0; t < 2; ++t) {
        const Samples samples = trackSamples(*document, t);
        EXPECT_EQ(samples[3999], t == 0 ? 0.25f : -0.25f);
        EXPECT_EQ(samples[4000], 1.0f);    // +1 for the first half period, its middle included
        EXPECT_EQ(samples[4040], 1.0f);
        EXPECT_EQ(samples[4041], -1.0f);
        EXPECT_EQ(samples[6000], t == 0 ? 0.25f : -0.25f);
    }
    EXPECT_DOUBLE_EQ(host.current.endTime, 0.75);
}

// Negative, NaN and infinite durations return NoInput without an error. Values that are too large
// or out of range return Refused with an error. In every case the frame count, the undo stack and
// the selection stay as they were.
TEST_F(InsertFixture, DurationsThatAreNoTimeOrValuesOutOfRangeChangeNothing)
{
    const struct {
        const char* what;
        InsertAudio::Kind kind;
        double duration, amplitude, frequency;
        InsertAudio::Result result;
    } cases[] = {
        {"duration -1", InsertAudio::Kind::Silence, -1.0, 0.0, 440.0, InsertAudio::Result::NoInput},
        {"duration NaN", InsertAudio::Kind::Noise, kNaN, 0.0, 440.0, InsertAudio::Result::NoInput},
        {"duration inf", InsertAudio::Kind::Tone, kInf, 0.0, 440.0, InsertAudio::Result::NoInput},
        {"duration 1e300", InsertAudio::Kind::Silence, 1e300, 0.0, 440.0, InsertAudio::Result::Refused},
        {"amplitude +6", InsertAudio::Kind::Noise, 1.0, 6.0, 440.0, InsertAudio::Result::Refused},
        {"amplitude NaN", InsertAudio::Kind::Tone, 1.0, kNaN, 440.0, InsertAudio::Result::Refused},
        {"frequency above half the rate", InsertAudio::Kind::Tone, 1.0, 0.0, 4001.0, InsertAudio::Result::Refused},
        {"frequency NaN", InsertAudio::Kind::Tone, 1.0, 0.0, kNaN, InsertAudio::Result::Refused},
        {"carrier -1", InsertAudio::Kind::FM, 1.0, 0.0, -1.0, InsertAudio::Result::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(0.25, 0.5);
        InsertAudio insert;
        insert.kind = c.kind;
        insert.duration = c.duration;
        insert.amplitude = c.amplitude;
        insert.frequency = c.frequency;
        // The carrier takes the frequency value, so the FM case tests a negative carrier.
        insert.carrier = c.frequency;
        std::string error;
        EXPECT_EQ(insert.perform(commands, host, "Tone...", nullptr, &error), c.result);
        // Only Refused fills the error text.
        EXPECT_EQ(error.empty(), c.result != InsertAudio::Result::Refused) << error;
        EXPECT_EQ(document->numFrames(), 8000);
        EXPECT_EQ(undo().undoCount(), 0u);
        EXPECT_DOUBLE_EQ(host.current.endTime, 0.5);
    }
    InsertAudio loud;
    loud.kind = InsertAudio::Kind::Tone;
    loud.frequency = 5000.0;
    // Frequencies must lie from 0 to half the sample rate, here 4000, and the message names the
    // bad value.
    EXPECT_EQ(loud.check(kRate), "Frequency must lie between 0 and 4000, not 5000");
}

// Zero seconds at a cursor inserts nothing, yet still records one undo step. It is named "Silence"
// for every kind because each call passes the title "Silence...".
TEST_F(InsertFixture, NoSecondsAtACursorChangeNothingButNameAStep)
{
    for (InsertAudio::Kind kind : {InsertAudio::Kind::Silence, InsertAudio::Kind::Noise, InsertAudio::Kind::FM}) {
        select(0.5, 0.5);
        InsertAudio insert;
        insert.kind = kind;
        insert.duration = 0.0;
        ASSERT_EQ(insert.perform(commands, host, "Silence...", nullptr), InsertAudio::Result::Inserted);
        EXPECT_EQ(trackSamples(*document, 0), constant(0.25f, 8000));
        EXPECT_EQ(trackSamples(*document, 1), constant(-0.25f, 8000));
        EXPECT_EQ(undo().undoCount(), 1u);
        EXPECT_EQ(undo().undoActionName(), "Silence");
        undo().removeAllActions();
    }
}

TEST_F(InsertFixture, CancellingALongInsertionLeavesTheDocumentAsItWas)
{
    // Cancelling at the first, the fourth or the eighth and last poll.
    for (int cancelAt : {0, 3, 7}) {   // 8 blocks (the last of 832 frames); its poll counts too
        SCOPED_TRACE(cancelAt);
        select(0.25, 0.5);
        CancellingSheet sheet(cancelAt);
        InsertAudio insert;
        insert.kind = InsertAudio::Kind::Noise;
        insert.duration = 1.0;   // 8000 frames: 8 blocks
        EXPECT_EQ(insert.perform(commands, host, "Noise...", &sheet), InsertAudio::Result::Cancelled);
        // At least cancelAt + 1 polls must have run before the cancellation took effect.
        EXPECT_GE(sheet.polls, cancelAt + 1);
        // A cancelled insertion leaves the samples, the undo stack and the selection end
        // unchanged.
        EXPECT_EQ(trackSamples(*document, 0), constant(0.25f, 8000));
        EXPECT_EQ(undo().undoCount(), 0u);
        EXPECT_DOUBLE_EQ(host.current.endTime, 0.5);
    }
    CancellingSheet never(-1);
    InsertAudio insert;
    insert.kind = InsertAudio::Kind::Tone;
    insert.duration = 1.0;
    EXPECT_EQ(insert.perform(commands, host, "Tone...", &never), InsertAudio::Result::Inserted);
    // With no cancellation, one poll runs per block, so 8000 frames take 8 polls.
    EXPECT_EQ(never.polls, 8);
}
