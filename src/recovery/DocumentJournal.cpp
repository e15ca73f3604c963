/*
 * Keeps one document's recovery journal current. Undo-manager changes call update() at once, while
 * marker changes and a stopped recording only set mChanged for the periodic check() to act on.
 * check() also notices a replaced track array and, while recording, forces a rewrite every
 * kRecordingInterval. update() writes the journal when something unsaved exists and removes it
 * otherwise; documentWillClose() stops the observers and the timer and deletes the file.
 */
#include "recovery/DocumentJournal.h"

#include <chrono>
#include <unistd.h>

#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "recovery/RecoveryJournal.h"
#include "recovery/RecoverySession.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel {

namespace {

// Only its address matters: it is the key under which the journal is stored as the document's
// extension.
const char kJournalKey = 0;

double monotonicSeconds()
{
    using namespace std::chrono;
    // A steady clock, so changes to the wall clock do not shift the recording interval.
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void DocumentJournal::attach(SoundDocument& document)
{
    // A second attach() for the same document does nothing.
    if (existing(document)) return;
    const std::string path = RecoverySession::newJournalPath();
    // An empty path means no recovery session is running, so the document goes without a journal.
    if (path.empty()) return;
    document.setExtension(&kJournalKey, std::make_unique<DocumentJournal>(document, path));
}

DocumentJournal* DocumentJournal::existing(const SoundDocument& document)
{
    return static_cast<DocumentJournal*>(document.extension(&kJournalKey));
}

DocumentJournal::DocumentJournal(SoundDocument& document, std::string path) : mDocument(document), mPath(std::move(path))
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, "undoManagerDidChange", &mDocument.undoManager(), [this](const Notification&) { update(); });
    // A marker dragged posts a change per move: written by the next check.
    center.addObserver(this, "markersDidChange", &mDocument, [this](const Notification&) { mChanged = true; });
    center.addObserver(this, "recordingDidStop", nullptr, [this](const Notification&) { mChanged = true; });
    mTimer = RunLoop::main().addTimer(kCheckInterval, true, [this] { check(); });
    // Writes or removes the file at once, without waiting for the first timer tick.
    update();
}

DocumentJournal::~DocumentJournal()
{
    // Also runs when the extension is destroyed; after an earlier documentWillClose() it finds the
    // timer id at 0 and only repeats the unlink.
    documentWillClose();
}

void DocumentJournal::documentWillClose()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (mTimer != 0) {
        RunLoop::main().cancelTimer(mTimer);
        mTimer = 0;
    }
    ::unlink(mPath.c_str());
    mWritten = false;
}

void DocumentJournal::check()
{
    const SoundDocumentTransport* transport = SoundDocumentTransport::existing(mDocument);
    const bool recording = transport && transport->recorder();
    if (recording && monotonicSeconds() - mLastRecordingWrite >= kRecordingInterval) mChanged = true;
    // Compares the identity of the track array, not its contents: a different array means the
    // tracks were replaced.
    if (mDocument.tracks().get() != mLastTracks) mChanged = true;
    if (mChanged) update();
}

void DocumentJournal::update()
{
    const SoundDocumentTransport* transport = SoundDocumentTransport::existing(mDocument);
    const bool recording = transport && transport->recorder();
    mLastTracks = mDocument.tracks().get();
    mChanged = false;
    // Nothing unsaved and no recording: any earlier journal is removed so that recovery will not
    // offer it.
    if (!mDocument.isDocumentEdited() && !recording) {
        if (mWritten) ::unlink(mPath.c_str());
        mWritten = false;
        return;
    }
    std::string error;
    std::optional<std::string> text = RecoveryJournal::textOfDocument(mDocument, &error);
    // On failure `error` holds the reason from whichever of the two steps failed.
    if (text && RecoveryJournal::write(mPath, *text, &error)) {
        mWritten = true;
        ++mWrites;
        if (recording) mLastRecordingWrite = monotonicSeconds();
        mLastError.clear();
        return;
    }
    // Logged once per distinct failure; the journal written before stays.
    if (error != mLastError) Log::format("The recovery journal of %s is not updated: %s", mDocument.displayName().c_str(), error.c_str());
    mLastError = error;
}

} // namespace aurovel
