/*
 * Holds the table of aurovel-cli subcommands and the helpers they share. Usage errors return 2 and
 * file errors return 1, each after one line on stderr. Other helpers read a document with the
 * --assume option, save with a terminal progress line, and pick an audio back end. InterruptGuard
 * records the first SIGINT, SIGTERM or SIGHUP in one process-wide flag and passes that flag to
 * TerminalProgressSheet, so work in progress sees the signal. saveWithProgress and the commands
 * check the guard after a step fails or returns, so a signal is reported with exit status 128 plus
 * its number, not as an ordinary failure.
 */
#include "cli/Commands.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "cli/Arguments.h"
#include "document/SoundDocument.h"
#include "file/AssumedFormat.h"
#include "foundation/ProgressSheet.h"
#include "program/AudioBackendChoice.h"

namespace aurovel::cli {

const std::vector<Command>& commands()
{
    // A function-local static: it is built on the first call, kept for the life of the process,
    // and handed out by reference.
    static const std::vector<Command> table{
        {"info", "print the format, length and markers of a sound file", runInfo},
        {"convert", "open a sound file and save it as another", runConvert},
        {"split", "write one file per section between markers", runSplit},
        {"devices", "list the audio input and output devices", runDevices},
        {"apply", "run an effect over a sound file and save the result", runApply},
        {"effects", "list the effects and their settings", runEffects},
        {"play", "play a sound file, or part of it, on an output device", runPlay},
        {"record", "record the input device into a sound file", runRecord},
        {"spectrum", "print the average spectrum of a sound file as CSV", runSpectrum},
        {"spectrogram", "draw the spectrogram of a sound file into a PNG picture", runSpectrogram},
        {"loudness", "measure the loudness (EBU R 128) and true peak of a sound file", runLoudness},
        {"generate", "write a tone, an FM tone, noise or silence to a sound file", runGenerate},
        {"run", "run a Lua script that edits and saves documents", runRun},
        {"recover", "list or save the documents an ended editor left unsaved", runRecover},
    };
    return table;
}

bool parseSeconds(const std::string& text, double& seconds)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars takes no leading whitespace or '+'. The end check rejects trailing text, so
    // "1.5s" fails. An empty string fails with an error code. "inf" and "nan" parse but fail
    // isfinite, and negative values fail the last test.
    const auto [end, ec] = std::from_chars(first, last, seconds);
    return ec == std::errc() && end == last && std::isfinite(seconds) && seconds >= 0.0;
}

// For example, usageError("convert", "expected IN and OUT") prints "aurovel-cli convert: expected
// IN and OUT (see 'aurovel-cli convert --help')" and returns 2.
int usageError(const std::string& command, const std::string& message)
{
    std::fprintf(stderr, "aurovel-cli %s: %s (see 'aurovel-cli %s --help')\n", command.c_str(), message.c_str(),
                 command.c_str());
    return 2;
}

