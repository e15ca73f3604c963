/*
 * Describes each type saved through an encoder as a row of a static table: its muxer, its encoder,
 * its required output rate and its options with their kind, range and default. The public
 * functions look a type and an option up in that table. checked() turns option text into a typed
 * metadata entry stored under the "encoder " prefix, and chosenText() turns a stored entry back
 * into text. setup() rechecks every option, chosen or default, copies the results into an
 * EncoderSetup and then settles how MP3's mode, quality and bit rate interact. Nothing is cached;
 * each call walks the table afresh.
 */
#include "file/EncoderOptions.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace aurovel {

namespace {

// How an option's text is checked and stored: a choice keeps its string, a number becomes a double
// and a bit rate an int64_t.
enum class Kind { Choice, Number, BitRate };

struct OptionSpec {
    const char* name;
    Kind kind;
    // minimum, maximum and fallback are read only for Number and BitRate options.
    double minimum;
    double maximum;
    double fallback;                    // the default of a number or bit rate
    std::vector<const char*> choices;   // Kind::Choice; the first is the default
    // Only FLAC's level sets it, so 5.5 is refused as a level but accepted as an Ogg Vorbis
    // quality.
    bool integral = false;
};

struct EncodedFormat {
    const char* type;
    const char* muxer;
    const char* encoder;
    // 0 keeps the document's rate; any other value is the rate saveFrames resamples to.
    double outputRate;
    std::vector<OptionSpec> options;
};

const std::vector<EncodedFormat>& formats()
{
    // Built once on first use, and the order of each row's options is the order names() returns.
    static const std::vector<EncodedFormat> table{
        {"MP3 Audio", "mp3", "libmp3lame", 0,
         {{"mode", Kind::Choice, 0, 0, 0, {"vbr", "cbr"}},
          {"quality", Kind::Number, 0, 9, 2, {}},
          {"bitrate", Kind::BitRate, 8000, 320000, 192000, {}}}},
        {"FLAC Audio", "flac", "flac", 0,
         {{"bits", Kind::Choice, 0, 0, 0, {"16", "24"}}, {"level", Kind::Number, 0, 8, 5, {}, true}}},
        {"Ogg Vorbis Audio", "ogg", "libvorbis", 0, {{"quality", Kind::Number, -1, 10, 5, {}}}},
        {"Opus Audio", "opus", "libopus", 48000, {{"bitrate", Kind::BitRate, 6000, 510000, 128000, {}}}},
        {"MPEG-4 AAC Audio", "ipod", "aac", 0, {{"bitrate", Kind::BitRate, 16000, 512000, 192000, {}}}},
    };
    return table;
}

const EncodedFormat* formatOf(const std::string& type)
{
    for (const EncodedFormat& format : formats())
        if (type == format.type) return &format;
    return nullptr;
}

const OptionSpec* optionOf(const EncodedFormat& format, const std::string& name)
{
    for (const OptionSpec& option : format.options)
        if (name == option.name) return &option;
    return nullptr;
}

std::string key(const std::string& name)
{
    // The metadata key of an option, such as "encoder quality".
    return kEncoderOptionPrefix + name;
}

std::string numberText(double value)
{
    std::ostringstream out;
    // The classic locale keeps the decimal point a period whatever the user's locale, so 2.5
    // prints as "2.5" and parses back.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

std::optional<double> parseNumber(const std::string& text)
{
    double value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars accepts no leading plus sign, so one is skipped; "+" alone then leaves nothing to
    // parse and fails.
    if (first != last && *first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    // The whole text must be consumed, so "5x" fails. isfinite rejects the "inf" and "nan" that
    // from_chars would accept.
    if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string rangeText(const OptionSpec& option)
{
    if (option.kind == Kind::BitRate) {
        // Bit rates print in their own notation, giving "8k to 320k" for MP3, while numbers give
        // ranges such as "-1 to 10".
        return EncoderOptions::bitRateText(static_cast<int64_t>(option.minimum)) + " to " +
               EncoderOptions::bitRateText(static_cast<int64_t>(option.maximum));
    }
    return numberText(option.minimum) + " to " + numberText(option.maximum);
}

std::string choicesText(const OptionSpec& option)
{
    std::string text;
    for (size_t i = 0; i < option.choices.size(); ++i)
        text += (i == 0 ? "" : i + 1 == option.choices.size() ? " or " : ", ") + std::string(option.choices[i]);
    return text;
}

// The entry of a checked value: a string for a choice, a double for a number,
// an integer for a bit rate.
std::optional<MetadataValue> checked(const OptionSpec& option, const std::string& type, const std::string& value,
                                     std::string* error)
{
    auto fail = [&](const std::string& why) -> std::optional<MetadataValue> {
        if (error) *error = why;
        return std::nullopt;
    };
    switch (option.kind) {
    case Kind::Choice:
        for (const char* choice : option.choices)
            if (value == choice) return MetadataValue(std::string(choice));
        return fail(std::string(option.name) + " \"" + value + "\" is not one of " + choicesText(option) + " for \"" + type + "\"");
    case Kind::Number: {
        const auto number = parseNumber(value);
        if (!number) return fail(std::string(option.name) + " must be a number, not \"" + value + "\"");
        // A number must lie inside the closed range and, when integral, be whole; a FLAC level of
        // 9 fails, and so does 4.5.
        if (*number < option.minimum || *number > option.maximum || (option.integral && *number != std::floor(*number))) {
            return fail(std::string(option.name) + " " + value + " is out of range for \"" + type + "\" (" +
                        (option.integral ? "a whole number " : "") + rangeText(option) + ")");
        }
        return MetadataValue(*number);
    }
    case Kind::BitRate: {
        const auto rate = EncoderOptions::parseBitRate(value);
        if (!rate) return fail(std::string(option.name) + " must be a bit rate such as 192k, not \"" + value + "\"");
        // The parsed rate is compared in bits per second, so "320k" passes for MP3 and "321k" does
        // not.
        if (static_cast<double>(*rate) < option.minimum || static_cast<double>(*rate) > option.maximum) {
            return fail(std::string(option.name) + " " + value + " is out of range for \"" + type + "\" (" + rangeText(option) + ")");
        }
        return MetadataValue(*rate);
    }
    }
    // Reached only for a kind outside the enumeration.
    return std::nullopt;
}

// The chosen value of an option as its text, when the metadata holds one.
std::optional<std::string> chosenText(const OptionSpec& option, const MetadataPtr& metadata)
{
    if (!metadata) return std::nullopt;
    const auto it = metadata->find(key(option.name));
    if (it == metadata->end()) return std::nullopt;
    // An entry may hold a string, a double or an integer, depending on what stored it. Each is
    // turned back into text so that checked() judges it the same way as typed input.
    if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
    if (const auto* number = std::get_if<double>(&it->second)) {
        // A double bit rate is rounded first, so 192000.0 reads as "192k".
        return option.kind == Kind::BitRate ? EncoderOptions::bitRateText(std::llround(*number)) : numberText(*number);
    }
    if (const auto* integer = std::get_if<int64_t>(&it->second)) {
        return option.kind == Kind::BitRate ? EncoderOptions::bitRateText(*integer) : std::to_string(*integer);
    }
    // Any other kind of entry counts as no choice, and the default is used.
    return std::nullopt;
}

std::string defaultText(const OptionSpec& option, int32_t sampleSize)
{
    // FLAC's bits default follows the document: a sample size of 20 gives "24", while 8 or 16
    // gives "16".
    if (std::string(option.name) == "bits") return sampleSize > 16 ? "24" : "16";
    // The first choice is the default, so MP3's mode defaults to "vbr".
    if (option.kind == Kind::Choice) return option.choices.front();
    if (option.kind == Kind::BitRate) return EncoderOptions::bitRateText(static_cast<int64_t>(option.fallback));
    return numberText(option.fallback);
}

} // namespace

bool EncoderOptions::appliesTo(const std::string& type)
{
    return formatOf(type) != nullptr;
}

std::vector<std::string> EncoderOptions::names(const std::string& type)
{
    std::vector<std::string> list;
    if (const EncodedFormat* format = formatOf(type))
        for (const OptionSpec& option : format->options) list.emplace_back(option.name);
    return list;
}

std::string EncoderOptions::label(const std::string& name)
{
    if (name == "mode") return "&Mode:";
    if (name == "quality") return "&Quality:";
    if (name == "bitrate") return "&Bit rate:";
    if (name == "level") return "Compression &level:";
    if (name == "bits") return "&Sample size:";
    return name + ":";
}

std::optional<std::pair<std::string, MetadataValue>> EncoderOptions::setting(const std::string& type,
                                                                             const std::string& name,
                                                                             const std::string& value,
                                                                             std::string* error)
{
    auto fail = [error](const std::string& why) -> std::optional<std::pair<std::string, MetadataValue>> {
        if (error) *error = why;
        return std::nullopt;
    };
    const EncodedFormat* format = formatOf(type);
    if (!format) {
        std::string types;
        // The reason lists every encoded type in the table, each quoted and separated by commas.
        for (const EncodedFormat& f : formats()) types += (types.empty() ? "\"" : ", \"") + std::string(f.type) + "\"";
        return fail(name + " applies to " + types + " only, not to \"" + type + "\"");
    }
    const OptionSpec* option = optionOf(*format, name);
    if (!option) {
        std::string known;
        for (const OptionSpec& o : format->options) known += (known.empty() ? "" : ", ") + std::string(o.name);
        return fail("unknown option \"" + name + "\" for \"" + type + "\" (it takes " + known + ")");
    }
    // On failure checked() has already written its own reason into *error.
    const auto entry = checked(*option, type, value, error);
    if (!entry) return std::nullopt;
    return std::make_pair(key(name), *entry);
}

std::optional<MetadataPtr> EncoderOptions::withSetting(const MetadataPtr& metadata, const std::string& type,
                                                       const std::string& name, const std::string& value,
                                                       std::string* error)
{
    const auto entry = setting(type, name, value, error);
    if (!entry) return std::nullopt;
    return metadataWith(metadata, entry->first, entry->second);
}

EncoderChoice EncoderOptions::current(const std::string& type, const std::string& name, const MetadataPtr& metadata,
                                      int32_t sampleSize)
{
    EncoderChoice choice;
    const EncodedFormat* format = formatOf(type);
    const OptionSpec* option = format ? optionOf(*format, name) : nullptr;
    if (!option) return choice;
    const auto chosen = chosenText(*option, metadata);
    // A stored value that no longer passes its check is shown as the default rather than reported,
    // and the nullptr keeps the check silent.
    choice.value = chosen && checked(*option, type, *chosen, nullptr) ? *chosen : defaultText(*option, sampleSize);
    for (const char* c : option->choices) choice.choices.emplace_back(c);
    // Only choices fill the pop-up list; numbers and bit rates get a range instead.
    if (option->kind != Kind::Choice) choice.range = rangeText(*option);
    return choice;
}

std::optional<EncoderSetup> EncoderOptions::setup(const std::string& type, const MetadataPtr& metadata,
                                                  int32_t sampleSize, std::string* error)
{
    const EncodedFormat* format = formatOf(type);
    if (!format) {
        if (error) *error = "\"" + type + "\" is not saved through an encoder";
        return std::nullopt;
    }
    EncoderSetup setup;
    setup.muxer = format->muxer;
    setup.encoder = format->encoder;
    setup.outputRate = format->outputRate;
    // Every value, chosen or default, is checked again: metadata may come from anywhere.
    std::vector<std::pair<std::string, MetadataValue>> values;
    // Remembers which of mode and bitrate the metadata set explicitly, because the defaults alone
    // cannot tell which MP3 mode was meant.
    bool modeChosen = false;
    bool bitRateChosen = false;
    for (const OptionSpec& option : format->options) {
        const auto chosen = chosenText(option, metadata);
        if (chosen && std::string(option.name) == "mode") modeChosen = true;
        if (chosen && std::string(option.name) == "bitrate") bitRateChosen = true;
        // A default goes through the same check, so an out-of-range stored value stops the save
        // with its reason instead of being replaced.
        const auto entry = checked(option, type, chosen.value_or(defaultText(option, sampleSize)), error);
        if (!entry) return std::nullopt;
        values.emplace_back(option.name, *entry);
    }
    std::string mode;
    // Each std::get matches what checked() produced for that kind, so none can throw: mode and
    // bits are strings, quality and level are doubles, and bitrate is an int64_t.
    for (const auto& [name, value] : values) {
        if (name == "mode") mode = std::get<std::string>(value);
        if (name == "quality") setup.quality = std::get<double>(value);
        if (name == "bitrate") setup.bitRate = std::get<int64_t>(value);
        // The cast is exact because level was checked to be whole.
        if (name == "level") setup.compressionLevel = static_cast<int>(std::get<double>(value));
        if (name == "bits") setup.bits = std::stoi(std::get<std::string>(value));
    }
    // Only MP3 has a mode option, so this runs only for MP3.
    if (!mode.empty()) {
        // MP3: a bit rate chosen without a mode asks for a constant bit rate.
        if (!modeChosen && bitRateChosen) mode = "cbr";
        // CBR drops the quality and keeps the bit rate, while VBR zeroes the bit rate and keeps
        // the quality. With only "encoder bitrate" = 256000 stored, the mode becomes cbr and the
        // request carries 256000 and no quality.
        if (mode == "cbr") {
            setup.quality.reset();
        } else {
            setup.bitRate = 0;
        }
    }
    return setup;
}

std::optional<int64_t> EncoderOptions::parseBitRate(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    std::string number = text;
    double scale = 1;
    const char last = number.back();
    // A trailing k or K multiplies by 1000 and m or M by 1000000, so "1.5M" gives 1500000 and
    // "192k" gives 192000.
    if (last == 'k' || last == 'K') scale = 1000;
    if (last == 'm' || last == 'M') scale = 1000000;
    if (scale != 1) number.pop_back();
    const auto value = parseNumber(number);
    // Rejects zero, negatives and anything above 1e9 before rounding, which keeps llround in
    // range.
    if (!value || !(*value > 0) || *value * scale > 1e9) return std::nullopt;
    const int64_t rate = std::llround(*value * scale);
    // A tiny positive value such as "0.0004" rounds to 0 and is refused.
    return rate > 0 ? std::optional<int64_t>(rate) : std::nullopt;
}

std::string EncoderOptions::bitRateText(int64_t bitsPerSecond)
{
    // Whole kilobits print with a k suffix, so 192000 gives "192k" while 96500 stays "96500".
    if (bitsPerSecond % 1000 == 0) return std::to_string(bitsPerSecond / 1000) + "k";
    return std::to_string(bitsPerSecond);
}

} // namespace aurovel
