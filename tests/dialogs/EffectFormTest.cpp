// The effect dialogs' common form made from the parameter declarations, and the
// level control's conversions.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <set>

#include "dialogs/EffectForm.h"
#include "dialogs/LevelFieldText.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"

using namespace aurovel;

TEST(LevelFieldText, LevelsAreShownInDecibelsPercentAndFactors)
{
    using Unit = LevelFieldText::Unit;
    // One conversion: the level in dB, the unit to show it in, and the exact text expected.
    const struct {
        double decibels;
        Unit unit;
        const char* text;
    } cases[] = {
        {-6.0, Unit::Decibels, "-6"},   {-6.0, Unit::Percent, "50.1"},  {-6.0, Unit::Linear, "0.501"},
        {0.0, Unit::Percent, "100"},    {0.0, Unit::Linear, "1"},       {-12.5, Unit::Decibels, "-12.5"},
        {-40.0, Unit::Percent, "1"},    {-60.0, Unit::Linear, "0.001"}, {-26.0, Unit::Percent, "5.01"},
        {6.0, Unit::Percent, "199.5"},  {-120.0, Unit::Linear, "0.000001"},
    };
    // The unit is cast to int for the failure message because an enum class does not stream on its
    // own.
    for (const auto& c : cases)
        EXPECT_EQ(LevelFieldText::text(c.decibels, c.unit), c.text) << c.decibels << " " << static_cast<int>(c.unit);
    // A level that is not a number shows as an empty field rather than as text such as "nan".
    EXPECT_EQ(LevelFieldText::text(std::numeric_limits<double>::quiet_NaN(), Unit::Percent), "");
}

// Typed text is read in the given unit, turned into dB, then clamped to the -120 .. 12 dB range.
// For example, "1000" percent is a factor of 10, which is 20 dB, and is cut to 12. A zero or
// negative factor has no logarithm, so it maps to the bottom of the range. Text that overflows, is
// not a number, is a word or is empty gives no value at all.
TEST(LevelFieldText, TypedLevelsBecomeDecibelsWithinTheRange)
{
    using Unit = LevelFieldText::Unit;
    // A case with no expected decibels means the text must be refused.
    const struct {
        const char* text;
        Unit unit;
        std::optional<double> decibels;
    } cases[] = {
        {"-6", Unit::Decibels, -6.0},
        {"50", Unit::Percent, 20.0 * std::log10(0.5)},
        {"0.5", Unit::Linear, 20.0 * std::log10(0.5)},
        {"100 %", Unit::Percent, 0.0},
        {"0", Unit::Percent, -120.0},        // silence is the bottom of the range
        {"-3", Unit::Linear, -120.0},
        {"1000", Unit::Percent, 12.0},       // clamped to the top
        {"-500", Unit::Decibels, -120.0},
        {"1e999", Unit::Decibels, std::nullopt},
        {"nan", Unit::Decibels, std::nullopt},
        {"loud", Unit::Percent, std::nullopt},
        {"", Unit::Decibels, std::nullopt},
    };
    // The presence of a value is asserted first, so the expected optional is dereferenced only
    // when both sides hold a number.
    for (const auto& c : cases) {
        // The last two arguments are the lowest and highest dB the field may return.
        const std::optional<double> got = LevelFieldText::decibelsForText(c.text, c.unit, -120.0, 12.0);
        ASSERT_EQ(got.has_value(), c.decibels.has_value()) << c.text;
        if (got) {
            EXPECT_NEAR(*got, *c.decibels, 1e-9) << c.text;
        }
    }
}

