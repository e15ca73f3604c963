// Running an effect: blocks, progress and cancel, the one undo step, the
// selection afterwards, and failures that leave the document alone.
#include <gtest/gtest.h>

#include <cmath>

#include "FilterFixtures.h"
#include "filters/AmplifyVolume.h"
#include "filters/Backwards.h"
#include "filters/FilterCatalogue.h"
#include "filters/NoiseReduction.h"
#include "foundation/Log.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Every call passes through to AmplifyVolume, while each requested block size is logged and each
// start of processing is counted.
class RecordingAmplify : public AmplifyVolume {
public:
    TrackData* requestDataWithNumFrames(int32_t count) override
    {
        requests.push_back(count);
        return AmplifyVolume::requestDataWithNumFrames(count);
    }
    void processingWillBegin() override
    {
        ++starts;
        AmplifyVolume::processingWillBegin();
    }
    std::vector<int32_t> requests;
    int starts = 0;
};

// Remembers the last sheet it made.
struct SheetMaker {
    // A value of -1 becomes 1 << 30 polls before a cancel, more than any run here makes.
    int cancelAfter = -1;   // polls before cancelling; -1 never
    SheetRecord record;
    int made = 0;
    DocumentFilterController::SheetFactory factory()
    {
        // The lambda keeps this, so the SheetMaker must outlive the controller that holds the
        // factory. Each sheet writes its title into record when it is destroyed.
        return [this]() -> std::unique_ptr<ProgressSheet> {
            ++made;
            return std::make_unique<CancellingSheet>(cancelAfter < 0 ? 1 << 30 : cancelAfter, &record);
        };
    }
};

} // namespace

TEST(FilterRun, ProcessesTheSelectionInBlocksOf4096)
{
    auto document = documentWithTracks({testSignal(12000), testSignal(12000, 1)});
    RecordingAmplify amplify;
    ASSERT_TRUE(amplify.setDecibels(-6.0));
    ASSERT_EQ(runFilter(amplify, document, frameSelection(*document, 1000, 11000)), Filter::Outcome::Applied);
    // Frames 1000 to 11000 are 10000 frames: two full blocks of 4096 and a last block of 10000 -
    // 8192 = 1808.
    EXPECT_EQ(amplify.requests, (std::vector<int32_t>{4096, 4096, 1808}));
    EXPECT_EQ(amplify.starts, 1);
    EXPECT_EQ(document->numFrames(), 12000);
}

TEST(FilterRun, OneUndoStepNamedAfterTheEffectRestoresEveryTrack)
{
    const Samples a = testSignal(10000), b = testSignal(10000, 1);
    auto document = documentWithTracks({a, b});
    const int64_t frames = document->numFrames();
    // The name "Amplify..." comes back as an undo step named "Amplify", without the dots.
    AmplifyVolume amplify("Amplify...");
    ASSERT_TRUE(amplify.setDecibels(6.0));
    DocumentFilterController controller(document);
    ASSERT_EQ(runFilter(amplify, document, wholeDocument(*document), &controller), Filter::Outcome::Applied);
    EXPECT_NE(trackSamples(*document, 0), a);
    EXPECT_NE(trackSamples(*document, 1), b);
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Amplify");

    // Undo restores every sample and the length, and redo applies the edit again.
    document->undoManager().undo();
    EXPECT_EQ(trackSamples(*document, 0), a);
    EXPECT_EQ(trackSamples(*document, 1), b);
    EXPECT_EQ(document->numFrames(), frames);
    document->undoManager().redo();
    EXPECT_NE(trackSamples(*document, 0), a);
}

TEST(FilterRun, TheControllerNamesTheStepAndGetsTheSelection)
{
    auto document = documentWithTracks({testSignal(5000)}, 8000.0);
    DocumentFilterController controller(document);
    // The step takes its name from the controller, since this effect is created with an empty
    // name.
    controller.setActionName("Script");
    auto invert = FilterCatalogue::createFilter("Invert", "");
    ASSERT_EQ(runFilter(*invert, document, frameSelection(*document, 800, 2400), &controller), Filter::Outcome::Applied);
    EXPECT_EQ(document->undoManager().undoActionName(), "Script");
    ASSERT_TRUE(controller.selection());
    // At 8000 Hz, frames 800 and 2400 are 0.1 s and 0.3 s, so the selection afterwards covers
    // exactly the processed range.
    EXPECT_DOUBLE_EQ(controller.selection()->startTime, 0.1);
    EXPECT_DOUBLE_EQ(controller.selection()->endTime, 0.3);
}

