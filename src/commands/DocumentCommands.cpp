/*
 * Runs the editing commands of a document window against a SoundDocument, reading and setting the
 * selection through a SelectionHost. Each edit opens an UndoManager::Group, so its document
 * changes, its selection change and its action name form one undo step. Inverses are registered as
 * closures that register their own inverse when they run, so undo and redo keep alternating.
 * SelectionUndo captures the selection before and after an edit. The shared mLifetime lets
 * selection closures left on the stack do nothing once this object is gone. validate maps menu
 * item names to enabled and checked states from the transport, the clipboard and the undo manager.
 */
#include "commands/DocumentCommands.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "document/AudioClip.h"
#include "values/AudioMarker.h"
#include "document/AudioTrack.h"
#include "document/ClipboardClip.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/UndoManager.h"
#include "transport/AudioPlayFromFile.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel {

// Holds references only; neither the document nor the host is owned.
DocumentCommands::DocumentCommands(SoundDocument& document, SelectionHost& host) : mDocument(document), mHost(host) {}

// Makes the selection change of an edit part of its undo step. Made before the
// edit, so its inverse runs last when undoing (the selection from before the
// edit comes back once the audio and tracks are back) and first when redoing;
// the selection the edit made is taken when this goes out of scope.
class DocumentCommands::SelectionUndo {
public:
    explicit SelectionUndo(DocumentCommands& commands)
        : mCommands(commands), mAfter(std::make_shared<SoundSelection>())
    {
        commands.mDocument.undoManager().registerUndo(
            [&commands, alive = std::weak_ptr<int>(commands.mLifetime), before = commands.mHost.selection(),
             after = mAfter] { swap(commands, alive, before, *after); });
    }
    ~SelectionUndo() { *mAfter = mCommands.mHost.selection(); }
    SelectionUndo(const SelectionUndo&) = delete;
    SelectionUndo& operator=(const SelectionUndo&) = delete;

private:
    // Sets `to` and registers the opposite swap with the roles exchanged, so each undo creates the
    // redo and each redo creates the next undo.
    static void swap(DocumentCommands& commands, const std::weak_ptr<int>& alive, const SoundSelection& to,
                     const SoundSelection& from)
    {
        // Once the commands are destroyed, nothing is set and nothing is re-registered, so the
        // chain of steps ends here.
        if (alive.expired()) return;
        commands.mHost.setSelection(to);
        commands.mDocument.undoManager().registerUndo(
            [&commands, alive, to, from] { swap(commands, alive, from, to); });
    }

    DocumentCommands& mCommands;
    std::shared_ptr<SoundSelection> mAfter;
};

// "Crop..." gives "Crop", "Paste" stays "Paste", and "..." alone stays "..." because the title
// must be longer than the three dots.
std::string DocumentCommands::undoName(const std::string& title)
{
    const std::string dots = "...";
    if (title.size() > dots.size() && title.compare(title.size() - dots.size(), dots.size(), dots) == 0)
        return title.substr(0, title.size() - dots.size());
    return title;
}

void DocumentCommands::setActionName(const std::string& title)
{
    mDocument.undoManager().setActionName(undoName(title));
}

std::string DocumentCommands::undoMenuTitle() const
{
    const UndoManager& undo = mDocument.undoManager();
    // An undo step that has no name still shows the plain "Undo".
    return undo.canUndo() && !undo.undoActionName().empty() ? "Undo " + undo.undoActionName() : "Undo";
}

std::string DocumentCommands::redoMenuTitle() const
{
    const UndoManager& undo = mDocument.undoManager();
    return undo.canRedo() && !undo.redoActionName().empty() ? "Redo " + undo.redoActionName() : "Redo";
}

FrameRange DocumentCommands::selectedFrames() const
{
    const SoundSelection sel = mHost.selection();
    return framesBetween(sel.startTime, sel.endTime, mDocument.sampleRate(), mDocument.numFrames());
}

