// Opens arbitrary bytes as an AIFF-C file and, when that works, turns it into
// clips the way a document does: uncompressed data is read in blocks through
// readDataAtOffset() and AudioData, compressed data is decoded through the codec
// services into temporary files. The markers are walked too. Work per input is
// capped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "FuzzInput.h"
#include "document/AudioClip.h"
#include "values/AudioMarker.h"
#include "file/AifcFile.h"
#include "file/AudioData.h"
#include "foundation/Log.h"

using namespace aurovel;

namespace {

constexpr uint64_t kMaxBytesRead = 1 << 20;
constexpr uint64_t kMaxDecodedFrames = 1 << 20;
constexpr uint64_t kBlockFrames = 4096;

void readUncompressed(AifcFile& file)
{
    const int32_t channels = file.numChannels();
    const int32_t frameSize = file.frameSize();
    if (channels < 1 || frameSize < 1 || file.sampleSizeInBits() < 1 || file.sampleSizeInBits() > 32) std::abort();
    if (file.numFrames() > 0 && file.dataOffset() + file.soundDataLength() > file.fileLength()) std::abort();
    uint64_t bytesRead = 0;
    for (uint64_t frame = 0; frame < file.numFrames() && bytesRead < kMaxBytesRead;) {
        const uint64_t frames = std::min(kBlockFrames, file.numFrames() - frame);
        const auto count = static_cast<uint32_t>(frames * frameSize);
        const auto bytes = file.readDataAtOffset(file.dataOffset() + frame * frameSize, count);
        if (bytes.size() != count) std::abort();
        AudioData audio(bytes.data(), bytes.size(), static_cast<uint32_t>(file.sampleSizeInBits()),
                        static_cast<uint32_t>(channels), file.sampleRate());
        for (int32_t c = 0; c < channels; ++c) {
            if (audio.floatDataFromChannel(c).size() != frames) std::abort();
        }
        bytesRead += bytes.size();
        frame += frames;
    }
}

void decode(const std::shared_ptr<AifcFile>& shared)
{
    AifcFile& file = *shared;
    // The frames announced before decoding bound what decoding may find.
    const uint64_t announced = file.numFrames();
    if (announced > kMaxDecodedFrames) return;
    const ClipList clips = AudioClip::clipsOfFile(shared);
    if (clips.empty()) {
        if (file.errorMessage().empty()) std::abort();   // a failure always says why
        return;
    }
    if (clips.size() != static_cast<size_t>(file.numChannels())) std::abort();
    if (file.numFrames() > announced) std::abort();
    for (const auto& clip : clips) {
        if (clip->numFrames() != static_cast<int64_t>(file.numFrames())) std::abort();
        const auto samples = clip->sampleDataAtOffset(0, std::min<int64_t>(clip->numFrames(), 4096));
        if (samples.size() != static_cast<size_t>(std::min<int64_t>(clip->numFrames(), 4096))) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LogCapture quiet;   // decoding notes are logged; keep the output readable
    quiet.clear();
    std::string path;
    const int fd = fuzz::makeFile(data, size, path);
    if (fd < 0) return 0;

    (void)AifcFile::validateFileHeader(path);
    std::string error;
    auto file = AifcFile::initWithContentsOfFile(path, &error);
    if (!file) {
        close(fd);
        if (error.empty()) std::abort();   // a refusal always says why
        return 0;
    }
    if (file->requiresFileConversion()) {
        decode(file);
    } else {
        readUncompressed(*file);
    }
    close(fd);

    size_t nameBytes = 0;
    for (const auto& marker : file->markers()) nameBytes += marker->nameOrEmpty().size();
    if (nameBytes > file->fileLength() * 3) std::abort();   // names come from the file
    return 0;
}
