#pragma once
// The buffer list an audio device hands to its clients once per input/output
// cycle: a count of buffers, each holding interleaved native-endian 32-bit float
// samples over its own number of channels. The device's channels are numbered from
// 0 across all buffers in order (buffer 0's channels first, then buffer 1's...).
// The lists and the sample memory belong to whoever runs the cycle; clients read
// (input) or add into (output) them in place and never keep a pointer past the call.
#include <cstdint>

namespace aurovel {

struct AudioBuffer {
    uint32_t mNumberChannels = 0;   // interleaved channels in mData
    uint32_t mDataByteSize = 0;     // bytes of samples in mData; frames = size / 4 / channels
    void* mData = nullptr;
};

// A fixed number of buffer records, so that a list lives on the stack of the
// real-time thread; only the first mNumberBuffers are meaningful.
struct AudioBufferList {
    static constexpr uint32_t kMaxBuffers = 8;
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[kMaxBuffers];
};

} // namespace aurovel