bool DocumentCommands::isSelectionEmpty() const
{
    const SoundSelection sel = mHost.selection();
    // Written as a negated greater-than, so a NaN time also counts as empty.
    return !(sel.endTime > sel.startTime) || sel.numTracks < 1;
}

void DocumentCommands::setSelectionStart(double start, double end)
{
    // Only the times are replaced; the inverse calls this method again, which registers the redo
    // in turn.
    const SoundSelection old = mHost.selection();
    mHost.setSelectionTimes(start, end);
    mDocument.undoManager().registerUndo(
        [this, oldStart = old.startTime, oldEnd = old.endTime] { setSelectionStart(oldStart, oldEnd); });
}

void DocumentCommands::setUndoableSelection(const SoundSelection& selection)
{
    UndoManager::Group group(mDocument.undoManager());
    // Declared after the group, so it is destroyed first and records the new selection while the
    // group is still open.
    SelectionUndo selectionUndo(*this);
    mHost.setSelection(selection);
}

void DocumentCommands::replaceSelectionWithClip(const std::shared_ptr<AudioClip>& clip)
{
    const SoundSelection sel = mHost.selection();
    const FrameRange range = selectedFrames();
    // Every track from firstTrack through firstTrack + numTracks - 1 gets the same frame range.
    for (int32_t t = sel.firstTrack; t < sel.firstTrack + sel.numTracks; ++t) {
        // With no clip, an empty ClipList is passed, so the range is removed and later audio moves
        // left.
        if (clip) mDocument.replaceDataAtOffset(range.start, range.length(), t, clip);
        else mDocument.replaceDataAtOffset(range.start, range.length(), t, ClipList{});
    }
}

void DocumentCommands::copy()
{
    const SoundSelection sel = mHost.selection();
    const FrameRange range = selectedFrames();
    // The clipboard clip takes the document's rate and gets one track per selected track, in
    // order.
    auto clip = ClipboardClip::clipWithSampleRate(mDocument.sampleRate());
    // Zero selected tracks are only logged; the clipboard is still replaced, by a clip with no
    // tracks.
    if (sel.numTracks < 1) Log::write("SoundController copy: number of tracks in selection is less than one.");
    for (int32_t i = 0; i < sel.numTracks; ++i)
        clip->addTrackWithClips(mDocument.clipsAtOffset(range.start, range.length(), sel.firstTrack + i));
    MarkerList copied;
    for (const auto& marker : *mDocument.markers()) {
        const int64_t p = marker->position();
        // Both ends are inclusive, and positions become relative to the range. With range
        // 1000..5000, a marker at 3000 is copied at 2000 and one at 5000 is copied at 4000.
        if (range.start <= p && p <= range.end)
            copied.push_back(std::make_shared<AudioMarker>(marker->ident(), p - range.start, marker->name()));
    }
    clip->addMarkers(std::move(copied));
    AudioClipboard::clipboard().setContents(clip);
}

void DocumentCommands::cut(const std::string& title)
{
    // An empty selection leaves the clipboard and the undo stack untouched.
    if (isSelectionEmpty()) return;
    // Copy registers nothing, and the group that deleteSelection opens nests inside this one, so
    // the whole cut is a single step.
    UndoManager::Group group(mDocument.undoManager());
    copy();
    deleteSelection(title);
    setActionName(title);
}

std::string DocumentCommands::tracksLeftOutNotice(int32_t pasted, int32_t held)
{
    // pasted 2, held 3 gives "Only 2 of the 3 tracks on the clipboard were pasted"; pasted 1, held
    // 2 gives "...of the 2 tracks... was pasted".
    const std::string tracks = held == 1 ? " track" : " tracks";
    const std::string verb = pasted == 1 ? " was" : " were";
    return "Only " + std::to_string(pasted) + " of the " + std::to_string(held) + tracks +
           " on the clipboard" + verb +
           " pasted: the sound has no more tracks from the first selected track on. "
           "Paste Special adds the tracks that are missing.";
}

