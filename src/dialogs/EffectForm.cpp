/*
 * Turns an effect's parameter declarations into a list of EffectControl descriptions. A table of
 * "looks", keyed by "Class.name", can override the label, step, decimals or choices, hide a
 * setting, or tie it to a flag. The constructor walks the declarations in order and gives every
 * control a mnemonic that is unique across the form. It links flag-dependent controls only after
 * all controls exist. value() and setValue() map a control index to its declaration index and, for
 * lists, to an element on a Filter. The text and slider helpers convert between values, typed text
 * and slider positions using each control's range, step and decimals.
 */
#include "dialogs/EffectForm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "dialogs/NumberText.h"
#include "filters/Filter.h"

namespace aurovel {

namespace {

// How one setting looks in its dialog where the declaration alone says too little.
struct Look {
    // Null means the words come from wordsForName() on the declaration's name.
    const char* label = nullptr;   // words without mnemonic or colon
    double step = 0.0;             // 0: from the range
    int decimals = -1;             // -1: from the step
    // Non-empty on an Integer declaration makes a Choice control, titled in order from the minimum
    // up.
    std::vector<std::string> choices{};
    // Matched against Boolean declarations of the same effect. A name with no such flag leaves the
    // control always enabled.
    const char* disabledBy = nullptr;   // name of the flag that makes it unusable when on
    // No control is made at all, so control indices stop matching declaration indices.
    bool hidden = false;
    // Keeps a dB setting as a Number control with its unit, so the look's step applies to it.
    bool decibelNumber = false;   // a distance in dB (not a gain): a number, no percent
};

// Built once on the first call. Its keys are the class name and the parameter name joined by a
// dot.
const std::map<std::string, Look>& looks()
{
    static const std::map<std::string, Look> table{
        {"Normalize.targetLevel", {.label = "Peak level"}},
        {"Normalize.independent", {.label = "Normalize each channel independently"}},
        {"DCOffset.autoRemove", {.label = "Remove the DC offset automatically"}},
        {"DCOffset.offset", {.hidden = true}},   // shown in percent
        {"DCOffset.offsetPercent", {.label = "Add offset", .step = 0.1, .decimals = 1, .disabledBy = "autoRemove"}},
        {"Compressor.postGain", {.label = "Post gain", .disabledBy = "postGainAutomatic"}},
        {"Compressor.postGainAutomatic", {.label = "Automatic post gain"}},
        {"NoiseGate.ratio", {.hidden = true}},   // a gate's ratio is fixed
        {"LowPassFilter.frequency", {.label = "Cut-off frequency", .step = 10.0, .decimals = 0}},
        {"HighPassFilter.frequency", {.label = "Cut-off frequency", .step = 10.0, .decimals = 0}},
        {"LowPassFilter.steepness", {.label = "Steepness", .step = 2.0, .decimals = 0}},
        {"HighPassFilter.steepness", {.label = "Steepness", .step = 2.0, .decimals = 0}},
        {"DelayEcho.dryMix", {.label = "Dry level"}},
        {"DelayEcho.wetMix", {.label = "Wet level"}},
        {"DelayEcho.delay", {.step = 0.001, .decimals = 3}},
        {"Flanger.dryMix", {.label = "Dry level"}},
        {"Flanger.wetMix", {.label = "Wet level"}},
        {"Flanger.speed", {.step = 0.01, .decimals = 2}},
        {"Flanger.delay", {.step = 0.1, .decimals = 1}},
        {"Flanger.sweepDepth", {.step = 0.1, .decimals = 1}},
        {"Flanger.waveform", {.choices = {"Triangle", "Sine"}}},
        {"Chorus.dryMix", {.label = "Dry level"}},
        {"Chorus.wetMix", {.label = "Wet level"}},
        {"Chorus.speed", {.step = 0.01, .decimals = 2}},
        {"Chorus.delay", {.step = 0.1, .decimals = 1}},
        {"Chorus.sweepDepth", {.step = 0.1, .decimals = 1}},
        {"Chorus.waveform", {.choices = {"Triangle", "Sine"}}},
        {"Reverb.roomSize", {.step = 0.1, .decimals = 1}},
        {"Reverb.decay", {.step = 0.1, .decimals = 2}},
        {"Reverb.color", {.label = "Colour", .step = 100.0, .decimals = 0}},
        {"Reverb.level", {.label = "Wet level"}},
        {"PitchAndTempo.percent", {.label = "Speed", .step = 1.0, .decimals = 1}},
        {"NoiseReduction.reduction", {.step = 0.5, .decimals = 1, .decibelNumber = true}},
        {"NoiseReduction.sensitivity", {.step = 0.5, .decimals = 1, .decibelNumber = true}},
        {"NoiseReduction.frequencySmoothing", {.label = "Frequency smoothing"}},
        {"NoiseReduction.attack", {.step = 1.0, .decimals = 0}},
        {"NoiseReduction.release", {.step = 1.0, .decimals = 0}},
        // The dialog uses the profile kept with Get Noise Profile.
        {"NoiseReduction.profileStart", {.hidden = true}},
        {"NoiseReduction.profileEnd", {.hidden = true}},
        {"ClickRemoval.threshold", {.step = 1.0, .decimals = 1, .decibelNumber = true}},
        {"ClickRemoval.maxWidth", {.label = "Maximum click width", .step = 0.05, .decimals = 2}},
        // Loudness and time stretching.
        {"LoudnessNormalize.target", {.label = "Target loudness", .step = 0.5, .decimals = 1}},
        {"LoudnessNormalize.peakCeiling", {.label = "True peak ceiling", .step = 0.1, .decimals = 1}},
        {"ChangeTempo.tempo", {.label = "Tempo", .step = 1.0, .decimals = 1}},
        {"ChangePitch.semitones", {.label = "Semitones", .step = 0.1, .decimals = 2}},
    };
    return table;
}

// Dynamics effects share their settings' looks.
const Look* lookFor(const std::string& className, const std::string& name)
{
    const auto& table = looks();
    auto it = table.find(className + "." + name);
    // An exact entry wins over the shared dynamics entry, so "NoiseGate.ratio" stays hidden even
    // though "ratio" is listed below.
    if (it != table.end()) return &it->second;
    static const std::map<std::string, Look> dynamics{
        {"rms", {.label = "RMS detection"}},
        {"ratio", {.step = 0.1, .decimals = 2}},
        {"attack", {.step = 0.001, .decimals = 3}},
        {"release", {.step = 0.001, .decimals = 3}},
    };
    // The shared looks are consulted only for these three classes.
    if (className == "Compressor" || className == "Expander" || className == "NoiseGate") {
        auto d = dynamics.find(name);
        if (d != dynamics.end()) return &d->second;
    }
    // Null means every property comes from the declaration alone.
    return nullptr;
}

// A step of about a thousandth of the range, a power of ten.
double stepForRange(double span)
{
    // A span that is zero, negative, NaN or infinite gives a step of 1.
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    // For example, a span of 20000 gives log10 4.3, floor 4, so 10^2 = 100. A span of 1 gives
    // 0.01.
    return std::pow(10.0, std::floor(std::log10(span)) - 2.0);
}

int decimalsForStep(double step)
{
    // A step that is not positive, or NaN, shows 2 decimals.
    if (!(step > 0.0)) return 2;
    // The 1e-9 keeps rounding noise from adding a digit. Step 0.01 gives -log10 = 2, so ceil 2.
    // Step 0.25 gives 0.60, so 1. Step 100 gives -2, clamped to 0.
    return std::clamp(static_cast<int>(std::ceil(-std::log10(step) - 1e-9)), 0, 6);
}

// The ten-band equaliser's band centres: 20 x 2^(band - 1) Hz.
std::string bandTitle(int band)
{
    // Band 1 is 20 Hz and band 6 is 640 Hz. Band 7 is 1280 Hz, which is shown in kHz with up to
    // two decimals.
    const double hz = 20.0 * std::pow(2.0, band - 1);
    if (hz >= 1000.0) return numberText(hz / 1000.0, 2) + " kHz";
    return numberText(hz, 0) + " Hz";
}

// Puts a mnemonic on the first letter or digit of `words` not yet taken:
// word starts first, then any other character.
std::string withMnemonic(const std::string& words, std::set<char>& taken)
{
    // A character counts only if it is a letter or digit whose lowercase form is not yet taken, so
    // the check ignores case.
    auto usable = [&](size_t i) {
        const unsigned char c = static_cast<unsigned char>(words[i]);
        return std::isalnum(c) && !taken.count(static_cast<char>(std::tolower(c)));
    };
    std::optional<size_t> at;
    // The first pass looks only at the first character and at characters that follow a space.
    for (size_t i = 0; i < words.size() && !at; ++i)
        if ((i == 0 || words[i - 1] == ' ') && usable(i)) at = i;
    for (size_t i = 0; i < words.size() && !at; ++i)
        if (usable(i)) at = i;
    // When no character is usable, `at` stays empty and the label gets no mnemonic, only the
    // colon.
    std::string escaped;
    for (size_t i = 0; i < words.size(); ++i) {
        if (at && *at == i) {
            escaped += '&';
            taken.insert(static_cast<char>(std::tolower(static_cast<unsigned char>(words[i]))));
        }
        // A literal '&' is doubled so it is not read as a mnemonic marker. For example, "Peak
        // level" with 'p' taken becomes "Peak &level:".
        if (words[i] == '&') escaped += '&';
        escaped += words[i];
    }
    return escaped + ":";
}

} // namespace

EffectForm::EffectForm(const FilterDescription& description) : mDescription(description)
{
    // The dialog's own buttons keep their letters: Preview, Help, Presets.
    std::set<char> taken{'p', 'h', 's'};
    const ParameterDeclarations& declarations = description.parameters;
    // Maps a flag's declaration name to its control index, not its declaration index.
    std::map<std::string, int> flagControl;   // flag name -> control index
    // Pairs are resolved after the loop because the flag a control depends on may be declared
    // after it.
    std::vector<std::pair<int, std::string>> disabledBy;

    // `taken` is shared by every call, so controls added earlier get the first pick of letters.
    auto add = [&](EffectControl control, const std::string& words) {
        control.accessibleName = words;
        control.label = withMnemonic(words, taken);
        mControls.push_back(std::move(control));
    };

    for (int index = 0; index < static_cast<int>(declarations.size()); ++index) {
        const ParameterDeclaration& d = declarations[static_cast<size_t>(index)];
        const Look* look = lookFor(description.className, d.name);
        // Hidden settings make no control. Each control keeps its declaration index in
        // `parameter`.
        if (look && look->hidden) continue;
        const std::string words = look && look->label ? look->label : wordsForName(d.name);

        if (d.type == ParameterType::List) {
            // A list of fixed length and one range: one control per element.
            const bool fixed = d.maxCount > 0 && d.builtInList.size() == d.maxCount && d.elementRanges.empty();
            // A list without a fixed length, or with ranges per element, gets no controls and is
            // left to other widgets.
            if (!fixed) {
                mHasFreeList = true;
                continue;
            }
            // Every element shares the declaration's single range, with step 0.1 and 1 decimal. A
            // dB list becomes Level controls with no unit.
            for (size_t e = 0; e < d.maxCount; ++e) {
                EffectControl control;
                control.kind = d.unit == "dB" ? EffectControl::Kind::Level : EffectControl::Kind::Number;
                control.parameter = index;
                control.element = static_cast<int>(e);
                control.minimum = d.minimum;
                control.maximum = d.maximum;
                control.step = 0.1;
                control.decimals = 1;
                control.unit = control.kind == EffectControl::Kind::Level ? std::string() : d.unit;
                // Elements are numbered from 1: "Gain 1", "Gain 2", and so on.
                std::string title = words + " " + std::to_string(e + 1);
                // The ten-band equaliser: the master gain, then the bands.
                if (description.className == "Eq10Band") title = e == 0 ? "Master gain" : bandTitle(static_cast<int>(e));
                add(std::move(control), title);
            }
            continue;
        }

        EffectControl control;
        control.parameter = index;
        control.minimum = d.minimum;
        control.maximum = d.maximum;
        control.unit = d.unit;
        if (d.type == ParameterType::Boolean) {
            control.kind = EffectControl::Kind::Flag;
            control.minimum = 0.0;
            control.maximum = 1.0;
            // mControls.size() is the index that add() will give this control next.
            flagControl[d.name] = static_cast<int>(mControls.size());
        } else if (d.type == ParameterType::Integer && look && !look->choices.empty()) {
            control.kind = EffectControl::Kind::Choice;
            control.choices = look->choices;
            // Caps the maximum so every value has a title. A minimum of 0 with two choices allows
            // at most 1.
            control.maximum = std::min(d.maximum, d.minimum + static_cast<double>(control.choices.size()) - 1.0);
        } else if (d.unit == "dB" && !(look && look->decibelNumber)) {
            control.kind = EffectControl::Kind::Level;
            control.unit.clear();
            control.step = 0.1;
            control.decimals = 1;
        } else {
            control.kind = EffectControl::Kind::Number;
            // Integers step by 1 with 0 decimals. Other numbers take the step from their range, so
            // a span of 10 gives 0.1 and 1 decimal.
            control.step = d.type == ParameterType::Integer ? 1.0 : stepForRange(d.maximum - d.minimum);
            control.decimals = d.type == ParameterType::Integer ? 0 : decimalsForStep(control.step);
        }
        // A look's step overrides only Number controls; Level and Choice controls keep their own.
        if (look && look->step > 0.0 && control.kind == EffectControl::Kind::Number) {
            control.step = look->step;
            control.decimals = look->decimals >= 0 ? look->decimals : decimalsForStep(look->step);
        }
        // Records the index this control is about to get. The flag is looked up after the loop.
        if (look && look->disabledBy) disabledBy.emplace_back(static_cast<int>(mControls.size()), look->disabledBy);
        add(std::move(control), words);
    }
    for (const auto& [control, flag] : disabledBy) {
        auto it = flagControl.find(flag);
        // An unknown flag name leaves disabledByFlag at -1.
        if (it != flagControl.end()) mControls[static_cast<size_t>(control)].disabledByFlag = it->second;
    }
}

double EffectForm::value(const Filter& filter, int control) const
{
    // An index out of range reads as 0.
    if (control < 0 || control >= static_cast<int>(mControls.size())) return 0.0;
    const EffectControl& c = mControls[static_cast<size_t>(control)];
    const ParameterValue v = filter.parameterValue(c.parameter);
    if (c.element >= 0) {
        const std::vector<double>& list = v.list();
        // An element past the end of the stored list reads as 0.
        return static_cast<size_t>(c.element) < list.size() ? list[static_cast<size_t>(c.element)] : 0.0;
    }
    return c.kind == EffectControl::Kind::Flag ? (v.boolean() ? 1.0 : 0.0) : v.number();
}

bool EffectForm::setValue(Filter& filter, int control, double value, std::string* error) const
{
    if (control < 0 || control >= static_cast<int>(mControls.size())) {
        if (error) *error = "no such control";
        return false;
    }
    const EffectControl& c = mControls[static_cast<size_t>(control)];
    if (!std::isfinite(value)) {
        if (error) *error = c.accessibleName + " must be a number";
        return false;
    }
    // Any non-zero value turns a flag on. Flags skip the range check.
    if (c.kind == EffectControl::Kind::Flag) return filter.setParameterValue(c.parameter, ParameterValue(value != 0.0), error);
    // Uses the control's own range, which for a Choice can be narrower than the declaration's.
    if (value < c.minimum || value > c.maximum) {
        if (error)
            *error = c.accessibleName + " must lie between " + numberText(c.minimum, c.decimals) + " and " +
                     numberText(c.maximum, c.decimals);
        return false;
    }
    if (c.element >= 0) {
        std::vector<double> list = filter.parameterValue(c.parameter).list();
        // The stored list is padded with zeros up to this element, then written back whole with
        // one element replaced.
        if (list.size() <= static_cast<size_t>(c.element)) list.resize(static_cast<size_t>(c.element) + 1, 0.0);
        list[static_cast<size_t>(c.element)] = value;
        return filter.setParameterValue(c.parameter, ParameterValue(std::move(list)), error);
    }
    const ParameterDeclaration& d = mDescription.parameters[static_cast<size_t>(c.parameter)];
    // Rounded after the range check, so 2.6 is stored as 3.
    if (d.type == ParameterType::Integer) value = std::round(value);
    // The filter can refuse the value too, and its reason passes through in `error`.
    if (!filter.setParameterValue(c.parameter, ParameterValue(value), error)) return false;
    // The DC offset is kept twice: as a fraction (stored) and in percent (shown).
    if (mDescription.className == "DCOffset" && d.name == "offsetPercent") {
        const int fraction = mDescription.parameterIndex("offset");
        // For example, 2.5 % stores the fraction 0.025. The result of this second set is not
        // checked, and an effect with no "offset" parameter skips it.
        if (fraction >= 0) filter.setParameterValue(fraction, ParameterValue(value / 100.0));
    }
    return true;
}

bool EffectForm::isEnabled(const Filter& filter, int control) const
{
    if (control < 0 || control >= static_cast<int>(mControls.size())) return false;
    const int flag = mControls[static_cast<size_t>(control)].disabledByFlag;
    // Enabled when the control has no flag, or when its flag reads 0.
    return flag < 0 || value(filter, flag) == 0.0;
}

std::string EffectForm::text(double value, int control) const
{
    // An unknown control shows 2 decimals.
    const int decimals =
        control >= 0 && control < static_cast<int>(mControls.size()) ? mControls[static_cast<size_t>(control)].decimals : 2;
    return numberText(value, decimals);
}

std::optional<double> EffectForm::valueForText(const std::string& text, int control) const
{
    if (control < 0 || control >= static_cast<int>(mControls.size())) return std::nullopt;
    const EffectControl& c = mControls[static_cast<size_t>(control)];
    const std::optional<double> typed = readNumber(text);
    if (!typed) return std::nullopt;
    // Clamped but not rounded to the step, so typing 150 into a 0..100 control gives 100.
    return std::clamp(*typed, c.minimum, c.maximum);
}

int EffectForm::sliderPosition(const EffectControl& control, double value, int ticks)
{
    const double span = control.maximum - control.minimum;
    // An empty or inverted range, a value that is not finite, or no ticks puts the slider at 0.
    if (!(span > 0.0) || !std::isfinite(value) || ticks <= 0) return 0;
    const double fraction = std::clamp((value - control.minimum) / span, 0.0, 1.0);
    // For example, a range of -20..20 with value 5 and 100 ticks gives 0.625, so 62.5, which
    // lround makes 63.
    return static_cast<int>(std::lround(fraction * ticks));
}

double EffectForm::sliderValue(const EffectControl& control, int position, int ticks)
{
    // With no ticks the slider always means the minimum.
    if (ticks <= 0) return control.minimum;
    const double fraction = std::clamp(static_cast<double>(position) / ticks, 0.0, 1.0);
    double value = control.minimum + fraction * (control.maximum - control.minimum);
    // Round to the control's step so that the field shows what the slider says.
    if (control.step > 0.0) value = std::round(value / control.step) * control.step;
    // Clamps again because rounding to the step can overshoot. With 0..0.95 and step 0.1, the top
    // gives 1.0, which is clamped back to 0.95.
    return std::clamp(value, control.minimum, control.maximum);
}

std::string EffectForm::wordsForName(const std::string& name)
{
    std::string words;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (i == 0) {
            words += static_cast<char>(std::toupper(c));
        } else if (std::isupper(c)) {
            words += ' ';
            words += static_cast<char>(std::tolower(c));
        } else {
            words += static_cast<char>(c);
        }
    }
    return words;
}

std::string EffectForm::titleForName(const std::string& name, const FilterDescription& description)
{
    std::string title = name;
    // Only names longer than three characters lose a trailing "...". A bare "..." stays as it is.
    if (title.size() > 3 && title.compare(title.size() - 3, 3, "...") == 0) title.resize(title.size() - 3);
    // An empty name falls back to the class name as words: "LowPassFilter" becomes "Low pass
    // filter".
    return title.empty() ? wordsForName(description.className) : title;
}

} // namespace aurovel
