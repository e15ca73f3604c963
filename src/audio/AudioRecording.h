#pragma once
// The base of every recording client of an input device: start / stop / pause
// state, registration with the device, and the two real-time-safe operations that
// copy one device channel out of the cycle's input buffer list.
//
// Threads. start(), stop(), pause() and setDevice() run on the main thread;
// processInputBuffer() on the device's real-time thread.
#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/AudioRecordingClient.h"

namespace aurovel {

class AudioDevice;

class AudioRecording : public AudioRecordingClient, public std::enable_shared_from_this<AudioRecording> {
public:
    explicit AudioRecording(std::shared_ptr<AudioDevice> device);
    ~AudioRecording() override;
    AudioRecording(const AudioRecording&) = delete;
    AudioRecording& operator=(const AudioRecording&) = delete;

    // When stopped: registers with the device. The recording must be owned by a
    // shared_ptr. False without a device.
    virtual bool start();
    // When recording: removes itself from the device and posts "recordingDidStop"
    // (with the recording as object) once.
    virtual void stop();
    // A change posts "transportDidChange" with the recording as object.
    void pause(bool paused);
    bool isRecording() const { return !mStopped.load(); }
    bool isPaused() const { return mPaused.load(std::memory_order_relaxed); }
    const std::shared_ptr<AudioDevice>& device() const { return mParentDevice; }
    virtual void setDevice(std::shared_ptr<AudioDevice> device);

    void processInputBuffer(const AudioBufferList* input) override {}

    // Bytes of one channel in the buffer that holds it (buffer 0 for a channel no
    // buffer holds).
    static uint32_t lengthWithChannel(uint32_t channel, const AudioBufferList* list);
    // Copies up to length / 4 samples of the channel into `destination`; returns the bytes copied.
    static uint32_t getBytes(float* destination, uint32_t length, uint32_t channel, const AudioBufferList* list);

protected:
    // Between removal from the device and the notification (main thread).
    virtual void didUnregister() {}
    std::atomic<bool> mStopped{true};
    std::atomic<bool> mPaused{false};

private:
    std::shared_ptr<AudioDevice> mParentDevice;
};

} // namespace aurovel