bool DocumentCommands::paste(const std::string& title, ProgressSheet* progress, std::string* error,
                             std::string* notice)
{
    std::shared_ptr<ClipboardClip> contents = AudioClipboard::clipboard().contents();
    UndoManager::Group group(mDocument.undoManager());
    // Created only once the conversion has succeeded, so a failed paste registers no selection
    // step. Declared after the group, it is destroyed first.
    std::optional<SelectionUndo> selectionUndo;
    if (contents && contents->numTracks() > 0) {
        const SoundSelection sel = mHost.selection();
        const double rate = mDocument.sampleRate();
        const FrameRange range = selectedFrames();
        // Tracks past the document's last one are not pasted.
        const int32_t n = std::min<int32_t>(contents->numTracks(),
                                            static_cast<int32_t>(mDocument.countOfTracks()) - sel.firstTrack);
        std::string reason;
        // Conversion happens before any change, so an early return leaves the audio as it was.
        TrackList tracks = n > 0 ? contents->tracks(n, rate, progress, &reason) : TrackList{};
        if (n < 1) {
            if (error) *error = "There is no track to paste into.";
            return false;
        }
        if (static_cast<int32_t>(tracks.size()) < n) {
            // A conversion that came back short changes nothing.
            if (error) *error = reason;
            return false;
        }
        if (n < contents->numTracks() && notice) *notice = tracksLeftOutNotice(n, contents->numTracks());
        selectionUndo.emplace(*this);
        int64_t inserted = 0;
        // Each pasted track replaces the selected range of its matching document track, starting
        // at firstTrack.
        for (int32_t i = 0; i < n; ++i) {
            const AudioTrack& track = *tracks[static_cast<size_t>(i)];
            mDocument.replaceDataAtOffset(range.start, range.length(), sel.firstTrack + i, track.clips());
            // Keeps the length of the last pasted track; that length sets the new selection end.
            inserted = track.length();
        }
        // Marker positions are converted to the document's rate and then shifted by the paste
        // offset.
        for (const auto& marker : contents->markersAtSampleRate(rate)) {
            mDocument.addMarker(
                std::make_shared<AudioMarker>(marker->ident(), marker->position() + range.start, marker->name()));
        }
        SoundSelection selection = sel;
        selection.numTracks = n;
        // Example: 44100 inserted frames at 44100 Hz put the end 1.0 s after the start; the first
        // track and the start time stay the same.
        selection.endTime = selection.startTime + static_cast<double>(inserted) / rate;
        mHost.setSelection(selection);
    }
    // An empty clipboard changes nothing, but the step is still named and true is returned.
    setActionName(title);
    return true;
}

void DocumentCommands::deleteSelection(const std::string& title)
{
    if (isSelectionEmpty()) return;
    UndoManager::Group group(mDocument.undoManager());
    // Read before the audio is removed; the selection then collapses, undoably, to a cursor at
    // that start.
    const double start = mHost.selection().startTime;
    replaceSelectionWithClip(nullptr);
    setSelectionStart(start, start);
    setActionName(title);
}

void DocumentCommands::clear(const std::string& title)
{
    if (isSelectionEmpty()) return;
    UndoManager::Group group(mDocument.undoManager());
    const FrameRange range = selectedFrames();
    // Silence of the same length keeps later audio and the selection in place. A range of zero
    // frames makes no edit, but the step is still named.
    if (range.length() > 0) replaceSelectionWithClip(AudioClip::silence(range.length()));
    setActionName(title);
}

