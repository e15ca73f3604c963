#pragma once
// A document's transport: its one playback and one recording on the default
// devices (or the hardware set for tests), the timers of timed recording, and
// the placing of a finished recording into the tracks. Every program plays and
// records a document through it: the editor's window, scripts and the
// command-line tool.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "document/DocumentExtension.h"
#include "foundation/RunLoop.h"

namespace aurovel {

class AudioHardware;
class AudioPlayFromFile;
class AudioRecordAutomatic;
class AutoRecord;
class SoundDocument;
struct Notification;
struct SoundSelection;

class SoundDocumentTransport : public DocumentExtension {
public:
    // The document's transport, made on first use; it lives as long as the document.
    static SoundDocumentTransport& of(SoundDocument& document);
    // The transport when one was made, else null.
    static SoundDocumentTransport* existing(const SoundDocument& document);

    explicit SoundDocumentTransport(SoundDocument& document);
    ~SoundDocumentTransport() override;
    SoundDocumentTransport(const SoundDocumentTransport&) = delete;
    SoundDocumentTransport& operator=(const SoundDocumentTransport&) = delete;
    void documentWillClose() override;

    // Plays the selection from `cue` (seconds) on the output device, after
    // stopping what plays or records; nothing for a selection of no duration.
    void playSelection(const SoundSelection& selection, double cue);
    void stopSound();
    void pause(bool paused);
    bool isPaused() const;
    // Where the transport is, in seconds: the recording's end while recording,
    // the playing position while playing, else 0.
    double cueTime() const;
    bool loops() const { return mLoops; }
    void setLoops(bool loops);
    // Records from the input device; when the recording stops its two channels
    // replace [start, end) of tracks `track` and `track` + 1 (moved down to fit)
    // as one undoable step named "Recording".
    void recordFrom(double start, double end, int32_t track);
    const std::shared_ptr<AudioPlayFromFile>& player() const { return mPlayer; }
    const std::shared_ptr<AudioRecordAutomatic>& recorder() const { return mRecorder; }
    // Where the recording under way will land: the frames [start, end) it
    // replaces and its first track (as recordingDidStop() places it).
    struct RecordingPlacement {
        int64_t startFrame = 0;
        int64_t endFrame = 0;
        int32_t track = 0;
    };
    RecordingPlacement recordingPlacement() const;
    // The settings every recording is set up with (null: record plainly).
    void setAutoRecord(std::shared_ptr<AutoRecord> settings) { mAutoRecord = std::move(settings); }
    const std::shared_ptr<AutoRecord>& autoRecord() const { return mAutoRecord; }

    // Timed recording: one-shot main-loop timers that start (or resume) and stop
    // a recording at a wall-clock date. Setting a timer id cancels the one held.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    void setStartRecordingDate(std::chrono::system_clock::time_point date);
    void setStopRecordingDate(std::chrono::system_clock::time_point date);
    void setStartRecordingTimer(RunLoop::TimerId timer);
    void setStopRecordingTimer(RunLoop::TimerId timer);
    RunLoop::TimerId startRecordingTimer() const { return mStartRecordingTimer; }
    RunLoop::TimerId stopRecordingTimer() const { return mStopRecordingTimer; }
    void invalidateRecordingTimers();
    // The timers' actions: resume a paused recording, or append a new one at the end.
    void startRecordingWithTimer();
    void stopRecordingWithTimer();

    // Notification handlers (main thread).
    void playbackDidStop(const Notification& notification);
    void recordingDidStop(const Notification& notification);
    void audioOutputDeviceDidChange(const Notification& notification);
    void playbackVolumeDidChange(const Notification& notification);

    // The hardware and clock the transport uses (tests); null: the defaults.
    void setAudioHardware(AudioHardware* hardware) { mHardware = hardware; }
    void setClock(WallClock clock) { mClock = std::move(clock); }


private:
    AudioHardware& hardware() const;
    std::chrono::system_clock::time_point now() const;
    RunLoop::TimerId scheduleRecordingTimer(std::chrono::system_clock::time_point date, bool start);
    void registerTransportObservers();
    void closeTransport();
    template <typename Call>
    void tellWindowControllers(Call call);

    SoundDocument& mDocument;
    std::shared_ptr<AudioPlayFromFile> mPlayer;
    bool mLoops = false;
    std::shared_ptr<AudioRecordAutomatic> mRecorder;
    double mRecordStartTime = 0.0;
    double mRecordEndTime = 0.0;
    int32_t mRecordTrack = 0;
    std::shared_ptr<AutoRecord> mAutoRecord;
    RunLoop::TimerId mStartRecordingTimer = 0;
    RunLoop::TimerId mStopRecordingTimer = 0;
    AudioHardware* mHardware = nullptr;
    WallClock mClock;
};

} // namespace aurovel
