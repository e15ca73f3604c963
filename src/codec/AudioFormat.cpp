/*
 * Answers format questions by forwarding to the FFmpeg format tables. formatName alone looks first
 * in a short table of display names and falls back to the codec library's name only for IDs the
 * table lacks.
 */
#include "codec/AudioFormat.h"

#include "platform/ffmpeg/FFmpegFormats.h"

namespace aurovel {

namespace {

struct FormatName {
    uint32_t formatID;
    const char* name;
};

// The names these formats go by on the systems that made them.
constexpr FormatName kNames[] = {
    {kAudioFormatAppleIMA4, "IMA 4:1"}, {kAudioFormatULaw, "\u00B5Law 2:1"}, {kAudioFormatALaw, "aLaw 2:1"},
    {kAudioFormatMACE3, "MACE 3:1"},    {kAudioFormatMACE6, "MACE 6:1"},
};

} // namespace

std::optional<std::vector<uint32_t>> AudioFormat::encodeFormatIDs()
{
    return FFmpegFormats::encodeFormatIDs();
}

bool AudioFormat::canDecode(const StreamDescription& format)
{
    return FFmpegFormats::canDecode(*format.description());
}

bool AudioFormat::canEncode(const StreamDescription& format)
{
    return FFmpegFormats::canEncode(*format.description());
}

std::string AudioFormat::formatName(const StreamDescription& format)
{
    // The table is checked first, so the listed IDs keep these names whatever the codec library
    // calls them.
    for (const FormatName& entry : kNames) {
        if (entry.formatID == format.description()->mFormatID) return entry.name;
    }
    return FFmpegFormats::codecName(*format.description());
}

} // namespace aurovel
