#pragma once
// The grid window's values: the time of one grid line, the distance between
// lines, and the units both are shown in. They come from the settings
// ("view.grid.offset", "view.grid.spacing", "view.grid.units") and go back there
// on OK, after which every window redraws its grid ("viewSettingsDidChange").
#include <string>

namespace aurovel {

class ApplicationSettings;

class EditGridModel {
public:
    // Times larger than this (seconds) are refused: the settings keep single
    // precision, and no sound is that long.
    static constexpr double kMaxTime = 1.0e9;

    // `rate` is the sample rate for sample units, `units` the ruler units to show
    // when no grid units were stored yet.
    EditGridModel(ApplicationSettings& settings, double rate, int units);

    double sampleRate() const { return mRate; }
    int units() const { return mUnits; }
    double offset() const { return mOffset; }
    double spacing() const { return mSpacing; }

    // OK: stores the values and tells the windows when the offset is at least 0
    // and the spacing above 0 (both finite, at most kMaxTime); otherwise stores
    // nothing, answers false and says why in `error`.
    bool commit(double offset, double spacing, int units, std::string* error = nullptr);

private:
    ApplicationSettings& mSettings;
    double mRate;
    int mUnits;
    double mOffset = 0.0;
    double mSpacing = 0.5;
};

} // namespace aurovel
