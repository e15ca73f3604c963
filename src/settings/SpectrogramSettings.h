#pragma once
// What the document windows show of each track (waveform, spectrogram or both)
// and how spectrograms are made: the analysis window's length, the decibel range
// the colours span and the frequency axis. Read from the store on every use;
// the setters refuse bad values and post "viewSettingsDidChange".
#include <string>

namespace aurovel {

class Defaults;

class SpectrogramSettings {
public:
    enum class Mode { Waveform = 0, Spectrogram = 1, Both = 2 };

    static constexpr const char* kModeKey = "view.display.mode";
    static constexpr const char* kWindowSizeKey = "view.spectrogram.windowSize";
    static constexpr const char* kMinDecibelsKey = "view.spectrogram.minDecibels";
    static constexpr const char* kMaxDecibelsKey = "view.spectrogram.maxDecibels";
    static constexpr const char* kLogFrequencyKey = "view.spectrogram.logFrequency";

    static constexpr int kMinWindowSize = 256;
    static constexpr int kMaxWindowSize = 8192;
    static constexpr int kDefaultWindowSize = 2048;
    static constexpr double kDefaultMinDecibels = -100.0;
    static constexpr double kDefaultMaxDecibels = 0.0;
    // The widest range the colours may span, and the least.
    static constexpr double kLowestDecibels = -200.0;
    static constexpr double kHighestDecibels = 50.0;
    static constexpr double kMinimumSpan = 1.0;

    // The settings of Defaults::standard().
    static SpectrogramSettings standard();
    explicit SpectrogramSettings(Defaults& store);

    Mode mode() const;                  // anything stored but 0, 1, 2 reads as Waveform
    bool setMode(Mode mode);
    bool showsWaveform() const { return mode() != Mode::Spectrogram; }
    bool showsSpectrogram() const { return mode() != Mode::Waveform; }

    int windowSize() const;             // a power of two in 256 .. 8192
    bool setWindowSize(int size);       // false for anything else
    // The nearest allowed window size at or above `size` (256 .. 8192).
    static int constrainWindowSize(double size);

    double minDecibels() const;
    double maxDecibels() const;
    // False (nothing stored) unless both are finite, within -200 .. 50 and the
    // minimum lies at least 1 dB below the maximum.
    bool setDecibelRange(double minDb, double maxDb);
    static bool validDecibelRange(double minDb, double maxDb);

    bool logFrequency() const;
    void setLogFrequency(bool log);

    Defaults& store() const { return *mStore; }

private:
    void changed() const;
    Defaults* mStore;
};

} // namespace aurovel
