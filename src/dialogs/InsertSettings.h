#pragma once
// What the Insert dialogs remember between uses: the last duration, level,
// tone frequency and wave shape, FM modulation, deviation and carrier. Values
// read from the store are made usable (a missing, negative or non-finite
// duration reads as none, a level outside the accepted range is clamped, a wave
// shape outside 0 .. 2 reads as the sine), so a dialog always opens with values
// it can insert.
#include <optional>
#include <string>

namespace aurovel {

class Defaults;

struct InsertSettings {
    static constexpr const char* kDurationKey = "insert.duration";
    static constexpr const char* kAmplitudeKey = "insert.amplitude";
    static constexpr const char* kFrequencyKey = "insert.frequency";
    static constexpr const char* kWaveShapeKey = "insert.waveShape";
    static constexpr const char* kModulationKey = "insert.modulation";
    static constexpr const char* kDeviationKey = "insert.deviation";
    static constexpr const char* kCarrierKey = "insert.carrier";

    // Levels a dialog accepts, in dB; also the range of the level sliders.
    static constexpr double kMinAmplitude = -120.0;
    static constexpr double kMaxAmplitude = 0.0;

    std::optional<double> duration;   // seconds; none when never stored
    double amplitude = 0.0;           // dB
    double frequency = 440.0;         // Hz
    int waveShape = 0;                // 0 sine, 1 square, 2 triangle
    double modulation = 5.0;          // Hz
    double deviation = 15.0;          // Hz
    double carrier = 440.0;           // Hz: "insert.carrier", else "insert.frequency"

    static InsertSettings load(const Defaults& store);

    // The duration a dialog opens with: the selection's length when it is a
    // range, else the stored duration, else 0.
    double openingDuration(double selectionLength) const;

    // Each writer stores only a finite value its dialog accepts, as a float
    // (the wave shape as an integer); a duration only when it is 0 or more.
    // False, with nothing stored, otherwise.
    static bool storeDuration(Defaults& store, double seconds);
    static bool storeAmplitude(Defaults& store, double decibels);
    static bool storeFrequency(Defaults& store, double hertz);
    static bool storeWaveShape(Defaults& store, int shape);
    static bool storeModulation(Defaults& store, double hertz);
    static bool storeDeviation(Defaults& store, double hertz);
    static bool storeCarrier(Defaults& store, double hertz);
};

// A number typed in a dialog's field: decimal text with optional spaces
// around it, finite only ("nan", "inf", "1e999" and trailing junk are refused).
std::optional<double> parseFieldNumber(const std::string& text);
// The text a field shows for a number: up to 6 significant digits, no exponent
// for ordinary values ("440", "-6", "0.5").
std::string fieldNumberText(double value);

} // namespace aurovel
