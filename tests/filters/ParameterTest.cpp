// Parameter declarations and the ways values reach an effect: scripts, typed
// text, stored settings. Also the catalogue's consistency, down to the constants
// effects read their values by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "filters/AddNoise.h"
#include "filters/AmplifyVolume.h"
#include "filters/ChangePitch.h"
#include "filters/ChangeTempo.h"
#include "filters/ClickRemoval.h"
#include "filters/Compressor.h"
#include "filters/CutoffFilter.h"
#include "filters/DCOffset.h"
#include "filters/DelayEcho.h"
#include "filters/Eq10Band.h"
#include "filters/Eq3Band.h"
#include "filters/Expander.h"
#include "filters/FadeSpecial.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "filters/Flanger.h"
#include "filters/GraphicEqualizer.h"
#include "filters/LoudnessNormalize.h"
#include "filters/NoiseReduction.h"
#include "filters/Normalize.h"
#include "filters/PitchAndTempo.h"
#include "filters/Reverb.h"
#include "filters/ParameterDeclaration.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"

using namespace aurovel;

namespace {

// Infinity joins NaN among the inputs used to show that only finite numbers pass.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a number declaration with its name and script key fixed, so each test varies only the
// range. `excluded` makes the minimum itself a refused value: with it set, 0.0 is refused and 1e-9
// accepted.
ParameterDeclaration number(double minimum, double maximum, bool excluded = false)
{
    return ParameterDeclaration{.name = "ratio", .scriptKey = "Ratio", .minimum = minimum, .maximum = maximum,
                                .minimumExcluded = excluded};
}

} // namespace

// Each case pairs an input with whether `accept` should take it and the value it should yield. A
// Boolean takes any finite number, with non-zero becoming true (2.0 gives true, 0.0 gives false).
// A non-finite number is refused whatever the type. A List is read as alternating x, y numbers,
// each checked against its own entry of `elementRanges`.
TEST(ParameterDeclaration, AcceptsOnlyFiniteValuesOfTheRightKindInRange)
{
    const ParameterDeclaration gain = number(-120, 48);
    const ParameterDeclaration ratio = number(0, 20, true);
    ParameterDeclaration whole = number(0, 4);
    whole.type = ParameterType::Integer;
    ParameterDeclaration flag = number(0, 1);
    flag.type = ParameterType::Boolean;
    // x must lie in 0..1 and y in 0..2. The eight-number case is refused although every number is
    // in range, and the four-number case passes.
    ParameterDeclaration points{.name = "dataPoints", .scriptKey = "DataPoints", .type = ParameterType::List,
                                .elementRanges = {{0, 1}, {0, 2}}, .maxCount = 6};

    struct Case {
        const ParameterDeclaration* p;
        ParameterValue in;
        bool ok;
        ParameterValue out;
    };
    const std::vector<Case> cases{
        {&gain, -120.0, true, -120.0},
        {&gain, 48.0, true, 48.0},
        {&gain, 48.0001, false, {}},
        {&gain, kNaN, false, {}},
        {&gain, kInf, false, {}},
        {&gain, true, false, {}},
        {&gain, "6", false, {}},
        {&ratio, 0.0, false, {}},
        {&ratio, 1e-9, true, 1e-9},
        {&ratio, -1.0, false, {}},
        {&whole, 3.0, true, 3.0},
        {&whole, 2.5, false, {}},
        {&flag, true, true, true},
        {&flag, 2.0, true, true},
        {&flag, 0.0, true, false},
        {&flag, kNaN, false, {}},
        {&points, std::vector<double>{0, 0, 1, 2}, true, std::vector<double>{0, 0, 1, 2}},
        {&points, std::vector<double>{}, true, std::vector<double>{}},
        {&points, std::vector<double>{0, 0, 1}, false, {}},        // not in pairs
        {&points, std::vector<double>{0, 3}, false, {}},           // y out of range
        {&points, std::vector<double>{0, kNaN}, false, {}},
        {&points, std::vector<double>(8, 0.5), false, {}},         // too many
        {&points, 1.0, false, {}},
    };
    for (const Case& c : cases) {
        // Preset to a value no case produces, so a refusal can be shown to leave the output as it
        // was.
        ParameterValue out = -999.0;
        std::string error;
        EXPECT_EQ(c.p->accept(c.in, out, &error), c.ok) << c.in.description();
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.in.description();
            EXPECT_TRUE(error.empty());
        } else {
            EXPECT_EQ(out, ParameterValue(-999.0)) << "a refused value leaves the result alone";
            // Every refusal message must carry the declaration's display name, whatever the reason
            // for refusing.
            EXPECT_NE(error.find(c.p->displayName()), std::string::npos) << error;
        }
    }
}

