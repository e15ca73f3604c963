#pragma once
// The common form of an effect's dialog, made from the effect's parameter
// declarations: one control per setting (a list of fixed length, such as the
// ten-band equaliser's levels, gives one control per element), with its label,
// range, step, number of decimals and, for choices, the titles of the choices.
// The Qt dialog draws what this describes and hands every edit back through
// setValue(), which checks it against the declaration; nothing here knows Qt.
//
// Lists of free length (curves of points) have no common control: the chart
// widgets added below the form edit them.
#include <optional>
#include <string>
#include <vector>

#include "filters/FilterDescription.h"

namespace aurovel {

class Filter;

struct EffectControl {
    enum class Kind {
        Number,   // spin box and slider
        Level,    // decibels, percent and slider (the level field)
        Choice,   // pop-up of titled whole numbers from the minimum up
        Flag,     // check box
    };

    Kind kind = Kind::Number;
    int parameter = -1;    // declaration index
    int element = -1;      // >= 0: this element of a List parameter
    std::string label;     // with its mnemonic: "&Gain:"
    std::string accessibleName;   // the label without mnemonic and colon: "Gain"
    std::string unit;      // shown after the value ("Hz", "s", "%"); empty for levels
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 1.0;
    int decimals = 2;
    std::vector<std::string> choices;   // Choice: the title of minimum, minimum + 1, ...
    // >= 0: the control is usable only while the Flag control of that index in the
    // form is off (a post gain that is automatic, an offset that is removed).
    int disabledByFlag = -1;
};

class EffectForm {
public:
    explicit EffectForm(const FilterDescription& description);

    const FilterDescription& description() const { return mDescription; }
    const std::vector<EffectControl>& controls() const { return mControls; }
    // Whether some setting is edited by something else than the common form.
    bool hasListWithoutControls() const { return mHasFreeList; }

    // The value a control shows, from the effect's current settings.
    double value(const Filter& filter, int control) const;
    // An edit of a control: checked against the declaration and the control's own
    // range; false with the reason (settings unchanged) when refused. A value that
    // is not a number is refused; one outside the range too.
    bool setValue(Filter& filter, int control, double value, std::string* error = nullptr) const;
    // Whether the control is usable with the effect's current settings.
    bool isEnabled(const Filter& filter, int control) const;

    // The value shown in a text field: at most the control's decimals.
    std::string text(double value, int control) const;
    // A typed value: a finite number ("1,000", "12 dB" allowed), clamped into the
    // control's range; none for text that is not a number.
    std::optional<double> valueForText(const std::string& text, int control) const;

    // Position of a value on a slider of `ticks` steps, and back.
    static int sliderPosition(const EffectControl& control, double value, int ticks);
    static double sliderValue(const EffectControl& control, int position, int ticks);

    // "Gain", "Dry mix", "Sweep depth": a declaration's name as words.
    static std::string wordsForName(const std::string& name);
    // The dialog's title from the command's title: "Amplify..." gives "Amplify".
    static std::string titleForName(const std::string& name, const FilterDescription& description);

private:
    const FilterDescription& mDescription;
    std::vector<EffectControl> mControls;
    bool mHasFreeList = false;
};

} // namespace aurovel
