// Opens arbitrary bytes as a WAVE file and, when that works, reads every frame
// of every channel the way a document does: through readDataAtOffset() in blocks
// and AudioData. The markers are walked too, reads that do not start on a frame
// are tried, and for plain integer samples the conversion to the canonical layout
// must undo exactly. Work per input is capped.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "document/AudioMarker.h"
#include "file/WaveFile.h"
#include "file/AudioData.h"

using namespace aurovel;

namespace {

constexpr uint64_t kMaxBytesRead = 1 << 20;
constexpr uint64_t kBlockFrames = 4096;

// The input as a file: a memory file when the kernel has them, else a temporary file.
int makeFile(const uint8_t* data, size_t size, std::string& path)
{
    int fd = memfd_create("fuzz_wave", MFD_CLOEXEC);
    if (fd >= 0) {
        path = "/proc/self/fd/" + std::to_string(fd);
    } else {
        char name[] = "/tmp/fuzz_wave_XXXXXX";
        fd = mkstemp(name);
        if (fd < 0) return -1;
        unlink(name);   // still readable through /proc/self/fd
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path;
    const int fd = makeFile(data, size, path);
    if (fd < 0) return 0;

    (void)WaveFile::validateFileHeader(path);
    std::string error;
    auto file = WaveFile::initWithContentsOfFile(path, &error);
    close(fd);   // the reader holds its own descriptor
    if (!file) {
        if (error.empty()) std::abort();   // a refusal always says why
        return 0;
    }

    const int32_t channels = file->numChannels();
    const int32_t frameSize = file->frameSize();
    if (channels < 1 || frameSize < 1 || file->sampleSizeInBits() < 1 || file->sampleSizeInBits() > 32) std::abort();
    // Every frame counted must be in the file (with no frames the offset may lie
    // past the end of a truncated file).
    if (file->numFrames() > 0 && file->dataOffset() + file->soundDataLength() > file->fileLength()) std::abort();

    uint64_t bytesRead = 0;
    uint64_t frame = 0;
    while (frame < file->numFrames() && bytesRead < kMaxBytesRead) {
        const uint64_t frames = std::min(kBlockFrames, file->numFrames() - frame);
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(frames * frameSize, kMaxBytesRead));
        const auto bytes = file->readDataAtOffset(file->dataOffset() + frame * frameSize, count);
        if (bytes.size() != count) std::abort();
        AudioData audio(bytes.data(), bytes.size(), static_cast<uint32_t>(file->sampleSizeInBits()),
                        static_cast<uint32_t>(channels), file->sampleRate());
        for (int32_t c = 0; c < channels; ++c) {
            const auto floats = audio.floatDataFromChannel(c);
            if (floats.size() != bytes.size() / static_cast<size_t>(frameSize)) std::abort();
        }
        bytesRead += bytes.size();
        frame += frames;
    }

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

    size_t nameBytes = 0;
    for (const auto& marker : file->markers()) nameBytes += marker->nameOrEmpty().size();
    if (nameBytes > file->fileLength() * 3) std::abort();   // names come from the file
    return 0;
}
