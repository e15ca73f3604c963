#include "TestSupport.h"

#include "program/AudioBackendChoice.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

namespace aurovel::test {

namespace {

// Every test runs in its own process, several at once: each process gets its own
// settings and presets folders (under the ones the test runner names), so that a
// setting one test writes is never read by another.
struct PrivateFolders {
    std::string root;
    PrivateFolders()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "aurovel-test-home-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        root = pattern;
        setenv("AUROVEL_CONFIG_DIR", (root + "/config").c_str(), 1);
        setenv("AUROVEL_DATA_DIR", (root + "/data").c_str(), 1);
    }
    ~PrivateFolders()
    {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
};
const PrivateFolders gPrivateFolders;

} // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "aurovel-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    mPath = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

std::string corpusPath(const std::string& name) { return std::string(AUROVEL_CORPUS_DIR) + "/" + name; }
std::string dataPath(const std::string& name) { return std::string(AUROVEL_TEST_DATA_DIR) + "/" + name; }
bool corpusAvailable() { return std::filesystem::is_directory(AUROVEL_CORPUS_DIR); }

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int runCommand(const std::string& command, std::string* output)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buffer;
    std::string text;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), n);
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool toolAvailable(const std::string& tool)
{
    return runCommand("command -v " + shellQuote(tool) + " >/dev/null 2>&1") == 0;
}

std::string shellQuote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

CliResult cli(const std::string& arguments)
{
    CliResult r;
    r.status = runCommand(shellQuote(AUROVEL_CLI_PATH) + " " + arguments + " 2>&1", &r.out);
    return r;
}

ScopedDataFolder::ScopedDataFolder()
{
    if (const char* old = std::getenv("AUROVEL_DATA_DIR")) {
        mHadOld = true;
        mOld = old;
    }
    setenv("AUROVEL_DATA_DIR", mDir.path().c_str(), 1);
}

ScopedDataFolder::~ScopedDataFolder()
{
    if (mHadOld) setenv("AUROVEL_DATA_DIR", mOld.c_str(), 1);
    else unsetenv("AUROVEL_DATA_DIR");
}

} // namespace aurovel::test

namespace {
// Tests never touch the user's own settings: unless the runner chose a folder,
// settings go to a private one for this process.
struct PrivateConfigFolder {
    PrivateConfigFolder()
    {
        if (std::getenv("AUROVEL_CONFIG_DIR")) return;
        static aurovel::test::TempDir folder;
        setenv("AUROVEL_CONFIG_DIR", folder.path().c_str(), 1);
        setenv("AUROVEL_DATA_DIR", folder.path().c_str(), 1);
    }
} privateConfigFolder;
} // namespace

namespace {
// Test programs choose their audio back end as the command-line tool does.
struct BackendChoice {
    BackendChoice() { aurovel::installAudioBackendChoice(); }
} backendChoice;
} // namespace
