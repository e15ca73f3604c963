// The input meter's client: peaks of the chosen channels since the last reset,
// channel clamping, settings changes, and a cycle that allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "DeviceTestSupport.h"
#include "audio/AudioDevice.h"
#include "audio/AudioMonitor.h"
#include "foundation/Defaults.h"
#include "foundation/NotificationCenter.h"
#include "values/AudioBufferList.h"

namespace aurovel {
namespace {

using test::FakeAudioBackend;

class AudioMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Drains work queued by an earlier test before the channel settings are cleared.
        test::mainLoop().processPending();
        Defaults::standard().removeObjectForKey("audio.input.channel.left");
        Defaults::standard().removeObjectForKey("audio.input.channel.right");
        // AudioDevice::initWithID takes the back end as a shared pointer; `fake` keeps a typed
        // handle to add devices and drive cycles.
        auto owned = std::make_shared<FakeAudioBackend>();
        fake = owned.get();
        backend = owned;
    }
    void TearDown() override
    {
        Defaults::standard().removeObjectForKey("audio.input.channel.left");
        Defaults::standard().removeObjectForKey("audio.input.channel.right");
        test::mainLoop().processPending();
    }
    std::shared_ptr<AudioDevice> device(uint32_t channels)
    {
        // Adds a new input-side device to the same fake on each call, so `deviceID` always names
        // the most recent one.
        deviceID = fake->add("in" + std::to_string(channels), 1, channels);
        return AudioDevice::initWithID(deviceID, backend);
    }
    // One cycle whose channel c holds the constant values[c] (with one sample of
    // -values[c] so that the absolute value counts).
    void cycle(const std::vector<float>& values, uint32_t frames = 64)
    {
        const auto channels = static_cast<uint32_t>(values.size());
        std::vector<float> in(static_cast<size_t>(frames) * channels);
        for (uint32_t i = 0; i < frames; ++i)
            for (uint32_t c = 0; c < channels; ++c) in[i * channels + c] = (i == 7 ? -1.0f : 0.5f) * values[c];
        std::vector<float> out;
        // Fails when the device is not running, so the monitor must have been started.
        ASSERT_TRUE(fake->cycle(deviceID, frames, in, out));
    }

    FakeAudioBackend* fake = nullptr;
    std::shared_ptr<AudioBackend> backend;
    uint32_t deviceID = 0;
};

TEST_F(AudioMonitorTest, MeasuresTheChosenChannelsSinceTheLastReset)
{
    struct Case {
        uint32_t channels;
        int leftSetting, rightSetting;   // 0: unset
        std::vector<float> values;
        float left, right;
    };
    const Case cases[] = {
        {2, 0, 0, {0.5f, 0.25f}, 0.5f, 0.25f},                 // unset: channels 0 and 1
        {4, 3, 4, {0.1f, 0.2f, 0.3f, 0.4f}, 0.3f, 0.4f},       // 1-based settings
        {4, 2, 2, {0.1f, 0.2f, 0.3f, 0.4f}, 0.2f, 0.2f},       // the same channel twice
        {1, 0, 0, {0.75f}, 0.75f, 0.75f},                      // mono: right falls back to 0
        {2, 9, 9, {0.5f, 0.25f}, 0.5f, 0.25f},                 // beyond the input: 0 and 1
        {1, 5, 6, {0.125f}, 0.125f, 0.125f},                   // beyond a mono input: 0 and 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, settings " << c.leftSetting << "/" << c.rightSetting);
        if (c.leftSetting) Defaults::standard().setInteger("audio.input.channel.left", c.leftSetting);
        else Defaults::standard().removeObjectForKey("audio.input.channel.left");
        if (c.rightSetting) Defaults::standard().setInteger("audio.input.channel.right", c.rightSetting);
        else Defaults::standard().removeObjectForKey("audio.input.channel.right");
        // A new device and monitor per case, built after the settings are written.
        auto monitor = std::make_shared<AudioMonitor>(device(c.channels));
        ASSERT_TRUE(monitor->start());
        cycle(c.values);
        EXPECT_FLOAT_EQ(monitor->leftPeak(), c.left);
        EXPECT_FLOAT_EQ(monitor->rightPeak(), c.right);
        // A quieter cycle keeps the maximum; a reset clears it until the next cycle.
        std::vector<float> quieter(c.values.size(), 0.01f);
        // Every sample of this cycle is at most 0.01 in magnitude, below each case's peak, so the
        // peak must be kept.
        cycle(quieter);
        EXPECT_FLOAT_EQ(monitor->leftPeak(), c.left);
        monitor->resetPeaks();
        EXPECT_EQ(monitor->leftPeak(), 0.0f);
        EXPECT_EQ(monitor->rightPeak(), 0.0f);
        cycle(quieter);
        // Exactly 0.01, from the negated sample at frame 7.
        EXPECT_FLOAT_EQ(monitor->leftPeak(), 0.01f);
        monitor->stop();
    }
}

