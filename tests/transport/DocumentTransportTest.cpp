// The document's transport on hand-driven devices: where a finished recording
// lands, the cue time while recording, the timers of timed recording, and
// playback replacing playback.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

#include "TransportFixtures.h"
#include "transport/AudioPlayFromFile.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/AutoRecord.h"
#include "values/SoundSelection.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "audio/NullAudioBackend.h"
#include "transport/SoundDocumentTransport.h"

namespace aurovel {
namespace {

using test::constantDocument;
using test::FakeHardware;
using test::RecordingController;

// Constant levels fed to the fake input's left and right channels. kRight is negative, so it can
// never match a track's positive t + 1 / 8 constant. kLeft equals track 3's 4 / 8 in a four-track
// document.
constexpr float kLeft = 0.5f;
constexpr float kRight = -0.25f;

class DocumentTransportTest : public ::testing::Test {
protected:
    // Runs work posted before this test, then clears the values stored under these keys so
    // settings left by another test do not carry into this one.
    void SetUp() override
    {
        test::mainLoop().processPending();
        Defaults::standard().removeObjectForKey("audio.input.channel.left");
        Defaults::standard().removeObjectForKey("audio.input.channel.right");
        Defaults::standard().removeObjectForKey("playbackVolume");
    }
    // Runs whatever this test left on the main loop now, so none of it fires inside the next test.
    void TearDown() override { test::mainLoop().processPending(); }

