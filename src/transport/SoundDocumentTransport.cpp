// Players and recorders report back through "playbackDidStop" and
// "recordingDidStop", always delivered on the main thread. A handler acts only
// when the sender is the player or recorder the transport holds (and has really
// stopped), so that a late notification of one already replaced is ignored. The
// transport keeps its own reference while it lets one go, and never lets one be
// destroyed inside its own stop(): both stop() implementations hold themselves
// alive until they return.
#include "transport/SoundDocumentTransport.h"

#include <algorithm>
#include <cmath>

#include "audio/AudioDevice.h"
#include "audio/AudioHardware.h"
#include "transport/AudioPlayFromFile.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/AutoRecord.h"
#include "document/DocumentWindowController.h"
#include "document/SoundDocument.h"
#include "document/MutableAudioClip.h"
#include "foundation/Defaults.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "values/FrameRange.h"
#include "values/SoundSelection.h"

namespace aurovel {

namespace {

double playbackVolumeDecibels()
{
    const double volume = Defaults::standard().doubleForKey("playbackVolume");
    return std::isfinite(volume) ? std::clamp(volume, -200.0, 40.0) : 0.0;
}

double secondsSinceEpoch(std::chrono::system_clock::time_point t)
{
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

} // namespace

namespace {
const char kTransportKey = 0;
} // namespace

SoundDocumentTransport::SoundDocumentTransport(SoundDocument& document) : mDocument(document)
{
    registerTransportObservers();
}

SoundDocumentTransport::~SoundDocumentTransport()
{
    closeTransport();
}

SoundDocumentTransport& SoundDocumentTransport::of(SoundDocument& document)
{
    if (DocumentExtension* made = document.extension(&kTransportKey))
        return static_cast<SoundDocumentTransport&>(*made);
    return static_cast<SoundDocumentTransport&>(
        document.setExtension(&kTransportKey, std::make_unique<SoundDocumentTransport>(document)));
}

SoundDocumentTransport* SoundDocumentTransport::existing(const SoundDocument& document)
{
    return static_cast<SoundDocumentTransport*>(document.extension(&kTransportKey));
}

void SoundDocumentTransport::documentWillClose()
{
    closeTransport();
}

template <typename Call>
void SoundDocumentTransport::tellWindowControllers(Call call)
{
    // A copy: a controller may go away while it is told.
    const std::vector<DocumentWindowController*> controllers = mDocument.windowControllers();
    for (DocumentWindowController* controller : controllers) call(*controller);
}

AudioHardware& SoundDocumentTransport::hardware() const
{
    return mHardware ? *mHardware : AudioHardware::defaultHardware();
}

std::chrono::system_clock::time_point SoundDocumentTransport::now() const
{
    return mClock ? mClock() : std::chrono::system_clock::now();
}

void SoundDocumentTransport::registerTransportObservers()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, "playbackDidStop", nullptr, [this](const Notification& n) { playbackDidStop(n); });
    center.addObserver(this, "recordingDidStop", nullptr, [this](const Notification& n) { recordingDidStop(n); });
    center.addObserver(this, "audioOutputDeviceDidChange", nullptr,
                       [this](const Notification& n) { audioOutputDeviceDidChange(n); });
    center.addObserver(this, "playbackVolumeDidChange", nullptr,
                       [this](const Notification& n) { playbackVolumeDidChange(n); });
}

void SoundDocumentTransport::closeTransport()
{
    invalidateRecordingTimers();
    // A closing document takes nothing more into its tracks and tells no window.
    NotificationCenter::defaultCenter().removeObserver(this);
    std::shared_ptr<AudioPlayFromFile> player = std::move(mPlayer);
    std::shared_ptr<AudioRecordAutomatic> recorder = std::move(mRecorder);
    if (player) player->stop();
    if (recorder) recorder->stop();
}

// ---- playback

void SoundDocumentTransport::playSelection(const SoundSelection& selection, double cue)
{
    if (selection.duration() > 0.0) {
        std::shared_ptr<AudioDevice> device = hardware().outputDevice();
        if (!device) {
            Log::write("Aurovel could not find a suitable piece of hardware to use for audio playback.");
        } else {
            // The player reads the document without owning it: the document closes
            // its transport, which stops the player, before it goes away.
            std::shared_ptr<SoundDocument> self(std::shared_ptr<SoundDocument>(), &mDocument);
            std::shared_ptr<AudioPlayFromFile> player = AudioPlayFromFile::initWithDocument(self, device);
            stopSound();
            if (player) {
                player->setVolumeDecibels(playbackVolumeDecibels());
                if (player->playSelection(selection, cue, mLoops)) mPlayer = std::move(player);
                else Log::write("The selection could not be played");
            }
        }
    }
    tellWindowControllers([](DocumentWindowController& c) { c.updateTransportButtons(); });
}

