#pragma once
// The commands of aurovel-cli. Each returns the exit status: 0 on success, 1 when a
// file cannot be opened or saved (one line on stderr naming the file and the
// reason), 2 for a usage error.
#include <string>
#include <vector>

namespace aurovel::cli {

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
int runGenerate(const Args& args);
int runRun(const Args& args);

// Shared reporting.
int usageError(const std::string& command, const std::string& message);
int fileError(const std::string& path, const std::string& reason);

} // namespace aurovel::cli
