// Effects from saved presets: a script's "Preset" argument and the rules shared
// with `aurovel-cli apply --preset` (NamedPreset).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "DocumentBuilder.h"
#include "TestSupport.h"
#include "document/SoundDocument.h"
#include "filters/Compressor.h"
#include "filters/DelayEcho.h"
#include "filters/FilterCatalogue.h"
#include "filters/Flanger.h"
#include "filters/NamedPreset.h"
#include "script/ScriptEngine.h"
#include "settings/PresetManager.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A presets folder of its own for each test.
class PresetsFolder {
public:
    // Saves the effect's current settings as preset `name`.
    void save(const Filter& filter, const std::string& name) const
    {
        // The folder is named by the filter's presetFolderName and is created if needed. An empty
        // optional fails the ASSERT, which returns from this helper only, not from the calling
        // test.
        const auto folder = PresetManager::defaultManager().pathCreatingPresetFolderWithName(filter.presetFolderName());
        ASSERT_TRUE(folder);
        // The preset file holds exactly the bytes of the filter's presetData, under the file name
        // `name`.
        ASSERT_TRUE(PresetManager::writePresetFile(*folder + "/" + name, *filter.presetData()));
    }
    // Writes raw bytes as a preset file, with no check that they form a preset. This lets a test
    // plant a file that the preset reader must refuse.
    void write(const std::string& folderName, const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const auto folder = PresetManager::defaultManager().pathCreatingPresetFolderWithName(folderName);
        ASSERT_TRUE(folder);
        writeFileBytes(*folder + "/" + name, bytes);
    }

private:
    // Kept as a member so that whatever this object sets up lasts as long as the PresetsFolder.
    ScopedDataFolder mFolder;
};

// Deterministic pseudo-random samples from a 32-bit linear congruential step. The top 24 bits (x
// >> 8) divided by 2^24 give [0, 1), which becomes [-0.4, 0.4) after subtracting 0.5 and scaling
// by 0.8. Each seed starts from a different state, so tracks built with different seeds differ.
std::vector<float> testSignal(size_t n, int seed)
{
    std::vector<float> s(n);
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
    for (float& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 0.8);
    }
    return s;
}

std::shared_ptr<SoundDocument> makeDocument()
{
    // Two distinct tracks of 8000 frames at 8000 Hz, which is one second.
    return documentWithTracks({testSignal(8000, 0), testSignal(8000, 1)}, 8000.0, Caches::Off);
}

std::vector<float> samplesOf(const SoundDocument& document, int32_t track)
{
    // Yields an empty vector when the document cannot supply the range, so comparisons still run.
    return document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), track).value_or(std::vector<float>());
}

struct ChunkRun {
    bool ok;
    std::string error;
};

// Each call uses a fresh engine with printed output thrown away. Only the success flag and the
// error text are kept.
ChunkRun run(const std::shared_ptr<SoundDocument>& document, const std::string& chunk)
{
    ScriptEngine engine;
    engine.setOutput([](const std::string&) {});
    engine.setDocument("doc", document);
    ChunkRun r{false, {}};
    r.ok = engine.runString(chunk, "chunk", &r.error);
    return r;
}

// Stores as preset "Slap" exactly the DelayEcho settings that the first test spells out literally.
void saveSlap(const PresetsFolder& presets)
{
    DelayEcho delay;
    ASSERT_TRUE(delay.setParameterValue("Dry", ParameterValue(-3.0)));
    ASSERT_TRUE(delay.setParameterValue("Wet", ParameterValue(-10.0)));
    ASSERT_TRUE(delay.setParameterValue("Delay", ParameterValue(0.01)));
    ASSERT_TRUE(delay.setParameterValue("Feedback", ParameterValue(false)));
    presets.save(delay, "Slap");
}

} // namespace