void SoundDocumentTransport::playbackDidStop(const Notification& notification)
{
    std::shared_ptr<AudioPlayFromFile> player = mPlayer;
    if (!player || notification.object != static_cast<const AudioPlayback*>(player.get())) return;
    if (player->isPlaying()) return;   // a stale notification of an earlier play
    mPlayer.reset();
    tellWindowControllers([](DocumentWindowController& c) { c.playbackDidStop(); });
}

void SoundDocumentTransport::audioOutputDeviceDidChange(const Notification&)
{
    std::shared_ptr<AudioPlayFromFile> player = mPlayer;
    if (!player) return;
    std::shared_ptr<AudioDevice> device = hardware().outputDevice();
    if (device) player->setDevice(std::move(device));
    else player->stop();   // a recording under way is not the output's business
}

void SoundDocumentTransport::playbackVolumeDidChange(const Notification&)
{
    if (mPlayer) mPlayer->setVolumeDecibels(playbackVolumeDecibels());
}

void SoundDocumentTransport::setLoops(bool loops)
{
    mLoops = loops;
    if (mPlayer) mPlayer->setLoops(loops);
}

void SoundDocumentTransport::stopSound()
{
    std::shared_ptr<AudioPlayFromFile> player = mPlayer;
    std::shared_ptr<AudioRecordAutomatic> recorder = mRecorder;
    if (player) player->stop();
    if (recorder) recorder->stop();
}

void SoundDocumentTransport::pause(bool paused)
{
    std::shared_ptr<AudioPlayFromFile> player = mPlayer;
    std::shared_ptr<AudioRecordAutomatic> recorder = mRecorder;
    if (player) player->pause(paused);
    if (recorder) recorder->pause(paused);
}

bool SoundDocumentTransport::isPaused() const
{
    if (mRecorder) return mRecorder->isPaused();
    if (mPlayer) return mPlayer->isPaused();
    return false;
}

double SoundDocumentTransport::cueTime() const
{
    if (mRecorder) return mRecordStartTime + static_cast<double>(mRecorder->numFramesRecorded()) / mDocument.sampleRate();
    if (mPlayer) return mPlayer->cueTime();
    return 0.0;
}

// ---- recording

void SoundDocumentTransport::recordFrom(double start, double end, int32_t track)
{
    mRecordStartTime = std::isfinite(start) ? std::max(0.0, start) : 0.0;
    mRecordEndTime = std::isfinite(end) ? std::max(mRecordStartTime, end) : mRecordStartTime;
    mRecordTrack = track;
    stopSound();

    std::shared_ptr<AudioDevice> device = hardware().inputDevice();
    if (!device) {
        Log::write("Aurovel could not find a suitable piece of hardware to use for audio recording.");
        tellWindowControllers([](DocumentWindowController& c) { c.recordingDidStop(); });
        return;
    }
    std::shared_ptr<AudioRecordAutomatic> recorder = AudioRecordAutomatic::initWithDevice(device, mDocument.sampleRate());
    if (recorder) recorder->setUpWithAutoRecord(mAutoRecord.get());
    if (!recorder || !recorder->start()) {
        Log::write("The recording could not start");
        tellWindowControllers([](DocumentWindowController& c) { c.recordingDidStop(); });
        return;
    }
    mRecorder = std::move(recorder);
    tellWindowControllers([](DocumentWindowController& c) { c.updateTransportButtons(); });
}

SoundDocumentTransport::RecordingPlacement SoundDocumentTransport::recordingPlacement() const
{
    RecordingPlacement placement;
    placement.startFrame = frameForTime(mRecordStartTime, mDocument.sampleRate());
    placement.endFrame = std::max(placement.startFrame, frameForTime(mRecordEndTime, mDocument.sampleRate()));
    const auto count = static_cast<int32_t>(mDocument.countOfTracks());
    placement.track = std::max(0, std::min(mRecordTrack, count - 2));
    return placement;
}