    // Records `frames` frames of (kLeft, kRight) into `document` and stops.
    static void record(SoundDocument& document, FakeHardware& devices, double start, double end, int32_t track,
                       int frames)
    {
        // The helper and the tests reach the same transport through of(document), so settings made
        // on it beforehand, such as the hardware, apply here.
        SoundDocumentTransport& transport = SoundDocumentTransport::of(document);
        transport.recordFrom(start, end, track);
        ASSERT_TRUE(transport.recorder());
        // Feeds whole cycles of 4410 frames, so frames should be a multiple of 4410: 44100 gives
        // 10 cycles, 8820 gives 2, and any remainder is dropped.
        devices.feed(frames / 4410, 4410, kLeft, kRight);
        // Callers read the document as soon as this returns, so stopping is expected to have
        // already placed the recording in it.
        transport.stopSound();
        EXPECT_FALSE(transport.recorder());
    }
    static float sampleAt(const SoundDocument& document, int64_t frame, int32_t track)
    {
        auto samples = document.sampleDataAtOffset(frame, 1, track);
        // Yields NaN when no sample comes back. NaN equals nothing, so a missing frame fails the
        // callers' comparisons instead of being read from an empty buffer.
        return samples && !samples->empty() ? (*samples)[0] : NAN;
    }
};

// A 3 s, two-track document has 1.0..2.0 s recorded over track 0 and its neighbour. The 44100 fed
// frames exactly fill frames 44100..88199, and one undo step must restore both tracks.
TEST_F(DocumentTransportTest, ARecordingReplacesTheSelectedRangeOfTwoTracksAsOneStepAndSelectsWhatWasRecorded)
{
    FakeHardware devices;
    auto document = constantDocument(2, 3 * 44100);
    SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
    transport.setAudioHardware(devices.hardware.get());
    RecordingController controller;
    document->addWindowController(&controller);

    record(*document, devices, 1.0, 2.0, 0, 44100);

    EXPECT_EQ(document->numFrames(), 3 * 44100) << "frames 44100..88200 replaced by as many";
    // The frame before the range (44099), the first after it (88200) and both ends of the document
    // keep the constants 1 / 8 and 2 / 8.
    for (int64_t frame : {int64_t{0}, int64_t{44099}, int64_t{88200}, int64_t{3 * 44100 - 1}}) {
        EXPECT_FLOAT_EQ(sampleAt(*document, frame, 0), 1.0f / 8.0f) << frame;
        EXPECT_FLOAT_EQ(sampleAt(*document, frame, 1), 2.0f / 8.0f) << frame;
    }
    // The first (44100), middle (66150) and last (88199) frames of the range hold the left level
    // on track 0 and the right level on track 1.
    for (int64_t frame : {int64_t{44100}, int64_t{66150}, int64_t{88199}}) {
        EXPECT_NEAR(sampleAt(*document, frame, 0), kLeft, 1e-3) << frame;
        EXPECT_NEAR(sampleAt(*document, frame, 1), kRight, 1e-3) << frame;
    }
    EXPECT_EQ(controller.recordingStops, 1);
    EXPECT_EQ(controller.selections, 1);
    EXPECT_DOUBLE_EQ(controller.selectionStart, 1.0);
    EXPECT_DOUBLE_EQ(controller.selectionEnd, 2.0);
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Recording");
    // Undoing the single "Recording" step brings back both tracks' constants in the middle of the
    // range.
    document->undoManager().undo();
    EXPECT_FLOAT_EQ(sampleAt(*document, 66150, 0), 1.0f / 8.0f);
    EXPECT_FLOAT_EQ(sampleAt(*document, 66150, 1), 2.0f / 8.0f);
    document->removeWindowController(&controller);
}

TEST_F(DocumentTransportTest, TheRecordedPairGoesToTheTracksThatFit)
{
    struct Case {
        int tracks;
        int32_t requested;
        int32_t left;    // the track that receives the left channel
        int32_t right;   // and the right one, -1 for none
    };
    // Worked from the table: a one-track document takes only the left channel on track 0, even
    // when track 3 is asked for. With four tracks, asking for track 3 would push the right channel
    // past the last track, so the pair moves back to 2 and 3. A negative request gives 0 and 1,
    // and with three tracks a request for 2 moves back to 1 and 2.
    const Case cases[] = {
        {2, 0, 0, 1}, {1, 0, 0, -1}, {1, 3, 0, -1}, {4, 3, 2, 3}, {4, 1, 1, 2}, {4, -2, 0, 1}, {3, 2, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tracks) + " tracks, track " + std::to_string(c.requested));
        FakeHardware devices;
        auto document = constantDocument(c.tracks, 44100);
        SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
        transport.setAudioHardware(devices.hardware.get());
        // Equal start and end insert rather than replace: 8820 frames (two cycles) go in at frame
        // 22050 of the one-second document.
        record(*document, devices, 0.5, 0.5, c.requested, 8820);   // inserted at 0.5 s
        ASSERT_EQ(document->countOfTracks(), static_cast<uint32_t>(c.tracks));
        for (int32_t t = 0; t < c.tracks; ++t) {
            const float original = static_cast<float>(t + 1) / 8.0f;
            const float expected = t == c.left ? kLeft : (t == c.right ? kRight : original);
            // Frame 26460 lies inside the inserted block 22050..30869, so receiving tracks show
            // the fed level there and the others show their constant.
            EXPECT_NEAR(sampleAt(*document, 22050 + 4410, t), expected, 1e-3) << "track " << t;
            EXPECT_FLOAT_EQ(sampleAt(*document, 22049, t), original) << "track " << t;
            const bool received = t == c.left || t == c.right;
            // On a receiving track the old frame 22050 is shifted to 30870, just past the block.
            // The other tracks are checked at 30000, inside the block's span, where they still
            // hold their constant.
            EXPECT_FLOAT_EQ(sampleAt(*document, received ? 22050 + 8820 : 30000, t), original) << "track " << t;
        }
    }
}

TEST_F(DocumentTransportTest, NothingRecordedLeavesTheSelectionInPlace)
{
    FakeHardware devices;
    auto document = constantDocument(2, 44100);
    SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
    transport.setAudioHardware(devices.hardware.get());
    auto settings = std::make_shared<AutoRecord>();
    // Level-triggered auto-record at -30 dB: the recorder exists as soon as recording is asked
    // for, but the fed 0.001 never reaches the level.
    settings->setStartMode(AutoRecord::kStartOnLevel);
    settings->setStartLevel(-30.0f);
    transport.setAutoRecord(settings);
    transport.recordFrom(0.25, 0.75, 0);
    ASSERT_TRUE(transport.recorder());
    devices.feed(5, 4410, 0.001f, 0.001f);   // -60 dB: never starts
    transport.stopSound();
    // With nothing kept, stopping changes neither the length nor the samples and leaves no undo
    // step.
    EXPECT_EQ(document->numFrames(), 44100);
    EXPECT_FLOAT_EQ(sampleAt(*document, 22050, 0), 1.0f / 8.0f);
    EXPECT_FALSE(document->undoManager().canUndo());
}

TEST_F(DocumentTransportTest, TheCueTimeWhileRecordingIsTheStartPlusWhatWasRecorded)
{
    FakeHardware devices;
    auto document = constantDocument(2, 6 * 44100);
    SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
    transport.setAudioHardware(devices.hardware.get());
    // Equal start and end at 5.0 s, so the cue time begins at the start itself.
    transport.recordFrom(5.0, 5.0, 0);
    ASSERT_TRUE(transport.recorder());
    EXPECT_DOUBLE_EQ(transport.cueTime(), 5.0);
    devices.feed(5, 4410, kLeft, kRight);
    // Waits on the main loop until the recorder counts all 22050 fed frames (five cycles of 4410),
    // giving up after 30. The count is not relied on as soon as feed returns.
    ASSERT_TRUE(test::mainLoop().runUntil([&] { return transport.recorder()->numFramesRecorded() >= 22050; }, 30.0));
    // 5.0 + 22050 / 44100 = 5.5.
    EXPECT_DOUBLE_EQ(transport.cueTime(), 5.5);
    EXPECT_FALSE(transport.isPaused());
    transport.pause(true);
    EXPECT_TRUE(transport.isPaused());
    transport.stopSound();
    // Stopping resets the cue time to 0 and clears the pause.
    EXPECT_DOUBLE_EQ(transport.cueTime(), 0.0);
    EXPECT_FALSE(transport.isPaused());
}

TEST_F(DocumentTransportTest, WithoutDevicesNothingStartsAndTheWindowIsTold)
{
    // Neither an input nor an output device exists.
    FakeHardware devices(false, false);
    auto document = constantDocument(2, 44100);
    SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
    transport.setAudioHardware(devices.hardware.get());
    RecordingController controller;
    document->addWindowController(&controller);
    // With no output, playing creates no player and refreshes the transport buttons once. With no
    // input, recording creates no recorder but reports one recording stop.
    transport.playSelection({0.0, 1.0, 0, 2}, 0.0);
    EXPECT_FALSE(transport.player());
    EXPECT_EQ(controller.transportUpdates, 1);
    transport.recordFrom(0.0, 0.0, 0);
    EXPECT_FALSE(transport.recorder());
    EXPECT_EQ(controller.recordingStops, 1);
    document->removeWindowController(&controller);
}

TEST_F(DocumentTransportTest, AStartTimerResumesAPausedRecordingOrAppendsANewOneAndAStopTimerStopsIt)
{
    using Clock = std::chrono::system_clock;
    FakeHardware devices;
    auto document = constantDocument(2, 44100);
    SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
    transport.setAudioHardware(devices.hardware.get());
    // A fixed instant served through setClock, so every timer date below is judged against this
    // value.
    Clock::time_point now = Clock::from_time_t(1700000000);
    transport.setClock([&] { return now; });

    // Idle: the start timer appends a recording at the end of the document.
    transport.setStartRecordingDate(now + std::chrono::hours(1));
    // A pending timer shows as a nonzero handle, which returns to 0 once it has fired.
    EXPECT_NE(transport.startRecordingTimer(), 0u);
    // Processing pending work does not fire a timer whose date is still ahead.
    test::mainLoop().processPending();
    EXPECT_FALSE(transport.recorder()) << "an hour early";
    transport.setStartRecordingDate(now);   // replaces the first timer
    test::mainLoop().processPending();
    ASSERT_TRUE(transport.recorder());
    EXPECT_EQ(transport.startRecordingTimer(), 0u);
    devices.feed(2, 4410, kLeft, kRight);
    // A stop date already in the past fires on the next processing.
    transport.setStopRecordingDate(now - std::chrono::seconds(5));
    test::mainLoop().processPending();
    EXPECT_FALSE(transport.recorder());
    // Two cycles, 8820 frames, were added after the original 44100, and the first of them (frame
    // 44100) holds the left level.
    EXPECT_EQ(document->numFrames(), 44100 + 8820) << "appended at the end";
    EXPECT_NEAR(sampleAt(*document, 44100, 0), kLeft, 1e-3);

    // A paused recording is resumed, not replaced.
    transport.recordFrom(0.0, 0.0, 0);
    std::shared_ptr<AudioRecordAutomatic> recorder = transport.recorder();
    ASSERT_TRUE(recorder);
    transport.pause(true);
    transport.setStartRecordingDate(now);
    test::mainLoop().processPending();
    EXPECT_EQ(transport.recorder(), recorder);
    EXPECT_FALSE(recorder->isPaused());

    // Invalidated timers never fire.
    transport.setStopRecordingDate(now);
    // The stop date is set to now and then invalidated, so after processing the same recorder is
    // still there.
    transport.invalidateRecordingTimers();
    test::mainLoop().processPending();
    EXPECT_EQ(transport.recorder(), recorder);
    // Stops the recorder that is still running, so nothing is left for TearDown.
    transport.stopSound();
}

TEST_F(DocumentTransportTest, PlayingWhilePlayingStopsTheOldPlayerWhoseLateNoticeIsIgnored)
{
    // A real AudioHardware over the null backend's standard devices, with no cycles driven by the
    // test.
    AudioHardware hardware(NullAudioBackend::withStandardDevices());
    auto document = constantDocument(2, 2 * 44100);
    SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
    transport.setAudioHardware(&hardware);
    RecordingController controller;
    document->addWindowController(&controller);

    transport.setLoops(true);
    transport.playSelection({0.0, 2.0, 0, 2}, 0.5);
    std::shared_ptr<AudioPlayFromFile> first = transport.player();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isPlaying());
    // Playing again while the first player runs makes a new player, stops the old one and tells
    // the window of exactly one playback stop.
    transport.playSelection({0.0, 1.0, 0, 2}, 0.0);
    std::shared_ptr<AudioPlayFromFile> second = transport.player();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->isPlaying());
    EXPECT_EQ(controller.playbackStops, 1);

    // Posts the notice the old player would send late, with that player as its object. The current
    // player must stay in place and the window must hear nothing more.
    NotificationCenter::defaultCenter().post("playbackDidStop", static_cast<AudioPlayback*>(first.get()));
    EXPECT_EQ(transport.player(), second) << "the old player's notice does not clear the new one";
    EXPECT_EQ(controller.playbackStops, 1);

    // A selection of no duration starts nothing and keeps what plays.
    transport.playSelection({1.0, 1.0, 0, 2}, 1.0);
    EXPECT_EQ(transport.player(), second);

    // Pausing and resuming add no playback stop; only stopSound brings the count to 2.
    transport.pause(true);
    EXPECT_TRUE(transport.isPaused());
    transport.pause(false);
    transport.stopSound();
    EXPECT_FALSE(transport.player());
    EXPECT_EQ(controller.playbackStops, 2);
    EXPECT_EQ(controller.transportUpdates, 3);
    document->removeWindowController(&controller);
}

TEST_F(DocumentTransportTest, ADocumentClosedWhileRecordingStopsWithoutTouchingItsWindows)
{
    FakeHardware devices;
    RecordingController controller;
    // Only a weak reference to the recorder is kept, so the test can see it freed once the
    // document is gone.
    std::weak_ptr<AudioRecordAutomatic> weak;
    {
        auto document = constantDocument(2, 44100);
        SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
        transport.setAudioHardware(devices.hardware.get());
        document->addWindowController(&controller);
        transport.recordFrom(0.0, 0.0, 0);
        weak = transport.recorder();
        devices.feed(1, 4410, kLeft, kRight);
        // A start date of now sets a timer that can only fire after the block ends and the
        // document is destroyed.
        transport.setStartRecordingDate(std::chrono::system_clock::now());
    }
    // Processing the leftover timer must not reach the destroyed document: the recorder is
    // released, and the controller, which outlives the document, hears no recording stop.
    test::mainLoop().processPending();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(controller.recordingStops, 0);
}

} // namespace
} // namespace aurovel
