/*
 * Checks the gain law of MixerComponent, how AudioMixer folds any number of tracks into a
 * two-track left/right answer, when the mixer answers null, that it reuses its output buffers, and
 * that FilterSource passes on what its filter returns. Each mixer test first adds one component
 * per input track, then sets a ScriptedSource, then requests frames, so components line up with
 * source tracks by index. ScriptedSource hands out its prepared TrackData answers one per request.
 */
#include <gtest/gtest.h>

#include "SourceFixtures.h"
#include "datasource/AudioMixer.h"
#include "datasource/FilterProcessor.h"
#include "datasource/FilterSource.h"

using namespace aurovel;
using namespace aurovel::test;

TEST(MixerComponent, LinearOneSidedPanLaw)
{
    struct Case {
        double pan, volume, left, right;
    };
    // The table expects a pan to lower only the opposite side linearly: right of centre, left =
    // volume × (1 − pan), so pan 0.5 at 0.8 gives 0.8 × 0.5 = 0.4 and pan 0.3 at 2.0 gives 2.0 ×
    // 0.7 = 1.4. Pans beyond ±1 clamp that side to 0 rather than going negative.
    const Case cases[] = {
        {0.0, 1.0, 1.0, 1.0},     // centre: full volume on both sides
        {-1.0, 1.0, 1.0, 0.0},    // full left
        {1.0, 1.0, 0.0, 1.0},     // full right
        {0.5, 0.8, 0.4, 0.8},     // right of centre lowers only the left
        {-0.25, 0.8, 0.8, 0.6},   // left of centre lowers only the right
        {0.0, 0.0, 0.0, 0.0},
        {0.3, 2.0, 1.4, 2.0},     // gains above 1 pass through
        {2.0, 1.0, 0.0, 1.0},     // beyond full right: silent left, never inverted
        {-3.0, 0.5, 0.5, 0.0},
    };
    for (const Case& c : cases) {
        MixerComponent component(c.pan, c.volume);
        EXPECT_NEAR(component.leftVolume(), c.left, 1e-12) << "pan " << c.pan << " volume " << c.volume;
        EXPECT_NEAR(component.rightVolume(), c.right, 1e-12) << "pan " << c.pan << " volume " << c.volume;
    }
    // A default-constructed component must accept pan and volume through the setters and report
    // them back unchanged.
    MixerComponent component;
    component.setPan(-0.5);
    component.setVolume(0.5);
    EXPECT_DOUBLE_EQ(component.pan(), -0.5);
    EXPECT_DOUBLE_EQ(component.volume(), 0.5);
}

TEST(AudioMixer, SumsEachTrackWithItsGains)
{
    const std::vector<float> a = {1.0f, -0.5f, 0.25f, 0.0f};
    const std::vector<float> b = {0.5f, 0.5f, -1.0f, 0.125f};
    const std::vector<float> c = {0.1f, 0.2f, 0.3f, 0.4f};
    struct Case {
        const char* name;
        TrackData input;
        std::vector<MixerComponent> components;
        std::vector<float> left, right;
    };
    // In the three-track case the third track is hard left at volume 2, so it adds 2 × c to the
    // left sum and nothing to the right. The second track at volume 0.5 adds half of b to both
    // sides.
    const Case cases[] = {
        {"one centred track", {a}, {{0.0, 1.0}}, a, a},
        {"hard left and hard right", {a, b}, {{-1.0, 1.0}, {1.0, 1.0}}, a, b},
        {"pan 0.5 at 0.8", {a}, {{0.5, 0.8}}, {0.4f, -0.2f, 0.1f, 0.0f}, {0.8f, -0.4f, 0.2f, 0.0f}},
        {"three tracks summed",
         {a, b, c},
         {{0.0, 1.0}, {0.0, 0.5}, {-1.0, 2.0}},
         {a[0] + 0.5f * b[0] + 2 * c[0], a[1] + 0.5f * b[1] + 2 * c[1], a[2] + 0.5f * b[2] + 2 * c[2],
          a[3] + 0.5f * b[3] + 2 * c[3]},
         {a[0] + 0.5f * b[0], a[1] + 0.5f * b[1], a[2] + 0.5f * b[2], a[3] + 0.5f * b[3]}},
    };
    for (const Case& k : cases) {
        // A fresh mixer per case, so components from an earlier case never carry over.
        AudioMixer mixer;
        for (const auto& component : k.components) mixer.addComponent(component);
        mixer.setSource(std::make_shared<ScriptedSource>(std::vector<TrackData>{k.input}));
        // The answer always has two tracks, left then right, whatever the number of input tracks.
        TrackData* out = mixer.requestDataWithNumFrames(4);
        ASSERT_NE(out, nullptr) << k.name;
        ASSERT_EQ(out->size(), 2u) << k.name;
        ASSERT_EQ((*out)[0].size(), 4u) << k.name;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_NEAR((*out)[0][i], k.left[i], 1e-6) << k.name << " left " << i;
            EXPECT_NEAR((*out)[1][i], k.right[i], 1e-6) << k.name << " right " << i;
        }
    }
}