void DocumentCommands::crop(const std::string& title)
{
    const SoundSelection sel = mHost.selection();
    const FrameRange range = selectedFrames();
    const TrackArray installed = mDocument.tracks();
    // The track span is clamped to the document. Example: firstTrack 1, numTracks 5 and 3 tracks
    // give first 1 and last 3, so tracks 1 and 2 are kept.
    const int32_t first = std::clamp<int32_t>(sel.firstTrack, 0, static_cast<int32_t>(installed->size()));
    const int32_t last = std::clamp<int32_t>(sel.firstTrack + sel.numTracks, first, static_cast<int32_t>(installed->size()));
    // Returns before any group opens, so an empty span leaves no undo step.
    if (last <= first) return;

    auto kept = std::make_shared<TrackList>();
    for (int32_t t = first; t < last; ++t) {
        const AudioTrack& old = *(*installed)[static_cast<size_t>(t)];
        auto track = AudioTrack::track();
        // A track whose range yields no clips stays empty; volume is carried over, but panning is
        // reset below.
        if (auto clips = old.clipsAtOffset(range.start, range.length())) track->setClips(std::move(*clips));
        track->setScalarVolume(old.scalarVolume());
        kept->push_back(track);
    }
    // The kept tracks are panned as a document's tracks are when it opens.
    for (size_t i = 0; i < kept->size(); ++i)
        (*kept)[i]->setPanning(kept->size() == 1 ? 0.0f : (i % 2 == 0 ? -1.0f : 1.0f));

    UndoManager::Group group(mDocument.undoManager());
    SelectionUndo selectionUndo(*this);
    mDocument.setTracks(kept);
    // Markers outside the kept range go; the others move with the audio.
    MarkerList markers = mDocument.mutableCopyOfMarkers();
    SoundDocument::removeMarkers(markers, range.end, INT64_MAX);
    SoundDocument::removeMarkers(markers, INT64_MIN, range.start);
    // Example: with the range starting at 1000, a marker at 1100 moves to 100.
    SoundDocument::shiftMarkers(markers, range.start, -range.start);
    mDocument.setMarkers(std::move(markers));
    // Called while selectionUndo is still alive, so the whole cropped sound is what redo selects.
    mHost.selectAll();
    setActionName(title);
}

void DocumentCommands::selectAll()
{
    mHost.selectAll();
}

void DocumentCommands::undo()
{
    mDocument.undoManager().undo();
}

void DocumentCommands::redo()
{
    mDocument.undoManager().redo();
}

void DocumentCommands::insertTrack(const std::string& title)
{
    UndoManager::Group group(mDocument.undoManager());
    auto track = AudioTrack::track();
    // The pan comes from an index equal to the current track count.
    track->setPanning(static_cast<float>(SoundDocument::defaultPanForTrackIndex(
        static_cast<int32_t>(mDocument.countOfTracks()))));
    mDocument.insertInTracks(track);
    setActionName(title);
}

void DocumentCommands::removeTrack(const std::string& title)
{
    const uint32_t count = mDocument.countOfTracks();
    // A document always keeps at least one track; the last track is the one removed.
    if (count < 2) return;
    UndoManager::Group group(mDocument.undoManager());
    mDocument.removeFromTracksAtIndex(static_cast<int32_t>(count - 1));
    setActionName(title);
}

void DocumentCommands::insertMarker()
{
    const double rate = mDocument.sampleRate();
    // The label counts the existing markers, so with 2 markers it is "Marker 3".
    const std::string label = "Marker " + std::to_string(mDocument.markers()->size() + 1);
    const SoundDocumentTransport* transport = SoundDocumentTransport::existing(mDocument);
    // While playing or recording, the marker goes at the cue time, whatever the selection is.
    if (transport && (transport->player() || transport->recorder())) {
        mDocument.addMarker(std::make_shared<AudioMarker>(0, frameForTime(transport->cueTime(), rate), label));
        return;
    }
    const SoundSelection sel = mHost.selection();
    if (!(sel.endTime > sel.startTime)) {
        mDocument.addMarker(std::make_shared<AudioMarker>(0, frameForTime(sel.startTime, rate), label));
        return;
    }
    // Only the Start and End pair opens a group here, so the two markers undo together.
    UndoManager::Group group(mDocument.undoManager());
    mDocument.addMarker(std::make_shared<AudioMarker>(0, frameForTime(sel.startTime, rate), "Start"));
    mDocument.addMarker(std::make_shared<AudioMarker>(0, frameForTime(sel.endTime, rate), "End"));
}

