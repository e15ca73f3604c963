// The level control's three views of one decibel value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "filters/LevelsField.h"

using namespace aurovel;

namespace {

// Records, in order, every value the field pushes to each of its three views, so tests can see
// which views were updated and how often.
struct Shown : LevelsField::Display {
    std::vector<double> decibels, percent, slider;
    void showDecibels(double v) override { decibels.push_back(v); }
    void showPercent(double v) override { percent.push_back(v); }
    void showSliderValue(double v) override { slider.push_back(v); }
};

} // namespace

// Typing -6 dB into the decibel field must update the percent and slider views, leave the field
// being typed in untouched, and run the action exactly once with the new value.
TEST(LevelsField, TypingDecibelsUpdatesTheOtherControlsAndActsOnce)
{
    LevelsField field;
    Shown shown;
    field.setDisplay(&shown);
    int actions = 0;
    double seen = 0;
    field.setAction([&](LevelsField& f) {
        ++actions;
        seen = f.doubleValue();
    });
    ASSERT_TRUE(field.takeDecibelValueFrom(LevelsField::Control::DecibelField, -6.0));
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(seen, -6.0);
    ASSERT_EQ(shown.percent.size(), 1u);
    // 100 × 10^(-6/20) = 100 × 10^(-0.3) ≈ 50.1187 %.
    EXPECT_NEAR(shown.percent[0], 50.1187, 1e-4);
    EXPECT_EQ(shown.slider, std::vector<double>{-6.0});
    EXPECT_TRUE(shown.decibels.empty()) << "the field being edited keeps its text";
    EXPECT_EQ(field.floatValue(), -6.0f);
}

// Setting the value in code refreshes all three views, the decibel field included, without running
// the action.
TEST(LevelsField, SettingTheValueShowsItWithoutAction)
{
    LevelsField field;
    Shown shown;
    field.setDisplay(&shown);
    int actions = 0;
    field.setAction([&](LevelsField&) { ++actions; });
    field.setDoubleValue(0.0);
    EXPECT_EQ(actions, 0);
    EXPECT_EQ(shown.percent, std::vector<double>{100.0});
    EXPECT_EQ(shown.slider, std::vector<double>{0.0});
    EXPECT_EQ(shown.decibels, std::vector<double>{0.0});
    field.setFloatValue(-20.0f);
    // -20 dB is a tenth of full level, so 10 %.
    EXPECT_NEAR(field.percentValue(), 10.0, 1e-12);
}

// When the slider sends a value, both text fields are refreshed and the slider, as sender, is not;
// the absence of an action must not stop the update.
TEST(LevelsField, SliderWithoutTargetStillUpdatesBothFields)
{
    LevelsField field;
    Shown shown;
    field.setDisplay(&shown);
    ASSERT_TRUE(field.takeDecibelValueFrom(LevelsField::Control::Slider, -12.0));
    EXPECT_EQ(shown.decibels, std::vector<double>{-12.0});
    EXPECT_EQ(shown.percent.size(), 1u);
    EXPECT_TRUE(shown.slider.empty());
    EXPECT_EQ(field.doubleValue(), -12.0);
}

// Out-of-range input is clamped and shown back in the sender. NaN and infinity are refused with
// false, leave the value at 12, and do not run the action.
TEST(LevelsField, ClampsToTheRangeAndRefusesWhatIsNotANumber)
{
    LevelsField field;
    Shown shown;
    field.setDisplay(&shown);
    field.setRange(-60.0, 12.0);
    int actions = 0;
    field.setAction([&](LevelsField&) { ++actions; });
    ASSERT_TRUE(field.takeDecibelValueFrom(LevelsField::Control::DecibelField, 30.0));
    EXPECT_EQ(field.doubleValue(), 12.0);
    EXPECT_EQ(shown.decibels, std::vector<double>{12.0}) << "a clamped value is shown in the sender too";
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(field.takeDecibelValueFrom(LevelsField::Control::DecibelField, bad));
        EXPECT_EQ(field.doubleValue(), 12.0);
    }
    // Only the accepted 30 dB entry ran the action; the two refusals did not.
    EXPECT_EQ(actions, 1);
    field.setDoubleValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(field.doubleValue(), 12.0);
}

// percent = 100 × 10^(dB/20): 0 dB gives 100, -20 gives 10, 20 gives 1000, -40 gives 1; zero
// percent maps to negative infinity.
TEST(LevelsField, Conversions)
{
    struct Case {
        double dB, percent;
    };
    for (const Case& c : {Case{0, 100}, Case{-20, 10}, Case{20, 1000}, Case{-40, 1}}) {
        // The percent tolerance scales with the expected value, from 1e-9 at 1 % to 1e-6 at 1000
        // %.
        EXPECT_NEAR(LevelsField::percentForDecibels(c.dB), c.percent, 1e-9 * c.percent);
        EXPECT_NEAR(LevelsField::decibelsForPercent(c.percent), c.dB, 1e-9);
    }
    EXPECT_TRUE(std::isinf(LevelsField::decibelsForPercent(0.0)));
}