TEST(ScriptPreset, APresetGivesItsSettingsAndExplicitArgumentsOverrideThem)
{
    PresetsFolder presets;
    saveSlap(presets);
    struct Case {
        const char* withPreset;
        const char* spelledOut;
    };
    const Case cases[] = {
        {"doc:delay{Preset = 'Slap'}", "doc:delay{Dry = -3, Wet = -10, Delay = 0.01, Feedback = false}"},
        {"doc:delay{Preset = 'Slap', Wet = -20}", "doc:delay{Dry = -3, Wet = -20, Delay = 0.01, Feedback = false}"},
        {"doc:selection{From = 0.25, To = 0.5}:delay{Preset = 'Slap', Feedback = true}",
         "doc:selection{From = 0.25, To = 0.5}:delay{Dry = -3, Wet = -10, Delay = 0.01, Feedback = true}"},
    };
    // Every case runs on two identical fresh documents, one through the preset and one with the
    // same settings written out. Equal samples on both tracks show that the preset supplied the
    // settings and that explicit arguments win over it.
    for (const Case& c : cases) {
        auto a = makeDocument();
        auto b = makeDocument();
        const ChunkRun ra = run(a, c.withPreset);
        ASSERT_TRUE(ra.ok) << ra.error;
        ASSERT_TRUE(run(b, c.spelledOut).ok);
        EXPECT_EQ(samplesOf(*a, 0), samplesOf(*b, 0)) << c.withPreset;
        EXPECT_EQ(samplesOf(*a, 1), samplesOf(*b, 1)) << c.withPreset;
        // Guards against a trivial pass in which neither call changed anything.
        EXPECT_NE(samplesOf(*a, 0), samplesOf(*makeDocument(), 0)) << c.withPreset;
    }
}

TEST(ScriptPreset, ErrorsNameTheProblemAndChangeNothing)
{
    PresetsFolder presets;
    saveSlap(presets);
    DelayEcho other;
    // A second preset, with default settings, so the list in the "Nope" message names three
    // presets in alphabetical order.
    presets.save(other, "Long");
    // Bytes the DelayEcho preset reader must refuse. They sit in the "Delay" folder under the name
    // "Broken", so the name still appears in the listing.
    presets.write("Delay", "Broken", {'x', 'y', 'z', 'w', 0, 0, 0, 200});
    struct Case {
        const char* chunk;
        const char* message;
    };
    // The '../Delay/Slap' case is refused as a name even though it leads to an existing preset
    // file. A wrong type for Preset, or Preset given to invert, fails naming the argument.
    const Case cases[] = {
        {"doc:delay{Preset = 'Nope'}", "DelayEcho has no preset named \"Nope\"; its presets: \"Broken\", \"Long\", \"Slap\""},
        {"doc:reverb{Preset = 'Hall'}", "Reverb has no preset named \"Hall\"; it has no presets yet"},
        {"doc:amplify{Preset = 'Slap'}", "AmplifyVolume keeps no presets"},
        {"doc:delay{Preset = '../Delay/Slap'}", "is not a preset name"},
        {"doc:delay{Preset = 'Broken'}", "the preset \"Broken\" is not a DelayEcho preset"},
        {"doc:delay{Preset = 'Slap', Wet = 99}", "Wet"},
        {"doc:delay{Preset = 3}", "Preset"},
        {"doc:invert{Preset = 'Slap'}", "Preset"},
    };
    for (const Case& c : cases) {
        auto document = makeDocument();
        const ChunkRun r = run(document, c.chunk);
        EXPECT_FALSE(r.ok) << c.chunk;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.chunk << " -> " << r.error;
        // A failing call must leave the samples and the undo history untouched.
        EXPECT_EQ(samplesOf(*document, 0), samplesOf(*makeDocument(), 0)) << c.chunk;
        EXPECT_FALSE(document->undoManager().canUndo()) << c.chunk;
    }
}

TEST(ScriptPreset, AFadeTakesItsEnvelopeFromAPreset)
{
    PresetsFolder presets;
    FilterPointer fade = FilterCatalogue::createFilter("FadeSpecial");
    // DataPoints takes a flat list of numbers. The same list is written literally in the script
    // call below.
    ASSERT_TRUE(fade->setParameterValue("DataPoints", ParameterValue(std::vector<double>{0.0, 0.0, 1.0, 0.5})));
    presets.save(*fade, "Half");
    auto a = makeDocument();
    auto b = makeDocument();
    ASSERT_TRUE(run(a, "doc:fade{Preset = 'Half'}").ok);
    ASSERT_TRUE(run(b, "doc:fade{DataPoints = {0, 0, 1, 0.5}}").ok);
    // The preset and the literal DataPoints must yield identical samples.
    EXPECT_EQ(samplesOf(*a, 0), samplesOf(*b, 0));
}

