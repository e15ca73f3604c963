#pragma once
// The sound files the editor's tests open: 16-bit PCM WAVE, written sample by sample.
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

namespace aurovel::test {

// `frames` frames of `channels` channels at `rate`; sample(frame, channel) gives each value.
inline void writeWave16(const std::string& path, int frames, int channels,
                        const std::function<int16_t(int frame, int channel)>& sample, uint32_t rate = 44100)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t frameBytes = 2 * static_cast<uint32_t>(channels);
    const uint32_t bytes = static_cast<uint32_t>(frames) * frameBytes;
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<uint16_t>(channels));
    u32(rate);
    u32(rate * frameBytes);
    u16(static_cast<uint16_t>(frameBytes));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) u16(static_cast<uint16_t>(sample(f, c)));
}

} // namespace aurovel::test
