/*
 * Parses and checks the format a user assumes for a headerless file. The text is split on commas
 * into exactly three fields. Each field must be consumed whole by std::from_chars before
 * isUsableAssumedFormat checks the ranges, a check that can also be called on its own.
 */
#include "file/AssumedFormat.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "values/SampleRate.h"

namespace aurovel {

namespace {

constexpr int32_t kMaxChannels = 65535;

bool fail(std::string* error, const std::string& reason)
{
    if (error) *error = reason;
    return false;
}

} // namespace

bool isUsableAssumedFormat(const AssumedFormat& format, std::string* error)
{
    if (!isSupportedSampleRate(format.sampleRate)) return fail(error, "the sample rate must be 1 Hz to 10 MHz");
    // Only whole-byte sample sizes are accepted.
    if (format.sampleSize != 8 && format.sampleSize != 16 && format.sampleSize != 24 && format.sampleSize != 32)
        return fail(error, "the sample size must be 8, 16, 24 or 32 bits");
    if (format.channels < 1 || format.channels > kMaxChannels) return fail(error, "the channels must be 1 to 65535");
    return true;
}

std::optional<AssumedFormat> parseAssumedFormat(const std::string& text, std::string* error)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Every comma splits, so "44100,16" gives two fields and "44100,16,2," gives four; both are
    // refused.
    for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(text.substr(start, comma - start));
    fields.push_back(text.substr(start));
    const std::string shape = "'" + text + "' is not RATE,BITS,CHANNELS (for example 44100,16,2)";
    if (fields.size() != 3) {
        fail(error, shape);
        return std::nullopt;
    }
    AssumedFormat format;
    auto whole = [](const std::string& field, auto& value) {
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        // The whole field must parse: "16x" and " 16" are refused, as is an empty field.
        return !field.empty() && ec == std::errc() && end == field.data() + field.size();
    };
    if (!whole(fields[0], format.sampleRate) || !whole(fields[1], format.sampleSize) ||
        !whole(fields[2], format.channels)) {
        fail(error, shape);
        return std::nullopt;
    }
    // The range check writes its own reason into *error.
    if (!isUsableAssumedFormat(format, error)) return std::nullopt;
    return format;
}

} // namespace aurovel
