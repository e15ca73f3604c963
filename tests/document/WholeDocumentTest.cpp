// Splitting at markers, saving selections, mixdown, resampling and the clipboard.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "ClipFixtures.h"
#include "TestSupport.h"
#include "document/ClipboardClip.h"
#include "document/SoundDocument.h"
#include "foundation/ProgressSheet.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<MutableDataAudioClip> constantClip(float value, int64_t frames)
{
    auto clip = std::make_shared<MutableDataAudioClip>();
    clip->appendData(std::vector<float>(static_cast<size_t>(frames), value));
    return clip;
}

std::shared_ptr<MutableDataAudioClip> sineClip(double frequency, double rate, int64_t frames)
{
    auto clip = std::make_shared<MutableDataAudioClip>();
    std::vector<float> samples(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = 0.5f * static_cast<float>(std::sin(6.283185307179586 * frequency * static_cast<double>(i) / rate));
    clip->appendData(samples);
    return clip;
}

void addMarker(SoundDocument& document, int64_t position, const std::string& name)
{
    document.addMarker(std::make_shared<AudioMarker>(0, position, name));
}

// Frequency from the zero crossings of a track.
double measuredFrequency(const SoundDocument& document, int32_t track)
{
    auto samples = *document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), track);
    int crossings = 0;
    // The first and last 1000 samples are skipped; each sign change counts once and a cycle has
    // two, so a 1000 Hz tone over 46000 samples at 48000 Hz gives about 1917 changes, and 1917 / 2
    // / 0.958 ≈ 1000.
    for (size_t i = 1000; i + 1000 < samples.size(); ++i) crossings += (samples[i - 1] < 0) != (samples[i] < 0);
    const double seconds = static_cast<double>(samples.size() - 2000) / document.sampleRate();
    return crossings / 2.0 / seconds;
}

class CancellingSheet : public ProgressSheet {
protected:
    // Reports cancel at every poll, so any operation that polls stops at its first check.
    bool pollCancel() override { return true; }
};

} // namespace

TEST(Split, SectionsBetweenMarkersWithPrefixes)
{
    TempDir dir;
    SoundDocument document;
    // 441000 frames are 10 seconds at the default 44100 Hz; the markers sit at 2 s and 5 s.
    for (int t = 0; t < 2; ++t) document.replaceDataAtOffset(0, 0, t, constantClip(0.25f, 441000));
    addMarker(document, 88200, "A");
    addMarker(document, 220500, "B/C");
    ASSERT_TRUE(document.writeToFile(dir.file("Song.aif"), ""));

    fs::create_directory(dir.file("out"));
    std::string error;
    const auto written = document.splitByMarkersIntoPath(dir.file("out"), true, 1, false, nullptr, &error);
    // Three sections, 0-88200, 88200-220500 and 220500-441000, numbered from 1; the first takes
    // the document's name, and the slash in "B/C" becomes a colon.
    ASSERT_EQ(written, (std::vector<std::string>{dir.file("out/01 Song.aif"), dir.file("out/02 A.aif"),
                                                 dir.file("out/03 B:C.aif")}))
        << error;
    const std::vector<int64_t> lengths{88200, 132300, 220500};
    for (size_t i = 0; i < written.size(); ++i) {
        SoundDocument part;
        ASSERT_TRUE(part.readFromFile(written[i], ""));
        EXPECT_EQ(part.numFrames(), lengths[i]) << written[i];
        EXPECT_EQ(part.countOfTracks(), 2u);
        // Sections are written without the document's markers.
        EXPECT_TRUE(part.markers()->empty());
    }
}

