#pragma once
// Helpers shared by the test programs.
#include <string>
#include <vector>

namespace aurovel::test {

// A fresh private folder under the system temporary directory, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};

// AUROVEL_DATA_DIR (where presets and scripts live) points to a fresh folder of
// its own while the object lives, and back to what it was afterwards; child
// processes (the command-line tool) inherit it.
class ScopedDataFolder {
public:
    ScopedDataFolder();
    ~ScopedDataFolder();
    ScopedDataFolder(const ScopedDataFolder&) = delete;
    ScopedDataFolder& operator=(const ScopedDataFolder&) = delete;
    const std::string& path() const { return mDir.path(); }

private:
    TempDir mDir;
    bool mHadOld = false;
    std::string mOld;
};

std::string corpusPath(const std::string& name);   // ../shared/corpus/<name>
std::string dataPath(const std::string& name);     // tests/data/<name>
bool corpusAvailable();

std::vector<uint8_t> readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Runs a shell command, returns its exit status and fills `output` with stdout.
int runCommand(const std::string& command, std::string* output = nullptr);
bool toolAvailable(const std::string& tool);   // on PATH
// True in a build with AddressSanitizer, whose allocator reserves terabytes of
// address space and aborts rather than throw: limits on a child's address space
// (prlimit --as) cannot be tested there.
constexpr bool builtWithAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}
std::string shellQuote(const std::string& s);

// What aurovel-cli printed (standard output and error together) and its exit status.
struct CliResult {
    int status;
    std::string out;
};
// Runs aurovel-cli with `arguments` (quoted for the shell by the caller).
CliResult cli(const std::string& arguments);

} // namespace aurovel::test
