#pragma once
// The markers window without its widgets: the markers of the inspected document
// sorted by position, the text of the "name" and "time" columns in the ruler
// units, and what editing a row, selecting rows, adding and removing do to the
// document. Every change goes through the document's undo manager.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace aurovel {

class AudioMarker;
class SoundDocument;

class MarkersList {
public:
    // A time change smaller than this (seconds) leaves the marker where it is.
    static constexpr double kTimeThreshold = 0.0001;

    // What is inspected: a document (none when the main window shows none) and
    // the ruler units of its main view.
    void inspect(SoundDocument* document, int units);
    SoundDocument* document() const { return mDocument; }
    double sampleRate() const { return mSampleRate; }
    int units() const { return mUnits; }
    void setUnits(int units);

    // Takes the document's markers again, sorted by position (ties keep their order).
    void reload();
    const std::vector<std::shared_ptr<AudioMarker>>& markers() const { return mMarkers; }
    int rowCount() const { return static_cast<int>(mMarkers.size()); }
    std::shared_ptr<AudioMarker> markerAt(int row) const;
    // The row of a marker, or -1.
    int rowOfMarker(const std::shared_ptr<AudioMarker>& marker) const;

    // Column texts; none for a row beyond the list. In samples units the time
    // column is the frame position itself.
    std::optional<std::string> nameText(int row) const;
    std::optional<std::string> timeText(int row) const;

    // Typed time text in `units` → seconds limited to 0 .. totalTime; none when
    // the text reads no finite time. In samples units the number is a frame
    // position at `rate`.
    static std::optional<double> parseTime(const std::string& text, int units, double rate, double totalTime);
    // The text of a position in `units` at `rate`.
    static std::optional<std::string> formatPosition(int64_t position, int units, double rate);

    // Editing a row; false when nothing changed (row beyond the list, same name,
    // text that is not a time, a move below the threshold).
    bool setNameOfRow(int row, const std::string& name);
    bool setTimeOfRow(int row, const std::string& text);

    // Undoable edits of one marker of `document` ("Rename Marker", "Change
    // Marker Time"); undo and redo come back here.
    static bool setName(SoundDocument& document, const std::shared_ptr<AudioMarker>& marker,
                        const std::optional<std::string>& name);
    static bool setTime(SoundDocument& document, const std::shared_ptr<AudioMarker>& marker, double seconds);

    // Adds "Marker N" (N = listed markers + 1) at the truncated frame of
    // `selectionStart`, limited to the sound; answers the marker (none without a document).
    std::shared_ptr<AudioMarker> addMarker(double selectionStart);
    // Removes the markers of the rows as one undo step ("Delete Marker" or
    // "Delete Markers"). The markers are gathered before any goes, so removing
    // one cannot shift which marker a later row names. Answers how many went.
    int removeRows(const std::vector<int>& rows);

    // The selection the rows make: the earliest to the latest marker time (a
    // cursor for one); none for no row in the list.
    std::optional<std::pair<double, double>> selectionForRows(const std::vector<int>& rows) const;

private:
    static void movePosition(SoundDocument& document, const std::shared_ptr<AudioMarker>& marker, int64_t position);

    SoundDocument* mDocument = nullptr;
    double mSampleRate = 44100.0;
    int mUnits = 1;
    std::vector<std::shared_ptr<AudioMarker>> mMarkers;
};

} // namespace aurovel