// The path slot can name anything. backendForCommand passes the back end's name here, giving
// "aurovel-cli: pulse: no sound server could be reached".
int fileError(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "aurovel-cli: %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

const char* const kAssumeHelp =
    "  --assume RATE,BITS,CHANNELS\n"
    "                    what a Sound Designer II file holds when its resources are\n"
    "                    missing, e.g. 44100,16,2 (the resources win where they exist)\n";

// A malformed --assume is refused with status 2 before the file is touched.
int readDocument(SoundDocument& document, const std::string& path, const Arguments& parsed, const std::string& command)
{
    OpenOptions options;
    std::string error;
    if (auto text = parsed.option("assume")) {
        options.assumedFormat = parseAssumedFormat(*text, &error);
        if (!options.assumedFormat) return usageError(command, "--assume: " + error);
    }
    // Success returns 0 and leaves error unused.
    if (document.readFromFile(path, {}, &error, options)) return 0;
    // The hint is added only when no --assume was given and the path is of a kind that could need
    // one. A failure despite a given --assume gets no hint.
    if (!options.assumedFormat && SoundDocument::needsAssumedFormat(path))
        error += "; say what it holds with --assume RATE,BITS,CHANNELS";
    return fileError(path, error);
}

// The sheet is closed whether or not the write succeeded, before any report is printed.
int saveWithProgress(SoundDocument& document, const std::string& path, const std::string& type,
                     const InterruptGuard* interrupt, const std::string& command)
{
    TerminalProgressSheet progress;
    progress.setTitle("Saving file");
    std::string error;
    const bool ok = document.writeToFile(path, type, &error, &progress);
    progress.close();
    // A pending signal takes priority over the write's own error text. The report names the
    // command and the exit status is 128 plus the signal number.
    if (!ok && interrupt && interrupt->interrupted()) return interrupt->report(command, path + " was not written");
    return ok ? 0 : fileError(path, error);
}

std::unique_ptr<AudioBackend> backendForCommand(const std::string& command, const Arguments& parsed, int& status)
{
    // Set first, so every non-null return leaves status at 0.
    status = 0;
    auto name = parsed.option("backend");
    // Without --backend, the settings choose the back end and no availability check is made here.
    if (!name) return chooseAudioBackend();
    std::unique_ptr<AudioBackend> backend = audioBackendNamed(*name);
    if (!backend) {
        status = usageError(command, "unknown back end '" + *name + "' (pulse or null)");
        return nullptr;
    }
    if (!backend->isAvailable()) {
        status = fileError(*name, "no sound server could be reached");
        return nullptr;
    }
    return backend;
}

namespace {
// These three signals match the three saved actions in mPrevious, index for index.
constexpr int kCaughtSignals[3] = {SIGINT, SIGTERM, SIGHUP};
// volatile sig_atomic_t is the type a signal handler may write and ordinary code may then read.
volatile std::sig_atomic_t gSignal = 0;
extern "C" void onInterrupt(int signalNumber)
{
    // Only the first signal is kept. SIGINT followed by SIGTERM still reports "interrupted" and
    // exits with 130.
    if (gSignal == 0) gSignal = signalNumber;
}
} // namespace

InterruptGuard::InterruptGuard()
{
    // Cleared so a signal caught under an earlier guard does not count against this one.
    gSignal = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // No further signals are blocked while the handler runs.
    sigemptyset(&action.sa_mask);
    // The previous actions are saved by index so the destructor can put each one back.
    for (int i = 0; i < 3; ++i) sigaction(kCaughtSignals[i], &action, &mPrevious[i]);
    // Progress sheets read this same flag, which is how a signal cancels a sheet's work.
    TerminalProgressSheet::setInterruptFlag(&gSignal);
}

InterruptGuard::~InterruptGuard()
{
    // The sheets are detached before the handlers are restored, so no sheet is left holding a flag
    // that is no longer being set.
    TerminalProgressSheet::setInterruptFlag(nullptr);
    for (int i = 0; i < 3; ++i) sigaction(kCaughtSignals[i], &mPrevious[i], nullptr);
}

bool InterruptGuard::interrupted() const
{
    return gSignal != 0;
}

int InterruptGuard::signalNumber() const
{
    return gSignal;
}

int InterruptGuard::exitStatus() const
{
    // For example, SIGTERM (15) gives 143.
    return gSignal != 0 ? 128 + gSignal : 0;
}

const char* InterruptGuard::signalDescription() const
{
    switch (gSignal) {
    case SIGTERM: return "terminated";
    case SIGHUP: return "hung up";
    // SIGINT, and any signal not named above, read as "interrupted".
    default: return "interrupted";
    }
}

int InterruptGuard::report(const std::string& command, const std::string& consequence) const
{
    // For example: "aurovel-cli: generate: hung up; out.wav was not written".
    std::fprintf(stderr, "aurovel-cli: %s: %s; %s\n", command.c_str(), signalDescription(), consequence.c_str());
    return exitStatus();
}

} // namespace aurovel::cli
