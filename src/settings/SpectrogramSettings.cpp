/*
 * Wraps a Defaults store with validated access to the display mode and the spectrogram parameters.
 * The constructor registers the defaults. Each getter rereads the store and substitutes the
 * default when the stored value is out of range. Each setter validates first, writes, then calls
 * changed() to post "viewSettingsDidChange" with a null sender. Copies share the store through a
 * pointer, so every copy sees another's writes.
 */
#include "settings/SpectrogramSettings.h"

#include <cmath>

#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"

namespace aurovel {

SpectrogramSettings SpectrogramSettings::standard()
{
    // Registers the defaults once; the copies read the same store.
    static const SpectrogramSettings settings(Defaults::standard());
    return settings;
}

SpectrogramSettings::SpectrogramSettings(Defaults& store) : mStore(&store)
{
    store.registerInteger(kModeKey, static_cast<int>(Mode::Waveform));
    store.registerInteger(kWindowSizeKey, kDefaultWindowSize);
    store.registerDouble(kMinDecibelsKey, kDefaultMinDecibels);
    store.registerDouble(kMaxDecibelsKey, kDefaultMaxDecibels);
    store.registerInteger(kLogFrequencyKey, 0);
}

void SpectrogramSettings::changed() const
{
    NotificationCenter::defaultCenter().post("viewSettingsDidChange", nullptr);
}

SpectrogramSettings::Mode SpectrogramSettings::mode() const
{
    const int64_t stored = mStore->integerForKey(kModeKey);
    if (stored == 1) return Mode::Spectrogram;
    if (stored == 2) return Mode::Both;
    return Mode::Waveform;
}

bool SpectrogramSettings::setMode(Mode mode)
{
    const int value = static_cast<int>(mode);
    // Refuses values cast into Mode from outside 0 .. 2.
    if (value < 0 || value > 2) return false;
    mStore->setInteger(kModeKey, value);
    changed();
    return true;
}

int SpectrogramSettings::constrainWindowSize(double size)
{
    if (!(size > kMinWindowSize)) return kMinWindowSize;   // NaN too
    // Doubles from 256 until it reaches size or 8192: 300 gives 512, 2048 gives 2048 and 10000
    // gives 8192.
    int n = kMinWindowSize;
    while (n < kMaxWindowSize && n < size) n *= 2;
    return n;
}

int SpectrogramSettings::windowSize() const
{
    const int64_t stored = mStore->integerForKey(kWindowSizeKey);
    // stored & (stored - 1) is zero only for powers of two, e.g. 2048 & 2047 is 0 but 3000 & 2999
    // is not. Any failing value reads as 2048.
    if (stored < kMinWindowSize || stored > kMaxWindowSize || (stored & (stored - 1)) != 0) return kDefaultWindowSize;
    return static_cast<int>(stored);
}

bool SpectrogramSettings::setWindowSize(int size)
{
    if (size < kMinWindowSize || size > kMaxWindowSize || (size & (size - 1)) != 0) return false;
    mStore->setInteger(kWindowSizeKey, size);
    changed();
    return true;
}

bool SpectrogramSettings::validDecibelRange(double minDb, double maxDb)
{
    return std::isfinite(minDb) && std::isfinite(maxDb) && minDb >= kLowestDecibels && maxDb <= kHighestDecibels &&
           maxDb - minDb >= kMinimumSpan;
}

double SpectrogramSettings::minDecibels() const
{
    const double minDb = mStore->doubleForKey(kMinDecibelsKey);
    const double maxDb = mStore->doubleForKey(kMaxDecibelsKey);
    // Both bounds are checked together, so one bad stored value sends both getters to their
    // defaults (-100 and 0) instead of mixing a stored bound with a default.
    return validDecibelRange(minDb, maxDb) ? minDb : kDefaultMinDecibels;
}

double SpectrogramSettings::maxDecibels() const
{
    const double minDb = mStore->doubleForKey(kMinDecibelsKey);
    const double maxDb = mStore->doubleForKey(kMaxDecibelsKey);
    return validDecibelRange(minDb, maxDb) ? maxDb : kDefaultMaxDecibels;
}

bool SpectrogramSettings::setDecibelRange(double minDb, double maxDb)
{
    if (!validDecibelRange(minDb, maxDb)) return false;
    // The pair is validated before either value is written, so the store never holds a
    // half-updated range.
    mStore->setDouble(kMinDecibelsKey, minDb);
    mStore->setDouble(kMaxDecibelsKey, maxDb);
    changed();
    return true;
}

bool SpectrogramSettings::logFrequency() const
{
    // Any nonzero stored integer counts as on.
    return mStore->integerForKey(kLogFrequencyKey) != 0;
}

void SpectrogramSettings::setLogFrequency(bool log)
{
    mStore->setInteger(kLogFrequencyKey, log ? 1 : 0);
    changed();
}

} // namespace aurovel
