// Preset files: the record layouts byte for byte, round trips through files in
// the presets folder, the menu's live selection, and refusal of bad files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

#include "../foundation/ScopedEnv.h"
#include "FilterFixtures.h"
#include "TestSupport.h"
#include "filters/Filter.h"
#include "filters/Preset.h"
#include "filters/PresetLayout.h"
#include "settings/PresetManager.h"
#include "foundation/BigEndianOutputStream.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a numeric declaration from a range and a built-in value; minimumExcluded makes the lower
// bound open, so for ratio and speed the minimum itself (zero) is outside the range, which is why
// the expander file with ratio 0 is refused below.
ParameterDeclaration number(const char* name, const char* key, double minimum, double maximum, double builtIn,
                            bool minimumExcluded = false)
{
    return ParameterDeclaration{.name = name, .defaultsKey = key, .minimum = minimum, .maximum = maximum,
                                .minimumExcluded = minimumExcluded, .builtIn = builtIn};
}

// Built-in values are doubles, so a flag's built-in is stored as 1.0 or 0.0.
ParameterDeclaration flag(const char* name, const char* key, bool builtIn)
{
    return ParameterDeclaration{.name = name, .defaultsKey = key, .type = ParameterType::Boolean,
                                .builtIn = builtIn ? 1.0 : 0.0};
}

// Effects shaped like the ones that keep presets, over the standard layouts.
const FilterDescription& compressorDescription()
{
    // The function-local static is built once and every TestEffect keeps a reference to it, so it
    // must outlive them; the byte order of a preset comes from the standard layout for the folder,
    // not from the order of this parameter list.
    static const FilterDescription d{
        .className = "TestCompressor",
        .presetFolder = "Compressor",
        .parameters = {number("threshold", "filter.compressor.threshold", -96, 0, -20),
                       number("attack", "filter.compressor.attack", 0, 1, 0.01),
                       number("release", "filter.compressor.release", 0, 5, 0.2),
                       number("ratio", "filter.compressor.ratio", 0, 100, 4, true),
                       number("postGain", "filter.compressor.postGain", -48, 48, 0),
                       flag("postGainAutomatic", "filter.compressor.postGainAutomatic", true),
                       flag("rms", "filter.compressor.rms", false)},
        .presetLayout = PresetLayout::standardLayoutForFolder("Compressor"),
    };
    // The 50-byte file is the 8-byte header, five doubles (40) and the two flags as one byte each
    // (2).
    return d;
}

const FilterDescription& expanderDescription()
{
    // An expander file is the header, four doubles and one flag byte: 8 + 32 + 1 = 41 bytes, as
    // the lambda in the bad-files test writes it.
    static const FilterDescription d{
        .className = "TestExpander",
        .presetFolder = "Expander",
        .parameters = {number("threshold", "filter.expander.threshold", -96, 0, -40),
                       number("attack", "filter.expander.attack", 0, 1, 0.01),
                       number("release", "filter.expander.release", 0, 5, 0.2),
                       number("ratio", "filter.expander.ratio", 0, 100, 5, true),
                       flag("rms", "filter.expander.rms", false)},
        .presetLayout = PresetLayout::standardLayoutForFolder("Expander"),
    };
    // The same static reference is handed to each expander in the bad-files loop.
    return d;
}