TEST(ParameterDeclaration, RangeErrorsNameTheKeyTheValueAndTheRange)
{
    // Carries a unit, so the message below can be checked to end the range with it.
    const ParameterDeclaration gain{.name = "gain", .scriptKey = "Gain", .unit = "dB", .minimum = -120, .maximum = 48};
    ParameterValue out;
    std::string error;
    ASSERT_FALSE(gain.accept(60.0, out, &error));
    // The message quotes the script key, not the internal name, gives the range with its unit, and
    // ends with the refused value.
    EXPECT_EQ(error, "\"Gain\" must be -120 to 48 dB, not 60");
}

// Text is read in the C locale: the decimal comma in "1,5" is refused, as are a unit suffix and
// hex notation. Surrounding spaces, a leading plus and an exponent are accepted. Booleans take
// words in any case ("Off"), and "1" yields the number 1.0. Lists split on commas, empty text
// gives an empty list, and an empty element fails the whole text.
TEST(ParameterDeclaration, ReadsTypedTextInTheCLocale)
{
    ParameterDeclaration n = number(-100, 100);
    ParameterDeclaration flag = number(0, 1);
    flag.type = ParameterType::Boolean;
    ParameterDeclaration list{.name = "levels", .type = ParameterType::List, .minimum = -10, .maximum = 10};
    struct Case {
        const ParameterDeclaration* p;
        std::string text;
        bool ok;
        ParameterValue value;
    };
    const std::vector<Case> cases{
        {&n, "-6", true, -6.0},   {&n, "+2.5", true, 2.5},   {&n, " 1e1 ", true, 10.0}, {&n, "1,5", false, {}},
        {&n, "", false, {}},      {&n, "6dB", false, {}},    {&n, "0x10", false, {}},
        {&flag, "true", true, true}, {&flag, "Off", true, false}, {&flag, "1", true, 1.0}, {&flag, "maybe", false, {}},
        {&list, "1, 2,-3", true, std::vector<double>{1, 2, -3}}, {&list, "", true, std::vector<double>{}},
        {&list, "1,,2", false, {}},
    };
    for (const Case& c : cases) {
        ParameterValue value;
        EXPECT_EQ(c.p->valueFromText(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ParameterDeclaration, StoredSettingsRoundTripAndBadOnesAreIgnored)
{
    // A separate store from `Defaults::standard()`, so nothing written here reaches the filter
    // tests below.
    Defaults defaults("");
    ParameterDeclaration n{.name = "gain", .defaultsKey = "test.gain", .minimum = -10, .maximum = 10};
    ParameterDeclaration flag{.name = "rms", .defaultsKey = "test.rms", .type = ParameterType::Boolean};
    ParameterDeclaration list{.name = "levels", .defaultsKey = "test.levels", .type = ParameterType::List,
                              .minimum = -1, .maximum = 1};
    ParameterValue v;
    EXPECT_FALSE(n.readDefault(defaults, v)) << "nothing stored";

    n.writeDefault(defaults, ParameterValue(0.1));
    ASSERT_TRUE(n.readDefault(defaults, v));
    // 0.1 is stored as a float, so it reads back as the float nearest 0.1 widened to double, not
    // as 0.1 exactly.
    EXPECT_EQ(v.number(), static_cast<double>(0.1f)) << "numbers are stored as floats";
    flag.writeDefault(defaults, ParameterValue(true));
    // Booleans are written as the integer 1 (or 0).
    EXPECT_EQ(defaults.integerForKey("test.rms"), 1);
    ASSERT_TRUE(flag.readDefault(defaults, v));
    EXPECT_TRUE(v.boolean());
    defaults.setInteger("test.rms", 2);
    ASSERT_TRUE(flag.readDefault(defaults, v));
    // A stored 2 does not count as true; only exactly 1 does.
    EXPECT_FALSE(v.boolean()) << "only 1 reads back as true";
    list.writeDefault(defaults, ParameterValue(std::vector<double>{0.5, -0.25}));
    ASSERT_TRUE(list.readDefault(defaults, v));
    EXPECT_EQ(v.list(), (std::vector<double>{0.5, -0.25}));

    // Captures log output so the refusal of a bad stored value can be checked to name its key.
    LogCapture log;
    defaults.setDouble("test.gain", 99.0);
    // 99 lies outside -10..10, so the stored value is refused rather than clamped.
    EXPECT_FALSE(n.readDefault(defaults, v));
    EXPECT_TRUE(log.contains("test.gain")) << log.text();
    defaults.setString("test.gain", "loud");
    // A stored string either fails to read or reads as 0; the test allows both.
    EXPECT_FALSE(n.readDefault(defaults, v) && v.number() != 0.0);
}

// These tests write to `Defaults::standard()`, which every new effect reads at construction. Each
// one removes the key at the end so later tests start from nothing stored.
TEST(Filter, ScriptArgumentsSetEveryScriptedParameterOrNothing)
{
    Defaults::standard().setDouble("filter.amplifyVolume.gain", 12.0);
    AmplifyVolume amplify;
    EXPECT_EQ(amplify.decibels(), 12.0) << "a new effect starts from the stored setting";

    std::string error;
    ASSERT_TRUE(amplify.setParameters({{"Gain", 6.0}, {"From", 1.0}}, &error)) << error;
    EXPECT_EQ(amplify.decibels(), 6.0);
    ASSERT_TRUE(amplify.setParameters({}, &error));
    // With no arguments every scripted parameter takes its script default (0 dB here), even though
    // 12 was stored.
    EXPECT_EQ(amplify.decibels(), 0.0) << "an absent key gives the script default, not the stored setting";

    ASSERT_TRUE(amplify.setParameters({{"Gain", -3.0}}));
    // Refused in turn: above the 48 dB maximum, NaN, a string, and a list.
    for (const ParameterValue& bad : {ParameterValue(49.0), ParameterValue(kNaN), ParameterValue("loud"),
                                      ParameterValue(std::vector<double>{1})}) {
        EXPECT_FALSE(amplify.setParameters({{"Gain", bad}}, &error)) << bad.description();
        EXPECT_NE(error.find("Gain"), std::string::npos);
        // The earlier -3 dB survives each refused call, so a call with one bad argument sets no
        // parameter at all.
        EXPECT_EQ(amplify.decibels(), -3.0) << "a refused call changes nothing";
        EXPECT_FALSE(amplify.setDecibels(bad.number() + 1000.0));
    }
    Defaults::standard().removeObjectForKey("filter.amplifyVolume.gain");
}

TEST(Filter, SettingsAreStoredUnderTheirKeysAndStartTheNextEffect)
{
    // Cleared first so the fresh effect shows the built-in 0 dB.
    Defaults::standard().removeObjectForKey("filter.amplifyVolume.gain");
    {
        AmplifyVolume fresh;
        EXPECT_EQ(fresh.decibels(), 0.0);
        ASSERT_TRUE(fresh.setDecibels(-7.5));
        // Saved inside the block so the effect is gone before the stored value is read back.
        fresh.saveDefaults();
    }
    EXPECT_EQ(Defaults::standard().doubleForKey("filter.amplifyVolume.gain"), -7.5);
    AmplifyVolume next;
    EXPECT_EQ(next.decibels(), -7.5);
    // The amplitude factor is 10^(dB/20) rounded to float: -7.5 dB gives about 0.4217.
    EXPECT_EQ(next.ampFactor(), static_cast<float>(std::pow(10.0, -7.5 / 20.0)));

    // 500 dB lies far above the 48 dB maximum.
    Defaults::standard().setDouble("filter.amplifyVolume.gain", 500.0);   // damaged settings file
    AmplifyVolume guarded;
    EXPECT_EQ(guarded.decibels(), 0.0) << "an out-of-range stored value is not taken";
    Defaults::standard().removeObjectForKey("filter.amplifyVolume.gain");
}

TEST(Filter, NamesLoseATrailingEllipsis)
{
    // Only a trailing "..." is removed, and only when something precedes it. "..." stays whole,
    // and "x...." loses its last three dots to leave "x.".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Amplify...", "Amplify"}, {"...", "..."}, {"", ""}, {"Fade In", "Fade In"}, {"A...", "A"}, {"x....", "x."}};
    for (const auto& [given, kept] : cases) {
        AmplifyVolume f(given);
        EXPECT_EQ(f.name(), kept) << given;
    }
}

TEST(Filter, DecibelsAndBlackmanWindow)
{
    // The factor is 10^(dB/20): -6 dB gives 0.501187, 0 dB exactly 1, and +6 dB gives 1.995262.
    EXPECT_NEAR(Filter::factorWithDecibels(-6.0), 0.501187, 1e-6);
    EXPECT_EQ(Filter::factorWithDecibels(0.0), 1.0);
    EXPECT_NEAR(Filter::factorWithDecibels(6.0), 1.995262, 1e-6);
    // The window is zero at both ends of 0..1 and peaks at 1 in the middle.
    EXPECT_NEAR(Filter::blackmanWindowAtPosition(0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(Filter::blackmanWindowAtPosition(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(Filter::blackmanWindowAtPosition(0.5f), 1.0f, 1e-6f);
}

// For each catalogue entry: the class name is unique and the created effect points back at that
// very description. The "Title..." name loses its ellipsis, and there is one value slot per
// declaration. Declaration names are unique within the effect, stored keys begin with "filter.",
// and both the built-in and the script default pass the declaration's own `accept`.
TEST(FilterCatalogue, EveryEntryMakesItsOwnClassWithConsistentDeclarations)
{
    std::set<std::string> names;
    for (const FilterDescription* d : FilterCatalogue::descriptions()) {
        EXPECT_TRUE(names.insert(d->className).second) << "duplicate " << d->className;
        auto filter = FilterCatalogue::createFilter(d->className, "Title...");
        ASSERT_TRUE(filter) << d->className;
        EXPECT_EQ(&filter->description(), d);
        EXPECT_EQ(filter->name(), "Title");
        EXPECT_EQ(filter->parameterValues()->size(), d->parameters.size());
        std::set<std::string> keys;
        for (const ParameterDeclaration& p : d->parameters) {
            EXPECT_TRUE(keys.insert(p.name).second) << d->className << " " << p.name;
            if (!p.defaultsKey.empty()) {
                // `rfind` from position 0 matches only at the start, so this is a prefix test.
                EXPECT_EQ(p.defaultsKey.rfind("filter.", 0), 0u) << p.defaultsKey;
            }
            ParameterValue out;
            std::string error;
            EXPECT_TRUE(p.accept(p.builtInValue(), out, &error)) << d->className << ": " << error;
            EXPECT_TRUE(p.accept(p.scriptDefaultValue(), out, &error)) << d->className << ": " << error;
        }
    }
    // Unknown names yield null, and lookup is case-sensitive.
    EXPECT_EQ(FilterCatalogue::createFilter("NoSuchEffect"), nullptr);
    EXPECT_EQ(FilterCatalogue::descriptionForClassName("amplifyvolume"), nullptr) << "class names are exact";
    EXPECT_TRUE(FilterCatalogue::descriptionForClassName("AmplifyVolume")->hasOptionsDialog());
    EXPECT_FALSE(FilterCatalogue::descriptionForClassName("Invert")->hasOptionsDialog());
}

TEST(FilterCatalogue, EveryParameterConstantIndexesTheDeclarationOfItsName)
{
    // Effects read their values by these constants; each must sit where its
    // declaration does. Every effect of the catalogue that declares parameters
    // has a row here, and the row names all of them.
    struct Row {
        const char* className;
        std::vector<std::pair<int, const char*>> parameters;   // constant, declaration name
    };
    // Effects that share a class's constants share one row builder. Flanger and Chorus use
    // Flanger's constants, Expander and NoiseGate use Expander's, and the low- and high-pass
    // filters use CutoffFilter's.
    const auto flanger = [](const char* className) {
        return Row{className,
                   {{Flanger::kDryMix, "dryMix"},
                    {Flanger::kWetMix, "wetMix"},
                    {Flanger::kSpeed, "speed"},
                    {Flanger::kDelay, "delay"},
                    {Flanger::kSweepDepth, "sweepDepth"},
                    {Flanger::kWaveform, "waveform"}}};
    };
    const auto cutoff = [](const char* className) {
        return Row{className, {{CutoffFilter::kFrequency, "frequency"}, {CutoffFilter::kSteepness, "steepness"}}};
    };
    const auto levels = [](const char* className) {
        return Row{className,
                   {{Expander::kRms, "rms"},
                    {Expander::kThreshold, "threshold"},
                    {Expander::kRatio, "ratio"},
                    {Expander::kAttack, "attack"},
                    {Expander::kRelease, "release"}}};
    };
    const std::vector<Row> rows{
        {"AmplifyVolume", {{AmplifyVolume::kGain, "gain"}}},
        {"AddNoise", {{AddNoise::kLevel, "level"}}},
        {"Normalize", {{Normalize::kTargetLevel, "targetLevel"}, {Normalize::kIndependent, "independent"}}},
        {"DCOffset",
         {{DCOffset::kAutoRemove, "autoRemove"}, {DCOffset::kOffset, "offset"}, {DCOffset::kOffsetPercent, "offsetPercent"}}},
        {"FadeSpecial", {{FadeSpecial::kDataPoints, "dataPoints"}}},
        {"Compressor",
         {{Compressor::kRms, "rms"},
          {Compressor::kThreshold, "threshold"},
          {Compressor::kRatio, "ratio"},
          {Compressor::kAttack, "attack"},
          {Compressor::kRelease, "release"},
          {Compressor::kPostGain, "postGain"},
          {Compressor::kPostGainAutomatic, "postGainAutomatic"}}},
        levels("Expander"),
        levels("NoiseGate"),
        cutoff("LowPassFilter"),
        cutoff("HighPassFilter"),
        {"Eq3Band", {{Eq3Band::kLow, "low"}, {Eq3Band::kMid, "mid"}, {Eq3Band::kHigh, "high"}, {Eq3Band::kGain, "gain"}}},
        {"Eq10Band", {{Eq10Band::kLevels, "levels"}}},
        {"GraphicEqualizer", {{GraphicEqualizer::kDataPoints, "dataPoints"}}},
        {"DelayEcho",
         {{DelayEcho::kDryMix, "dryMix"},
          {DelayEcho::kWetMix, "wetMix"},
          {DelayEcho::kDelay, "delay"},
          {DelayEcho::kFeedback, "feedback"}}},
        flanger("Flanger"),
        flanger("Chorus"),
        {"Reverb",
         {{Reverb::kRoomSize, "roomSize"}, {Reverb::kDecay, "decay"}, {Reverb::kColor, "color"}, {Reverb::kLevel, "level"}}},
        {"PitchAndTempo", {{PitchAndTempo::kPercent, "percent"}}},
        {"NoiseReduction",
         {{NoiseReduction::kReduction, "reduction"},
          {NoiseReduction::kSensitivity, "sensitivity"},
          {NoiseReduction::kFrequencySmoothing, "frequencySmoothing"},
          {NoiseReduction::kAttack, "attack"},
          {NoiseReduction::kRelease, "release"},
          {NoiseReduction::kProfileStart, "profileStart"},
          {NoiseReduction::kProfileEnd, "profileEnd"}}},
        {"ClickRemoval", {{ClickRemoval::kThreshold, "threshold"}, {ClickRemoval::kMaxWidth, "maxWidth"}}},
        {"LoudnessNormalize", {{LoudnessNormalize::kTarget, "target"}, {LoudnessNormalize::kPeakCeiling, "peakCeiling"}}},
        {"ChangeTempo", {{ChangeTempo::kTempo, "tempo"}}},
        {"ChangePitch", {{ChangePitch::kSemitones, "semitones"}}},
    };
    // An entry may lack a row only if it declares no parameters. A row must list as many constants
    // as there are declarations. The ASSERTs stop before indexing with an out-of-range constant.
    for (const FilterDescription* d : FilterCatalogue::descriptions()) {
        const auto row = std::find_if(rows.begin(), rows.end(), [d](const Row& r) { return r.className == d->className; });
        if (row == rows.end()) {
            EXPECT_TRUE(d->parameters.empty()) << d->className << " declares parameters but has no row here";
            continue;
        }
        EXPECT_EQ(row->parameters.size(), d->parameters.size()) << d->className;
        for (const auto& [index, name] : row->parameters) {
            ASSERT_GE(index, 0) << d->className << " " << name;
            ASSERT_LT(static_cast<size_t>(index), d->parameters.size()) << d->className << " " << name;
            EXPECT_EQ(d->parameters[static_cast<size_t>(index)].name, name) << d->className << " constant " << index;
        }
    }
    // The reverse check: every row names a class the catalogue knows, so no row outlives its
    // effect.
    for (const Row& row : rows) {
        EXPECT_NE(FilterCatalogue::descriptionForClassName(row.className), nullptr) << row.className;
    }
}
