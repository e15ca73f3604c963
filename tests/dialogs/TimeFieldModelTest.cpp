#include <gtest/gtest.h>

#include "dialogs/TimeFieldModel.h"

using namespace aurovel;

TEST(TimeFieldModel, TypedTextGivesSecondsOrMinusOne)
{
    const struct {
        int units;
        const char* text;
        double seconds;
    } cases[] = {
        {1, "1:30", 90.0},      {1, "90", 90.0},          {1, "1:02:03.5", 3723.5}, {2, "12.5", 12.5},
        {2, "-3", 3.0},         {3, "1,234", 1234 / 44100.0}, {3, "44100", 1.0},    {1, "", -1.0},
        {2, "abc", -1.0},       {2, "1e999", -1.0},        {7, "2.5", 2.5},          // feet show as time
    };
    for (const auto& c : cases) {
        TimeFieldModel field;
        field.setSampleRate(44100.0);
        field.setUnits(c.units);
        EXPECT_NEAR(field.fieldChanged(c.text), c.seconds, 1e-12) << c.units << " " << c.text;
        EXPECT_EQ(field.time(), field.fieldChanged(c.text));
    }
}

TEST(TimeFieldModel, ChangingUnitsConvertsTheShownValue)
{
    TimeFieldModel field;
    field.setSampleRate(48000.0);
    EXPECT_EQ(field.setTime(90.0), "1:30.000");
    EXPECT_EQ(field.unitsItem(), 0);
    EXPECT_EQ(field.unitsChanged(1, "1:30.000"), "90.000");
    EXPECT_EQ(field.units(), 2);
    EXPECT_EQ(field.unitsChanged(2, "90.000"), "4,320,000");
    EXPECT_EQ(field.unitsChanged(0, "4,320,000"), "1:30.000");
    // The text typed last is what converts, not the value before it.
    EXPECT_EQ(field.unitsChanged(1, "0:02"), "2.000");
    EXPECT_EQ(field.time(), 2.0);
    // An item outside the pop-up changes nothing.
    EXPECT_EQ(field.unitsChanged(5, "7"), "2.000");
    EXPECT_EQ(field.units(), 2);
    // Frames-based ruler units show as time in a dialog.
    field.setUnits(5);
    EXPECT_EQ(field.units(), 1);
    EXPECT_EQ(field.text(), "0:02.000");
}
