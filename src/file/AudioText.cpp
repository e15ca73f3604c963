/*
 * Writes sound as text lines. writeHeader puts the write position back at the start of the file.
 * Each writeFloatData call formats one block with formatFrames, appends it at mBytesWritten and
 * advances that count by the text's length.
 */
#include "file/AudioText.h"

#include <charconv>
#include <cstring>

namespace aurovel {

namespace {

// "%-1.9f" of one sample, in the C locale.
char* formatSample(char* out, char* end, float value)
{
    // With fixed notation and precision 9, to_chars gives the same digits in any locale. If the
    // buffer runs out, out is returned unchanged and the value is dropped.
    const auto [next, ec] = std::to_chars(out, end, value, std::chars_format::fixed, 9);
    return ec == std::errc() ? next : out;
}

} // namespace

AudioText::AudioText(double sampleRate, int32_t sampleSize, int32_t numChannels)
    : AudioFile(sampleRate, sampleSize, numChannels)
{
}

bool AudioText::writeHeader()
{
    if (mNumChannels < 1) {
        mError = "there are no channels to write";
        return false;
    }
    mSoundDataOffset = 0;
    mBytesWritten = 0;
    return true;
}

std::string AudioText::formatFrames(const float* interleaved, size_t numFloats, int32_t numChannels)
{
    std::string text;
    if (numChannels < 1 || !interleaved) return text;
    const size_t channels = static_cast<size_t>(numChannels);
    // Integer division drops a trailing partial frame: 7 floats over 2 channels give 3 lines.
    const size_t frames = numFloats / channels;
    // Room for the longest value: a sign, 39 integer digits (FLT_MAX), the point,
    // nine decimals and the separator.
    constexpr size_t kMaxField = 1 + 39 + 1 + 9 + 1;
    // The buffer is sized for the longest possible value in every field and trimmed afterwards to
    // what was written.
    text.resize(frames * channels * kMaxField);
    char* out = text.data();
    char* const end = text.data() + text.size();
    for (size_t f = 0; f < frames; ++f) {
        const float* frame = interleaved + f * channels;
        for (size_t c = 0; c < channels; ++c) {
            out = formatSample(out, end, frame[c]);
            *out++ = c + 1 < channels ? '\t' : '\n';
        }
    }
    text.resize(static_cast<size_t>(out - text.data()));
    return text;
}

bool AudioText::writeFloatData(const float* interleaved, size_t numFloats, int64_t)
{
    const std::string text = formatFrames(interleaved, numFloats, mNumChannels);
    // The position is the byte count written so far, because line lengths vary and do not follow
    // frame numbers.
    if (!writeData(reinterpret_cast<const uint8_t*>(text.data()), text.size(), static_cast<int64_t>(mBytesWritten))) {
        return false;
    }
    mBytesWritten += text.size();
    return true;
}

} // namespace aurovel