// Two components against three source tracks gives no answer.
TEST(AudioMixer, AnswersNothingWhenTheTrackCountDoesNotMatch)
{
    const std::vector<float> x(8, 0.5f);
    AudioMixer mixer;
    mixer.addComponent({0.0, 1.0});
    mixer.addComponent({0.0, 1.0});
    mixer.setSource(std::make_shared<ScriptedSource>(std::vector<TrackData>{{x, x, x}}));
    EXPECT_EQ(mixer.requestDataWithNumFrames(8), nullptr);
}

TEST(AudioMixer, AnswersNothingWithoutSourceOrData)
{
    AudioMixer mixer;
    mixer.addComponent({0.0, 1.0});
    // No source set yet.
    EXPECT_EQ(mixer.requestDataWithNumFrames(8), nullptr);
    // A source with no scripted answers left also yields null rather than empty buffers.
    mixer.setSource(std::make_shared<ScriptedSource>(std::vector<TrackData>{}));
    EXPECT_EQ(mixer.requestDataWithNumFrames(8), nullptr);
}

TEST(AudioMixer, EmptyAnswerGivesTwoEmptyBuffers)
{
    AudioMixer mixer;
    mixer.addComponent({0.0, 1.0});
    mixer.setSource(std::make_shared<ScriptedSource>(std::vector<TrackData>{{std::vector<float>{}}}));
    TrackData* out = mixer.requestDataWithNumFrames(8);
    // The scripted block of no frames is handed out once as a one-track answer of 0 frames.
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->size(), 2u);
    EXPECT_TRUE((*out)[0].empty());
    EXPECT_TRUE((*out)[1].empty());
}

TEST(AudioMixer, ReusesItsTwoBuffersAcrossRequests)
{
    AudioMixer mixer;
    mixer.addComponent({0.0, 1.0});
    mixer.setSource(std::make_shared<RampSource>(1, 100));
    TrackData* first = mixer.requestDataWithNumFrames(50);
    ASSERT_NE(first, nullptr);
    // Remember the left buffer's storage to show the second answer writes into the same memory.
    const float* storage = (*first)[0].data();
    TrackData* second = mixer.requestDataWithNumFrames(50);
    ASSERT_EQ(first, second);
    EXPECT_EQ((*second)[0].data(), storage);
    // The second answer continues the ramp at frame 50, so the reused buffer holds fresh samples
    // and not the first answer's.
    EXPECT_EQ((*second)[0][0], rampValue(0, 50));
}

namespace {

// Doubles the samples of its source, in place.
class Doubler : public FilterProcessor {
public:
    // A test filter that owns its upstream source.
    explicit Doubler(std::shared_ptr<DataSource> source) : mSource(std::move(source)) {}
    TrackData* requestDataWithNumFrames(int32_t numFrames) override
    {
        // Returns the very buffers its source answered, doubled in place; a null answer passes
        // through as null.
        TrackData* data = mSource->requestDataWithNumFrames(numFrames);
        if (data)
            for (auto& track : *data)
                for (float& x : track) x *= 2.0f;
        return data;
    }

private:
    std::shared_ptr<DataSource> mSource;
};

} // namespace

TEST(FilterSource, PassesOnExactlyWhatTheFilterAnswers)
{
    auto doubler = std::make_shared<Doubler>(std::make_shared<RampSource>(2, 70));
    FilterSource source(doubler);
    // filter() gives back the same shared pointer that was passed in.
    EXPECT_EQ(source.filter(), doubler);
    TrackData all = drain(source, 32);
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[1].size(), 70u);
    // Every sample of the second track must be exactly twice the ramp, so nothing is dropped or
    // doubled twice.
    for (int i = 0; i < 70; ++i) EXPECT_EQ(all[1][i], 2.0f * rampValue(1, i));
    EXPECT_EQ(source.requestDataWithNumFrames(32), nullptr);   // the filter's source is exhausted
}

TEST(FilterSource, WithoutFilterAnswersNothing)
{
    // A FilterSource built with a null filter answers null.
    FilterSource source(nullptr);
    EXPECT_EQ(source.requestDataWithNumFrames(32), nullptr);
}
