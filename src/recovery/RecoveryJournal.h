#pragma once
// A document's crash-recovery journal: a small JSON file holding what a crash
// would lose, since the samples themselves stay in files that do not change:
// each track as a list of clips (a channel of a source file, a run of a kept
// temporary sample file, or silence), the markers, the rate, sample size,
// format settings, name and file. Source files are named by path together with
// their identity (device, inode, size, modification time), so that a file
// changed since cannot be read back as if it were the same.
//
// A journal is replaced atomically (written beside it, then renamed), so a
// reader sees the previous journal or the next, never half of one.
#include <cstdint>
#include <optional>
#include <string>

namespace aurovel {

class SoundDocument;

class RecoveryJournal {
public:
    // The journal of `document` as it is now. A recording under way is placed
    // where it will land, marked as growing: recovery takes every whole sample
    // its files hold. Nothing (with `error`) when a clip's samples are in no
    // file the journal can name.
    static std::optional<std::string> textOfDocument(SoundDocument& document, std::string* error = nullptr);

    // Replaces the journal at `path` with `text` atomically.
    static bool write(const std::string& path, const std::string& text, std::string* error = nullptr);

    // What a listing shows of a journal, without opening its files.
    struct Summary {
        std::string name;        // the document's name
        double seconds = 0.0;    // its length
        double written = 0.0;    // when the journal was written (seconds since 1970)
    };
    static std::optional<Summary> summary(const std::string& path, std::string* error = nullptr);

    // Rebuilds the document the journal at `path` describes into `document`
    // (a new one), which is left edited, without undo steps. Temporary sample
    // files are moved into `keptFolder` and owned by the document from then on
    // when it is not empty; otherwise they are read where they are and left
    // there. False (with `error` naming the file) when a source file is gone or
    // changed, a temporary file is missing, or the journal is damaged; the
    // document is then unchanged.
    static bool restore(const std::string& path, SoundDocument& document, const std::string& keptFolder,
                        std::string* error = nullptr);
};

} // namespace aurovel
