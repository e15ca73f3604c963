// Arbitrary bytes through the header parsing: what kind of file they are
// (FileSignature), the WAVE reader's RF64 sizes and LIST/INFO tags, and the AIFF
// readers' NAME, AUTH and ANNO tags. Whatever a reader accepts must hold
// together: frames inside the file, tags of known names in their order, with
// texts no longer than the file's bytes can make.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/AifcFile.h"
#include "file/AiffFile.h"
#include "file/FileSignature.h"
#include "file/Metadata.h"
#include "file/WaveFile.h"

using namespace aurovel;

namespace {

void checkTags(const FileTags& tags, uint64_t fileLength)
{
    size_t previous = 0;
    for (const auto& [name, value] : tags) {
        size_t rank = 0;
        while (rank < std::size(kTagNames) && name != kTagNames[rank]) ++rank;
        if (rank == std::size(kTagNames)) std::abort();   // a name outside the list
        if (rank < previous) std::abort();                // out of order
        previous = rank + 1;
        // A byte of Latin-1 or Mac OS Roman becomes at most 3 bytes of UTF-8.
        if (value.empty() || value.size() > 3 * fileLength) std::abort();
    }
}

template <class Reader>
void readHeader(const std::string& path, uint64_t fileLength)
{
    (void)Reader::validateFileHeader(path);
    std::string error;
    auto file = Reader::initWithContentsOfFile(path, &error);
    if (!file) {
        if (error.empty()) std::abort();   // a refusal always says why
        return;
    }
    if (file->numFrames() > 0 && file->dataOffset() + file->soundDataLength() > file->fileLength()) std::abort();
    checkTags(file->tags(), fileLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FileSignature::Kind kind = FileSignature::kindOfBytes(data, std::min(size, FileSignature::kHeadSize), size);
    (void)FileSignature::demuxerFor(kind);
    if (kind != FileSignature::Kind::Unknown && FileSignature::describe(kind).empty()) std::abort();

    std::string path;
    const int fd = fuzz::makeFile(data, size, path);
    if (fd < 0) return 0;
    // The same answer from the file (which may also be told a System 7 sound
    // by what lies beside it).
    const FileSignature::Kind fromFile = FileSignature::kindOfFile(path);
    if (fromFile != kind && fromFile != FileSignature::Kind::System7Sound) std::abort();
    readHeader<WaveFile>(path, size);
    readHeader<AiffFile>(path, size);
    readHeader<AifcFile>(path, size);
    close(fd);
    return 0;
}