// Checks every catalogue filter that has an options dialog. Each control must name its setting,
// carry a unique mnemonic and keep its range within the declaration. The control's kind must
// follow from the declared type and unit, and every setting must be shown except a fixed list of
// exceptions.
TEST(EffectForm, EveryDialogHasAControlPerSettingWithItsRangeAndOneMnemonicEach)
{
    // Counted so that the total can be checked against the exact number of dialogs at the end.
    int dialogs = 0;
    for (const FilterDescription* d : FilterCatalogue::descriptions()) {
        if (!d->hasOptionsDialog()) continue;
        SCOPED_TRACE(d->className);
        ++dialogs;
        // The form is built from the description alone, and values are read from a freshly created
        // filter of the same class.
        EffectForm form(*d);
        // Seeded with these letters so that no control label may take them as its mnemonic.
        std::set<char> mnemonics{'p', 'h', 's'};
        FilterPointer filter = FilterCatalogue::createFilter(d->className);
        for (int i = 0; i < static_cast<int>(form.controls().size()); ++i) {
            const EffectControl& c = form.controls()[static_cast<size_t>(i)];
            // A control's parameter field is an index into the description's parameter list.
            const ParameterDeclaration& p = d->parameters[static_cast<size_t>(c.parameter)];
            EXPECT_FALSE(c.accessibleName.empty());
            // The mnemonic is the character after '&'. It is compared in lower case, and a failed
            // set insertion means two controls share one letter.
            const size_t amp = c.label.find('&');
            ASSERT_NE(amp, std::string::npos) << c.label;
            EXPECT_TRUE(mnemonics.insert(static_cast<char>(std::tolower(c.label[amp + 1]))).second) << c.label;
            // Booleans are skipped because their declared minimum and maximum are not compared
            // with the control's range.
            if (p.type != ParameterType::Boolean) {
                EXPECT_GE(c.minimum, p.minimum);
                EXPECT_LE(c.maximum, p.maximum);
            }
            EXPECT_GT(c.step, 0.0);
            // A new filter's own value must already lie within the control's range, so an
            // untouched dialog opens on a valid value.
            const double v = form.value(*filter, i);
            EXPECT_GE(v, c.minimum);
            EXPECT_LE(v, c.maximum);
            // Levels are dB settings (but distances in dB, such as a reduction, are
            // plain numbers); flags booleans.
            const std::set<std::string> distances{"NoiseReduction.reduction", "NoiseReduction.sensitivity",
                                                  "ClickRemoval.threshold"};
            // Keys take the form "Class.parameter" and match the distance list above.
            const bool distance = distances.count(d->className + "." + p.name) > 0;
            // A control is a Level exactly when the unit is "dB", the type is not Boolean and the
            // key is not one of the listed distances.
            EXPECT_EQ(c.kind == EffectControl::Kind::Level,
                      p.unit == "dB" && p.type != ParameterType::Boolean && !distance);
            // Flag controls and Boolean parameters must coincide, in both directions.
            EXPECT_EQ(c.kind == EffectControl::Kind::Flag, p.type == ParameterType::Boolean);
        }
        // Every setting that is not a free curve is on the form.
        for (size_t p = 0; p < d->parameters.size(); ++p) {
            bool shown = false;
            // Linear scan over all controls, since several controls may point at one parameter,
            // such as the elements of a list.
            for (const EffectControl& c : form.controls()) shown = shown || c.parameter == static_cast<int>(p);
            const std::string key = d->className + "." + d->parameters[p].name;
            // Besides the four named keys, a List parameter may be absent only when the form
            // reports a list that has no controls.
            const bool hiddenOnPurpose = key == "DCOffset.offset" || key == "NoiseGate.ratio" ||
                                         key == "NoiseReduction.profileStart" || key == "NoiseReduction.profileEnd" ||
                                         (d->parameters[p].type == ParameterType::List && form.hasListWithoutControls());
            EXPECT_TRUE(shown || hiddenOnPurpose) << key;
        }
    }
    // The number of dialogs is fixed, so adding or removing an options dialog must update this
    // count.
    EXPECT_EQ(dialogs, 23);
}