void DocumentCommands::deleteAllMarkers(const std::string& title)
{
    if (mDocument.markers()->empty()) return;
    UndoManager::Group group(mDocument.undoManager());
    mDocument.removeAllMarkers();
    setActionName(title);
}

void DocumentCommands::setPositionOfMarker(const std::shared_ptr<AudioMarker>& marker, int64_t position)
{
    const int64_t old = marker->position();
    // An unchanged position registers nothing. Otherwise the inverse calls this method again, so
    // undo and redo alternate.
    if (position == old) return;
    marker->setPosition(position);
    mDocument.undoManager().registerUndo([this, marker, old] { setPositionOfMarker(marker, old); });
}

void DocumentCommands::endMarkerDrag(const std::shared_ptr<AudioMarker>& marker, int64_t startPosition)
{
    // During the drag the marker moves without undo steps; this registers a single inverse back to
    // the starting position.
    if (marker->position() == startPosition) return;
    UndoManager::Group group(mDocument.undoManager());
    mDocument.undoManager().registerUndo(
        [this, marker, startPosition] { setPositionOfMarker(marker, startPosition); });
    setActionName("Move Marker");
}

void DocumentCommands::setNameOfMarker(const std::shared_ptr<AudioMarker>& marker, const std::string& name)
{
    const std::optional<std::string> old = marker->name();
    // A marker with no name never equals `name`, so naming it always makes a step.
    if (old == name) return;
    UndoManager::Group group(mDocument.undoManager());
    mDocument.undoManager().registerUndo([this, marker, old] {
        // A marker that had no name has its name cleared instead.
        if (old) setNameOfMarker(marker, *old);
        else marker->setName(std::nullopt);
    });
    marker->setName(name);
    setActionName("Rename Marker");
}

MenuItemState DocumentCommands::validate(const std::string& item, double tag) const
{
    // Items of one command that differ by their tag are told apart by a suffix:
    // "takeSampleRateValueFrom:44100" validates as "takeSampleRateValueFrom".
    const std::string action = item.substr(0, item.find(':'));
    const SoundDocumentTransport* transport = SoundDocumentTransport::existing(mDocument);
    const bool playing = transport && transport->player();
    const bool recording = transport && transport->recorder();
    const bool paused = transport && transport->isPaused();
    const bool hasSound = mDocument.totalTime() > 0.0;
    if (action == "cut" || action == "copy" || action == "delete" || action == "clear" || action == "crop")
        return {!isSelectionEmpty(), false};
    if (action == "paste" || action == "pasteSpecial") return {AudioClipboard::clipboard().hasContent(), false};
    if (action == "undo") return {mDocument.undoManager().canUndo(), false};
    if (action == "redo") return {mDocument.undoManager().canRedo(), false};
    if (action == "selectAll") return {hasSound, false};
    // Play starts, or resumes a paused playback; Record likewise for recording.
    if (action == "play") return {hasSound && !recording && (!playing || paused), false};
    if (action == "record") return {!playing && (!recording || paused), false};
    if (action == "stop") return {playing || recording, false};
    // Pause is enabled while playing or recording, and checked when that transport is paused.
    if (action == "pause") return {playing || recording, (playing || recording) && paused};
    if (action == "loop") return {true, transport && transport->loops()};
    if (action == "mixdownToMono" || action == "removeTrack") return {mDocument.countOfTracks() >= 2, false};
    if (action == "deleteAllMarkers") return {!mDocument.markers()->empty(), false};
    // The tag is cast to an integer before the comparison, so 16.0 matches a sample size of 16.
    if (action == "takeSampleSizeValueFrom") return {true, mDocument.sampleSize() == static_cast<int32_t>(tag)};
    if (action == "takeSampleRateValueFrom") return {true, mDocument.sampleRate() == tag};
    // Unknown items get the default: enabled and unchecked.
    return {};
}

} // namespace aurovel
