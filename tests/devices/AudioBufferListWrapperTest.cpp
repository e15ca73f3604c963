/*
 * Tests how AudioBufferListWrapper maps a flat channel index to a buffer index and an offset
 * within that buffer, along with its per-buffer queries. ListOf builds an AudioBufferList whose
 * buffers point into float vectors it owns. Each address case is checked through both the member
 * addressOfChannel and the static form that takes a list pointer. A missing or empty list,
 * out-of-range channels, indexes past the list and a buffer count larger than the record array all
 * answer -1 or zero.
 */
#include "values/AudioBufferListWrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace aurovel {
namespace {

// A list whose buffers have the given channel counts and `frames` frames each.
struct ListOf {
    // Each buffer holds channels[i] × frames interleaved floats, and its byte size is that count
    // times 4. The list points into `data`, so the ListOf must outlive any use of the list.
    explicit ListOf(const std::vector<uint32_t>& channels, uint32_t frames = 4)
    {
        list.mNumberBuffers = static_cast<uint32_t>(channels.size());
        data.resize(channels.size());
        for (size_t i = 0; i < channels.size(); ++i) {
            data[i].assign(static_cast<size_t>(channels[i]) * frames, 0.0f);
            // Fields are the channel count, the byte size and the data pointer, in that order.
            list.mBuffers[i] = {channels[i], static_cast<uint32_t>(data[i].size() * sizeof(float)), data[i].data()};
        }
    }
    AudioBufferList list{};
    std::vector<std::vector<float>> data;
};

struct AddressCase {
    // Channel counts may be 0, which makes a buffer with no channels to address.
    std::vector<uint32_t> buffers;   // channel count of each buffer
    int32_t channel;
    int32_t streamIndex;
    int32_t offsetInStream;
};

TEST(AudioBufferListWrapperTest, AddressOfChannelWalksTheBuffersInOrder)
{
    // With buffers {1, 2}, channel 0 is in buffer 0, and channels 1 and 2 are offsets 0 and 1 of
    // buffer 1. A zero-channel buffer is skipped, so {0, 2} puts channel 0 in buffer 1. Channel 4
    // of {2, 2} lies past its 4 channels and channel -1 is negative, so both answer -1, -1.
    const AddressCase cases[] = {
        {{2, 2}, 0, 0, 0},  {{2, 2}, 1, 0, 1},   {{2, 2}, 2, 1, 0},   {{2, 2}, 3, 1, 1},
        {{2, 2}, 4, -1, -1}, {{2, 2}, -1, -1, -1}, {{1, 2}, 1, 1, 0},   {{1, 2}, 2, 1, 1},
        {{0, 2}, 0, 1, 0},  {{6}, 5, 0, 5},      {{}, 0, -1, -1},     {{1, 1, 1}, 2, 2, 0},
    };
    for (const AddressCase& c : cases) {
        ListOf list(c.buffers);
        AudioBufferListWrapper wrapper(&list.list);
        const ChannelAddressInBufferList address = wrapper.addressOfChannel(c.channel);
        EXPECT_EQ(address.streamIndex, c.streamIndex) << "channel " << c.channel << " of " << c.buffers.size() << " buffers";
        EXPECT_EQ(address.offsetInStream, c.offsetInStream) << "channel " << c.channel;
        const ChannelAddressInBufferList shared = AudioBufferListWrapper::addressOfChannel(c.channel, &list.list);
        EXPECT_EQ(shared.streamIndex, c.streamIndex);
        EXPECT_EQ(shared.offsetInStream, c.offsetInStream);
    }
}

TEST(AudioBufferListWrapperTest, ChannelCountsAndBufferFields)
{
    ListOf list({2, 1}, 8);
    // A default-constructed wrapper has no list until setList is called.
    AudioBufferListWrapper wrapper;
    EXPECT_EQ(wrapper.numChannels(), 0u);   // no list yet
    EXPECT_EQ(wrapper.addressOfChannel(0).streamIndex, -1);
    wrapper.setList(&list.list);
    EXPECT_EQ(wrapper.numBuffers(), 2u);
    EXPECT_EQ(wrapper.numChannels(), 3u);
    EXPECT_EQ(wrapper.numChannelsInBufferAtIndex(0), 2u);
    EXPECT_EQ(wrapper.numChannelsInBufferAtIndex(1), 1u);
    // Lengths are in bytes: 2 channels × 8 frames × 4 = 64 for buffer 0.
    EXPECT_EQ(wrapper.lengthOfBufferAtIndex(0), 2u * 8u * 4u);
    EXPECT_EQ(wrapper.lengthOfBufferAtIndex(1), 8u * 4u);
    EXPECT_EQ(wrapper.bufferAtIndex(1), list.data[1].data());
    // Both buffers were built with 8 frames, so both report 8 even though their byte lengths
    // differ.
    EXPECT_EQ(wrapper.numFramesInBufferAtIndex(0), 8u);
    EXPECT_EQ(wrapper.numFramesInBufferAtIndex(1), 8u);
    // Indexes beyond the list answer nothing.
    EXPECT_EQ(wrapper.numChannelsInBufferAtIndex(2), 0u);
    EXPECT_EQ(wrapper.lengthOfBufferAtIndex(2), 0u);
    EXPECT_EQ(wrapper.bufferAtIndex(2), nullptr);
    EXPECT_EQ(wrapper.numFramesInBufferAtIndex(2), 0u);
}

TEST(AudioBufferListWrapperTest, AnEmptyListHasNoChannels)
{
    // Zero-initialised, so mNumberBuffers is 0.
    AudioBufferList empty{};
    AudioBufferListWrapper wrapper = AudioBufferListWrapper::initWithList(&empty);
    EXPECT_EQ(wrapper.numChannels(), 0u);
    EXPECT_EQ(wrapper.addressOfChannel(0).streamIndex, -1);
}

TEST(AudioBufferListWrapperTest, ACountBeyondTheRecordsIsNotWalkedPast)
{
    ListOf list({1}, 2);
    list.list.mNumberBuffers = 1000;   // a corrupt count
    // The count claims 1000 buffers, but only kMaxBuffers records exist. Each spare record is
    // filled as a one-channel buffer so that clamping the count gives a known total.
    for (uint32_t i = 1; i < AudioBufferList::kMaxBuffers; ++i) list.list.mBuffers[i] = {1, 8, list.data[0].data()};
    AudioBufferListWrapper wrapper(&list.list);
    // The count is clamped to kMaxBuffers, and with one channel each the channel total equals it.
    // Channel kMaxBuffers is therefore one past the end and answers -1.
    EXPECT_EQ(wrapper.numBuffers(), AudioBufferList::kMaxBuffers);
    EXPECT_EQ(wrapper.numChannels(), AudioBufferList::kMaxBuffers);
    EXPECT_EQ(wrapper.addressOfChannel(static_cast<int32_t>(AudioBufferList::kMaxBuffers)).streamIndex, -1);
}

} // namespace
} // namespace aurovel
