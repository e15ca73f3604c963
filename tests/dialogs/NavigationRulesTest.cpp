/*
 * Checks the navigation helpers goToTarget and selectionSpan against tables of inputs, then checks
 * EditGridModel as it reads and commits the edit grid. Each grid test builds an
 * ApplicationSettings over its own Defaults store, so the values it sets are the only ones the
 * model can see. The commit test listens on the default NotificationCenter for the grid's own
 * viewSettingsDidChange and checks the store directly, proving that a refused commit writes
 * nothing and posts nothing.
 */
#include <gtest/gtest.h>

#include <limits>

#include "dialogs/EditGridModel.h"
#include "dialogs/NavigationRules.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "settings/ApplicationSettings.h"

using namespace aurovel;

namespace {
// Non-finite inputs stand for text that read as no number or as an overflow.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();
} // namespace

// Row 0 takes the typed time, limited to 0 .. 12, and places the cursor, so 30 gives 12. Rows 1
// and 2 ignore the typed value and return the selection's start or end without the cursor. A
// negative or NaN time on row 0, or a row outside 0 .. 2, gives no target.
TEST(GoToTarget, RowsLimitsAndInputThatKeepsTheSheetOpen)
{
    // A 12-second sound with 2 .. 5 s selected.
    const struct {
        int row;
        double typed;
        bool found;
        double time;
        bool cursor;
    } cases[] = {
        {0, 3.5, true, 3.5, true},    {0, 0.0, true, 0.0, true},
        {0, 30.0, true, 12.0, true},  // past the end: the end
        {0, 1e300, true, 12.0, true}, {0, inf, true, 12.0, true},
        {0, -1.0, false, 0, false},   // text that did not read as a time
        {0, nan, false, 0, false},
        {1, -1.0, true, 2.0, false},  {2, -1.0, true, 5.0, false},
        {3, 1.0, false, 0, false},    {-1, 1.0, false, 0, false},
    };
    for (const auto& c : cases) {
        // The last three arguments are the selection start, the selection end and the sound's
        // length from the comment above.
        const auto target = goToTarget(c.row, c.typed, 2.0, 5.0, 12.0);
        // ASSERT stops the test when the optional is empty, so the dereferences below never touch
        // a missing target.
        ASSERT_EQ(target.has_value(), c.found) << c.row << " " << c.typed;
        if (!target) continue;
        EXPECT_DOUBLE_EQ(target->time, c.time) << c.row << " " << c.typed;
        EXPECT_EQ(target->placeCursor, c.cursor) << c.row << " " << c.typed;
    }
}

// Each end is read as 0 when negative or NaN and limited to the total, and then the two ends are
// ordered. The revealed range then widens by a twentieth of the span on each side and is not
// clipped. For example, NaN..80 in 60 s becomes 0..60, a twentieth of 60 is 3, and the result is
// -3..63. For 1e300 and -inf in 10 s, the span is 0..10 and the margin is 0.5.
TEST(SelectionSpan, LimitedOrderedAndRevealedWithATwentiethOnEachSide)
{
    const struct {
        double start, end, total;
        double t1, t2, r1, r2;
    } cases[] = {
        {5.0, 25.0, 60.0, 5.0, 25.0, 4.0, 26.0},   // 20 s: one more second each side
        {25.0, 5.0, 60.0, 5.0, 25.0, 4.0, 26.0},   // swapped: the same span
        {-1.0, 2.0, 60.0, 0.0, 2.0, -0.1, 2.1},    // unreadable start counts as 0
        {nan, 80.0, 60.0, 0.0, 60.0, -3.0, 63.0},  // NaN as 0, past the end as the end
        {3.0, 3.0, 60.0, 3.0, 3.0, 3.0, 3.0},
        {1e300, -inf, 10.0, 0.0, 10.0, -0.5, 10.5},
        {1.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0},       // an empty sound
    };
    for (const auto& c : cases) {
        const SelectionSpan span = selectionSpan(c.start, c.end, c.total);
        EXPECT_DOUBLE_EQ(span.start, c.t1) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(span.end, c.t2) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(span.revealedStart, c.r1) << c.start << " " << c.end;
        EXPECT_DOUBLE_EQ(span.revealedEnd, c.r2) << c.start << " " << c.end;
    }
}

