/*
 * Keeps a copy of the inspected document's markers in position order and turns row numbers into
 * markers, column texts and undoable edits. inspect or reload must run before the rows mean
 * anything, and methods that add, remove or move a marker reload afterwards so the rows follow the
 * new order. The document stores times as frames and the view shows seconds, converted through
 * mSampleRate; samples units show and take frame numbers instead. setName and movePosition are
 * static and register their own inverse with the document's undo manager, so undo comes back
 * through the same code.
 */
#include "dialogs/MarkersList.h"

#include <algorithm>
#include <cmath>

#include "document/SoundDocument.h"
#include "foundation/UndoManager.h"
#include "values/AudioMarker.h"
#include "view/TimeFormatter.h"

namespace aurovel {

namespace {

// The units value for which times are treated as frame numbers rather than seconds.
constexpr int kSamplesUnits = 3;

// A frame of `seconds` at `rate`, limited to 0 .. frames; not-a-number is 0.
int64_t frameOf(double seconds, double rate, int64_t frames, bool truncate)
{
    double x = seconds * rate;
    // Infinities become an end of the sound: +infinity becomes the last frame count, and -infinity
    // and NaN become 0. Seconds 2.5 at 44100 with truncation give frame 110250.
    if (!std::isfinite(x)) x = std::isnan(x) || x < 0.0 ? 0.0 : static_cast<double>(frames);
    x = truncate ? std::trunc(x) : std::round(x);
    // A negative frame count clamps as 0, so clamp's lower bound never exceeds its upper one.
    x = std::clamp(x, 0.0, static_cast<double>(std::max<int64_t>(frames, 0)));
    return static_cast<int64_t>(x);
}

bool usableRate(double rate)
{
    return std::isfinite(rate) && rate > 0.0;
}

} // namespace

void MarkersList::inspect(SoundDocument* document, int units)
{
    mDocument = document;
    // Without a document the rate falls back to 44100, so later conversions still have a usable
    // rate.
    mSampleRate = document ? document->sampleRate() : 44100.0;
    mUnits = units;
    reload();
}

void MarkersList::setUnits(int units)
{
    mUnits = units;
}

void MarkersList::reload()
{
    if (!mDocument) {
        mMarkers.clear();
        return;
    }
    // The rate is refreshed together with the markers, so row times and typed times use the
    // document's current rate.
    mSampleRate = mDocument->sampleRate();
    mMarkers = mDocument->orderedMarkers();
}

std::shared_ptr<AudioMarker> MarkersList::markerAt(int row) const
{
    // Every row accessor goes through this bounds check, so rows outside the list yield null
    // rather than reading past the vector.
    if (row < 0 || row >= rowCount()) return nullptr;
    return mMarkers[static_cast<size_t>(row)];
}

int MarkersList::rowOfMarker(const std::shared_ptr<AudioMarker>& marker) const
{
    // Shared pointers are compared, so a marker is found by identity, not by an equal name or
    // position.
    const auto found = std::find(mMarkers.begin(), mMarkers.end(), marker);
    return found == mMarkers.end() ? -1 : static_cast<int>(found - mMarkers.begin());
}

std::optional<std::string> MarkersList::nameText(int row) const
{
    const auto marker = markerAt(row);
    if (!marker) return std::nullopt;
    return marker->nameOrEmpty();
}

std::optional<std::string> MarkersList::timeText(int row) const
{
    const auto marker = markerAt(row);
    if (!marker) return std::nullopt;
    return formatPosition(marker->position(), mUnits, mSampleRate);
}

std::optional<std::string> MarkersList::formatPosition(int64_t position, int units, double rate)
{
    TimeFormatter formatter;
    formatter.setUnits(units);
    // Samples: the frame number itself (the formatter's rate stays 1).
    if (units == kSamplesUnits) return formatter.stringForObjectValue(static_cast<double>(position));
    // A zero, negative or non-finite rate cannot turn frames into seconds, so no text is produced.
    if (!usableRate(rate)) return std::nullopt;
    return formatter.stringForObjectValue(static_cast<double>(position) / rate);
}

std::optional<double> MarkersList::parseTime(const std::string& text, int units, double rate, double totalTime)
{
    TimeFormatter formatter;
    formatter.setUnits(units);
    double value = 0.0;
    if (!formatter.getValue(value, text) || !std::isfinite(value)) return std::nullopt;
    // In samples units the number typed is a frame, as the column shows it.
    if (units == kSamplesUnits) {
        if (!usableRate(rate)) return std::nullopt;
        // Example: 22050 typed in samples units at 44100 gives 0.5 seconds before clamping.
        value /= rate;
    }
    // A total that is not finite or not positive clamps every time to 0, so the upper bound is
    // never below the lower one.
    const double end = std::isfinite(totalTime) && totalTime > 0.0 ? totalTime : 0.0;
    return std::clamp(value, 0.0, end);
}

bool MarkersList::setNameOfRow(int row, const std::string& name)
{
    const auto marker = markerAt(row);
    if (!marker || !mDocument) return false;
    // A rename cannot change the order, so no reload follows.
    return setName(*mDocument, marker, name);
}

bool MarkersList::setTimeOfRow(int row, const std::string& text)
{
    const auto marker = markerAt(row);
    if (!marker || !mDocument) return false;
    const auto seconds = parseTime(text, mUnits, mSampleRate, mDocument->totalTime());
    if (!seconds) return false;
    const bool changed = setTime(*mDocument, marker, *seconds);
    // Only a real move reloads, because the marker may now sort into another row.
    if (changed) reload();
    return changed;
}

bool MarkersList::setName(SoundDocument& document, const std::shared_ptr<AudioMarker>& marker,
                          const std::optional<std::string>& name)
{
    // An unchanged name returns before any undo group is opened or undo is registered.
    if (!marker || marker->name() == name) return false;
    UndoManager& undo = document.undoManager();
    UndoManager::Group group(undo, "Rename Marker");
    const std::optional<std::string> old = marker->name();
    SoundDocument* owner = &document;
    // The closure holds the marker's shared pointer and the old name, and undoing calls setName
    // again with them.
    undo.registerUndo([owner, marker, old] { setName(*owner, marker, old); });
    marker->setName(name);
    return true;
}

bool MarkersList::setTime(SoundDocument& document, const std::shared_ptr<AudioMarker>& marker, double seconds)
{
    const double rate = document.sampleRate();
    if (!marker || !std::isfinite(seconds) || !usableRate(rate)) return false;
    const double old = static_cast<double>(marker->position()) / rate;
    // Example at 44100: a marker at frame 44100 (1 s) asked to move to 1.00005 s differs by less
    // than the threshold and stays.
    if (!(std::fabs(old - seconds) > kTimeThreshold)) return false;
    // The time is rounded to the nearest frame and kept within 0 .. numFrames, so a time past the
    // end lands on the frame count.
    const int64_t position = frameOf(seconds, rate, document.numFrames(), false);
    // A change above the threshold can still round to the marker's own frame, which counts as no
    // change.
    if (position == marker->position()) return false;
    movePosition(document, marker, position);
    return true;
}

void MarkersList::movePosition(SoundDocument& document, const std::shared_ptr<AudioMarker>& marker, int64_t position)
{
    UndoManager& undo = document.undoManager();
    UndoManager::Group group(undo, "Change Marker Time");
    SoundDocument* owner = &document;
    const int64_t oldPosition = marker->position();
    // oldPosition is read before setPosition, so undo restores the frame the marker had before
    // this move.
    undo.registerUndo([owner, marker, oldPosition] { movePosition(*owner, marker, oldPosition); });
    marker->setPosition(position);
}

std::shared_ptr<AudioMarker> MarkersList::addMarker(double selectionStart)
{
    if (!mDocument) return nullptr;
    // Truncation, unlike setTime's rounding, never puts the marker after a non-negative selection
    // start.
    const int64_t position = frameOf(selectionStart, mSampleRate, mDocument->numFrames(), true);
    // N comes from the list's size before the add: with three markers listed the new one is
    // "Marker 4".
    auto marker = std::make_shared<AudioMarker>(0, position, "Marker " + std::to_string(mMarkers.size() + 1));
    mDocument->addMarker(marker);
    reload();
    return marker;
}

int MarkersList::removeRows(const std::vector<int>& rows)
{
    if (!mDocument) return 0;
    std::vector<std::shared_ptr<AudioMarker>> doomed;
    for (int row : rows) {
        auto marker = markerAt(row);
        // Rows outside the list are skipped and repeated rows collapse to one marker, so the count
        // returned is of distinct markers.
        if (marker && std::find(doomed.begin(), doomed.end(), marker) == doomed.end()) doomed.push_back(marker);
    }
    if (doomed.empty()) return 0;
    {
        // The inner braces end the group before reload, so every removal falls in the single undo
        // step.
        UndoManager::Group group(mDocument->undoManager(), doomed.size() == 1 ? "Delete Marker" : "Delete Markers");
        for (const auto& marker : doomed) mDocument->removeMarker(marker);
    }
    reload();
    return static_cast<int>(doomed.size());
}

std::optional<std::pair<double, double>> MarkersList::selectionForRows(const std::vector<int>& rows) const
{
    std::optional<std::pair<double, double>> range;
    // Without a usable rate no position can become a time, so there is no selection.
    if (!usableRate(mSampleRate)) return range;
    for (int row : rows) {
        const auto marker = markerAt(row);
        if (!marker) continue;
        const double t = static_cast<double>(marker->position()) / mSampleRate;
        // The first valid row sets both ends and later rows widen them: rows at 2 s, 0.5 s and 1 s
        // give 0.5 to 2.
        if (!range) range = std::make_pair(t, t);
        else range = std::make_pair(std::min(range->first, t), std::max(range->second, t));
    }
    return range;
}

} // namespace aurovel