// Each edit goes through setValue, which returns whether it was taken and fills the error text
// only on refusal. The test then reads the filter's parameter to see what actually reached the
// effect.
TEST(EffectForm, EditsAreCheckedAndReachTheEffect)
{
    // An element of -1 means the parameter is a single number; otherwise it is the index into a
    // list parameter.
    struct Case {
        const char* className;
        const char* control;   // accessible name
        double value;
        bool accepted;
        const char* parameter;
        double expected;       // the parameter (or the list element) afterwards
        int element;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Refused edits must leave the default in place: gain 0, ratio 15 and speed 100 %. In the
    // Eq10Band list, element 0 is the master gain and element 7 is the 1.28 kHz band. The DC
    // offset is typed as 12.5 and stored as 0.125.
    const Case cases[] = {
        {"AmplifyVolume", "Gain", -6.0, true, "gain", -6.0, -1},
        {"AmplifyVolume", "Gain", nan, false, "gain", 0.0, -1},
        {"AmplifyVolume", "Gain", 1e300, false, "gain", 0.0, -1},
        {"LowPassFilter", "Cut-off frequency", 1000.0, true, "frequency", 1000.0, -1},
        {"LowPassFilter", "Steepness", 31.4, true, "steepness", 31.4, -1},
        {"Compressor", "Ratio", 0.0, false, "ratio", 15.0, -1},   // no division by zero
        {"Flanger", "Waveform", 0.0, true, "waveform", 0.0, -1},
        {"Eq10Band", "Master gain", -3.0, true, "levels", -3.0, 0},
        {"Eq10Band", "1.28 kHz", 4.5, true, "levels", 4.5, 7},
        {"Eq10Band", "20 Hz", 30.0, false, "levels", 0.0, 1},
        {"DCOffset", "Add offset", 12.5, true, "offset", 0.125, -1},   // kept as a fraction too
        {"PitchAndTempo", "Speed", 0.5, false, "percent", 100.0, -1},  // at least 1 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + c.control);
        // Asserted because a class name missing from the catalogue would give no filter to
        // dereference.
        FilterPointer filter = FilterCatalogue::createFilter(c.className);
        ASSERT_TRUE(filter);
        EffectForm form(filter->description());
        // Controls are found by accessible name. If names repeat, the last match wins.
        int index = -1;
        for (int i = 0; i < static_cast<int>(form.controls().size()); ++i)
            if (form.controls()[static_cast<size_t>(i)].accessibleName == c.control) index = i;
        ASSERT_GE(index, 0);
        std::string error;
        // Acceptance and an empty error must agree, so a refusal always explains itself.
        EXPECT_EQ(form.setValue(*filter, index, c.value, &error), c.accepted);
        EXPECT_EQ(error.empty(), c.accepted) << error;
        const ParameterValue v = filter->parameterValue(c.parameter);
        // An element past the end of the list reads as 0.0 instead of indexing out of bounds.
        const double got = c.element >= 0 ? (static_cast<size_t>(c.element) < v.list().size() ? v.list()[static_cast<size_t>(c.element)] : 0.0)
                                          : v.number();
        EXPECT_NEAR(got, c.expected, 1e-9);
    }
}

// When the Compressor's automatic post gain flag is on, the post gain control must report itself
// as disabled, and turning the flag off enables it again. Flags are set with 1.0 and 0.0.
TEST(EffectForm, ASwitchDisablesTheSettingItOverrides)
{
    FilterPointer compressor = FilterCatalogue::createFilter("Compressor");
    EffectForm form(compressor->description());
    int postGain = -1, automatic = -1;
    for (int i = 0; i < static_cast<int>(form.controls().size()); ++i) {
        if (form.controls()[static_cast<size_t>(i)].accessibleName == "Post gain") postGain = i;
        if (form.controls()[static_cast<size_t>(i)].accessibleName == "Automatic post gain") automatic = i;
    }
    ASSERT_GE(postGain, 0);
    ASSERT_GE(automatic, 0);
    ASSERT_TRUE(form.setValue(*compressor, automatic, 1.0));
    EXPECT_FALSE(form.isEnabled(*compressor, postGain));
    ASSERT_TRUE(form.setValue(*compressor, automatic, 0.0));
    EXPECT_TRUE(form.isEnabled(*compressor, postGain));
}

// Sliders map the control's range onto positions 0 .. max. Position 500 of 1000 on 1 .. 22050 is
// 11025.5, and the expected 11030 is that value at the nearest multiple of the step 10. Positions
// and values outside the range clamp to the ends, and NaN goes to position 0.
TEST(EffectForm, SlidersAndTextsRoundTrip)
{
    EffectControl c;
    c.minimum = 1.0;
    c.maximum = 22050.0;
    c.step = 10.0;
    c.decimals = 0;
    EXPECT_EQ(EffectForm::sliderPosition(c, 1.0, 1000), 0);
    EXPECT_EQ(EffectForm::sliderPosition(c, 22050.0, 1000), 1000);
    EXPECT_EQ(EffectForm::sliderPosition(c, std::numeric_limits<double>::quiet_NaN(), 1000), 0);
    EXPECT_EQ(EffectForm::sliderPosition(c, 1e300, 1000), 1000);
    EXPECT_DOUBLE_EQ(EffectForm::sliderValue(c, 500, 1000), 11030.0);
    EXPECT_DOUBLE_EQ(EffectForm::sliderValue(c, 2000, 1000), 22050.0);

    FilterPointer filter = FilterCatalogue::createFilter("LowPassFilter");
    EffectForm form(filter->description());
    // Field text for control 0 of the low pass form may carry a unit and a thousands comma. Values
    // above the range clamp to 22050, and a word gives no value.
    EXPECT_EQ(form.valueForText("1,000 Hz", 0), 1000.0);
    EXPECT_EQ(form.valueForText("99999", 0), 22050.0);
    EXPECT_EQ(form.valueForText("low", 0), std::nullopt);
    // With 0 decimals the text has no fractional part.
    EXPECT_EQ(form.text(4000.0, 0), "4000");

    const struct {
        const char* name;
        const char* words;
    } names[] = {{"gain", "Gain"}, {"dryMix", "Dry mix"}, {"sweepDepth", "Sweep depth"}, {"", ""}};
    // A camel-case name becomes words with only the first letter capitalised, and an empty name
    // stays empty.
    for (const auto& n : names) EXPECT_EQ(EffectForm::wordsForName(n.name), n.words);
    const FilterDescription& d = filter->description();
    // A trailing "..." is removed from a menu title, but a title made only of dots is kept. An
    // empty title falls back to a name taken from the description.
    EXPECT_EQ(EffectForm::titleForName("Low Pass...", d), "Low Pass");
    EXPECT_EQ(EffectForm::titleForName("...", d), "...");
    EXPECT_EQ(EffectForm::titleForName("", d), "Low pass filter");
}