TEST(FilterRun, CancelMakesNoEditAtAnyPoint)
{
    // Cancelled at the first poll, after the second block and after the last
    // block: the document keeps its samples, length and undo history.
    const Samples a = testSignal(40000), b = testSignal(40000, 1);
    struct Case {
        const char* effect;
        int blocks;
    };
    for (const Case& c : {Case{"AmplifyVolume", 10}, Case{"Backwards", 3}, Case{"FadeIn", 10}}) {
        // cancelAfter values of 0, 1 and blocks - 1 make the sheet cancel at its first, second and
        // blocks-th poll. For AmplifyVolume and FadeIn, 40000 frames give 10 blocks: 9 of 4096 and
        // one of 3136.
        for (int cancelAfter : {0, 1, c.blocks - 1}) {
            auto document = documentWithTracks({a, b});
            SheetMaker sheets;
            sheets.cancelAfter = cancelAfter;
            DocumentFilterController controller(document, sheets.factory());
            auto filter = FilterCatalogue::createFilter(c.effect, "Effect...");
            filter->setParameters({{"Gain", 12.0}});
            EXPECT_EQ(runFilter(*filter, document, wholeDocument(*document), &controller), Filter::Outcome::Cancelled)
                << c.effect << " " << cancelAfter;
            EXPECT_EQ(sheets.made, 1);
            EXPECT_EQ(sheets.record.polls, cancelAfter + 1);
            // The sheet's title is the effect name "Effect..." without the dots.
            EXPECT_EQ(sheets.record.title, "Effect");
            EXPECT_EQ(trackSamples(*document, 0), a) << c.effect;
            EXPECT_EQ(trackSamples(*document, 1), b) << c.effect;
            EXPECT_EQ(document->numFrames(), 40000);
            EXPECT_FALSE(document->undoManager().canUndo()) << c.effect;
            // A cancelled run reports no selection either.
            EXPECT_FALSE(controller.selection()) << c.effect;
        }
    }
}

TEST(FilterRun, NothingToDoAndNothingToReadChangeNothing)
{
    auto document = documentWithTracks({testSignal(100)});
    AmplifyVolume amplify;
    std::string error;
    DocumentFilterController controller(document);
    // There is no setSource call before this run, so it fails with a message.
    EXPECT_EQ(amplify.performWithController(controller, &error), Filter::Outcome::Failed) << "no source";
    EXPECT_FALSE(error.empty());
    // An empty frame range and a range over zero tracks both give Empty.
    EXPECT_EQ(runFilter(amplify, document, frameSelection(*document, 50, 50)), Filter::Outcome::Empty);
    EXPECT_EQ(runFilter(amplify, document, frameSelection(*document, 0, 100, 0, 0)), Filter::Outcome::Empty);
    EXPECT_FALSE(document->undoManager().canUndo());
}

TEST(FilterRun, RangeEndingPastTheDocumentReadsSilenceAndKeepsTracksEven)
{
    // A selection that runs past the end of a shorter second track: both tracks
    // get the same number of frames, the missing ones as silence.
    auto document = documentWithTracks({Samples(1000, 0.5f), Samples(600, 0.25f)});
    AmplifyVolume amplify;
    ASSERT_TRUE(amplify.setDecibels(0.0));
    // A gain of 0 dB keeps every value, so the output shows exactly what was read. The second
    // track now has 1000 frames: 0.25 through frame 599, and silence from frame 600.
    ASSERT_EQ(runFilter(amplify, document, frameSelection(*document, 0, 1000)), Filter::Outcome::Applied);
    const Samples second = trackSamples(*document, 1);
    ASSERT_EQ(second.size(), 1000u);
    EXPECT_EQ(second[599], 0.25f);
    EXPECT_EQ(second[600], 0.0f);
}

TEST(FilterRun, LargestInRangeSettingsGiveFiniteOutput)
{
    // Full-scale (and beyond) input through every effect at the ends of its ranges.
    Samples loud(5000);
    // The input alternates +4 and -4, four times full scale, changing sign at every sample.
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = (i % 2 ? 1.0f : -1.0f) * 4.0f;
    for (const FilterDescription* d : FilterCatalogue::descriptions()) {
        // The first setting is empty, giving the defaults. After that each parameter is tried
        // alone at its minimum and at its maximum.
        std::vector<ParameterDictionary> settings{{}};
        for (const ParameterDeclaration& p : d->parameters) {
            if (p.scriptKey.empty() || p.type == ParameterType::List) continue;
            // The noise profile's range is a stretch of the document, not a level.
            if (p.name == "profileStart" || p.name == "profileEnd") continue;
            settings.push_back({{p.scriptKey, p.minimum}});
            settings.push_back({{p.scriptKey, p.maximum}});
        }
        for (const ParameterDictionary& s : settings) {
            auto document = documentWithTracks({loud, loud});
            // Noise reduction runs with a profile kept with the document.
            NoiseReduction::keepProfile(document, NoiseReduction::measureProfile(document, wholeDocument(*document)));
            auto filter = FilterCatalogue::createFilter(d->className);
            std::string error;
            ASSERT_TRUE(filter->setParameters(s, &error)) << d->className << ": " << error;
            ASSERT_EQ(runFilter(*filter, document), Filter::Outcome::Applied) << d->className;
            for (int t = 0; t < 2; ++t) {
                for (float v : trackSamples(*document, t)) {
                    ASSERT_TRUE(std::isfinite(v)) << d->className;
                }
            }
        }
    }
}

TEST(FilterRun, RepeatingAnEffectStartsAfreshOnTheNewSelection)
{
    auto document = documentWithTracks({Samples(8, 1.0f)});
    auto fade = FilterCatalogue::createFilter("FadeIn");
    ASSERT_EQ(runFilter(*fade, document, frameSelection(*document, 0, 4)), Filter::Outcome::Applied);
    // The second run's ramp starts again from 0 on frames 4 to 8 rather than carrying on, and each
    // run adds its own undo step.
    ASSERT_EQ(runFilter(*fade, document, frameSelection(*document, 4, 8)), Filter::Outcome::Applied);
    EXPECT_EQ(trackSamples(*document, 0), (Samples{0, 0.25f, 0.5f, 0.75f, 0, 0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(document->undoManager().undoCount(), 2u);
}
