// The input meter's arithmetic and the input levels window's rules: dB of a
// scalar, lit widths, hold labels, ruler ticks, repaint slices, peak hold with a
// test clock, clip button titles and the gain lock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dialogs/InputLevels.h"
#include "dialogs/LevelMeter.h"

namespace aurovel {
namespace {

// Used both as +inf for a clipped level and as -inf for silence.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The dB value is 20·log10 of the scalar, so 0.5 gives about -6.02. Zero, negative and NaN scalars
// all read as -inf. The lit width scales linearly across the range: on 200 points, -30 lights 100
// and -15 lights 150. Levels above 0 fill the bar, while levels below -60, -inf and NaN light
// nothing.
TEST(LevelMeterTest, DecibelsAndLitWidth)
{
    EXPECT_FLOAT_EQ(LevelMeter::decibelsWithScalar(1.0f), 0.0f);
    EXPECT_NEAR(LevelMeter::decibelsWithScalar(0.5f), -6.0206f, 1e-3);
    for (float silent : {0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(LevelMeter::decibelsWithScalar(silent), -kInf);

    LevelMeter meter;   // -60 .. 0
    struct Case { double db; double width; };
    const Case cases[] = {{0.0, 200.0}, {-30.0, 100.0}, {-60.0, 0.0}, {6.0, 200.0}, {-90.0, 0.0},
                          {-kInf, 0.0}, {std::nan(""), 0.0}, {-15.0, 150.0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(meter.litWidth(200.0, c.db), c.width) << c.db;
    // A hold is shown only strictly above the bottom of the range.
    EXPECT_FALSE(meter.showsHold(-60.0));
    EXPECT_FALSE(meter.showsHold(-kInf));
    EXPECT_TRUE(meter.showsHold(-59.9));
    // A range with no span, or with a NaN end, is rejected.
    EXPECT_FALSE(meter.setRange(0.0, 0.0));
    EXPECT_FALSE(meter.setRange(std::nan(""), 0.0));
}

// A 54-high box splits from top to bottom into a 20-high left bar, a 14-high ruler and a 20-high
// right bar.
TEST(LevelMeterTest, GeometryPutsTheRulerBetweenTheBars)
{
    const MeterRect bounds{0, 0, 300, 54};
    EXPECT_EQ(LevelMeter::leftLevelsRect(bounds), (MeterRect{0, 0, 300, 20}));
    EXPECT_EQ(LevelMeter::rulerRect(bounds), (MeterRect{0, 20, 300, 14}));
    EXPECT_EQ(LevelMeter::rightLevelsRect(bounds), (MeterRect{0, 34, 300, 20}));
    EXPECT_EQ(LevelMeter::leftLevelsRect({0, 0, 10, 5}).h, 0.0);   // too small: no bars, no negative heights
}

// The label step grows as the width shrinks: 200 points gives 24 dB, 400 gives 12 and 1000 gives
// 6. Labels stop once the next one would pass -60, and only the last label carries " dB".
TEST(LevelMeterTest, RulerLabelsFitTheWidth)
{
    LevelMeter meter;
    struct Case { double width; std::vector<std::string> labels; };
    const Case cases[] = {
        {200, {"0", "-24", "-48 dB"}},
        {400, {"0", "-12", "-24", "-36", "-48", "-60 dB"}},
        {1000, {"0", "-6", "-12", "-18", "-24", "-30", "-36", "-42", "-48", "-54", "-60 dB"}},
        {60, {}},     // a step of 96 dB would pass the whole scale: no labels
        {0, {}},
        {-5, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> labels;
        for (const RulerTick& t : meter.rulerTicks({10, 0, c.width, 14})) labels.push_back(t.label);
        EXPECT_EQ(labels, c.labels) << c.width;
    }
    const auto ticks = meter.rulerTicks({10, 0, 200, 14});
    // Ticks sit inside a 1-point inset of the ruler, so the span is width minus 2, here 198. For
    // example, -48 dB lies 12/60 of the span from the left.
    EXPECT_DOUBLE_EQ(ticks[0].x, 10 + 1 + 198);   // 0 dB at the right end
    EXPECT_DOUBLE_EQ(ticks[2].x, 10 + 1 + 198 * 12.0 / 60.0);
}

// Hold labels use one decimal. The label normally starts 1 point right of the hold line. With a
// 30-wide label near the right end it moves to the line plus 1 minus 34, so it sits left of the
// line. At -3 dB the line is at 190, so the label is at 157.
TEST(LevelMeterTest, HoldLabelMovesLeftOfTheLineNearTheEnd)
{
    LevelMeter meter;
    const MeterRect bar{0, 0, 200, 20};
    EXPECT_EQ(LevelMeter::holdLabel(-3.26), "-3.3");
    EXPECT_DOUBLE_EQ(meter.holdX(bar, -30.0), 100.0);
    EXPECT_DOUBLE_EQ(meter.holdLabelX(bar, -30.0, 30.0), 101.0);              // room on the right
    EXPECT_DOUBLE_EQ(meter.holdLabelX(bar, -3.0, 30.0), 190.0 + 1.0 - 34.0);   // left of the line
    EXPECT_DOUBLE_EQ(meter.holdLabelX(bar, 0.0, 30.0), 200.0 + 1.0 - 34.0);
}

// Only the span between the old and new lit widths is repainted. It is widened by 0.5 on the left
// and by 1.5 overall, is the same whichever level came first, and never extends beyond the bar.
// The hold area is 96 wide, centred on the line, and is cut to 48 at the bar's right end.
TEST(LevelMeterTest, RepaintsOnlyTheChangedSlice)
{
    LevelMeter meter;
    const MeterRect bar{10, 5, 200, 20};
    EXPECT_EQ(meter.barDirtyRect(bar, -30.0, -30.0).w, 0.0);
    EXPECT_EQ(meter.barDirtyRect(bar, -30.0, -15.0), (MeterRect{10 + 100 - 0.5, 5, 50 + 1.5, 20}));
    EXPECT_EQ(meter.barDirtyRect(bar, -15.0, -30.0), (MeterRect{10 + 100 - 0.5, 5, 50 + 1.5, 20}));
    EXPECT_EQ(meter.barDirtyRect(bar, -kInf, 0.0), (MeterRect{10, 5, 200, 20}));   // kept inside the bar
    EXPECT_EQ(meter.holdDirtyRect(bar, -30.0), (MeterRect{10 + 100 - 48, 5, 96, 20}));
    EXPECT_EQ(meter.holdDirtyRect(bar, 0.0), (MeterRect{10 + 200 - 48, 5, 48, 20}));
}

// Levels at or above 0 dB, +inf included, read "Clip". Above -10 the title shows one decimal, and
// from -10 down it shows whole numbers. NaN and -inf read "-100". The choice of format follows the
// input rather than the rounded value, so -9.96 gives "-10.0".
TEST(InputLevelsTest, ClipTitles)
{
    struct Case { float db; const char* title; };
    const Case cases[] = {{0.0f, "Clip"}, {3.0f, "Clip"}, {kInf, "Clip"}, {-3.26f, "-3.3"}, {-9.96f, "-10.0"},
                          {-10.0f, "-10"}, {-12.6f, "-13"}, {-100.0f, "-100"}, {-0.04f, "-0.0"},
                          {std::nanf(""), "-100"}, {-kInf, "-100"}};
    for (const Case& c : cases) EXPECT_EQ(InputLevels::clipTitle(c.db), c.title) << c.db;
}

TEST(InputLevelsTest, ClipPeakRisesUntilReset)
{
    // The clock is fixed at 0 because this test only checks clip peaks, which do not depend on
    // time.
    InputLevels levels([] { return 0.0; });
    EXPECT_EQ(InputLevels::clipTitle(levels.leftClipPeak()), "-100");
    // Updates take linear peaks, so 0.5 becomes about -6 dB, while the right side's 0 leaves it at
    // its -100 floor.
    levels.update(0.5f, 0.0f);
    EXPECT_EQ(InputLevels::clipTitle(levels.leftClipPeak()), "-6.0");
    EXPECT_EQ(levels.rightClipPeak(), -100.0f);   // silence does not raise it
    levels.update(0.1f, 1.0f);
    EXPECT_EQ(InputLevels::clipTitle(levels.leftClipPeak()), "-6.0");   // the highest stays
    EXPECT_EQ(InputLevels::clipTitle(levels.rightClipPeak()), "Clip");
    // The reset covers only the right side, and the next update raises it from -100 again. For
    // example, 0.25 gives about -12.
    levels.resetRightClip();
    EXPECT_EQ(InputLevels::clipTitle(levels.rightClipPeak()), "-100");
    levels.update(0.1f, 0.25f);
    EXPECT_EQ(InputLevels::clipTitle(levels.rightClipPeak()), "-12");
}

TEST(InputLevelsTest, HoldLastsTwoSecondsAfterTheLastNewMaximum)
{
    double now = 0.0;
    // The clock reads `now` by reference, so each step moves time before calling update.
    InputLevels levels([&] { return now; });
    struct Step { double time; float peak; float hold; float level; };
    const Step steps[] = {
        {0.0, 0.5f, 0.5f, 0.5f},    // a new maximum starts a hold
        {1.0, 0.2f, 0.5f, 0.2f},    // held
        {1.5, 0.6f, 0.6f, 0.6f},    // a newer maximum restarts it
        {3.4, 0.1f, 0.6f, 0.1f},    // 1.9 s later: still held
        {3.5, 0.1f, 0.1f, 0.1f},    // 2 s after the last maximum: falls to the present level
        {3.6, 0.3f, 0.3f, 0.3f},    // and a louder one holds again
        {10.0, 0.0f, 0.0f, 0.0f},   // silence: no hold left
    };
    for (const Step& s : steps) {
        // Time must be set before the update so that the hold compares against this step's time.
        now = s.time;
        levels.update(s.peak, 0.0f);
        EXPECT_FLOAT_EQ(levels.leftPeakHold(), s.hold) << s.time;
        EXPECT_FLOAT_EQ(levels.leftLevel(), s.level) << s.time;
    }
    // The right side has only been fed 0, so no hold has started on it.
    EXPECT_FALSE(levels.rightHoldRunning());
    EXPECT_EQ(levels.rightPeakHold(), 0.0f);
    // A NaN right peak reads as level 0, while the left's new maximum of 0.9 starts a hold.
    levels.update(0.9f, std::nanf(""));
    EXPECT_TRUE(levels.leftHoldRunning());
    EXPECT_EQ(levels.rightLevel(), 0.0f);
    // Ending the holds sets both hold values to the given levels and stops the left hold.
    levels.endHolds(0.05f, 0.0f);
    EXPECT_FALSE(levels.leftHoldRunning());
    EXPECT_FLOAT_EQ(levels.leftPeakHold(), 0.05f);
}

// gainChangeForSlider is given tags 1 and 2 as the two sides. When locked, a change on one side
// first moves the other slider and sets that side's gain, then sets its own. Tag 0 yields a single
// change even when locked, and tag 3 yields none. Values are clamped to 0 .. 1, with NaN becoming
// 0.
TEST(InputLevelsTest, GainLockSetsTheOtherSideFirst)
{
    struct Case {
        int tag; bool locked; float value;
        int moveSlider; std::vector<std::pair<uint32_t, float>> gains;
    };
    const Case cases[] = {
        {0, true, 0.3f, -1, {{0, 0.3f}}},
        {1, false, 0.4f, -1, {{1, 0.4f}}},
        {1, true, 0.4f, 2, {{2, 0.4f}, {1, 0.4f}}},
        {2, false, 0.6f, -1, {{2, 0.6f}}},
        {2, true, 0.6f, 1, {{1, 0.6f}, {2, 0.6f}}},
        {3, true, 0.6f, -1, {}},
        {1, false, 7.0f, -1, {{1, 1.0f}}},            // clamped to the gain scale
        {1, false, std::nanf(""), -1, {{1, 0.0f}}},
    };
    for (const Case& c : cases) {
        const GainChange change = gainChangeForSlider(c.tag, c.value, c.locked, 1, 2);
        EXPECT_EQ(change.moveSlider, c.moveSlider) << c.tag << c.locked;
        EXPECT_EQ(change.gains, c.gains) << c.tag << c.locked;
    }
}

} // namespace
} // namespace aurovel
