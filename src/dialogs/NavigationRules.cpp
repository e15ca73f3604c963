/*
 * Turns a chosen row into a time to go to, and a selection into ordered ends limited to the sound
 * with a margin on each side. A total time that is not finite counts as 0.
 */
#include "dialogs/NavigationRules.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace aurovel {

namespace {

double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

std::optional<GoToTarget> goToTarget(int row, double typedTime, double selectionStart, double selectionEnd,
                                     double totalTime)
{
    const double total = std::max(0.0, finiteOrZero(totalTime));
    switch (row) {
    case static_cast<int>(GoToRow::TypedTime): {
        if (std::isnan(typedTime) || typedTime < 0.0) return std::nullopt;
        // Only a typed time is clamped to the sound, and only it carries true in the target.
        return GoToTarget{std::min(typedTime, total), true};
    }
    case static_cast<int>(GoToRow::SelectionStart):
        // Selection rows take the earlier or later end whatever order the ends come in, without
        // clamping.
        return GoToTarget{std::min(selectionStart, selectionEnd), false};
    case static_cast<int>(GoToRow::SelectionEnd):
        return GoToTarget{std::max(selectionStart, selectionEnd), false};
    default:
        return std::nullopt;
    }
}

SelectionSpan selectionSpan(double start, double end, double totalTime)
{
    const double total = std::max(0.0, finiteOrZero(totalTime));
    auto limit = [total](double t) {
        // NaN and negative times become 0, and times past the end become the end.
        if (std::isnan(t) || t < 0.0) return 0.0;
        return std::min(t, total);
    };
    double t1 = limit(start);
    double t2 = limit(end);
    if (t2 < t1) std::swap(t1, t2);
    // The margin is a twentieth of the span on each side: 2 to 4 s gives 1.9 to 4.1, and the
    // margin may reach below 0.
    const double margin = (t2 - t1) / 20.0;
    return {t1, t2, t1 - margin, t2 + margin};
}

} // namespace aurovel
