#pragma once
// Crash recovery across runs. A process that journals its documents (the
// editor) begins a session: a folder "session-XXXXXX" in the scratch folder,
// locked (flock) for as long as the process lives, holding one journal per
// edited document ("N.journal") and the temporary sample files made while it
// runs. A normal end removes the folder. A folder whose lock is free belongs
// to a process that died: its journals are what can be recovered, by any later
// process, through the identifiers list() gives ("XXXXXX-N").
#include <memory>
#include <string>
#include <vector>

namespace aurovel {

class SoundDocument;

class RecoverySession {
public:
    // Begins this process's session (once; later calls answer the first one's
    // result). New temporary sample files are kept in its folder from then on.
    static bool begin(std::string* error = nullptr);
    // Removes the session's folder with everything in it; temporary files are
    // made without names again. Safe to call when no session was begun.
    static void end();
    // The session's folder; empty when none was begun.
    static std::string folder();
    // A fresh journal path in the session's folder; empty when none was begun.
    static std::string newJournalPath();

    struct Recoverable {
        std::string id;           // "XXXXXX-N"
        std::string journalPath;
        std::string name;         // the document's name
        double seconds = 0.0;     // its length
        double written = 0.0;     // when its journal was last written (seconds since 1970)
        std::string problem;      // why it cannot be recovered; empty when it can
    };
    // The journals of sessions whose process has ended, oldest first. Journals
    // that cannot be read are listed with their problem.
    static std::vector<Recoverable> list();
    // Rebuilds the document `id` names into `document` (a new one). In a
    // session, its temporary files move into this session's folder. False with
    // `error` when there is no such journal or it cannot be recovered.
    static bool recover(const std::string& id, SoundDocument& document, std::string* error = nullptr);
    // Removes the journal `id` names; the session's folder goes with its last
    // journal. False when there is no such journal.
    static bool discard(const std::string& id);
};

} // namespace aurovel
