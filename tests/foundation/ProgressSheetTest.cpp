/*
 * Tests ProgressSheet's timing and text rules with a subclass that records each display hook and
 * reads a clock the test sets by hand. The sheet stays hidden for a quarter second, then shows. It
 * updates the shown value at most once per 100000 microseconds after showing, and adds a
 * remaining-time estimate only after the first second. remainingTimeText turns microseconds into
 * rounded-up seconds or minutes. A cancel comes either from pollCancel, which isCancelled
 * consults, or from cancel(), which closes the display at once.
 */
#include "foundation/ProgressSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace aurovel {
namespace {

// Records the display hooks the timing rules call; the clock is set by hand.
class RecordingSheet : public ProgressSheet {
public:
    // The clock is captured by reference, so each value the test assigns is what the sheet reads
    // next.
    explicit RecordingSheet(uint64_t& clock) : ProgressSheet([&clock] { return clock; }) {}

    std::vector<std::string> events;
    // pollCancel answers true this many times, then false.
    int cancelRequestsToGive = 0;

protected:
    void displayShow() override { events.push_back("show"); }
    void displayClose() override { events.push_back("close"); }
    void displayTitle(const std::string& t) override { events.push_back("title " + t); }
    void displayProgress(double v) override { events.push_back("progress " + std::to_string(v)); }
    void displayRemainingTime(const std::string& t) override { events.push_back("time " + t); }
    bool pollCancel() override
    {
        if (cancelRequestsToGive == 0) return false;
        --cancelRequestsToGive;
        return true;
    }
};

TEST(ProgressSheetTest, RemainingTimeText)
{
    struct Case {
        double seconds;
        const char* expected;
    };
    // Up to 75 seconds the text counts seconds rounded up (1.2 gives 2); above that it counts
    // minutes rounded up (75.5 gives 2, 121 gives 3). Zero, negative and NaN all give 0 seconds.
    const Case cases[] = {
        {0.4, "1 second"},
        {1.0, "1 second"},
        {1.2, "2 seconds"},
        {12.0, "12 seconds"},
        {60.0, "60 seconds"},
        {61.0, "61 seconds"},
        {75.0, "75 seconds"},
        {75.5, "2 minutes"},
        {76.0, "2 minutes"},
        {120.0, "2 minutes"},
        {121.0, "3 minutes"},
        {3600.0, "60 minutes"},
        {0.0, "0 seconds"},
        {-5.0, "0 seconds"},
        {std::nan(""), "0 seconds"},
    };
    for (const Case& c : cases) {
        // remainingTimeText takes microseconds, hence the scaling.
        EXPECT_EQ(ProgressSheet::remainingTimeText(c.seconds * 1000000.0), c.expected) << c.seconds << " s";
    }
    // Absurd estimates stay finite text.
    EXPECT_EQ(ProgressSheet::remainingTimeText(INFINITY).find("inf"), std::string::npos);
}

// One call of setProgressValue() at a clock reading, and what must hold after it.
struct Step {
    uint64_t at;             // microseconds since creation
    double value;
    bool visible;
    double shown;            // progressValue()
    const char* timeText;    // remainingTimeText()
};

struct TimingCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(ProgressSheetTest, TimingRules)
{
    // The value passed when the sheet first shows is not displayed, so shown stays 0 until the
    // next update. The estimates trace as 1.2 s * 0.5 / 0.5 = 1.2 s, giving 2 seconds, and 11 s *
    // 0.9 / 0.1 = 99 s, giving 2 minutes.
    const TimingCase cases[] = {
        {"short operation shows nothing",
         {{0, 0.1, false, 0, ""}, {100000, 0.5, false, 0, ""}, {250000, 1.0, false, 0, ""}}},
        {"shown just after a quarter second, first update 100000 us later",
         {{250001, 0.3, true, 0, ""},
          {350001, 0.4, true, 0, ""},        // not yet later than show + 100000
          {350002, 0.45, true, 0.45, ""}}},
        {"at most one update per 100000 us",
         {{300000, 0.1, true, 0, ""},
          {400001, 0.2, true, 0.2, ""},
          {450000, 0.3, true, 0.2, ""},
          {500001, 0.4, true, 0.2, ""},
          {500002, 0.5, true, 0.5, ""}}},
        {"no estimate during the first second",
         {{300000, 0.1, true, 0, ""},
          {800000, 0.6, true, 0.6, ""},
          {1000000, 0.7, true, 0.7, ""}}},   // exactly one second is not after it
        {"estimate is elapsed * (1 - v) / v from creation",
         {{300000, 0.1, true, 0, ""},
          {1200000, 0.5, true, 0.5, "2 seconds"},       // 1.2 s left
          {1500000, 0.75, true, 0.75, "1 second"},      // 0.5 s left
          {11000000, 0.1, true, 0.1, "2 minutes"}}},    // 99 s left
        {"estimate waits while nothing is done yet",
         {{300000, 0.0, true, 0, ""}, {2000000, 0.0, true, 0, ""}, {3000000, 0.5, true, 0.5, "3 seconds"}}},
        {"fractions outside 0..1 are clamped",
         {{300000, 0.0, true, 0, ""}, {2000000, 1.5, true, 1.0, "0 seconds"}, {2200000, -1.0, true, 0.0, "0 seconds"}}},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t clock = 5000000;   // creation time is not zero
        const uint64_t start = clock;
        RecordingSheet sheet(clock);
        for (const Step& s : c.steps) {
            clock = start + s.at;
            sheet.setProgressValue(s.value);
            SCOPED_TRACE(s.at);
            EXPECT_EQ(sheet.isVisible(), s.visible);
            EXPECT_DOUBLE_EQ(sheet.progressValue(), s.shown);
            EXPECT_EQ(sheet.remainingTimeText(), s.timeText);
        }
    }
}

TEST(ProgressSheetTest, DisplayHooksFollowTheCallingOrder)
{
    uint64_t clock = 0;
    RecordingSheet sheet(clock);
    sheet.setTitle("Saving file");
    // At 100000 the sheet is still hidden, and at 300000 it shows. 1200000 is past both the update
    // gap and the first second, so it adds progress and a time of 1.2 s. 1250000 is within 100000
    // of that update and adds nothing.
    for (uint64_t t : {100000, 300000, 1200000, 1250000}) {
        clock = t;
        sheet.setProgressValue(0.5);
        // pollCancel gives nothing here, so isCancelled stays false and records no event.
        EXPECT_FALSE(sheet.isCancelled());
    }
    sheet.close();
    EXPECT_EQ(sheet.events, (std::vector<std::string>{"title Saving file", "show", "progress 0.500000",
                                                     "time 2 seconds", "close"}));
}

TEST(ProgressSheetTest, CloseOnNeverShownSheetDoesNothing)
{
    uint64_t clock = 0;
    RecordingSheet sheet(clock);
    clock = 200000;
    // At 200000 the sheet is still within the show delay, so nothing is displayed and close has
    // nothing to close.
    sheet.setProgressValue(1.0);
    sheet.close();
    EXPECT_TRUE(sheet.events.empty());
    EXPECT_FALSE(sheet.isVisible());
}

TEST(ProgressSheetTest, CancelRequestFromDisplayLeavesSheetUpAndStaysSet)
{
    uint64_t clock = 0;
    RecordingSheet sheet(clock);
    clock = 300000;
    sheet.setProgressValue(0.2);
    EXPECT_FALSE(sheet.isCancelled());
    sheet.cancelRequestsToGive = 1;   // like Escape or a first Ctrl-C
    // The request is taken once from pollCancel and remembered, so the second call stays true with
    // none left to give.
    EXPECT_TRUE(sheet.isCancelled());
    EXPECT_TRUE(sheet.isCancelled());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.events.back(), "show") << "the client closes the sheet, not the request";
}

TEST(ProgressSheetTest, CancelButtonClosesAtOnce)
{
    uint64_t clock = 0;
    RecordingSheet sheet(clock);
    clock = 300000;
    sheet.setProgressValue(0.2);
    // cancel() closes the display at once, unlike a request seen through pollCancel.
    sheet.cancel();
    EXPECT_EQ(sheet.events.back(), "close");
    EXPECT_TRUE(sheet.isCancelled());
    EXPECT_TRUE(sheet.isCancelled());
}

TEST(ProgressSheetTest, WorksWithTheSystemClock)
{
    // The default constructor uses the system clock; the test only checks that the calls run and
    // report no cancel.
    ProgressSheet sheet;
    sheet.setProgressValue(0.5);
    EXPECT_FALSE(sheet.isCancelled());
    sheet.close();
}

} // namespace
} // namespace aurovel