void SoundDocumentTransport::recordingDidStop(const Notification& notification)
{
    std::shared_ptr<AudioRecordAutomatic> recorder = mRecorder;
    if (!recorder || notification.object != static_cast<const AudioRecording*>(recorder.get())) return;
    if (recorder->isRecording()) return;
    mRecorder.reset();

    // The recording's stop() has ended its write thread before posting, so the
    // clips hold every recorded frame and are not written any more.
    const std::shared_ptr<MutableAudioClip>& left = recorder->leftClip();
    const std::shared_ptr<MutableAudioClip>& right = recorder->rightClip();
    const int64_t recorded = left ? left->numFrames() : 0;
    const int64_t startFrame = frameForTime(mRecordStartTime, mDocument.sampleRate());
    const int64_t endFrame = std::max(startFrame, frameForTime(mRecordEndTime, mDocument.sampleRate()));
    const auto count = static_cast<int32_t>(mDocument.countOfTracks());
    int32_t t = mRecordTrack;
    if (t >= count - 1) t = count - 2;
    if (t < 0) t = 0;

    // A recording that took nothing (a start level never reached) leaves the
    // selection as it was instead of deleting it.
    if (recorded > 0 && t < count) {
        // The recorded range becomes the selection in the same undo step, so
        // undoing the recording also gives back the selection it replaced.
        UndoManager::Group group(mDocument.undoManager(), "Recording");
        mDocument.replaceDataAtOffset(startFrame, endFrame - startFrame, t, std::shared_ptr<AudioClip>(left));
        if (t + 1 < count && right) mDocument.replaceDataAtOffset(startFrame, endFrame - startFrame, t + 1, std::shared_ptr<AudioClip>(right));
        const double from = static_cast<double>(startFrame) / mDocument.sampleRate();
        const double to = from + static_cast<double>(recorded) / mDocument.sampleRate();
        tellWindowControllers([&](DocumentWindowController& c) { c.setSelectionStart(from, to); });
    }
    tellWindowControllers([](DocumentWindowController& c) { c.recordingDidStop(); });
}

// ---- timed recording

RunLoop::TimerId SoundDocumentTransport::scheduleRecordingTimer(std::chrono::system_clock::time_point date, bool start)
{
    const double delay = secondsSinceEpoch(date) - secondsSinceEpoch(now());
    return RunLoop::main().addTimer(std::isfinite(delay) ? delay : 0.0, false, [this, date, start] {
        // The run loop counts steady time; when the wall clock has moved since,
        // the date may still be ahead: wait for the rest.
        if (secondsSinceEpoch(date) - secondsSinceEpoch(now()) > 1.0) {
            const RunLoop::TimerId again = scheduleRecordingTimer(date, start);
            if (start) setStartRecordingTimer(again);
            else setStopRecordingTimer(again);
            return;
        }
        if (start) startRecordingWithTimer();
        else stopRecordingWithTimer();
    });
}

void SoundDocumentTransport::setStartRecordingDate(std::chrono::system_clock::time_point date)
{
    setStartRecordingTimer(scheduleRecordingTimer(date, true));
}

void SoundDocumentTransport::setStopRecordingDate(std::chrono::system_clock::time_point date)
{
    setStopRecordingTimer(scheduleRecordingTimer(date, false));
}

void SoundDocumentTransport::setStartRecordingTimer(RunLoop::TimerId timer)
{
    if (timer == mStartRecordingTimer) return;
    if (mStartRecordingTimer != 0) RunLoop::main().cancelTimer(mStartRecordingTimer);
    mStartRecordingTimer = timer;
}

void SoundDocumentTransport::setStopRecordingTimer(RunLoop::TimerId timer)
{
    if (timer == mStopRecordingTimer) return;
    if (mStopRecordingTimer != 0) RunLoop::main().cancelTimer(mStopRecordingTimer);
    mStopRecordingTimer = timer;
}

void SoundDocumentTransport::invalidateRecordingTimers()
{
    setStartRecordingTimer(0);
    setStopRecordingTimer(0);
}

void SoundDocumentTransport::startRecordingWithTimer()
{
    mStartRecordingTimer = 0;   // it has fired
    if (std::shared_ptr<AudioRecordAutomatic> recorder = mRecorder) {
        if (recorder->isPaused()) recorder->pause(false);
        return;
    }
    recordFrom(mDocument.totalTime(), mDocument.totalTime(), 0);
}

void SoundDocumentTransport::stopRecordingWithTimer()
{
    mStopRecordingTimer = 0;
    stopSound();
}

} // namespace aurovel
