/*
 * Manages this process's recovery session folder, and finds, recovers and discards the journals
 * left by processes that died. A process-wide Session, guarded by its mutex, holds the folder made
 * by begin() and the flock on its lock file. begin() must succeed before folder() and
 * newJournalPath() answer anything, and end() undoes it. Other sessions are judged by their lock
 * file alone: list(), recover() and discard() work on a session folder only while they hold its
 * lock. They name its journals by an identifier that splitId() turns back into paths.
 */
#include "recovery/RecoverySession.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/TempFile.h"
#include "foundation/FileIO.h"
#include "foundation/Log.h"
#include "recovery/RecoveryJournal.h"

namespace aurovel {

namespace {

constexpr const char* kSessionPrefix = "session-";
constexpr const char* kJournalSuffix = ".journal";
constexpr const char* kLockName = "lock";

// One per process. begun records that begin() ran at all and ok that it succeeded; folder and
// lockFile mean something only while ok holds.
struct Session {
    std::mutex lock;
    bool begun = false;
    bool ok = false;
    std::string folder;
    FileDescriptor lockFile;
    // Journal numbers start at 1 and are not reused within a session: the first two calls to
    // newJournalPath() give 1.journal and 2.journal.
    std::atomic<int> nextJournal{1};
};

Session& session()
{
    static Session s;
    return s;
}

// Names in `folder` other than "." and "..", sorted; empty when the folder cannot be opened.
std::vector<std::string> entriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes only the entries one level deep; when something is left in the folder, rmdir fails and
// the folder stays.
void removeFolder(const std::string& folder)
{
    for (const std::string& name : entriesOf(folder)) ::unlink((folder + "/" + name).c_str());
    ::rmdir(folder.c_str());
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether the session in `folder` belongs to a process that has ended: its lock
// can be taken. The lock is held in `held` while the caller works on it.
bool isDead(const std::string& folder, FileDescriptor& held)
{
    // With O_NOFOLLOW a lock that is a symbolic link fails to open, so the folder is not taken for
    // a dead session.
    FileDescriptor fd(::open((folder + "/" + kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return false;   // a session still being made, or not one
    // LOCK_NB: a lock still held by a live process fails at once instead of waiting.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
    held = std::move(fd);
    return true;
}

// The folder and journal an identifier "XXXXXX-N" names, when well formed.
bool splitId(const std::string& id, std::string& folder, std::string& journal)
{
    // Example: "AbC123-3" splits at its last dash into "AbC123" and "3", giving
    // <scratch>/session-AbC123 and <scratch>/session-AbC123/3.journal. An empty part on either
    // side is refused.
    const size_t dash = id.rfind('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == id.size()) return false;
    const std::string suffix = id.substr(0, dash);
    const std::string number = id.substr(dash + 1);
    auto plain = [](const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    // Letters and digits only before the dash and digits only after it, so the built paths stay
    // one session folder deep in the scratch folder.
    if (!plain(suffix) || !std::all_of(number.begin(), number.end(), ::isdigit)) return false;
    const std::string scratch = TempFile::scratchFolder();
    if (scratch.empty()) return false;
    folder = scratch + "/" + kSessionPrefix + suffix;
    journal = folder + "/" + number + kJournalSuffix;
    return true;
}

} // namespace

bool RecoverySession::begin(std::string* error)
{
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.begun) {
        if (!s.ok && error) *error = "crash recovery could not start";
        return s.ok;
    }
    // Set before any step can fail, so a failed start is not retried: later calls report the
    // failure instead.
    s.begun = true;
    const std::string scratch = TempFile::scratchFolder(error);
    if (scratch.empty()) return false;
    std::string pattern = scratch + "/" + kSessionPrefix + "XXXXXX";
    // mkdtemp writes the chosen name into `pattern` in place, which is why `pattern` is the
    // folder's path from here on.
    if (!::mkdtemp(pattern.data())) {
        if (error) *error = "cannot create a recovery folder in " + scratch + ": " + std::strerror(errno);
        return false;
    }
    // Until this lock file exists, isDead() cannot open it, so other processes leave the new
    // folder alone.
    FileDescriptor lock(::open((pattern + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = "cannot lock the recovery folder " + pattern + ": " + std::strerror(errno);
        // A folder without its lock would look dead to other processes, so it is removed.
        removeFolder(pattern);
        return false;
    }
    s.folder = pattern;
    s.lockFile = std::move(lock);
    s.ok = true;
    // Only from here on do new temporary sample files go into the folder.
    TempFile::setKeptFolder(pattern);
    return true;
}

void RecoverySession::end()
{
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.ok) return;
    // Temporary files stop going into the folder before it is removed.
    TempFile::setKeptFolder({});
    removeFolder(s.folder);
    // The lock is given up only after the folder is gone, so no other process sees this session as
    // dead while its files are still being removed.
    s.lockFile.reset();
    s.folder.clear();
    s.ok = false;
}

std::string RecoverySession::folder()
{
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.ok ? s.folder : std::string();
}

std::string RecoverySession::newJournalPath()
{
    Session& s = session();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.ok) return {};
    return s.folder + "/" + std::to_string(s.nextJournal++) + kJournalSuffix;
}

std::vector<RecoverySession::Recoverable> RecoverySession::list()
{
    std::vector<Recoverable> found;
    const std::string scratch = TempFile::scratchFolder();
    if (scratch.empty()) return found;
    const std::string own = folder();
    // Each session-* folder other than this process's own is scanned only when its lock can be
    // taken; `held` keeps that lock until the next folder.
    for (const std::string& name : entriesOf(scratch)) {
        if (name.rfind(kSessionPrefix, 0) != 0) continue;
        const std::string sessionFolder = scratch + "/" + name;
        if (sessionFolder == own) continue;
        FileDescriptor held;
        if (!isDead(sessionFolder, held)) continue;
        bool any = false;
        for (const std::string& entry : entriesOf(sessionFolder)) {
            if (!endsWith(entry, kJournalSuffix)) continue;
            any = true;
            Recoverable r;
            // Example: folder "session-AbC123" and entry "3.journal" give the identifier
            // "AbC123-3", which splitId() turns back into the same paths.
            r.id = name.substr(std::strlen(kSessionPrefix)) + "-" + entry.substr(0, entry.size() - std::strlen(kJournalSuffix));
            r.journalPath = sessionFolder + "/" + entry;
            std::string error;
            if (auto summary = RecoveryJournal::summary(r.journalPath, &error)) {
                r.name = summary->name;
                r.seconds = summary->seconds;
                r.written = summary->written;
            } else {
                // A journal whose summary cannot be read is still listed, with its reason.
                r.problem = error;
            }
            found.push_back(std::move(r));
        }
        // A dead session without journals holds nothing to recover.
        if (!any) removeFolder(sessionFolder);
    }
    // Journals whose summary failed keep written at 0 and so come first.
    std::sort(found.begin(), found.end(), [](const Recoverable& a, const Recoverable& b) { return a.written < b.written; });
    return found;
}

bool RecoverySession::recover(const std::string& id, SoundDocument& document, std::string* error)
{
    std::string sessionFolder, journal;
    FileDescriptor held;
    // The journal must exist and its session's lock must be free. The lock is then held until
    // restore() returns, so another process neither lists nor discards this journal meanwhile.
    if (!splitId(id, sessionFolder, journal) || ::access(journal.c_str(), F_OK) != 0 || !isDead(sessionFolder, held)) {
        if (error) *error = "there is no recoverable document " + id;
        return false;
    }
    // folder() is empty when this process began no session; restore() then reads the temporary
    // files where they are.
    return RecoveryJournal::restore(journal, document, folder(), error);
}

bool RecoverySession::discard(const std::string& id)
{
    std::string sessionFolder, journal;
    FileDescriptor held;
    if (!splitId(id, sessionFolder, journal) || !isDead(sessionFolder, held)) return false;
    if (::unlink(journal.c_str()) != 0) return false;
    // Any journal left keeps the folder, and the temporary sample files in it, in place.
    const std::vector<std::string> left = entriesOf(sessionFolder);
    if (std::none_of(left.begin(), left.end(), [](const std::string& n) { return endsWith(n, kJournalSuffix); }))
        removeFolder(sessionFolder);
    return true;
}

} // namespace aurovel
