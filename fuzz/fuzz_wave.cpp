// Opens arbitrary bytes as a WAVE file and, when that works, reads it the way a
// document does (see FuzzSupport.h): integer samples in place, floats decoded
// into clips. Reads that do not start on a frame are tried too, and for plain
// integer samples the conversion to the canonical layout must undo exactly.
#include <vector>

#include "FuzzSupport.h"
#include "document/AudioClip.h"
#include "file/WaveFile.h"

using namespace aurovel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path;
    const int fd = fuzz::makeFile(data, size, path);
    if (fd < 0) return 0;

    (void)WaveFile::validateFileHeader(path);
    std::string error;
    auto file = WaveFile::initWithContentsOfFile(path, &error);
    close(fd);   // the reader holds its own descriptor
    if (!file) {
        if (error.empty()) std::abort();   // a refusal always says why
        return 0;
    }
    if (file->requiresFileConversion()) {
        // Floats: every frame the header counts ends up in every channel's clip.
        constexpr uint64_t kMaxDecodedFrames = 1 << 20;
        const uint64_t announced = file->numFrames();
        if (announced <= kMaxDecodedFrames) {
            const ClipList clips = AudioClip::clipsOfFile(file);
            if (clips.empty()) {
                if (file->errorMessage().empty()) std::abort();   // a failure always says why
                return 0;
            }
            if (clips.size() != static_cast<size_t>(file->numChannels())) std::abort();
            for (const auto& clip : clips) {
                if (clip->numFrames() != static_cast<int64_t>(announced)) std::abort();
            }
        }
        return 0;
    }
    fuzz::readLikeADocument(*file);

    const int32_t frameSize = file->frameSize();
    if (file->numFrames() > 0) {
        // Reads that start inside a sample, or in the header, stay in bounds.
        const uint64_t offset = file->dataOffset();
        for (const uint64_t start : {offset > 0 ? offset - 1 : 0, offset + 1, offset + frameSize / 2}) {
            const auto bytes = file->readDataAtOffset(start, static_cast<uint32_t>(std::min<uint64_t>(3 * frameSize, 4096)));
            if (bytes.size() > 3u * static_cast<uint32_t>(frameSize)) std::abort();
        }
        if (!file->isFloatFormat() && !file->samplesInLowBits()) {
            std::vector<uint8_t> raw(static_cast<size_t>(std::min<uint64_t>(file->soundDataLength(), 4096)));
            raw.resize(file->readRaw(file->dataOffset(), raw.data(), raw.size()));
            std::vector<uint8_t> converted = raw;
            file->convertToCanonical(converted.data(), converted.size());
            file->convertFromCanonical(converted.data(), converted.size());
            if (converted != raw) std::abort();
        }
    }

    return 0;
}