TEST_F(AudioMonitorTest, MeasuresOnlyWhileStartedAndIgnoresNaN)
{
    auto monitor = std::make_shared<AudioMonitor>(device(2));
    EXPECT_FALSE(monitor->isRecording());
    AudioBufferList list{};
    // Interleaved as two frames of two channels: left gets 0.5 and 0.25, right gets NaN and 0.125,
    // so skipping the NaN leaves right at 0.125.
    std::vector<float> in = {0.5f, std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.125f};
    list.mNumberBuffers = 1;
    // Fields are channels, byte size and data; 4 floats of 4 bytes give 16 bytes, which is 2
    // frames.
    list.mBuffers[0] = {2, static_cast<uint32_t>(in.size() * 4), in.data()};
    // Ignored before start: the peaks stay 0.
    monitor->processInputBuffer(&list);
    EXPECT_EQ(monitor->leftPeak(), 0.0f);
    ASSERT_TRUE(monitor->start());
    monitor->processInputBuffer(&list);
    EXPECT_FLOAT_EQ(monitor->leftPeak(), 0.5f);
    EXPECT_FLOAT_EQ(monitor->rightPeak(), 0.125f);
    AudioBufferList empty{};
    // Neither a list without buffers nor a null list may move the peaks.
    monitor->processInputBuffer(&empty);
    monitor->processInputBuffer(nullptr);
    EXPECT_FLOAT_EQ(monitor->leftPeak(), 0.5f);
    monitor->stop();
}

TEST_F(AudioMonitorTest, ChannelChangesResetOnlyTheChangedSide)
{
    auto monitor = std::make_shared<AudioMonitor>(device(4));
    ASSERT_TRUE(monitor->start());
    cycle({0.1f, 0.2f, 0.3f, 0.4f});
    Defaults::standard().setInteger("audio.input.channel.right", 4);
    // The monitor rereads both settings on this notification; the expectations right after it
    // assume the reread has already happened.
    NotificationCenter::defaultCenter().post("audioInputChannelsDidChange");
    EXPECT_EQ(monitor->leftChannelIndex(), -1);   // unset, kept as read; the cycle clamps it
    EXPECT_EQ(monitor->rightChannelIndex(), 3);
    EXPECT_FLOAT_EQ(monitor->leftPeak(), 0.1f);   // unchanged side keeps its peak
    EXPECT_EQ(monitor->rightPeak(), 0.0f);
    // After its reset, the right side now measures the 1-based channel 4, holding 0.4.
    cycle({0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_FLOAT_EQ(monitor->rightPeak(), 0.4f);
    monitor->stop();
}

TEST_F(AudioMonitorTest, PeakInChannelReadsAcrossBuffers)
{
    // Channels are numbered across buffers, so this buffer's single channel is channel 0, and b's
    // two channels are channels 1 and 2.
    std::vector<float> a = {0.1f, -0.9f};            // buffer 0: one channel
    std::vector<float> b = {0.2f, 0.3f, -0.4f, 0.6f}; // buffer 1: two channels
    AudioBufferList list{};
    list.mNumberBuffers = 2;
    list.mBuffers[0] = {1, 8, a.data()};
    // Byte sizes 8 and 16 are two and four floats.
    list.mBuffers[1] = {2, 16, b.data()};
    EXPECT_FLOAT_EQ(AudioMonitor::peakInChannel(0, &list), 0.9f);
    EXPECT_FLOAT_EQ(AudioMonitor::peakInChannel(1, &list), 0.4f);
    // b's frames are (0.2, 0.3) and (-0.4, 0.6): channel 1 peaks at |-0.4| = 0.4, channel 2 at
    // 0.6.
    EXPECT_FLOAT_EQ(AudioMonitor::peakInChannel(2, &list), 0.6f);
    // Past the last channel, and below zero, the peak is 0.
    EXPECT_EQ(AudioMonitor::peakInChannel(3, &list), 0.0f);
    EXPECT_EQ(AudioMonitor::peakInChannel(-1, &list), 0.0f);
}

TEST_F(AudioMonitorTest, TheCycleAllocatesNothing)
{
    auto monitor = std::make_shared<AudioMonitor>(device(2));
    ASSERT_TRUE(monitor->start());
    std::vector<float> in(2 * 512, 0.25f);
    AudioBufferList list{};
    list.mNumberBuffers = 1;
    list.mBuffers[0] = {2, static_cast<uint32_t>(in.size() * 4), in.data()};
    // Baselines are read outside the watch; only allocations inside its scope should move the
    // counters.
    const uint64_t allocations = test::watchedAllocations();
    const uint64_t frees = test::watchedFrees();
    {
        test::AllocationWatch watch;
        // 100 cycles of 512 stereo frames through the same list.
        for (int i = 0; i < 100; ++i) monitor->processInputBuffer(&list);
    }
    EXPECT_EQ(test::watchedAllocations() - allocations, 0u);
    EXPECT_EQ(test::watchedFrees() - frees, 0u);
    monitor->stop();
}

} // namespace
} // namespace aurovel