TEST(NamedPreset, SettingsScriptsCannotGiveComeFromThePreset)
{
    PresetsFolder presets;
    // A compressor preset with automatic post gain keeps it automatic, also when
    // the threshold is overridden; an explicit post gain makes it manual.
    Compressor saved;
    ASSERT_TRUE(saved.setParameterValue("ThresholdDB", ParameterValue(-30.0)));
    ASSERT_TRUE(saved.setParameterValue("Ratio", ParameterValue(4.0)));
    // The preset is saved with automatic post gain switched on.
    saved.setAutomatic();
    presets.save(saved, "Auto");
    struct Case {
        ParameterDictionary arguments;
        bool automatic;
        double threshold;
    };
    // Case 1 is the plain preset. Case 2 overrides the threshold and keeps the gain automatic.
    // Case 3 gives PostGain explicitly and must make the gain manual while keeping the preset's
    // threshold.
    const Case cases[] = {
        {{}, true, -30.0},
        {{{"ThresholdDB", ParameterValue(-12.0)}}, true, -12.0},
        {{{"PostGain", ParameterValue(3.0)}}, false, -30.0},
    };
    for (const Case& c : cases) {
        Compressor compressor;
        std::string error;
        ASSERT_TRUE(NamedPreset::apply(compressor, "Auto", c.arguments, &error)) << error;
        EXPECT_EQ(compressor.postGainAutomatic(), c.automatic);
        EXPECT_EQ(compressor.parameterValue("ThresholdDB").number(), c.threshold);
        EXPECT_EQ(compressor.parameterValue("Ratio").number(), 4.0);
        // Automatic post gain depends on the other settings, so a reference compressor with the
        // same threshold and ratio supplies the expected value.
        if (c.automatic) {
            Compressor reference;
            ASSERT_TRUE(reference.setParameterValue("ThresholdDB", ParameterValue(c.threshold)));
            ASSERT_TRUE(reference.setParameterValue("Ratio", ParameterValue(4.0)));
            reference.setAutomatic();
            EXPECT_EQ(compressor.postGainDB(), reference.postGainDB());
        } else {
            // The explicit 3 dB replaces the automatic value and is read back as a float.
            EXPECT_EQ(compressor.postGainDB(), 3.0f);
        }
    }
    // A flanger preset keeps its waveform (scripts would choose the sine).
    Flanger triangle;
    // The waveform value 0 is saved under the name "Triangle". Applying with no arguments must
    // keep that value.
    ASSERT_TRUE(triangle.setParameterValue(Flanger::kWaveform, ParameterValue(0.0)));
    presets.save(triangle, "Triangle");
    Flanger flanger;
    ASSERT_TRUE(NamedPreset::apply(flanger, "Triangle", {}));
    EXPECT_EQ(flanger.parameterValue(Flanger::kWaveform).number(), 0.0);

    // A refused preset leaves every setting as it was.
    Compressor untouched;
    ASSERT_TRUE(untouched.setParameterValue("Ratio", ParameterValue(7.0)));
    const auto before = *untouched.parameterValues();
    std::string error;
    // Ratio -1 is refused. The check compares every setting before and after the call, so a
    // partial apply would show up here.
    EXPECT_FALSE(NamedPreset::apply(untouched, "Auto", {{"Ratio", ParameterValue(-1.0)}}, &error));
    EXPECT_EQ(*untouched.parameterValues(), before);
    // Only "Auto" is listed for Compressor, because the flanger preset went to the flanger's own
    // folder.
    EXPECT_EQ(NamedPreset::names(Compressor::description()), std::vector<std::string>{"Auto"});
}
