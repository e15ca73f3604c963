/*
 * Tests MarkersList, which reads the markers of a SoundDocument into rows sorted by position and
 * shows their times in the ruler units it is given. Nothing shows until inspect is called with a
 * document, and inspect with null empties the list. Edits made through the list (rename, retime,
 * add, remove) each go to the document's undo manager as a single named step. Undo changes the
 * document behind the list, so reload or inspect must run again before the rows match it.
 * selectionForRows turns chosen rows into a time range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DocumentBuilder.h"
#include "dialogs/MarkersList.h"
#include "document/SoundDocument.h"
#include "foundation/UndoManager.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// 10 s at 1000 Hz with markers "C" at 7 s, "A" at 2 s and "B" at 5 s, added in that order.
std::shared_ptr<SoundDocument> documentWithMarkers()
{
    // One track of 10000 frames at 1000 Hz, so a marker at 7000 frames sits at 7 s.
    auto document = documentWithTracks({Samples(10000, 0.25f)}, 1000.0, Caches::Off);
    document->addMarker(std::make_shared<AudioMarker>(0, 7000, "C"));
    document->addMarker(std::make_shared<AudioMarker>(0, 2000, "A"));
    document->addMarker(std::make_shared<AudioMarker>(0, 5000, "B"));
    // Clearing the setup's steps lets the tests compare undo counts from zero.
    document->undoManager().removeAllActions();
    return document;
}

// Collects the names in row order; dereferencing nameText is only valid for rows below rowCount.
std::vector<std::string> names(const MarkersList& list)
{
    std::vector<std::string> out;
    for (int row = 0; row < list.rowCount(); ++row) out.push_back(*list.nameText(row));
    return out;
}

} // namespace

TEST(MarkersList, RowsAreSortedAndShownInTheRulerUnits)
{
    auto document = documentWithMarkers();
    MarkersList list;
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_FALSE(list.nameText(0));
    // The 2 passed here is the unit code that gives plain seconds.
    list.inspect(document.get(), 2);
    EXPECT_EQ(names(list), (std::vector<std::string>{"A", "B", "C"}));
    // Unit 3 shows frames with a thousands separator (5 s at 1000 Hz is 5000 frames), and unit 1
    // shows minutes and seconds.
    const struct {
        int units;
        const char* second;   // the time text of "B" at 5 s
    } cases[] = {{2, "5.000"}, {3, "5,000"}, {1, "0:05.000"}};
    for (const auto& c : cases) {
        list.setUnits(c.units);
        EXPECT_EQ(list.timeText(1).value_or("?"), c.second) << c.units;
    }
    // There are three rows, so row 3 and row -1 both give no text.
    EXPECT_FALSE(list.timeText(3));
    EXPECT_FALSE(list.timeText(-1));
    list.inspect(nullptr, 2);
    EXPECT_EQ(list.rowCount(), 0);
}

TEST(MarkersList, TypedTimesAreParsedAndLimitedToTheSound)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* text;
        int units;
        double rate;
        double total;
        std::optional<double> seconds;
    } cases[] = {
        {"2.5", 2, 1000.0, 10.0, 2.5},
        {"99", 2, 1000.0, 10.0, 10.0},            // beyond the end: the end
        {"0:03.25", 1, 1000.0, 10.0, 3.25},
        {"4410", 3, 44100.0, 1.0, 0.1},           // samples: a frame number
        {"1,000", 3, 1000.0, 10.0, 1.0},          // as the column shows it
        {"abc", 2, 1000.0, 10.0, std::nullopt},
        {"", 2, 1000.0, 10.0, std::nullopt},
        {"1e400", 2, 1000.0, 10.0, std::nullopt},  // not finite
        {"5", 3, nan, 10.0, std::nullopt},
        {"5", 2, 1000.0, nan, 0.0},
    };
    // The arguments are the text, the unit code, the sample rate and the sound length in seconds.
    // In frames, "4410" at 44100 Hz is 4410 / 44100 = 0.1 s. A NaN rate rejects the text, while a
    // NaN length turns any time into 0.
    for (const auto& c : cases) {
        const auto seconds = MarkersList::parseTime(c.text, c.units, c.rate, c.total);
        ASSERT_EQ(seconds.has_value(), c.seconds.has_value()) << c.text;
        if (seconds) EXPECT_NEAR(*seconds, *c.seconds, 1e-9) << c.text;
    }
}

TEST(MarkersList, EditingARowIsOneUndoStep)
{
    auto document = documentWithMarkers();
    UndoManager& undo = document->undoManager();
    MarkersList list;
    list.inspect(document.get(), 2);
    // Row 0 is "A" because the rows are sorted; holding the marker lets each case find it again
    // after a time edit re-sorts the rows.
    const auto a = list.markerAt(0);

    const struct {
        const char* column;
        const char* text;
        bool changes;
        int64_t position;   // of "A" after the edit
        const char* name;
    } cases[] = {
        {"name", "Intro", true, 2000, "Intro"},
        {"name", "A", false, 2000, "A"},        // the same name: no step
        {"time", "2.00005", false, 2000, "A"},  // under 0.0001 s: no step
        {"time", "abc", false, 2000, "A"},
        {"time", "3.5", true, 3500, "A"},
        {"time", "60", true, 10000, "A"},       // beyond the end: the end
    };
    for (const auto& c : cases) {
        // Each case re-inspects, because the previous case's final undo changed the document
        // behind the list.
        list.inspect(document.get(), 2);
        const int row = list.rowOfMarker(a);
        const size_t steps = undo.undoCount();
        const bool changed = std::string(c.column) == "name" ? list.setNameOfRow(row, c.text)
                                                             : list.setTimeOfRow(row, c.text);
        EXPECT_EQ(changed, c.changes) << c.column << " " << c.text;
        EXPECT_EQ(undo.undoCount(), steps + (c.changes ? 1 : 0)) << c.text;
        EXPECT_EQ(a->position(), c.position) << c.text;
        EXPECT_EQ(a->nameOrEmpty(), c.name) << c.text;
        // Undo, redo, then undo again, so "A" is back at 2000 frames before the next case.
        if (c.changes) {
            EXPECT_EQ(undo.undoActionName(),
                      std::string(c.column) == "name" ? "Rename Marker" : "Change Marker Time");
            undo.undo();
            EXPECT_EQ(a->position(), 2000) << c.text;
            EXPECT_EQ(a->nameOrEmpty(), "A") << c.text;
            undo.redo();
            EXPECT_EQ(a->position(), c.position) << c.text;
            EXPECT_EQ(a->nameOrEmpty(), c.name) << c.text;
            undo.undo();
        }
    }
    // Row 7 does not exist, so nothing is renamed.
    EXPECT_FALSE(list.setNameOfRow(7, "x"));
}

TEST(MarkersList, AddedMarkersAreNamedByCountAtTheTruncatedFrame)
{
    auto document = documentWithMarkers();
    MarkersList list;
    // Until a document is inspected there is nowhere to add a marker.
    EXPECT_EQ(list.addMarker(1.0), nullptr) << "nothing inspected";
    list.inspect(document.get(), 2);
    const struct {
        double start;
        int64_t position;
        const char* name;
    } cases[] = {
        {1.2349, 1234, "Marker 4"},   // truncated, not rounded
        {-3.0, 0, "Marker 5"},
        {1.0e300, 10000, "Marker 6"},
        {std::numeric_limits<double>::quiet_NaN(), 0, "Marker 7"},
    };
    // Names count on from the three existing markers. 1.2349 s at 1000 Hz is 1234.9 frames, kept
    // as 1234. Negative and NaN starts go to frame 0, and 1e300 s stops at the 10000-frame end.
    for (const auto& c : cases) {
        const auto marker = list.addMarker(c.start);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->position(), c.position) << c.start;
        EXPECT_EQ(marker->nameOrEmpty(), c.name);
        EXPECT_GE(list.rowOfMarker(marker), 0);
        EXPECT_EQ(document->undoManager().undoActionName(), "Add Marker");
    }
}

TEST(MarkersList, RemovingSeveralRowsIsOneStep)
{
    auto document = documentWithMarkers();
    UndoManager& undo = document->undoManager();
    MarkersList list;
    list.inspect(document.get(), 2);
    const struct {
        std::vector<int> rows;
        std::vector<std::string> left;
        const char* step;
    } cases[] = {
        {{0, 2}, {"B"}, "Delete Markers"},
        {{2, 0, 2}, {"B"}, "Delete Markers"},
        {{1}, {"A", "C"}, "Delete Marker"},
        {{0, 1, 2}, {}, "Delete Markers"},
    };
    // Duplicate row numbers count once, so {2, 0, 2} removes two markers. A single removal gets
    // the singular step name. The return value is the number of markers removed.
    for (const auto& c : cases) {
        list.inspect(document.get(), 2);
        EXPECT_EQ(list.removeRows(c.rows), static_cast<int>(3 - c.left.size()));
        EXPECT_EQ(names(list), c.left);
        EXPECT_EQ(undo.undoCount(), 1u);
        EXPECT_EQ(undo.undoActionName(), c.step);
        undo.undo();
        list.reload();
        EXPECT_EQ(names(list), (std::vector<std::string>{"A", "B", "C"}));
        undo.removeAllActions();
    }
    // Rows outside the list remove nothing and record no step.
    EXPECT_EQ(list.removeRows({5, -1}), 0);
    EXPECT_EQ(undo.undoCount(), 0u);
}

TEST(MarkersList, SelectedRowsMakeTheSelection)
{
    auto document = documentWithMarkers();
    MarkersList list;
    list.inspect(document.get(), 2);
    const struct {
        std::vector<int> rows;
        std::optional<std::pair<double, double>> range;
    } cases[] = {
        {{}, std::nullopt},
        {{1}, std::make_pair(5.0, 5.0)},
        {{2, 0}, std::make_pair(2.0, 7.0)},
        {{9}, std::nullopt},
    };
    // The range runs from the earliest to the latest chosen marker, whatever the row order. A
    // single row gives a zero-length range at its time, and an empty or invalid row set gives
    // none.
    for (const auto& c : cases) EXPECT_EQ(list.selectionForRows(c.rows), c.range);
}
