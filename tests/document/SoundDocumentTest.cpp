/*
 * Checks SoundDocument end to end: a new document's defaults, how a replaceDataAtOffset edit on
 * track 0 keeps, drops or shifts markers, and that each edit or named group is one undo step
 * restoring the very same arrays. It also covers track index checks, interleaved and panned stereo
 * reads, track list and sample rate changes, reads from another thread during edits, and marker
 * insertion and removal. Most tests start from documentWithRamps, whose samples encode track and
 * frame so expected vectors can be written out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "ClipFixtures.h"
#include "DocumentBuilder.h"
#include "document/SoundDocument.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A document with `tracks` tracks, each one 100-frame clip (track t holds t*1000 + frame).
std::shared_ptr<SoundDocument> documentWithRamps(int tracks = 2, int frames = 100)
{
    // With the default two tracks, track 1 starts at 1000, so a read of 1092 means track 1, frame
    // 92.
    std::vector<Samples> ramps;
    for (int t = 0; t < tracks; ++t) ramps.push_back(ramp(static_cast<float>(t * 1000), frames));
    return documentWithTracks(ramps);
}

std::vector<int64_t> markerPositions(const SoundDocument& document)
{
    std::vector<int64_t> positions;
    for (const auto& marker : *document.markers()) positions.push_back(marker->position());
    return positions;
}

void addMarkersAt(SoundDocument& document, std::initializer_list<int64_t> positions)
{
    MarkerList markers;
    for (int64_t p : positions) markers.push_back(std::make_shared<AudioMarker>(0, p, "m" + std::to_string(p)));
    document.setMarkers(markers);
    // Clears the undo stack so the marker setup is not a step of its own; undo counts checked
    // later then cover only the edit under test.
    document.undoManager().removeAllActions();
}

} // namespace

TEST(SoundDocument, NewDocumentIsEmptyStereo)
{
    SoundDocument document;
    // Two tracks of 16-bit samples: the frame size of 4 is 2 bytes times 2 tracks.
    EXPECT_EQ(document.countOfTracks(), 2u);
    EXPECT_EQ(document.numFrames(), 0);
    EXPECT_EQ(document.totalTime(), 0.0);
    EXPECT_EQ(document.fileSize(), 0);
    EXPECT_EQ(document.sampleRate(), 44100.0);
    EXPECT_EQ(document.sampleSize(), 16);
    EXPECT_EQ(document.frameSize(), 4);
    EXPECT_FLOAT_EQ((*document.tracks())[0]->panning(), -1.0f);
    EXPECT_FLOAT_EQ((*document.tracks())[1]->panning(), 1.0f);
    for (const auto& track : *document.tracks()) EXPECT_EQ(track->document(), &document);
    EXPECT_FALSE(document.undoManager().canUndo());
}

// Markers at 10, 50, 55, 60 and 90; one edit on track 0 at offset 50.
TEST(SoundDocument, MarkersFollowEditsOnTrackZero)
{
    struct Case {
        const char* what;
        int64_t length;      // frames replaced at offset 50
        int inserted;        // frames put in their place
        std::vector<int64_t> markers;
        int64_t numFrames;
    };
    // Worked example, shrink: frames 50 to 59 become 6 frames 50 to 55, so markers 50 and 55 stay
    // inside the new data, 60 moves by 6 - 10 = -4 to 56, 90 to 86, and the length drops to 96. In
    // the delete case markers in [50, 60) go, so 50 and 55 are removed and 60 lands on 50.
    const std::vector<Case> cases{
        {"insert moves markers at and after the offset", 0, 7, {10, 57, 62, 67, 97}, 107},
        {"delete removes markers inside and moves later ones", 10, 0, {10, 50, 80}, 90},
        {"shrink drops markers past the new end", 10, 6, {10, 50, 55, 56, 86}, 96},
        {"grow keeps markers inside, moves later ones", 10, 15, {10, 50, 55, 65, 95}, 105},
        {"same length moves nothing", 10, 10, {10, 50, 55, 60, 90}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto document = documentWithRamps(1);
        addMarkersAt(*document, {10, 50, 55, 60, 90});
        ClipList clips;
        // No inserted frames means an empty clip list, which turns the replacement into a plain
        // delete.
        if (c.inserted > 0) clips.push_back(rampClip(500, c.inserted));
        document->replaceDataAtOffset(50, c.length, 0, clips);
        EXPECT_EQ(markerPositions(*document), c.markers);
        EXPECT_EQ(document->numFrames(), c.numFrames);
    }
}

TEST(SoundDocument, EditOnOtherTrackMovesNoMarker)
{
    auto document = documentWithRamps();
    addMarkersAt(*document, {10, 60});
    // Seven frames go into track 1 only; markers follow track 0 edits, and the document length
    // becomes that of the longest track, 107.
    document->replaceDataAtOffset(50, 0, 1, rampClip(500, 7));
    EXPECT_EQ(markerPositions(*document), (std::vector<int64_t>{10, 60}));
    EXPECT_EQ(document->numFrames(), 107);
    // The shorter track 0 reads as silence past its end.
    auto both = document->interleavedDataAtOffset(99, 3, 0, 2);
    ASSERT_TRUE(both);
    // Frame 99 of track 1 is its old frame 92 after the 7-frame insert at 50; frames 100 and 101
    // lie past track 0's 100 frames and read 0.
    EXPECT_EQ(*both, (std::vector<float>{99, 1092, 0, 1093, 0, 1094}));
}

TEST(SoundDocument, OneEditIsOneUndoStepThatRestoresTracksAndMarkers)
{
    auto document = documentWithRamps(1);
    addMarkersAt(*document, {10, 60});
    const TrackArray before = document->tracks();
    const MarkerArray markersBefore = document->markers();

    // Thirty frames, 20 to 49, become 5, so marker 60 shifts by 5 - 30 = -25 to 35 and the length
    // falls to 75.
    document->replaceDataAtOffset(20, 30, 0, rampClip(500, 5));
    const TrackArray after = document->tracks();
    const MarkerArray markersAfter = document->markers();
    EXPECT_EQ(markerPositions(*document), (std::vector<int64_t>{10, 35}));
    ASSERT_EQ(document->undoManager().undoCount(), 1u);

    document->undoManager().undo();
    // Equality here compares the array handles, so undo must reinstall the earlier arrays
    // themselves, not rebuilt copies.
    EXPECT_EQ(document->tracks(), before);
    EXPECT_EQ(document->markers(), markersBefore);
    EXPECT_EQ((*document->markers())[1]->position(), 60);   // the old objects, unmoved
    EXPECT_EQ(document->numFrames(), 100);

    document->undoManager().redo();
    EXPECT_EQ(document->tracks(), after);
    EXPECT_EQ(document->markers(), markersAfter);
    EXPECT_EQ(document->numFrames(), 75);
}

TEST(SoundDocument, EditsOnEveryTrackInOneGroupUndoTogether)
{
    auto document = documentWithRamps();
    {
        UndoManager::Group group(document->undoManager(), "Effect");
        // Both track edits are registered while the group is open, so closing it at the brace
        // yields one step named "Effect".
        for (int32_t t = 0; t < 2; ++t) document->replaceDataAtOffset(0, 10, t, rampClip(7, 10));
    }
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Effect");
    document->undoManager().undo();
    EXPECT_EQ(*document->sampleDataAtOffset(0, 2, 1), (std::vector<float>{1000, 1001}));
}

TEST(SoundDocument, TrackIndexesAreChecked)
{
    auto document = documentWithRamps();
    LogCapture log;
    const TrackArray before = document->tracks();
    // With two tracks, 2 and -1 are out of range; both edits must leave the track array untouched.
    document->replaceDataAtOffset(0, 10, 2, rampClip(0, 5));
    document->replaceDataAtOffset(0, 10, -1, rampClip(0, 5));
    EXPECT_EQ(document->tracks(), before);
    EXPECT_FALSE(document->sampleDataAtOffset(0, 10, 2));
    EXPECT_FALSE(document->sampleDataAtOffset(0, 10, -1));
    EXPECT_FALSE(document->clipsAtOffset(0, 10, 5));

    // The last two arguments are the first track and the track count: track 1 alone fits, tracks 1
    // and 2 do not.
    EXPECT_TRUE(document->interleavedDataAtOffset(0, 4, 1, 1));
    EXPECT_FALSE(document->interleavedDataAtOffset(0, 4, 1, 2));
    EXPECT_FALSE(document->interleavedDataAtOffset(0, 4, -1, 1));
    EXPECT_TRUE(log.contains("Invalid number of tracks"));
}

TEST(SoundDocument, InterleavedAndStereoReads)
{
    auto document = documentWithRamps();
    EXPECT_EQ(*document->interleavedDataAtOffset(1, 2, 1, 1), (std::vector<float>{1001, 1002}));
    EXPECT_EQ(*document->interleavedDataAtOffset(1, 2, 0, 2), (std::vector<float>{1, 1001, 2, 1002}));
    // Centred tracks feed both channels in full, so each side at frame 1 is 1 + 1001 = 1002.
    EXPECT_EQ(document->stereoDataAtOffset(1, 1), (std::vector<float>{1002, 1002}));   // both centred
    document->updateTrackPanning();   // track 0 hard left, track 1 hard right
    EXPECT_EQ(document->stereoDataAtOffset(1, 1), (std::vector<float>{1, 1001}));
}

TEST(SoundDocument, TrackListOperations)
{
    auto document = documentWithRamps(1);
    // Asking for the count the document already has records no undo step.
    document->setNumTracks(1);
    EXPECT_FALSE(document->undoManager().canUndo());

    document->setNumTracks(3);
    ASSERT_EQ(document->countOfTracks(), 3u);
    // New tracks take defaultPanForTrackIndex: index 1 right, index 2 left.
    EXPECT_FLOAT_EQ((*document->tracks())[1]->panning(), 1.0f);
    EXPECT_FLOAT_EQ((*document->tracks())[2]->panning(), -1.0f);
    EXPECT_EQ((*document->tracks())[2]->document(), document.get());

    document->removeFromTracksAtIndex(0);
    EXPECT_EQ(document->numFrames(), 0);
    document->insertInTracks(AudioTrack::track(), 0);
    document->removeFromTracksAtIndex(7);   // ignored
    EXPECT_EQ(document->countOfTracks(), 3u);

    EXPECT_EQ(SoundDocument::defaultPanForTrackIndex(0), 0.0);
    EXPECT_EQ(SoundDocument::defaultPanForTrackIndex(1), 1.0);
    EXPECT_EQ(SoundDocument::defaultPanForTrackIndex(2), -1.0);
}

TEST(SoundDocument, SampleRateChangeIsUndoable)
{
    auto document = documentWithRamps();
    document->setSampleRate(22050);
    EXPECT_DOUBLE_EQ(document->totalTime(), 100.0 / 22050);
    document->undoManager().undo();
    EXPECT_EQ(document->sampleRate(), 44100.0);
    document->setSampleRate(std::nan(""));
    EXPECT_EQ(document->sampleRate(), 44100.0);
}

TEST(SoundDocument, WorkerReadsWhileEditsAreInstalled)
{
    auto document = documentWithRamps(2, 1000);
    std::atomic<bool> done{false};
    // The reader keeps requesting all 1000 frames of track 1 while the main thread installs edits;
    // every read must return data.
    std::thread reader([&] {
        while (!done) {
            auto samples = document->sampleDataAtOffset(0, 1000, 1);
            ASSERT_TRUE(samples);
        }
    });
    // Each edit swaps one frame for one frame, so the length stays at 1000 throughout.
    for (int i = 0; i < 200; ++i) document->replaceDataAtOffset(i % 500, 1, 1, rampClip(0, 1));
    done = true;
    reader.join();
    EXPECT_EQ(document->numFrames(), 1000);
}

TEST(SoundDocument, MarkerOperations)
{
    SoundDocument document;
    int posts = 0;
    NotificationCenter::defaultCenter().addObserver(&posts, "markersDidChange", &document,
                                                    [&](const Notification&) { ++posts; });
    auto at100 = std::make_shared<AudioMarker>(0, 100, std::nullopt);
    auto at50 = std::make_shared<AudioMarker>(0, 50, "fifty");
    auto at75 = std::make_shared<AudioMarker>(0, 75, std::nullopt);
    document.insertInOrderedMarkers(at100);
    document.insertInOrderedMarkers(at50);
    document.insertInOrderedMarkers(at75);
    // In this sequence an unnamed marker's number matches the marker count after insertion: the
    // first insert gives "Marker 1", the third "Marker 3"; a given name is kept.
    EXPECT_EQ(at100->name(), "Marker 1");
    EXPECT_EQ(at50->name(), "fifty");
    EXPECT_EQ(at75->name(), "Marker 3");
    EXPECT_EQ(document.undoManager().undoActionName(), "Add Marker");
    EXPECT_GE(posts, 3);

    // orderedMarkers sorts by position, while markers() keeps insertion order.
    const MarkerList ordered = document.orderedMarkers();
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered[0], at50);
    EXPECT_EQ(ordered[2], at100);

    // The index refers to the sorted list, so this removes the marker at 50, not the first stored
    // one at 100.
    document.removeFromOrderedMarkersAtIndex(0);
    EXPECT_EQ(markerPositions(document), (std::vector<int64_t>{100, 75}));
    EXPECT_EQ(document.undoManager().undoActionName(), "Remove Marker");
    document.undoManager().undo();
    EXPECT_EQ(markerPositions(document), (std::vector<int64_t>{100, 50, 75}));
    document.undoManager().redo();
    document.undoManager().undo();
    EXPECT_EQ((*document.markers())[1], at50);   // the same object comes back

    document.removeAllMarkers();
    EXPECT_TRUE(document.markers()->empty());
    EXPECT_EQ(document.undoManager().undoActionName(), "Delete All Markers");
    NotificationCenter::defaultCenter().removeObserver(&posts);
}

TEST(SoundDocument, MarkerArrayHelpers)
{
    MarkerList markers{std::make_shared<AudioMarker>(0, 50, "a"), std::make_shared<AudioMarker>(0, 99, "b"),
                       std::make_shared<AudioMarker>(0, 100, "c")};
    // The range is half-open: 50 and 99 go, 100 stays.
    SoundDocument::removeMarkers(markers, 50, 100);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0]->position(), 100);
    markers.push_back(std::make_shared<AudioMarker>(0, 99, "d"));
    // Only markers at or after 100 move, by -30 to 70; the one at 99 is untouched.
    SoundDocument::shiftMarkers(markers, 100, -30);
    EXPECT_EQ(markers[0]->position(), 70);
    EXPECT_EQ(markers[1]->position(), 99);
}
