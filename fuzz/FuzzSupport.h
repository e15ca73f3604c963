#pragma once
// What every sound-file fuzz target shares: the input as a file, and a reader's
// answer checked and read the way a document reads it — every frame of every
// channel through readDataAtOffset() in blocks and AudioData, and the markers.
// Work per input is capped; a broken promise aborts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "FuzzInput.h"
#include "values/AudioMarker.h"
#include "file/AudioData.h"
#include "file/AudioFile.h"

namespace aurovel::fuzz {

constexpr uint64_t kMaxBytesRead = 1 << 20;
constexpr uint64_t kBlockFrames = 4096;

inline void readLikeADocument(AudioFile& reader)
{
    AudioFile* file = &reader;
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

    size_t nameBytes = 0;
    for (const auto& marker : file->markers()) nameBytes += marker->nameOrEmpty().size();
    if (nameBytes > file->fileLength() * 3) std::abort();   // names come from the file
}

} // namespace aurovel::fuzz
