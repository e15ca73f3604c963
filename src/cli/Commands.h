#pragma once
// The commands of aurovel-cli. Each returns the exit status: 0 on success, 1 when a
// file cannot be opened or saved (one line on stderr naming the file and the
// reason), 2 for a usage error.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioBackend.h"

namespace aurovel {
class SoundDocument;
}

namespace aurovel::cli {

class Arguments;

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* summary;
    int (*run)(const Args& args);
};

const std::vector<Command>& commands();

int runInfo(const Args& args);
int runConvert(const Args& args);
int runSplit(const Args& args);
int runDevices(const Args& args);
int runApply(const Args& args);
int runEffects(const Args& args);
int runPlay(const Args& args);
int runRecord(const Args& args);
int runSpectrum(const Args& args);
int runSpectrogram(const Args& args);
int runLoudness(const Args& args);
int runGenerate(const Args& args);
int runRun(const Args& args);
int runRecover(const Args& args);

// A number of seconds, 0 or more, written as a plain decimal ("1.5").
bool parseSeconds(const std::string& text, double& seconds);

// Shared reporting.
int usageError(const std::string& command, const std::string& message);
int fileError(const std::string& path, const std::string& reason);

// Reads `path` into `document`, taking what a headerless file does not say from
// the option --assume RATE,BITS,CHANNELS of `parsed`. 0, or the status after
// reporting why: 2 for a malformed --assume, 1 when the file cannot be read (with
// a hint at --assume when that would open it).
int readDocument(SoundDocument& document, const std::string& path, const Arguments& parsed, const std::string& command);
// The help line of --assume, for the commands that read a file.
extern const char* const kAssumeHelp;
class InterruptGuard;

// Saves the document as `path` of `type` with a progress line on the terminal;
// 0, or 1 after reporting why it could not be saved. With `interrupt`, a signal
// stops the save: nothing is written, `command` is named in the report, and the
// answer is the signal's exit status.
int saveWithProgress(SoundDocument& document, const std::string& path, const std::string& type,
                     const InterruptGuard* interrupt = nullptr, const std::string& command = {});

// The back end that --backend names, else the one the settings choose. Null when
// the name is unknown (`status` 2, reported) or its server does not answer
// (`status` 1, reported).
std::unique_ptr<AudioBackend> backendForCommand(const std::string& command, const Arguments& parsed, int& status);

// While one lives, Ctrl-C (SIGINT), SIGTERM and SIGHUP set interrupted() instead
// of ending the process, and cancel the progress sheets of the work under way;
// the handlers before it come back when it goes.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    bool interrupted() const;
    // The signal that arrived first; 0 while none has.
    int signalNumber() const;
    // The status a process ended by that signal reports: 128 + its number
    // (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP); 0 while none has arrived.
    int exitStatus() const;
    // "interrupted", "terminated" or "hung up", for the line that says what stopped.
    const char* signalDescription() const;
    // Says on stderr what the signal stopped ("aurovel-cli: convert: interrupted;
    // out.wav was not written") and answers exitStatus().
    int report(const std::string& command, const std::string& consequence) const;

private:
    struct sigaction mPrevious[3];
};

} // namespace aurovel::cli
