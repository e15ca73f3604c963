#pragma once
// A private single-channel file of 32-bit float samples behind a 64-byte header,
// written while new audio is produced and read at random offsets afterwards. It
// lives in the scratch folder without a name, through its descriptor only, so it
// goes when the last clip using it is gone or the process ends, however it ends.
//
// While a kept folder is set (the editor's crash-recovery session), new files
// are made there under a name instead, so that they outlive a crash; such a
// file is removed when the last clip using it is gone.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/FileIO.h"

namespace aurovel {

class TempFile {
public:
    static constexpr uint32_t kHeaderLength = 64;

    // Creates the file and writes its header; nullptr (with `error`) on failure.
    static std::shared_ptr<TempFile> create(double sampleRate, std::string* error = nullptr);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Appends bytes at the end. False (with errorMessage()) when the write fails
    // or is short, e.g. on a full disk; the file then keeps its previous length.
    bool appendData(const void* bytes, size_t count);
    // Up to `count` bytes at `offset`; fewer at the end of the file.
    std::vector<uint8_t> dataAtOffset(uint64_t offset, uint32_t count);
    size_t readAtOffset(uint64_t offset, void* destination, size_t count);
    uint64_t length();
    // The scratch folder the file lives in (it has no name of its own).
    const std::string& path() const { return mPath; }
    // The file's own path in the kept folder; empty for a file without a name.
    const std::string& keptPath() const { return mKeptPath; }
    const std::string& errorMessage() const { return mError; }

    // The 64-byte header for a file of the given rate.
    static std::vector<uint8_t> headerWithSampleRate(double sampleRate);
    // The folder new files go to: "Aurovel_Temp" in the "tempDirectory" setting
    // when that names a folder, else in the system temporary folder. It must be a
    // real folder owned by this user with no access for others; otherwise a
    // private one is made beside it ("Aurovel_Temp-XXXXXX", one per process,
    // removed when the process ends). Empty (with `error`) when none can be had.
    static std::string scratchFolder(std::string* error = nullptr);
    // Creates a file without a name in the scratch folder (O_TMPFILE); where the
    // file system cannot, "Aurovel_Temp-NNN.caf" with the lowest free number,
    // removed from the folder at once. `folder` gets the scratch folder.
    static FileDescriptor createTempFile(std::string& folder, std::string* error = nullptr);

    // The folder new files are made in under a name; empty (the default) for
    // files without names.
    static void setKeptFolder(const std::string& folder);
    static std::string keptFolder();
    // Opens an existing named file of this kind (header checked) left by another
    // process: it is read and appended to as if made here, but left where it
    // is until moveIntoKeptFolder(). Null (with `error`) when it cannot be
    // opened or is not one.
    static std::shared_ptr<TempFile> adoptKeptFile(const std::string& path, std::string* error = nullptr);
    // Gives an adopted file a name in `folder` (a second link; the first goes
    // with the ended session's folder); it is then this process's, removed
    // when no longer used. False when it cannot be linked there.
    bool moveIntoKeptFolder(const std::string& folder);
private:
    TempFile(FileDescriptor file, std::string path, std::string keptPath = {});

    FileDescriptor mFile;
    std::string mPath;
    std::string mKeptPath;
    std::string mAdoptedPath;
    uint64_t mLength = 0;
    std::recursive_mutex mAccessLock;
    std::string mError;
};

} // namespace aurovel
