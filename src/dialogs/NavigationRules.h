#pragma once
// What the go-to and set-selection sheets do with the times typed in them.
#include <optional>

namespace aurovel {

// Go To: the sheet's three rows.
enum class GoToRow { TypedTime = 0, SelectionStart = 1, SelectionEnd = 2 };

struct GoToTarget {
    double time = 0.0;      // the time to centre the view on
    bool placeCursor = false;   // the selection becomes a cursor at `time`
};

// The time a Go To brings into view: row 0 the typed time (limited to the
// sound's end; it also becomes the cursor), row 1 the selection start, row 2 its
// end. Nothing (the sheet stays open) for a typed time below 0 or not a number,
// or a row that is none of the three.
std::optional<GoToTarget> goToTarget(int row, double typedTime, double selectionStart, double selectionEnd,
                                     double totalTime);

struct SelectionSpan {
    double start = 0.0;
    double end = 0.0;
    // The span the view shows: the selection with a twentieth of its length on
    // either side.
    double revealedStart = 0.0;
    double revealedEnd = 0.0;
};

// Set Selection: both times limited to 0 .. total time (text that did not read
// as a time, -1 or NaN, counts as 0) and put in order.
SelectionSpan selectionSpan(double start, double end, double totalTime);

} // namespace aurovel