const FilterDescription& flangerDescription()
{
    // The waveform's defaults key ends in waveformShape while its parameter name is waveform;
    // tests read it by the name, and the layout matches fields by defaults key.
    static const FilterDescription d{
        .className = "TestFlanger",
        .presetFolder = "Flanger",
        .parameters = {number("dryMix", "filter.flanger.dryMix", -96, 12, 0),
                       number("wetMix", "filter.flanger.wetMix", -96, 12, -3),
                       number("speed", "filter.flanger.speed", 0, 20, 0.5, true),
                       number("delay", "filter.flanger.delay", 0, 1, 0.005),
                       number("sweepDepth", "filter.flanger.sweepDepth", 0, 1, 0.5),
                       ParameterDeclaration{.name = "waveform", .defaultsKey = "filter.flanger.waveformShape",
                                            .type = ParameterType::Integer, .minimum = 0, .maximum = 1}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Flanger"),
    };
    // The current flanger layout is the header, five 4-byte floats and one 4-byte integer: 8 + 20
    // + 4 = 32 bytes.
    return d;
}

const FilterDescription& equalizerDescription()
{
    // The built-in curve holds two pairs, {20, 0} and {25000, 0}; the curve test below expects a
    // loaded file to replace this whole list with its pairs.
    static const FilterDescription d{
        .className = "TestGraphicEqualizer",
        .presetFolder = "Graphic Equalizer",
        .parameters = {ParameterDeclaration{.name = "dataPoints",
                                            .defaultsKey = "filter.graphicEqualizer.dataPoints",
                                            .type = ParameterType::List,
                                            .builtInList = {20, 0, 25000, 0},
                                            .elementRanges = {{0, 30000}, {-60, 24}},
                                            .maxCount = 512}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Graphic Equalizer"),
    };
    // Up to maxCount (512) values are accepted for the list.
    return d;
}

const FilterDescription& tenBandDescription()
{
    // The list has eleven values in -24..24, but the ten-band test shows only the last ten are
    // written to a preset, so the first survives a load.
    static const FilterDescription d{
        .className = "TestEq10Band",
        .presetFolder = "Graphic EQ - 10 Band",
        .parameters = {ParameterDeclaration{.name = "levels",
                                            .defaultsKey = "filter.eq10band.levels",
                                            .type = ParameterType::List,
                                            .minimum = -24,
                                            .maximum = 24,
                                            .builtInList = std::vector<double>(11, 0.0),
                                            .maxCount = 11}},
        .presetLayout = PresetLayout::standardLayoutForFolder("Graphic EQ - 10 Band"),
    };
    // Returned by reference to the single static description.
    return d;
}

// Gives a concrete Filter built straight from a description, with an empty string as the
// constructor's second argument.
class TestEffect : public Filter {
public:
    explicit TestEffect(const FilterDescription& d) : Filter(d, "") {}
};

// Eight bytes: the four-character code written as a big-endian 32-bit integer, then the version as
// another.
Bytes header(const char* code, int32_t version)
{
    BigEndianOutputStream out;
    // Every caller passes a four-character literal, so exactly four bytes are read from code.
    out.writeInteger(static_cast<int32_t>(fourCCFromBytes(reinterpret_cast<const uint8_t*>(code))));
    out.writeInteger(version);
    return out.data();
}

// Builds by hand the bytes a compressor preset must have; attack and release are passed in
// milliseconds because that is what the file holds, while the effect keeps seconds (0.01 s becomes
// 10).
Bytes compressorFile(double threshold, double attackMs, double releaseMs, double ratio, double postGain, uint8_t automatic,
                     uint8_t rms, const char* code = "comp", int32_t version = 200)
{
    BigEndianOutputStream out;
    const Bytes h = header(code, version);
    out.writeBytes(h.data(), h.size());
    // The doubles go in this fixed order whatever the parameter order is: threshold, attack,
    // release, ratio, post gain.
    for (double v : {threshold, attackMs, releaseMs, ratio, postGain}) out.writeDouble(v);
    // The flags are taken as uint8_t rather than bool so a caller can put a byte other than 0 or 1
    // into the file.
    out.writeBoolean(automatic);
    out.writeBoolean(rms);
    return out.data();
}

// Isolates the presets folder of one test.
struct PresetsFolder {
    // Declared before env, so the temporary folder exists when the variable is pointed at it;
    // members are destroyed in reverse, so the variable is restored before the folder goes.
    TempDir dir;
    // With AUROVEL_DATA_DIR set and no presetsPath setting, presets live under that folder's
    // presets subfolder, as the location test checks.
    ScopedEnv env{"AUROVEL_DATA_DIR", dir.path().c_str()};
    // Removing the presetsPath setting matters because a stored setting is preferred over the
    // environment variable.
    PresetsFolder() { Defaults::standard().removeObjectForKey("presetsPath"); }
    // Joins the data folder, presets and an effect's folder name, matching the path PresetManager
    // builds.
    std::string folder(const std::string& name) const { return dir.path() + "/presets/" + name; }
};

} // namespace

TEST(PresetLayout, CompressorPresetIsFiftyBytesInTheFixedOrder)
{
    // Only these two keys are cleared, so threshold and rms start from their built-in values, -20
    // and false, even if the shared defaults held others.
    for (const char* key : {"filter.compressor.threshold", "filter.compressor.rms"}) Defaults::standard().removeObjectForKey(key);
    // Uses the compressor description, so the built-in values decide the bytes.
    TestEffect compressor(compressorDescription());
    const auto data = compressor.presetData();
    ASSERT_TRUE(data);
    // 50 bytes is 8 + 5 × 8 + 2 × 1.
    EXPECT_EQ(data->size(), 50u);
    // Traced: threshold -20, attack 0.01 s written as 10, release 0.2 s as 200, ratio 4, post gain
    // 0, automatic true as 1, rms false as 0.
    EXPECT_EQ(*data, compressorFile(-20, 10, 200, 4, 0, 1, 0));
    EXPECT_EQ(compressor.presetFolderName(), "Compressor");
}

// Fills every field of each standard layout with a value of its type, encodes, decodes, compares,
// and then offers the same bytes to every other layout.
TEST(PresetLayout, EveryStandardLayoutRoundTripsItsOwnEncoding)
{
    for (const PresetLayout& layout : PresetLayout::standardLayouts()) {
        std::map<std::string, ParameterValue> values;
        // One counter feeds both integer and double fields, so values differ across fields:
        // integers get 1, 2, … and doubles get next/4 such as 0.25 or 0.5.
        double next = 1.0;
        for (const PresetField& f : layout.fields) {
            // A list field with a listIndex gets an eleven-value list whose element at any index
            // 0..10 can be told from its neighbours.
            if (f.type == PresetFieldType::Boolean) values[f.defaultsKey] = ParameterValue(true);
            else if (f.type == PresetFieldType::PointList) values[f.defaultsKey] = ParameterValue(std::vector<double>{0, 1, 0.5, -2});
            else if (f.type == PresetFieldType::Integer) values[f.defaultsKey] = ParameterValue(next++);
            else if (f.listIndex >= 0) values[f.defaultsKey] = ParameterValue(std::vector<double>{9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
            else values[f.defaultsKey] = ParameterValue(next++ / 4.0);
        }
        // encode asks for each value by defaults key; every key was filled above, so values[key]
        // never adds an empty entry here.
        const Bytes bytes = layout.encode([&](const std::string& key) { return values[key]; });
        std::vector<PresetEntry> entries;
        std::string error;
        // On failure decode fills error, which is printed with the folder name.
        ASSERT_TRUE(layout.decode(bytes, entries, &error)) << layout.folder << ": " << error;
        // Decoding gives one entry per layout field, in field order.
        ASSERT_EQ(entries.size(), layout.fields.size()) << layout.folder;
        for (size_t i = 0; i < entries.size(); ++i) {
            const PresetField& f = layout.fields[i];
            const ParameterValue& v = values[f.defaultsKey];
            if (f.listIndex >= 0) {
                // A list field decodes to a single number: the element of the list at listIndex,
                // for example 9 at index 0.
                EXPECT_EQ(entries[i].value.number(), v.list()[static_cast<size_t>(f.listIndex)]);
            } else {
                // Every other field must come back equal to what was encoded.
                EXPECT_EQ(entries[i].value, v) << layout.folder << " " << f.defaultsKey;
            }
        }
        // The same bytes are refused by every layout with another header.
        for (const PresetLayout& other : PresetLayout::standardLayouts()) {
            // Skips the layout itself and any layout with the same header code; every other must
            // refuse these bytes.
            if (other.code == layout.code) continue;
            std::vector<PresetEntry> none;
            EXPECT_FALSE(other.decode(bytes, none)) << other.folder << " reading " << layout.folder;
            // A refused decode leaves the entries empty.
            EXPECT_TRUE(none.empty());
        }
    }
}

TEST(PresetLayout, FlangerAndChorusReadTheOlderDoubleLayouts)
{
    // The flanger description reads older files and always writes the current layout.
    TestEffect flanger(flangerDescription());
    const auto current = flanger.presetData();
    ASSERT_TRUE(current);
    // 32 = 8 header + 5 × 4 floats + 4 for the waveform integer.
    EXPECT_EQ(current->size(), 32u) << "header, five floats and the waveform integer";

    // Files with either older header code are accepted by the flanger description.
    for (const char* code : {"flng", "chor"}) {
        BigEndianOutputStream out;
        const Bytes h = header(code, 200);
        out.writeBytes(h.data(), h.size());
        // The older layout has five 8-byte doubles, so these files are 8 + 40 + 4 = 52 bytes.
        for (double v : {-1.5, -6.0, 2.0, 0.01, 0.25}) out.writeDouble(v);
        out.writeInteger(1);
        TestEffect reader(flangerDescription());
        std::string error;
        ASSERT_TRUE(reader.loadPresetData(out.data(), &error)) << code << ": " << error;
        // The second double is wetMix; -6.0 comes back unchanged.
        EXPECT_EQ(reader.parameterValue("wetMix").number(), -6.0);
        // The trailing integer 1 becomes the waveform.
        EXPECT_EQ(reader.parameterValue("waveform").number(), 1.0);
        const auto rewritten = reader.presetData();
        EXPECT_EQ(rewritten->size(), 32u) << "saved again in the current layout";
        // The first four bytes of the rewritten preset are the current header code, whichever code
        // was read.
        EXPECT_EQ(std::memcmp(rewritten->data(), "flan", 4), 0);
    }
}

TEST(PresetLayout, CurvePresetsNeedTwoNumbersAndReadPairs)
{
    // Captures log output during the test so the message on refusal can be checked.
    LogCapture log;
    TestEffect eq(equalizerDescription());
    BigEndianOutputStream one;
    const Bytes h = header("grEQ", 200);
    one.writeBytes(h.data(), h.size());
    one.writeDouble(100.0);
    std::string error;
    // A header with one double has no complete pair and is refused.
    EXPECT_FALSE(eq.loadPresetData(one.data(), &error));
    EXPECT_TRUE(log.contains("-[GraphicEqualizer loadPresetData:] Invalid preset file")) << log.text();
    // After the refusal the built-in curve is still in place.
    EXPECT_EQ(eq.parameterValue("dataPoints").list(), (std::vector<double>{20, 0, 25000, 0}));

    // Copies the stream so each case is the previous bytes plus one more double.
    BigEndianOutputStream two = one;
    two.writeDouble(-6.0);
    ASSERT_TRUE(eq.loadPresetData(two.data(), &error)) << error;
    // The single pair replaces the whole list rather than merging with the built-in points.
    EXPECT_EQ(eq.parameterValue("dataPoints").list(), (std::vector<double>{100.0, -6.0}));

    BigEndianOutputStream three = two;
    three.writeDouble(1000.0);   // an odd number: the unpaired last one is dropped
    // Three doubles make 3 / 2 = 1 whole pair; the third number is not stored.
    ASSERT_TRUE(eq.loadPresetData(three.data(), &error)) << error;
    EXPECT_EQ(eq.parameterValue("dataPoints").list(), (std::vector<double>{100.0, -6.0}));
}

TEST(PresetLayout, TenBandPresetsCarryTheBandsButNotTheMasterGain)
{
    TestEffect eq(tenBandDescription());
    // Eleven values: -3 in the first place, then 1 to 10.
    ASSERT_TRUE(eq.setParameterValue("levels", ParameterValue(std::vector<double>{-3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})));
    const auto data = eq.presetData();
    ASSERT_TRUE(data);
    // 88 bytes is the 8-byte header and ten doubles, so the first value, -3, is not written.
    EXPECT_EQ(data->size(), 8u + 80u);
    TestEffect other(tenBandDescription());
    // The reader starts with 6 in the first place to show that value is kept.
    ASSERT_TRUE(other.setParameterValue("levels", ParameterValue(std::vector<double>{6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(other.loadPresetData(*data));
    // Only the ten bands change: 6 stays first, and 1..10 come from the file.
    EXPECT_EQ(other.parameterValue("levels").list(), (std::vector<double>{6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

TEST(PresetLayout, BadFilesAreRefusedAndTheSettingsKept)
{
    // Non-finite values must be refused even when the file has the right size.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An expander file: threshold, attack, release, ratio, rms.
    const auto expander = [](double threshold, double attack, double release, double ratio, uint8_t rms,
                             const char* code = "expn", int32_t version = 200) {
        BigEndianOutputStream out;
        const Bytes h = header(code, version);
        out.writeBytes(h.data(), h.size());
        for (double v : {threshold, attack, release, ratio}) out.writeDouble(v);
        out.writeBoolean(rms);
        return out.data();
    };
    // The file holds attack and release in milliseconds: 5 ms and 100 ms.
    const Bytes good = expander(-30, 5, 100, 2, 1);
    Bytes truncated = good;
    // Dropping the flag byte leaves 40 bytes, one short of a full file.
    truncated.pop_back();
    struct Case {
        const char* what;
        Bytes data;
    };
    // Each case spoils one thing: the size, the header code, the version, a value that is not
    // finite, a flag byte other than 0 or 1, a ratio at its excluded minimum, a threshold outside
    // -96..0, or a length above kMaximumSize.
    const std::vector<Case> cases{
        {"empty", {}},
        {"header only", header("expn", 200)},
        {"one byte short", truncated},
        {"other effect", expander(-30, 5, 100, 2, 1, "comp")},
        {"other version", expander(-30, 5, 100, 2, 1, "expn", 201)},
        {"NaN", expander(nan, 5, 100, 2, 1)},
        {"infinity", expander(-30, inf, 100, 2, 1)},
        {"flag 2", expander(-30, 5, 100, 2, 2)},
        {"ratio 0", expander(-30, 5, 100, 0, 1)},
        {"threshold above range", expander(30, 5, 100, 2, 1)},
        {"huge", Bytes(PresetLayout::kMaximumSize + 1, 0)},
    };
    for (const Case& c : cases) {
        LogCapture log;
        TestEffect effect(expanderDescription());
        // Threshold is moved off its built-in value so a partly applied file would show in the
        // comparison.
        ASSERT_TRUE(effect.setParameterValue("threshold", ParameterValue(-12.0)));
        // A copy of every value, taken before the load.
        const auto before = *effect.parameterValues();
        std::string error;
        EXPECT_FALSE(effect.loadPresetData(c.data, &error)) << c.what;
        // Each refusal also gives an error text.
        EXPECT_FALSE(error.empty()) << c.what;
        // A refused file changes no value at all.
        EXPECT_EQ(*effect.parameterValues(), before) << c.what;
        // The refusal message names Expander, though the class here is TestExpander.
        EXPECT_TRUE(log.contains("-[Expander loadPresetData:] Invalid preset file")) << c.what;
    }
    TestEffect effect(expanderDescription());
    std::string error;
    ASSERT_TRUE(effect.loadPresetData(good, &error)) << error;
    // 5 ms in the file becomes 0.005 s in the effect.
    EXPECT_EQ(effect.parameterValue("attack").number(), 0.005) << "milliseconds in the file, seconds in the effect";
    EXPECT_TRUE(effect.parameterValue("rms").boolean());
}

TEST(PresetFiles, SaveListLoadAndTheLiveSelection)
{
    // Presets go into this test's own temporary folder.
    PresetsFolder presets;
    TestEffect compressor(compressorDescription());
    Preset menu(&compressor);
    // Reads the folder listing, which is empty to begin with.
    menu.updatePresetButton();
    EXPECT_TRUE(menu.presetNames().empty());
    EXPECT_EQ(menu.selectedIndex(), Preset::kNoPresetIndex);
    // With nothing selected, the proposed name falls back to "Untitled Preset".
    EXPECT_EQ(menu.proposedPresetName(), "Untitled Preset");

    ASSERT_TRUE(compressor.setParameterValue("threshold", ParameterValue(-10.0)));
    std::string error;
    // createNewPreset writes the current settings to a file of that name in the effect's folder
    // and selects it.
    ASSERT_TRUE(menu.createNewPreset("Gentle", std::nullopt, &error)) << error;
    ASSERT_TRUE(compressor.setParameterValue("threshold", ParameterValue(-35.0)));
    ASSERT_TRUE(menu.createNewPreset("Hard", std::nullopt, &error)) << error;
    const std::string folder = presets.folder("Compressor");
    // A saved compressor preset has the same 50 bytes as the layout test.
    EXPECT_EQ(readFileBytes(folder + "/Gentle").size(), 50u);
    EXPECT_EQ(menu.presetNames(), (std::vector<std::string>{"Gentle", "Hard"}));
    // The last preset made, "Hard", is the one selected: index kFirstPresetIndex + 1.
    EXPECT_EQ(menu.selectedIndex(), Preset::kFirstPresetIndex + 1);
    // The proposed name follows the selected preset.
    EXPECT_EQ(menu.proposedPresetName(), "Hard");

    // A new dialog loads "Gentle".
    TestEffect second(compressorDescription());
    Preset secondMenu(&second);
    secondMenu.updatePresetButton();
    // Choosing the first preset loads "Gentle", threshold -10; Request::None means no further
    // request is made of the caller.
    EXPECT_EQ(secondMenu.handlePresetButton(Preset::kFirstPresetIndex, &error), Preset::Request::None);
    EXPECT_EQ(second.parameterValue("threshold").number(), -10.0);
    EXPECT_EQ(secondMenu.selectedIndex(), Preset::kFirstPresetIndex);

    // Leaving "Gentle" for "Hard" first writes the current settings into "Gentle".
    ASSERT_TRUE(second.setParameterValue("ratio", ParameterValue(8.0)));
    // With "Gentle" selected, choosing "Hard" first writes ratio 8 into "Gentle" and then loads
    // "Hard", threshold -35.
    secondMenu.handlePresetButton(Preset::kFirstPresetIndex + 1, &error);
    EXPECT_EQ(second.parameterValue("threshold").number(), -35.0);
    TestEffect third(compressorDescription());
    // A separate effect reads the file to prove the save happened.
    ASSERT_TRUE(third.loadPresetData(readFileBytes(folder + "/Gentle")));
    EXPECT_EQ(third.parameterValue("ratio").number(), 8.0);
    EXPECT_EQ(third.parameterValue("threshold").number(), -10.0);

    // Item 0 saves, then selects no preset; the reveal item answers the folder.
    EXPECT_EQ(secondMenu.handlePresetButton(Preset::kNoPresetIndex, &error), Preset::Request::None);
    // After it no preset file is selected.
    EXPECT_FALSE(secondMenu.presetFile());
    EXPECT_EQ(secondMenu.selectedIndex(), Preset::kNoPresetIndex);
    // The reveal item only returns a request; the caller shows presetFolderPath.
    EXPECT_EQ(secondMenu.handlePresetButton(Preset::kRevealPresetsIndex), Preset::Request::RevealFolder);
    EXPECT_EQ(secondMenu.presetFolderPath(), folder);
    // Saving a new preset asks the caller for a name instead of writing anything.
    EXPECT_EQ(secondMenu.handlePresetButton(Preset::kSaveNewPresetIndex), Preset::Request::AskForNewPresetName);

    // The dialog remembers the selected preset's name between uses.
    menu.storeSelectedPreset("filter.compressor.preset");
    // The first menu still has "Hard" selected, so its name is stored under the key.
    EXPECT_EQ(Defaults::standard().stringForKey("filter.compressor.preset"), "Hard");
    TestEffect reopened(compressorDescription());
    Preset reopenedMenu(&reopened);
    // loadStoredPreset reads the name from the key, loads that file and selects it.
    EXPECT_TRUE(reopenedMenu.loadStoredPreset("filter.compressor.preset", &error)) << error;
    EXPECT_EQ(reopened.parameterValue("threshold").number(), -35.0);
    EXPECT_EQ(reopenedMenu.selectedIndex(), Preset::kFirstPresetIndex + 1);
    secondMenu.storeSelectedPreset("filter.compressor.preset");
    // With nothing selected the key is removed rather than set to an empty name.
    EXPECT_FALSE(Defaults::standard().objectExists("filter.compressor.preset")) << "no preset selected";

    // Names that are not plain file names are refused.
    for (const char* bad : {"", ".", "..", "a/b", "../escape"}) {
        // Each name is empty, is a dot name, or holds a separator, so it could not be a plain file
        // inside the folder.
        EXPECT_FALSE(menu.createNewPreset(bad)) << bad;
    }
    // Loading refuses a path with components too, even though it would lead to the existing
    // "Gentle".
    EXPECT_FALSE(menu.loadPresetWithName("../Compressor/Gentle"));
}

TEST(PresetFiles, UnreadableAndRefusedFiles)
{
    // A fresh temporary presets folder with nothing in it yet.
    PresetsFolder presets;
    TestEffect compressor(compressorDescription());
    Preset menu(&compressor);
    std::string error;
    // A missing file fails and leaves the selection empty.
    EXPECT_FALSE(menu.loadPresetWithName("Missing", &error));
    EXPECT_FALSE(menu.presetFile()) << "an unreadable file changes nothing";

    // Creates the Compressor folder so a file can be written into it.
    ASSERT_TRUE(PresetManager::defaultManager().pathCreatingPresetFolderWithName("Compressor"));
    const std::string damaged = presets.folder("Compressor") + "/Damaged";
    // Only the 8-byte header, with no values after it.
    writeFileBytes(damaged, header("comp", 200));
    ASSERT_TRUE(compressor.setParameterValue("threshold", ParameterValue(-7.0)));
    EXPECT_FALSE(menu.loadPresetWithName("Damaged", &error));
    // The error says the file is shorter than the layout needs.
    EXPECT_NE(error.find("shorter"), std::string::npos) << error;
    // The threshold set before the failed load is kept.
    EXPECT_EQ(compressor.parameterValue("threshold").number(), -7.0);
    // Unlike a missing file, an unreadable existing file stays selected.
    EXPECT_EQ(menu.presetFile(), damaged) << "the file is still selected and gets the effect's own layout next";
    // Saving overwrites it with the effect's current 50-byte layout.
    ASSERT_TRUE(menu.saveCurrentPreset(&error)) << error;
    EXPECT_EQ(readFileBytes(damaged).size(), 50u);
}

TEST(PresetFiles, PresetsFolderFollowsTheSettingThenTheEnvironment)
{
    TempDir dir;
    // A null value unsets the variable while this object lives.
    ScopedEnv data("AUROVEL_DATA_DIR", nullptr);
    ScopedEnv xdg("XDG_DATA_HOME", dir.path().c_str());
    Defaults& defaults = Defaults::standard();
    // Without the presetsPath setting the environment decides.
    defaults.removeObjectForKey("presetsPath");
    PresetManager& manager = PresetManager::defaultManager();
    // With no data folder variable, XDG_DATA_HOME is used with /aurovel/presets added.
    EXPECT_EQ(manager.defaultPresetsPath(), dir.path() + "/aurovel/presets");

    writeFileBytes(dir.file("plain"), {1, 2, 3});
    defaults.setString("presetsPath", dir.file("plain"));
    // A setting that names a regular file is ignored.
    EXPECT_EQ(manager.defaultPresetsPath(), dir.path() + "/aurovel/presets") << "a plain file is not a folder";
    ::mkdir(dir.file("mine").c_str(), 0755);
    // An existing folder in the setting is used; the trailing slash is not part of the answer.
    defaults.setString("presetsPath", dir.file("mine") + "/");
    EXPECT_EQ(manager.defaultPresetsPath(), dir.file("mine"));
    defaults.removeObjectForKey("presetsPath");

    {
        // The data folder variable is preferred over XDG_DATA_HOME while this object lives.
        ScopedEnv own("AUROVEL_DATA_DIR", dir.file("own").c_str());
        EXPECT_EQ(manager.defaultPresetsPath(), dir.file("own") + "/presets");
        // The name is used as given, two spaces included, and the folder is created.
        const auto made = manager.pathCreatingPresetFolderWithName("Graphic EQ -  3 Band");
        ASSERT_TRUE(made);
        EXPECT_EQ(*made, dir.file("own") + "/presets/Graphic EQ -  3 Band");
        // Listing the new empty folder still gives a result.
        EXPECT_TRUE(manager.listOfPresetsInPath(*made));
        // A name leading out of the presets folder is refused.
        EXPECT_FALSE(manager.pathCreatingPresetFolderWithName("../x"));
    }
    ScopedEnv noXdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", dir.path().c_str());
    // Without XDG_DATA_HOME, the folder is HOME/.local/share/aurovel/presets.
    EXPECT_EQ(manager.defaultPresetsPath(), dir.path() + "/.local/share/aurovel/presets");
    // Asking for the path does not create the folder, so there is nothing to list.
    EXPECT_FALSE(manager.listOfPresetsInFolderNamed("Compressor")) << "no folder yet";
}