TEST(Split, NamesNeverOverwriteEachOtherOrTheDocument)
{
    TempDir dir;
    SoundDocument document;
    document.replaceDataAtOffset(0, 0, 0, constantClip(0.1f, 1000));
    ASSERT_TRUE(document.writeToFile(dir.file("Take.aif"), ""));
    // Split files go into the document's own folder here, so this name is numbered away from
    // Take.aif.
    addMarker(document, 0, "Take");   // would be the document's own file
    addMarker(document, 100, "x");
    addMarker(document, 200, "x");     // the same name twice
    addMarker(document, 300, "..");
    addMarker(document, 400, "v1.5");  // a dot inside a name is kept
    addMarker(document, 5000, "past the end");
    const auto written = document.splitByMarkersIntoPath(dir.path(), false, 1, true);
    std::vector<std::string> names;
    for (const auto& path : written) names.push_back(fs::path(path).filename());
    // ".." gives the name "Marker" and a repeated name gains -1; the marker at 0 starts the first
    // section, so six markers make six files.
    EXPECT_EQ(names, (std::vector<std::string>{"Take-1.aif", "x.aif", "x-1.aif", "Marker.aif", "v1.5.aif",
                                               "past the end.aif"}));
    SoundDocument original;
    ASSERT_TRUE(original.readFromFile(dir.file("Take.aif"), ""));
    EXPECT_EQ(original.numFrames(), 1000);
    SoundDocument last;
    ASSERT_TRUE(last.readFromFile(written.back(), ""));
    EXPECT_EQ(last.numFrames(), 0);   // a marker past the end gives an empty section
}

TEST(Split, SaveSelectionNumbersExistingNames)
{
    TempDir dir;
    SoundDocument document;
    document.replaceDataAtOffset(0, 0, 0, constantClip(0.1f, 100));
    // The end of the selection is 100 frames expressed in seconds.
    SoundSelection all{0, 100 / 44100.0, 0, 2};
    // The extension becomes .aif; with the last argument false an existing name gets -1, -2 and so
    // on, while true gives back Take.aif itself.
    EXPECT_EQ(document.saveSelection(all, dir.file("Take.wav"), false), dir.file("Take.aif"));
    EXPECT_EQ(document.saveSelection(all, dir.file("Take.wav"), false), dir.file("Take-1.aif"));
    EXPECT_EQ(document.saveSelection(all, dir.file("Take.wav"), false), dir.file("Take-2.aif"));
    EXPECT_EQ(document.saveSelection(all, dir.file("Take.wav"), true), dir.file("Take.aif"));
}

TEST(Mixdown, StereoAndMono)
{
    SoundDocument mono;
    mono.setNumTracks(1);
    mono.replaceDataAtOffset(0, 0, 0, constantClip(0.5f, 1000));
    mono.updateTrackPanning();
    // With one track mixdownToMono returns false and changes nothing; mixdownToStereo copies the
    // track into two.
    EXPECT_FALSE(mono.mixdownToMono());   // one track: nothing to do
    ASSERT_TRUE(mono.mixdownToStereo());
    ASSERT_EQ(mono.countOfTracks(), 2u);
    EXPECT_EQ(*mono.sampleDataAtOffset(10, 1, 0), std::vector<float>{0.5f});
    EXPECT_EQ(*mono.sampleDataAtOffset(10, 1, 1), std::vector<float>{0.5f});
    EXPECT_FLOAT_EQ((*mono.tracks())[0]->panning(), -1.0f);

    SoundDocument stereo;
    stereo.replaceDataAtOffset(0, 0, 0, constantClip(0.5f, 1000));
    stereo.replaceDataAtOffset(0, 0, 1, constantClip(0.25f, 800));
    ASSERT_TRUE(stereo.mixdownToMono());
    ASSERT_EQ(stereo.countOfTracks(), 1u);
    // The mix averages the tracks: (0.5 + 0.25) / 2 = 0.375 at frame 0; at frame 900 track 1 has
    // ended and counts as silence, giving 0.5 / 2 = 0.25.
    EXPECT_EQ(*stereo.sampleDataAtOffset(0, 1, 0), std::vector<float>{0.375f});
    EXPECT_EQ(*stereo.sampleDataAtOffset(900, 1, 0), std::vector<float>{0.25f});
    // One undo removes the whole mixdown.
    stereo.undoManager().undo();
    EXPECT_EQ(stereo.countOfTracks(), 2u);
}

