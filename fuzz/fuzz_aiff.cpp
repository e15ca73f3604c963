// Opens arbitrary bytes as an AIFF file and, when that works, reads it the way a
// document does (see FuzzSupport.h).
#include "FuzzSupport.h"
#include "file/AiffFile.h"

using namespace aurovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path;
    const int fd = fuzz::makeFile(data, size, path);
    if (fd < 0) return 0;

    (void)AiffFile::validateFileHeader(path);
    std::string error;
    auto file = AiffFile::initWithContentsOfFile(path, &error);
    close(fd);   // the reader holds its own descriptor
    if (!file) {
        if (error.empty()) std::abort();   // a refusal always says why
        return 0;
    }
    fuzz::readLikeADocument(*file);
    return 0;
}
