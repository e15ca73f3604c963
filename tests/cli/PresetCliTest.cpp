// aurovel-cli apply --preset: a saved preset's settings, --set values over them,
// and clear errors for presets that do not exist or cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "filters/DelayEcho.h"
#include "settings/PresetManager.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A presets folder of its own, which the command-line tool inherits.
class PresetsFolder {
public:
    // Returns the folder that PresetManager's default manager makes for presets of this name, or
    // an empty string when it returns none. The name is the folder's, such as "Delay" for
    // DelayEcho, not the effect's.
    std::string folder(const std::string& name) const
    {
        return PresetManager::defaultManager().pathCreatingPresetFolderWithName(name).value_or("");
    }

private:
    ScopedDataFolder mFolder;
};

} // namespace

TEST(CliPreset, APresetGivesItsSettingsAndSetOverridesThem)
{
    PresetsFolder presets;
    TempDir dir;
    const std::string in = dir.file("in.wav");
    // A 0.2 s noise input at -12 dB, so the echo has something to change.
    ASSERT_EQ(cli("generate " + shellQuote(in) + " --noise --duration 0.2 --amplitude -12").status, 0);

    DelayEcho delay;
    ASSERT_TRUE(delay.setParameterValue("Dry", ParameterValue(-3.0)));
    ASSERT_TRUE(delay.setParameterValue("Wet", ParameterValue(-10.0)));
    ASSERT_TRUE(delay.setParameterValue("Delay", ParameterValue(0.01)));
    ASSERT_TRUE(delay.setParameterValue("Feedback", ParameterValue(false)));
    // The preset holds all four settings; each case compares it with the same settings given by
    // --set alone.
    ASSERT_TRUE(PresetManager::writePresetFile(presets.folder("Delay") + "/Slap", *delay.presetData()));

    struct Case {
        const char* withPreset;
        const char* spelledOut;
    };
    // The --set values win over the preset whether they come after it or before it, and
    // --preset=NAME is read like --preset NAME.
    const Case cases[] = {
        {"--preset Slap", "--set Dry=-3 --set Wet=-10 --set Delay=0.01 --set Feedback=false"},
        {"--preset Slap --set Wet=-20 --set Feedback=true", "--set Dry=-3 --set Wet=-20 --set Delay=0.01 --set Feedback=true"},
        {"--set Delay=0.02 --preset=Slap", "--set Dry=-3 --set Wet=-10 --set Delay=0.02 --set Feedback=false"},
    };
    for (const Case& c : cases) {
        const std::string a = dir.file("a.wav");
        const std::string b = dir.file("b.wav");
        const CliResult ra = cli("apply " + shellQuote(in) + " " + shellQuote(a) + " --effect DelayEcho " + c.withPreset);
        ASSERT_EQ(ra.status, 0) << ra.out;
        ASSERT_EQ(cli("apply " + shellQuote(in) + " " + shellQuote(b) + " --effect DelayEcho " + c.spelledOut).status, 0);
        // Equal bytes show that both ways gave the same settings. The next check shows the effect
        // changed the input, so two runs that both ignored their options cannot pass.
        EXPECT_EQ(readFileBytes(a), readFileBytes(b)) << c.withPreset;
        EXPECT_NE(readFileBytes(a), readFileBytes(in)) << c.withPreset;
    }
}

TEST(CliPreset, MissingOrUnusablePresetsAreUsageErrorsThatWriteNothing)
{
    PresetsFolder presets;
    TempDir dir;
    const std::string in = dir.file("in.wav");
    ASSERT_EQ(cli("generate " + shellQuote(in) + " --tone --duration 0.1").status, 0);
    DelayEcho delay;
    // Slap and Long Echo are DelayEcho presets with default settings; Short holds eight other
    // bytes that the tool must reject as not a DelayEcho preset.
    ASSERT_TRUE(PresetManager::writePresetFile(presets.folder("Delay") + "/Slap", *delay.presetData()));
    ASSERT_TRUE(PresetManager::writePresetFile(presets.folder("Delay") + "/Long Echo", *delay.presetData()));
    ASSERT_TRUE(PresetManager::writePresetFile(presets.folder("Delay") + "/Short", {'d', 'l', 'a', 'y', 0, 0, 0, 200}));

    struct Case {
        const char* arguments;
        const char* message;
    };
    // The listing is sorted by name and includes Short even though its content is refused. A path
    // instead of a name, an out-of-range --set value on top of a preset, and --preset with no name
    // are usage errors too.
    const Case cases[] = {
        {"--effect DelayEcho --preset Nope",
         "DelayEcho has no preset named \"Nope\"; its presets: \"Long Echo\", \"Short\", \"Slap\""},
        {"--effect Reverb --preset Hall", "Reverb has no preset named \"Hall\"; it has no presets yet (they are kept in "},
        {"--effect AmplifyVolume --preset Slap", "AmplifyVolume keeps no presets"},
        {"--effect DelayEcho --preset ../Delay/Slap", "is not a preset name"},
        {"--effect DelayEcho --preset Short", "the preset \"Short\" is not a DelayEcho preset"},
        {"--effect DelayEcho --preset Slap --set Wet=1000", "Wet"},
        {"--effect DelayEcho --preset", "--preset"},
    };
    for (const Case& c : cases) {
        // The same output path each time; the check below expects no bytes at it after any
        // refusal.
        const std::string out = dir.file("out.wav");
        const CliResult r = cli("apply " + shellQuote(in) + " " + shellQuote(out) + " " + c.arguments);
        EXPECT_EQ(r.status, 2) << c.arguments << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.arguments << ": " << r.out;
        EXPECT_TRUE(readFileBytes(out).empty()) << c.arguments;
    }
    // The help names the option together with its argument.
    EXPECT_NE(cli("apply --help").out.find("--preset NAME"), std::string::npos);
}
