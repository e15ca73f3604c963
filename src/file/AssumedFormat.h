#pragma once
// What the user says a file's samples are when the file itself cannot say: a
// Sound Designer II data fork whose resources were lost, for one. Written on the
// command line as "RATE,BITS,CHANNELS" ("44100,16,2").
#include <cstdint>
#include <optional>
#include <string>

namespace aurovel {

struct AssumedFormat {
    double sampleRate = 44100.0;
    int32_t sampleSize = 16;   // 8, 16, 24 or 32 bits
    int32_t channels = 2;      // 1 to 65535
};

// Parses "RATE,BITS,CHANNELS". nullopt with a one-line reason in *error when the
// text is malformed or a value is outside what the engine supports.
std::optional<AssumedFormat> parseAssumedFormat(const std::string& text, std::string* error = nullptr);
// A format is usable when each value is in range (as parseAssumedFormat checks).
bool isUsableAssumedFormat(const AssumedFormat& format, std::string* error = nullptr);

// What opening a file may take beyond its path and type.
struct OpenOptions {
    // Used for what a headerless file's own description does not say.
    std::optional<AssumedFormat> assumedFormat;
};

} // namespace aurovel
