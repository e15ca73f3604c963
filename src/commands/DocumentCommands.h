#pragma once
// The editing commands of a document window without the window: what each
// command does to the document, the name of its undo step, and whether its menu
// item is enabled or checked now. The editor's window owns one and routes its
// menu items here; scripts and tests call it directly.
//
// A command reads and changes the selection through a SelectionHost (the
// window's main view, or a plain value in tests). Selection changes made by a
// command join its undo step, so undoing an edit also puts back the selection.
#include <cstdint>
#include <memory>
#include <string>

#include "values/SoundSelection.h"
#include "values/FrameRange.h"

namespace aurovel {

class AudioClip;
class AudioMarker;
class ProgressSheet;
class SoundDocument;

class SelectionHost {
public:
    virtual ~SelectionHost() = default;
    virtual SoundSelection selection() const = 0;
    // Time range and tracks.
    virtual void setSelection(const SoundSelection& selection) = 0;
    // The time range only; the selected tracks stay.
    virtual void setSelectionTimes(double start, double end) = 0;
    // The whole sound on every track.
    virtual void selectAll() = 0;
};

// Whether a menu item is enabled and carries a check mark.
struct MenuItemState {
    bool enabled = true;
    bool checked = false;
};

class DocumentCommands {
public:
    DocumentCommands(SoundDocument& document, SelectionHost& host);

    SoundDocument& document() const { return mDocument; }

    // A menu title as an undo name: a trailing "..." is dropped unless that is
    // all there is.
    static std::string undoName(const std::string& title);
    // Names the undo step being built (or the last one) after a menu title.
    void setActionName(const std::string& title);
    // "Undo Cut" / "Undo", "Redo Cut" / "Redo".
    std::string undoMenuTitle() const;
    std::string redoMenuTitle() const;

    // The selection's frames, held inside the document.
    FrameRange selectedFrames() const;
    bool isSelectionEmpty() const;

    // Undoable: the time range becomes [start, end) and undoing puts back the old one.
    void setSelectionStart(double start, double end);
    // Undoable: the selection (times and tracks) becomes `selection`; undoing
    // puts back the current one.
    void setUndoableSelection(const SoundSelection& selection);
    // Replaces the selected range of every selected track by the clip (none:
    // removes the range).
    void replaceSelectionWithClip(const std::shared_ptr<AudioClip>& clip);

    // Clipboard and range edits; each names its undo step after `title`.
    void copy();
    void cut(const std::string& title = "Cut");
    // Paste over the selection, converted to the document's rate (`progress` may
    // cancel). False, with the document unchanged, when the conversion failed or
    // was cancelled (`error` says why when it failed). Clipboard tracks beyond
    // the document's last track are left out; `notice` then says so.
    bool paste(const std::string& title = "Paste", ProgressSheet* progress = nullptr, std::string* error = nullptr,
               std::string* notice = nullptr);
    // The notice for a paste that left out clipboard tracks: `pasted` of the
    // clipboard's `held` tracks fit.
    static std::string tracksLeftOutNotice(int32_t pasted, int32_t held);
    void deleteSelection(const std::string& title = "Delete");
    // Silence over a range, keeping its length and the selection.
    void clear(const std::string& title = "Clear");
    // Keeps only the selection: its tracks, its range, the markers inside it.
    void crop(const std::string& title = "Crop");
    void selectAll();
    void undo();
    void redo();

    void insertTrack(const std::string& title = "Insert Track");
    void removeTrack(const std::string& title = "Remove Track");
    // A marker at the playing or recording position, at a cursor, or a "Start"
    // and "End" pair around a range. The marker operations name the step.
    void insertMarker();
    void deleteAllMarkers(const std::string& title = "Delete All Markers");
    // Undoable: the marker moves to `position`; undo and redo come back here.
    void setPositionOfMarker(const std::shared_ptr<AudioMarker>& marker, int64_t position);
    // A drag that moved the marker from `startPosition` to where it is now ends:
    // one undo step "Move Marker" (none when it did not move).
    void endMarkerDrag(const std::shared_ptr<AudioMarker>& marker, int64_t startPosition);
    // Undoable, as the step "Rename Marker"; the same name makes no step.
    void setNameOfMarker(const std::shared_ptr<AudioMarker>& marker, const std::string& name);

    // The state of the menu item for a command ("cut", "paste", "removeTrack",
    // "takeSampleRateValueFrom" with its rate as `tag`, ...). A suffix after ':'
    // tells apart items of one command ("takeSampleRateValueFrom:44100") and is
    // ignored here. Items this class does not know are enabled.
    MenuItemState validate(const std::string& action, double tag = 0.0) const;

private:
    class SelectionUndo;

    SoundDocument& mDocument;
    SelectionHost& mHost;
    // Selection steps left on the undo stack do nothing once this is gone
    // (scripts make short-lived commands over a selection of their own).
    std::shared_ptr<int> mLifetime = std::make_shared<int>(0);
};

} // namespace aurovel