TEST(Mixdown, CancelChangesNothing)
{
    SoundDocument document;
    for (int t = 0; t < 2; ++t) document.replaceDataAtOffset(0, 0, t, constantClip(0.5f, 100000));
    const TrackArray before = document.tracks();
    const size_t steps = document.undoManager().undoCount();
    CancellingSheet sheet;
    EXPECT_FALSE(document.mixdownToMono(&sheet));
    CancellingSheet again;
    EXPECT_FALSE(document.resampleTo(22050, document.totalTime(), &again));
    // Cancelled runs must leave the same track array and add no undo step.
    EXPECT_EQ(document.tracks(), before);
    EXPECT_EQ(document.undoManager().undoCount(), steps);
}

TEST(Resample, RateDurationMarkersAndPanning)
{
    struct Case {
        double totalTime;
        int64_t frames;
        int64_t marker;
    };
    // Two 2-second tracks at 44100 Hz with a marker at 1 s. Keeping 2 s at 22050 Hz gives 44100
    // frames and the marker at 22050; asking for 1 s gives 22050 frames and scales the marker by
    // 22050 / 88200 to 11025.
    for (const Case& c : std::vector<Case>{{2.0, 44100, 22050}, {1.0, 22050, 11025}}) {
        SoundDocument document;
        for (int t = 0; t < 2; ++t) document.replaceDataAtOffset(0, 0, t, sineClip(1000, 44100, 88200));
        addMarker(document, 44100, "middle");
        ASSERT_TRUE(document.resampleTo(22050, c.totalTime));
        EXPECT_EQ(document.sampleRate(), 22050.0);
        EXPECT_EQ(document.numFrames(), c.frames);
        EXPECT_EQ((*document.markers())[0]->position(), c.marker);
        // Resampling leaves the tracks panned hard left and right.
        EXPECT_FLOAT_EQ((*document.tracks())[0]->panning(), -1.0f);
        EXPECT_FLOAT_EQ((*document.tracks())[1]->panning(), 1.0f);
        // One undo brings back rate, length and marker together.
        document.undoManager().undo();
        EXPECT_EQ(document.sampleRate(), 44100.0);
        EXPECT_EQ(document.numFrames(), 88200);
        EXPECT_EQ((*document.markers())[0]->position(), 44100);
    }
}

TEST(Resample, ToneKeepsItsFrequency)
{
    SoundDocument document;
    document.setNumTracks(1);
    document.replaceDataAtOffset(0, 0, 0, sineClip(1000, 44100, 44100));
    // One second at 48000 Hz is 48000 frames, and the tone must stay within 2 Hz of 1000.
    ASSERT_TRUE(document.resampleTo(48000, document.totalTime()));
    EXPECT_EQ(document.numFrames(), 48000);
    EXPECT_NEAR(measuredFrequency(document, 0), 1000.0, 2.0);
}

TEST(Clipboard, ConversionAndMarkers)
{
    auto clip = ClipboardClip::clipWithSampleRate(44100);
    clip->addTrackWithClips(ClipList{sineClip(1000, 44100, 4410)});
    // A track with no clips still counts, so there are two tracks; the length is the longest,
    // 4410.
    clip->addTrackWithClips(std::nullopt);
    clip->addMarkers({std::make_shared<AudioMarker>(0, 441, "m")});
    EXPECT_EQ(clip->numTracks(), 2);
    EXPECT_EQ(clip->length(), 4410);
    EXPECT_FALSE(clip->sampleDataAtOffset(0, 10, 2));
    // Marker positions scale with the rate: 441 * 48000 / 44100 = 480.
    EXPECT_EQ(clip->markersAtSampleRate(48000)[0]->position(), 480);

    const TrackList same = clip->tracks(2, 44100, nullptr);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same, clip->tracks(2, 44100, nullptr));   // the stored tracks themselves, no conversion

    const TrackList converted = clip->tracks(1, 48000, nullptr);
    ASSERT_EQ(converted.size(), 1u);
    // One track at 48000 Hz: 4410 * 48000 / 44100 = 4800 frames, allowing one frame of rounding.
    EXPECT_NEAR(static_cast<double>(converted[0]->length()), std::ceil(4410 * 48000.0 / 44100), 1.0);

    CancellingSheet sheet;
    // A cancel during conversion returns fewer tracks than asked for.
    EXPECT_LT(clip->tracks(2, 22050, &sheet).size(), 2u);
}
