#pragma once
// The options of the types saved through an encoder (MP3, FLAC, Ogg Vorbis, Opus,
// MPEG-4 AAC): which options each takes, their ranges and defaults, and how a
// choice travels to the writer. A choice is a metadata entry of the document
// ("encoder quality", "encoder bitrate", "encoder mode", "encoder level",
// "encoder bits"), so that the command line, scripts and the editor's options
// sheet all set them the same way and a later Save reuses them.
//
// Options:
//   mode      "MP3 Audio": cbr or vbr (default vbr; a bit rate alone means cbr)
//   quality   "MP3 Audio": VBR quality 0 (best) to 9, default 2;
//             "Ogg Vorbis Audio": -1 to 10, default 5
//   bitrate   "MP3 Audio" (CBR, 8k to 320k, default 192k), "Opus Audio" (6k to
//             510k, default 128k), "MPEG-4 AAC Audio" (16k to 512k, default 192k);
//             written 192k or 192000
//   level     "FLAC Audio": compression level 0 to 8, default 5
//   bits      "FLAC Audio": 16 or 24, default the document's sample size (24 for
//             anything above 16)
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file/Metadata.h"

namespace aurovel {

inline constexpr const char* kEncoderOptionPrefix = "encoder ";

struct EncoderChoice {
    std::string value;                 // as shown: "vbr", "2", "192k"
    std::vector<std::string> choices;  // the values of a pop-up; empty for a typed value
    std::string range;                 // "0 to 9", shown beside a typed value
};

// What a save as one of these types is made with.
struct EncoderSetup {
    std::string muxer;
    std::string encoder;
    int64_t bitRate = 0;
    std::optional<double> quality;
    int compressionLevel = -1;
    int bits = 0;            // FLAC: 16 or 24
    double outputRate = 0;   // the rate the format requires (Opus: 48000), 0 for the document's
};

class EncoderOptions {
public:
    // Whether `type` is saved through an encoder.
    static bool appliesTo(const std::string& type);
    // The options `type` takes, in the order they are shown.
    static std::vector<std::string> names(const std::string& type);
    // The label of an option in the options sheet ("&Quality:").
    static std::string label(const std::string& name);

    // Checks `value` for the option `name` of a save as `type`: the metadata
    // entry that asks the writer for it, or nullopt with a one-line reason that
    // names the option in *error.
    static std::optional<std::pair<std::string, MetadataValue>> setting(const std::string& type, const std::string& name,
                                                                        const std::string& value, std::string* error);
    // `metadata` with the option set (nullopt and *error as setting()).
    static std::optional<MetadataPtr> withSetting(const MetadataPtr& metadata, const std::string& type,
                                                  const std::string& name, const std::string& value, std::string* error);

    // The value an option has for a save of a document with `metadata` and
    // `sampleSize` bits (its default when not chosen), with its choices or range.
    static EncoderChoice current(const std::string& type, const std::string& name, const MetadataPtr& metadata,
                                 int32_t sampleSize);

    // The encoder settings of a save; nullopt with the reason in *error when a
    // chosen value is out of range.
    static std::optional<EncoderSetup> setup(const std::string& type, const MetadataPtr& metadata, int32_t sampleSize,
                                             std::string* error);

    // "192k", "192K", "192000", "1.5M" in bits per second; nullopt when not a
    // positive number.
    static std::optional<int64_t> parseBitRate(const std::string& text);
    static std::string bitRateText(int64_t bitsPerSecond);
};

} // namespace aurovel
