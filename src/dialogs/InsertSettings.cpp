/*
 * Loads the Insert dialogs' remembered values from a Defaults store and writes them back one by
 * one. Loading starts from the struct's defaults and takes each stored value only when it is
 * present, finite and within its range; the amplitude is clamped instead of being refused. Each
 * writer checks its value first and stores nothing when it is refused. The file also holds the
 * locale-independent parsing and formatting of numbers typed in the dialogs' fields.
 */
#include "dialogs/InsertSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "filters/ToneGenerator.h"
#include "foundation/Defaults.h"

namespace aurovel {

namespace {

// A stored value as a double when present and finite.
std::optional<double> storedNumber(const Defaults& store, const char* key)
{
    // A missing key or a non-finite value reads as absent, so the default stays.
    if (!store.objectExists(key)) return std::nullopt;
    const double value = store.doubleForKey(key);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

bool usableFrequency(double hertz)
{
    // The range includes both ends: 0 Hz and kMaxFrequency are both accepted.
    return std::isfinite(hertz) && hertz >= 0.0 && hertz <= ToneGenerator::kMaxFrequency;
}

bool storeFloat(Defaults& store, const char* key, double value)
{
    // The value is rounded to float precision before it is stored, so 0.1 is stored as the float
    // nearest 0.1. The result is always true, so writers can join it to their check with &&.
    store.setDouble(key, static_cast<double>(static_cast<float>(value)));
    return true;
}

} // namespace

InsertSettings InsertSettings::load(const Defaults& store)
{
    InsertSettings settings;
    // A negative stored duration is ignored and the duration stays unset.
    if (auto d = storedNumber(store, kDurationKey); d && *d >= 0.0) settings.duration = *d;
    // Out-of-range levels are clamped rather than dropped: a stored 6 reads as 0, -200 as -120.
    if (auto a = storedNumber(store, kAmplitudeKey)) settings.amplitude = std::clamp(*a, kMinAmplitude, kMaxAmplitude);
    if (auto f = storedNumber(store, kFrequencyKey); f && usableFrequency(*f)) settings.frequency = *f;
    if (auto s = storedNumber(store, kWaveShapeKey)) {
        // Read as a float and truncated; only the three shapes are offered.
        const double shape = std::trunc(*s);
        // Examples: 1.9 reads as 1 (square), 3 and -1 read as 0 (sine).
        settings.waveShape = shape >= 0.0 && shape <= 2.0 ? static_cast<int>(shape) : 0;
    }
    if (auto m = storedNumber(store, kModulationKey); m && usableFrequency(*m)) settings.modulation = *m;
    if (auto d = storedNumber(store, kDeviationKey); d && usableFrequency(*d)) settings.deviation = *d;
    // The carrier falls back to the frequency just loaded, so this line must stay after the
    // frequency is read.
    settings.carrier = settings.frequency;
    if (auto c = storedNumber(store, kCarrierKey); c && usableFrequency(*c)) settings.carrier = *c;
    return settings;
}

double InsertSettings::openingDuration(double selectionLength) const
{
    // A cursor (length 0) or a non-finite length falls back to the stored duration. Example: a 2.5
    // s selection opens with 2.5; a cursor with 1 s stored opens with 1.
    if (std::isfinite(selectionLength) && selectionLength > 0.0) return selectionLength;
    return duration.value_or(0.0);
}

bool InsertSettings::storeDuration(Defaults& store, double seconds)
{
    // Zero is accepted; NaN fails the finiteness test.
    if (!std::isfinite(seconds) || seconds < 0.0) return false;
    return storeFloat(store, kDurationKey, seconds);
}

bool InsertSettings::storeAmplitude(Defaults& store, double decibels)
{
    // The negated form also refuses NaN, which fails both comparisons.
    if (!(decibels >= kMinAmplitude && decibels <= kMaxAmplitude)) return false;
    return storeFloat(store, kAmplitudeKey, decibels);
}

bool InsertSettings::storeFrequency(Defaults& store, double hertz)
{
    return usableFrequency(hertz) && storeFloat(store, kFrequencyKey, hertz);
}

bool InsertSettings::storeWaveShape(Defaults& store, int shape)
{
    if (shape < 0 || shape > 2) return false;
    store.setInteger(kWaveShapeKey, shape);
    return true;
}

bool InsertSettings::storeModulation(Defaults& store, double hertz)
{
    return usableFrequency(hertz) && storeFloat(store, kModulationKey, hertz);
}

bool InsertSettings::storeDeviation(Defaults& store, double hertz)
{
    return usableFrequency(hertz) && storeFloat(store, kDeviationKey, hertz);
}

bool InsertSettings::storeCarrier(Defaults& store, double hertz)
{
    return usableFrequency(hertz) && storeFloat(store, kCarrierKey, hertz);
}

std::optional<double> parseFieldNumber(const std::string& text)
{
    // Only spaces and tabs are trimmed.
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::nullopt;
    size_t end = text.find_last_not_of(" \t") + 1;
    const char* first = text.data() + begin;
    const char* last = text.data() + end;
    // from_chars does not take a leading '+', so it is skipped by hand; "+" alone then holds
    // nothing and is refused.
    if (*first == '+') ++first;
    if (first == last) return std::nullopt;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Text from_chars accepts as "inf" or "nan" is refused by the finiteness test. An out-of-range
    // value such as "1e999" sets an error code and is refused. Trailing characters leave ptr short
    // of the end.
    if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
    // -0.0 compares equal to 0.0, so it comes back as +0.
    return value == 0.0 ? 0.0 : value;   // no "-0"
}

std::string fieldNumberText(double value)
{
    // Non-finite values and -0 both show as a plain 0.
    if (!std::isfinite(value)) return "0";
    if (value == 0.0) value = 0.0;
    // to_chars, unlike printf, ignores the locale: fields always read and write '.'.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    std::string text(buffer, result.ptr);
    // Six significant digits switch to an exponent from 1e6 up: 1234567 would show "1.23457e+06"
    // and is rewritten as "1234567". Small values such as 0.00001 keep their exponent.
    if (text.find('e') != std::string::npos && std::fabs(value) >= 1.0 && std::fabs(value) < 1e15) {
        result = std::to_chars(buffer, buffer + sizeof buffer, std::round(value), std::chars_format::fixed, 0);
        text.assign(buffer, result.ptr);
    }
    return text;
}

} // namespace aurovel
