#pragma once
// Keeps one document's recovery journal in the session's folder while the
// document holds something a crash would lose: written after every undo step
// made, undone or redone, within kCheckInterval of a marker moved or renamed,
// and every few seconds while a recording runs, removed once the document is back at
// its saved state (saved, or undone to it) and when the document closes.
// Main thread.
#include <cstdint>
#include <string>

#include "document/DocumentExtension.h"
#include "foundation/RunLoop.h"

namespace aurovel {

class SoundDocument;

class DocumentJournal : public DocumentExtension {
public:
    // How often the journal looks for changes, and rewrites itself while recording.
    static constexpr double kCheckInterval = 0.5;
    static constexpr double kRecordingInterval = 2.0;

    // Starts journaling `document` in the current recovery session (nothing
    // when none was begun). Made once per document.
    static void attach(SoundDocument& document);
    static DocumentJournal* existing(const SoundDocument& document);

    explicit DocumentJournal(SoundDocument& document, std::string path);
    ~DocumentJournal() override;
    void documentWillClose() override;

    // Brings the journal up to date now: written when the document has unsaved
    // changes, removed when it has none.
    void update();
    const std::string& path() const { return mPath; }
    // Journal writes so far (for tests and benchmarks).
    uint64_t writes() const { return mWrites; }

private:
    void check();

    SoundDocument& mDocument;
    std::string mPath;
    RunLoop::TimerId mTimer = 0;
    bool mChanged = true;
    bool mWritten = false;
    double mLastRecordingWrite = 0.0;
    const void* mLastTracks = nullptr;
    uint64_t mWrites = 0;
    std::string mLastError;
};

} // namespace aurovel