TEST(EditGridModel, ReadsTheStoredGridOrItsDefaults)
{
    // With nothing stored, the offset is 0, the spacing 0.5, the units come from the third
    // constructor argument and the sample rate from the second.
    Defaults store("");
    ApplicationSettings settings(store);
    EditGridModel fresh(settings, 48000.0, 3);
    EXPECT_EQ(fresh.offset(), 0.0);
    EXPECT_EQ(fresh.spacing(), 0.5);
    EXPECT_EQ(fresh.units(), 3) << "no grid units stored: the ruler's";
    EXPECT_EQ(fresh.sampleRate(), 48000.0);

    store.setDouble("view.grid.offset", 1.25);
    store.setDouble("view.grid.spacing", 2.0);
    store.setInteger("view.grid.units", 2);
    // The constructor's units of 1 lose to the stored 2, because a stored value wins over the
    // argument.
    EditGridModel stored(settings, 44100.0, 1);
    EXPECT_EQ(stored.offset(), 1.25);
    EXPECT_EQ(stored.spacing(), 2.0);
    EXPECT_EQ(stored.units(), 2);

    // Values no grid can have read as the defaults.
    store.setDouble("view.grid.offset", -3.0);
    store.setDouble("view.grid.spacing", 0.0);
    store.setInteger("view.grid.units", 42);
    // A negative offset, a zero spacing or units outside the known set each fall back separately,
    // and a NaN sample rate reads as 44100.
    EditGridModel odd(settings, nan, 1);
    EXPECT_EQ(odd.offset(), 0.0);
    EXPECT_EQ(odd.spacing(), 0.5);
    EXPECT_EQ(odd.units(), 1);
    EXPECT_EQ(odd.sampleRate(), 44100.0);
}

// A commit stores only when the offset is at least 0 and the spacing is above 0, and both must
// survive rounding to float. Thus 1e300 overflows to inf and 1e-60 becomes 0, and both are
// refused. A stored commit posts exactly one viewSettingsDidChange from the grid and leaves the
// error empty.
TEST(EditGridModel, OkStoresValidValuesAsFloatsAndTellsTheWindows)
{
    const struct {
        double offset, spacing;
        int units;
        bool stored;
    } cases[] = {
        {0.0, 0.5, 1, true},     {0.1, 0.3, 3, true},   {2.0, 1.0, 2, true},
        {-0.5, 1.0, 1, false},   {0.0, 0.0, 1, false},  {0.0, -1.0, 1, false},
        {-1.0, -1.0, 2, false},  // both fields unreadable
        {nan, 1.0, 1, false},    {0.0, nan, 1, false},  {0.0, inf, 1, false},
        {0.0, 1e300, 1, false},  {1e300, 1.0, 1, false}, {0.0, 1e-60, 1, false},   // rounds to 0 as a float
    };
    for (const auto& c : cases) {
        // A fresh store for each case lets objectExists on the units key show whether this commit
        // alone wrote anything.
        Defaults store("");
        ApplicationSettings settings(store);
        EditGridModel grid(settings, 44100.0, 1);
        int posted = 0;
        // The observer is filtered to the grid as sender, so posts from other objects do not
        // count.
        NotificationCenter::defaultCenter().addObserver(&posted, "viewSettingsDidChange", &grid,
                                                        [&posted](const Notification&) { ++posted; });
        std::string error;
        EXPECT_EQ(grid.commit(c.offset, c.spacing, c.units, &error), c.stored) << c.offset << " " << c.spacing;
        // It is removed before the loop ends, because the callback holds a reference to posted,
        // whose lifetime ends with the iteration.
        NotificationCenter::defaultCenter().removeObserver(&posted);
        EXPECT_EQ(posted, c.stored ? 1 : 0) << c.offset << " " << c.spacing;
        EXPECT_EQ(error.empty(), c.stored) << error;
        EXPECT_EQ(store.objectExists("view.grid.units"), c.stored);
        if (c.stored) {
            // The stored value is the float rounding widened back, so 0.1 reads back as 0.1f
            // rather than 0.1.
            EXPECT_EQ(store.doubleForKey("view.grid.offset"), static_cast<double>(static_cast<float>(c.offset)));
            EXPECT_EQ(store.doubleForKey("view.grid.spacing"), static_cast<double>(static_cast<float>(c.spacing)));
            EXPECT_EQ(store.integerForKey("view.grid.units"), c.units);
            // A second model over the same settings proves that the commit is what later readers
            // get.
            EditGridModel again(settings, 44100.0, 1);
            EXPECT_EQ(again.units(), c.units);
            EXPECT_FLOAT_EQ(static_cast<float>(again.spacing()), static_cast<float>(c.spacing));
        } else {
            // A refused commit leaves spacing reading as the 0.5 default.
            EXPECT_EQ(store.doubleForKey("view.grid.spacing"), 0.5) << "nothing stored";
        }
    }
}
