/*
 * Tests MixPaste, which mixes clipboard audio into a document, scaling each side by its own level
 * in decibels. mixedData sums two sample buffers at those gains. levelFromText reads and bounds a
 * typed level. perform first converts the clipboard to the document's rate, then mixes, asking a
 * caller-supplied factory for one progress sheet per phase, titled "Resampling Audio" and then
 * "Pasting Audio". Its result distinguishes a full mix, a mix cut short by cancelling, a cancelled
 * conversion and a failure. A completed or partial mix is one undo step that restores the
 * document.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DocumentBuilder.h"
#include "dialogs/MixPaste.h"
#include "document/ClipboardClip.h"
#include "foundation/ProgressSheet.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A buffer of count equal samples.
Samples constant(float value, int count)
{
    return Samples(static_cast<size_t>(count), value);
}

// count samples starting at first and rising by step each frame, e.g. ramp(10, 1, 5) gives 10 to
// 14.
Samples ramp(float first, float step, int count)
{
    Samples s;
    for (int i = 0; i < count; ++i) s.push_back(first + step * static_cast<float>(i));
    return s;
}

// Builds a clipboard clip at the given rate with one track per buffer, each holding a single data
// clip.
std::shared_ptr<ClipboardClip> clipboardWith(const std::vector<Samples>& tracks, double rate)
{
    auto clip = ClipboardClip::clipWithSampleRate(rate);
    for (const Samples& samples : tracks) {
        auto data = std::make_shared<MutableDataAudioClip>();
        data->appendData(samples);
        clip->addTrackWithClips(ClipList{data});
    }
    return clip;
}

// A display that reports a cancel on its `cancelAt`-th poll (1 = the first).
class CancellingSheet : public ProgressSheet {
public:
    // cancelAt is the poll on which cancelling starts; 1 cancels at the first poll.
    explicit CancellingSheet(int cancelAt) : mCancelAt(cancelAt) {}
    int polls = 0;

protected:
    // Once polls reaches mCancelAt it stays true for every later poll.
    bool pollCancel() override { return ++polls >= mCancelAt; }

private:
    int mCancelAt;
};

} // namespace

TEST(MixPaste, MixedDataAddsBothAtTheirLevels)
{
    // About -6.02 dB, a gain of 0.5: 1 × 0.5 + 1 × 0.5 = 1 and 1 × 0.5 − 1 × 0.5 = 0.
    const double half = 20.0 * std::log10(0.5);
    const struct {
        Samples existing, pasted;
        double levelA, levelB;
        Samples expected;
    } cases[] = {
        {{0.25f, -0.5f}, {0.5f, 0.25f}, 0.0, 0.0, {0.75f, -0.25f}},          // 0 dB: the plain sum
        {{1.0f, 1.0f}, {1.0f, -1.0f}, half, half, {1.0f, 0.0f}},            // both halved
        {{0.5f}, {0.25f, 0.5f, 1.0f}, 0.0, 0.0, {0.75f, 0.5f, 1.0f}},        // the shorter counts as 0
        {{0.5f, 0.5f, 0.5f}, {}, 0.0, -144.0, {0.5f, 0.5f, 0.5f}},
        {{0.9f}, {0.9f}, 0.0, 0.0, {1.8f}},                                  // nothing is limited
        {{0.1f}, {0.2f}, 0.0, 0.0, {static_cast<float>(0.1f * 1.0 + 0.2f * 1.0)}},   // summed in double
        {{}, {}, 0.0, 0.0, {}},
    };
    for (const auto& c : cases) {
        // The stale 9 shows that the output is replaced and sized to the longer input.
        std::vector<float> out{9.0f};
        ASSERT_TRUE(MixPaste::mixedData(&out, &c.existing, &c.pasted, c.levelA, c.levelB));
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t k = 0; k < out.size(); ++k) EXPECT_FLOAT_EQ(out[k], c.expected[k]) << k;
    }
    // A missing buffer leaves the output as it was.
    std::vector<float> out{9.0f};
    const Samples one{1.0f};
    EXPECT_FALSE(MixPaste::mixedData(&out, nullptr, &one, 0.0, 0.0));
    EXPECT_FALSE(MixPaste::mixedData(&out, &one, nullptr, 0.0, 0.0));
    EXPECT_FALSE(MixPaste::mixedData(nullptr, &one, &one, 0.0, 0.0));
    // The failed calls above must not have touched out.
    EXPECT_EQ(out, (std::vector<float>{9.0f}));
}

TEST(MixPaste, LevelsAreFiniteDecibelsInRange)
{
    const struct {
        const char* text;
        bool valid;
        double value;
    } cases[] = {
        {"0", true, 0.0},       {"-6", true, -6.0},       {" 3.5 dB", true, 3.5}, {"-0", true, 0.0},
        {"-144", true, -144.0}, {"48", true, 48.0},       {"48.01", false, 0},    {"-145", false, 0},
        {"nan", false, 0},      {"inf", false, 0},        {"1e400", false, 0},    {"", false, 0},
        {"abc", false, 0},      {"3 4", false, 0},        {"dB", false, 0},
    };
    // Accepted levels run from -144 to 48 dB inclusive; spaces and a trailing "dB" are allowed,
    // and "-0" must come back as positive zero.
    for (const auto& c : cases) {
        const auto level = MixPaste::levelFromText(c.text);
        EXPECT_EQ(level.has_value(), c.valid) << c.text;
        if (level && c.valid) {
            EXPECT_EQ(*level, c.value) << c.text;
            EXPECT_FALSE(std::signbit(*level) && *level == 0.0) << c.text;
        }
    }
}

// 100 Hz documents: a second is 100 frames, a block of 1024 frames ten seconds.
TEST(MixPaste, EdgeCasesOfLengthTracksAndRange)
{
    // A selection is a start and an end in seconds, then the first track and a track count. The
    // options are the existing level, the clipboard level and whether to paste into the selection.
    // In "0 dB sums", 0.01 s is frame 1, so frames 1 to 3 become 1 + 100, 2 + 100 and 3 + 100. In
    // "levels", gains of 2 and 0.25 give 1 × 2 + 1 × 0.25 = 2.25.
    const struct {
        const char* name;
        std::vector<Samples> document;
        std::vector<Samples> clipboard;
        SoundSelection selection;
        bool pasteInto;
        double existingLevel, pasteboardLevel;
        std::vector<Samples> expected;
    } cases[] = {
        {"0 dB sums", {ramp(0, 1, 5), ramp(10, 1, 5)}, {constant(100, 3), constant(200, 3)}, {0.01, 0.01, 0, 2}, false,
         0.0, 0.0, {{0, 101, 102, 103, 4}, {10, 211, 212, 213, 14}}},
        {"levels", {constant(1, 4)}, {constant(1, 4)}, {0.0, 0.0, 0, 1}, false, 20.0 * std::log10(2.0),
         20.0 * std::log10(0.25), {constant(2.25, 4)}},
        // 10 s pasted at 8 s into 12 s: 18 s, the last 6 s mixed against silence.
        {"lengthens", {constant(1, 1200)}, {constant(2, 1000)}, {8.0, 8.0, 0, 1}, false, 0.0, 0.0,
         {[] {
             Samples s = constant(1, 800);
             Samples mixed = constant(3, 400), tail = constant(2, 600);
             s.insert(s.end(), mixed.begin(), mixed.end());
             s.insert(s.end(), tail.begin(), tail.end());
             return s;
         }()}},
        // Into a 2-second range on one track: cut to 2 s and to that one track.
        {"into the range", {constant(1, 1200), constant(5, 1200)}, {constant(2, 1000), constant(4, 1000)},
         {3.0, 5.0, 1, 1}, true, 0.0, 0.0,
         {constant(1, 1200), [] {
              Samples s = constant(5, 1200);
              for (int i = 300; i < 500; ++i) s[static_cast<size_t>(i)] = 7;
              return s;
          }()}},
        // Into a cursor: the paste keeps its own length.
        {"into a cursor", {constant(1, 10)}, {constant(2, 4)}, {0.08, 0.08, 0, 1}, true, 0.0, 0.0,
         {{1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 2, 2}}},
        // A stereo clip into a mono sound adds a second track.
        {"adds a track", {constant(1, 6)}, {constant(2, 4), constant(4, 4)}, {0.0, 0.0, 0, 1}, false, 0.0, 0.0,
         {{3, 3, 3, 3, 1, 1}, {4, 4, 4, 4}}},
    };
    for (const auto& c : cases) {
        // Each case gets a new document, so no case sees another's edits.
        auto document = documentWithTracks(c.document, 100.0, Caches::Off);
        auto contents = clipboardWith(c.clipboard, 100.0);
        MixPaste mix(*document);
        std::vector<std::string> titles;
        std::string error;
        // The factory receives each phase's title and returns the sheet that phase reports to and
        // polls.
        const auto result =
            mix.perform(c.selection, contents, {c.existingLevel, c.pasteboardLevel, c.pasteInto}, "Paste Special...",
                        [&titles](const std::string& title) {
                            titles.push_back(title);
                            return std::make_unique<ProgressSheet>();
                        },
                        &error);
        ASSERT_EQ(result, MixPaste::Result::Done) << c.name << ": " << error;
        // Both phases ask for a sheet even though clipboard and document share the same 100 Hz
        // rate.
        EXPECT_EQ(titles, (std::vector<std::string>{"Resampling Audio", "Pasting Audio"})) << c.name;
        ASSERT_EQ(document->countOfTracks(), c.expected.size()) << c.name;
        for (size_t t = 0; t < c.expected.size(); ++t) {
            const Samples& want = c.expected[t];
            // Only the expected frames are compared, so a track may run longer than its expected
            // buffer.
            const auto got = document->sampleDataAtOffset(0, static_cast<int32_t>(document->numFrames()),
                                                          static_cast<int32_t>(t)).value_or(Samples());
            ASSERT_GE(got.size(), want.size()) << c.name << " track " << t;
            for (size_t k = 0; k < want.size(); ++k) ASSERT_FLOAT_EQ(got[k], want[k]) << c.name << " track " << t << " frame " << k;
        }
        size_t longest = 0;
        for (const Samples& s : c.expected) longest = std::max(longest, s.size());
        EXPECT_EQ(document->numFrames(), static_cast<int64_t>(longest)) << c.name;
        // One undo step, named after the menu item, puts everything back.
        EXPECT_EQ(document->undoManager().undoActionName(), "Paste Special") << c.name;
        document->undoManager().undo();
        // Nothing is left to undo, so the whole paste was one step.
        EXPECT_FALSE(document->undoManager().canUndo()) << c.name;
        ASSERT_EQ(document->countOfTracks(), c.document.size()) << c.name;
        for (size_t t = 0; t < c.document.size(); ++t)
            EXPECT_EQ(trackSamples(*document, static_cast<int32_t>(t)), c.document[t]) << c.name;
    }
}

// The first sheet, for the conversion, never cancels. The mixing sheet cancels on its first poll,
// which comes after the first 1024-frame block. Frames 0 to 1023 become 1 + 2, and the rest keep
// 1. The partial mix is still undoable as one step.
TEST(MixPaste, CancellingDuringTheMixKeepsOnlyWhatWasMixed)
{
    // 30 s of pasted audio at 100 Hz: three blocks of 1024 frames; cancel after the first.
    auto document = documentWithTracks({constant(1, 3000)}, 100.0, Caches::Off);
    MixPaste mix(*document);
    int sheets = 0;
    const auto result = mix.perform({0.0, 0.0, 0, 1}, clipboardWith({constant(2, 3000)}, 100.0), {}, "Paste Special",
                                    [&sheets](const std::string&) -> std::unique_ptr<ProgressSheet> {
                                        return ++sheets == 1 ? std::make_unique<ProgressSheet>()
                                                             : std::make_unique<CancellingSheet>(1);
                                    });
    EXPECT_EQ(result, MixPaste::Result::Partial);
    const Samples got = trackSamples(*document, 0);
    ASSERT_EQ(got.size(), 3000u);
    EXPECT_EQ(got[0], 3.0f);
    EXPECT_EQ(got[1023], 3.0f);
    EXPECT_EQ(got[1024], 1.0f) << "past the frames mixed the audio is as it was";
    EXPECT_EQ(got[2999], 1.0f);
    EXPECT_EQ(document->undoManager().undoActionName(), "Paste Special");
    document->undoManager().undo();
    EXPECT_EQ(trackSamples(*document, 0), constant(1, 3000));
}

TEST(MixPaste, NothingChangesWhenThereIsNothingToMixOrTheConversionStops)
{
    auto document = documentWithTracks({constant(1, 10)}, 100.0, Caches::Off);
    MixPaste mix(*document);
    auto stereo = clipboardWith({constant(2, 400), constant(2, 400)}, 100.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::shared_ptr<ClipboardClip> contents;
        MixPaste::Options options;
        SoundSelection selection;
        MixPaste::Result result;
    } cases[] = {
        {"no clipboard", nullptr, {}, {0, 0, 0, 1}, MixPaste::Result::Failed},
        {"no tracks", ClipboardClip::clipWithSampleRate(100.0), {}, {0, 0, 0, 1}, MixPaste::Result::Failed},
        {"NaN level", stereo, {nan, 0.0, false}, {0, 0, 0, 1}, MixPaste::Result::Failed},
        {"huge level", stereo, {0.0, 1e9, false}, {0, 0, 0, 1}, MixPaste::Result::Failed},
        {"no selected track", stereo, {0.0, 0.0, true}, {0.0, 0.05, 0, 0}, MixPaste::Result::Failed},
        {"empty clipboard audio", clipboardWith({Samples()}, 100.0), {}, {0, 0, 0, 1}, MixPaste::Result::Failed},
        // A conversion to the document's rate that the user stops.
        {"conversion cancelled", clipboardWith({constant(2, 400), constant(2, 400)}, 50.0), {}, {0, 0, 0, 1},
         MixPaste::Result::Cancelled},
    };
    // Every conversion is offered a sheet that cancels at once. Only the 50 Hz clipboard is
    // expected to end as Cancelled; the other cases are rejected as Failed before anything is
    // written.
    for (const auto& c : cases) {
        std::string error;
        const auto result = mix.perform(c.selection, c.contents, c.options, "Paste Special",
                                        [](const std::string& title) -> std::unique_ptr<ProgressSheet> {
                                            if (title == "Resampling Audio") return std::make_unique<CancellingSheet>(1);
                                            return std::make_unique<ProgressSheet>();
                                        },
                                        &error);
        EXPECT_EQ(result, c.result) << c.name;
        // An error text is filled in exactly for the Failed result.
        EXPECT_EQ(error.empty(), c.result != MixPaste::Result::Failed) << c.name << ": " << error;
        // No case may leave an undo step, an extra track or changed samples.
        EXPECT_FALSE(document->undoManager().canUndo()) << c.name;
        EXPECT_EQ(document->countOfTracks(), 1u) << c.name;
        EXPECT_EQ(trackSamples(*document, 0), constant(1, 10)) << c.name;
    }
}

TEST(MixPaste, ConvertsTheClipboardToTheDocumentRate)
{
    auto document = documentWithTracks({constant(0, 200)}, 100.0, Caches::Off);
    MixPaste mix(*document);
    std::string error;
    // An empty factory is accepted in place of one that makes sheets.
    ASSERT_EQ(mix.perform({0.0, 0.0, 0, 1}, clipboardWith({constant(0.5f, 50)}, 50.0), {}, "Paste Special", {}, &error),
              MixPaste::Result::Done)
        << error;
    // 50 frames at 50 Hz become about 100 frames at 100 Hz, so frame 150 lies past the pasted
    // audio and stays silent.
    const Samples got = trackSamples(*document, 0);
    // One second at 50 Hz is about a second at 100 Hz; the middle holds the level.
    EXPECT_NEAR(got[50], 0.5f, 0.05f);
    EXPECT_NEAR(got[150], 0.0f, 1e-6f);
}
