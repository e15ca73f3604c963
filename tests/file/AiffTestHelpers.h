#pragma once
// Helpers for the AIFF tests: a builder for hand-made (also malformed) AIFF
// files, and writing / reading whole files through AiffFile (or any other
// AudioFile: the WAVE tests use them too).
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "file/AiffFile.h"
#include "file/AudioData.h"
#include "foundation/ByteOrder.h"
#include "foundation/Extended80.h"
#include "values/AudioMarker.h"

namespace aurovel::test {

using Bytes = std::vector<uint8_t>;

inline Bytes be16(uint16_t v) { Bytes b(2); writeBE16(b.data(), v); return b; }
inline Bytes be32(uint32_t v) { Bytes b(4); writeBE32(b.data(), v); return b; }
inline Bytes ext80(double rate) { Bytes b(10); doubleToExtended80(rate, b.data()); return b; }
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Chunks are appended in order; the FORM size is computed unless overridden.
class AiffBuilder {
public:
    explicit AiffBuilder(std::string formType = "AIFF") : mFormType(std::move(formType)) {}

    // A chunk with its real size; `pad` adds the pad byte after odd-sized data.
    AiffBuilder& chunk(const std::string& id, const Bytes& data, bool pad = true)
    {
        return rawChunk(id, static_cast<uint32_t>(data.size()), data, pad && (data.size() & 1));
    }
    // A chunk whose size field says `size`, whatever the data.
    AiffBuilder& rawChunk(const std::string& id, uint32_t size, const Bytes& data, bool padByte = false)
    {
        append(text(id));
        append(be32(size));
        append(data);
        if (padByte) mBody.push_back(0);
        return *this;
    }
    AiffBuilder& comm(int16_t channels, uint32_t frames, int16_t bits, double rate)
    {
        return commRaw(channels, frames, bits, ext80(rate));
    }
    AiffBuilder& commRaw(int16_t channels, uint32_t frames, int16_t bits, const Bytes& rate80)
    {
        return chunk("COMM", cat({be16(static_cast<uint16_t>(channels)), be32(frames),
                                  be16(static_cast<uint16_t>(bits)), rate80}));
    }
    AiffBuilder& ssnd(const Bytes& samples, uint32_t offset = 0, bool pad = true)
    {
        Bytes data = cat({be32(offset), be32(0), Bytes(offset, 'x'), samples});
        return chunk("SSND", data, pad);
    }
    // Entries of (id, position, name bytes as stored).
    AiffBuilder& mark(const std::vector<std::tuple<int16_t, uint32_t, std::string>>& markers)
    {
        Bytes data = be16(static_cast<uint16_t>(markers.size()));
        for (const auto& [id, position, name] : markers) {
            data = cat({data, be16(static_cast<uint16_t>(id)), be32(position),
                        Bytes{static_cast<uint8_t>(name.size())}, text(name)});
            if ((name.size() & 1) == 0) data.push_back(0);
        }
        return chunk("MARK", data);
    }
    AiffBuilder& formSize(uint32_t size) { mFormSize = size; return *this; }
    void append(const Bytes& b) { mBody.insert(mBody.end(), b.begin(), b.end()); }

    Bytes bytes() const
    {
        const uint32_t size = mFormSize.value_or(static_cast<uint32_t>(4 + mBody.size()));
        return cat({text("FORM"), be32(size), text(mFormType), mBody});
    }

private:
    std::string mFormType;
    Bytes mBody;
    std::optional<uint32_t> mFormSize;
};

// A signal with exact extremes, zero and a sine, `frames` x `channels` interleaved.
inline std::vector<float> testSignal(size_t frames, int channels)
{
    std::vector<float> out(frames * static_cast<size_t>(channels));
    const float fixed[] = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 0.25f, -0.0078125f};
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            float v;
            if (f < std::size(fixed)) v = fixed[(f + static_cast<size_t>(c)) % std::size(fixed)];
            else v = 0.9f * static_cast<float>(std::sin(0.05 * static_cast<double>(f) * (c + 1)));
            out[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
        }
    }
    return out;
}

inline MarkerList makeMarkers(const std::vector<std::pair<int64_t, std::string>>& list)
{
    MarkerList markers;
    int32_t id = 1;
    for (const auto& [position, name] : list) markers.push_back(std::make_shared<AudioMarker>(id++, position, name));
    return markers;
}

// A new `File` (AiffFile, WaveFile) for writing into `path`, made empty.
template <typename File>
std::unique_ptr<File> writer(const std::string& path, double rate, int32_t bits, int32_t channels)
{
    auto file = std::make_unique<File>(rate, bits, channels);
    file->setFile(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    file->setFilePath(path);
    return file;
}

// Writes a file through `File` (AiffFile, WaveFile): header, the samples in one block, finish.
template <typename File>
bool writeWholeFile(const std::string& path, double rate, int32_t bits, int32_t channels,
                    const std::vector<float>& interleaved, const MarkerList& markers = {}, std::string* error = nullptr)
{
    File file(rate, bits, channels);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    file.setFile(fd);
    file.setFilePath(path);
    file.setMarkers(markers);
    file.setNumFrames(channels > 0 ? interleaved.size() / static_cast<size_t>(channels) : 0);
    const bool ok = file.writeHeader() && file.writeFloatData(interleaved.data(), interleaved.size(), 0) &&
                    file.finalizeWriting();
    if (!ok && error) *error = file.errorMessage();
    return ok;
}

inline bool writeAiff(const std::string& path, double rate, int32_t bits, int32_t channels,
                      const std::vector<float>& interleaved, const MarkerList& markers = {},
                      std::string* error = nullptr)
{
    return writeWholeFile<AiffFile>(path, rate, bits, channels, interleaved, markers, error);
}

// Every frame of the file in the canonical layout.
inline Bytes readAllSampleBytes(AudioFile& file)
{
    return file.readDataAtOffset(file.dataOffset(), static_cast<uint32_t>(file.soundDataLength()));
}

// Every channel of the file as floats.
inline std::vector<std::vector<float>> readAllChannels(AudioFile& file)
{
    const Bytes bytes = readAllSampleBytes(file);
    AudioData data(bytes.data(), bytes.size(), static_cast<uint32_t>(file.sampleSizeInBits()), static_cast<uint32_t>(file.numChannels()),
                   file.sampleRate());
    std::vector<std::vector<float>> channels;
    for (int32_t c = 0; c < file.numChannels(); ++c) channels.push_back(data.floatDataFromChannel(c));
    return channels;
}

// Each channel read back follows the interleaved source within `tolerance` (and
// a relative 1e-4 for the scale factors' difference).
inline void expectChannelsNear(const std::vector<std::vector<float>>& channels, const std::vector<float>& source,
                               size_t frames, float tolerance)
{
    const size_t count = channels.size();
    for (size_t ch = 0; ch < count; ++ch) {
        ASSERT_EQ(channels[ch].size(), frames);
        for (size_t f = 0; f < frames; ++f) {
            const float expected = source[f * count + ch];
            ASSERT_NEAR(channels[ch][f], expected, tolerance + std::abs(expected) * 1e-4f) << "channel " << ch << " frame " << f;
        }
    }
}

} // namespace aurovel::test
