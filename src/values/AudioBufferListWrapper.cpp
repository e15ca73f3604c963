/*
 * Reads one device buffer list without copying it. Every lookup first bounds itself by
 * numBuffers(), which is 0 without a list, so a null list is never dereferenced. Out-of-range
 * indices give 0 or null, and device channels are found by walking the buffers in order.
 */
#include "values/AudioBufferListWrapper.h"

namespace aurovel {

uint32_t AudioBufferListWrapper::numBuffers(const AudioBufferList* list)
{
    if (!list) return 0;
    // A count above kMaxBuffers is read as kMaxBuffers, so no loop runs past the fixed array of
    // buffer records.
    return list->mNumberBuffers < AudioBufferList::kMaxBuffers ? list->mNumberBuffers : AudioBufferList::kMaxBuffers;
}

uint32_t AudioBufferListWrapper::numChannels() const
{
    uint32_t total = 0;
    for (uint32_t i = 0, n = numBuffers(); i < n; ++i) total += mList->mBuffers[i].mNumberChannels;
    return total;
}

ChannelAddressInBufferList AudioBufferListWrapper::addressOfChannel(int32_t channel, const AudioBufferList* list)
{
    ChannelAddressInBufferList address;
    if (channel < 0) return address;
    int64_t first = 0;   // device channels in the buffers before this one
    for (uint32_t i = 0, n = numBuffers(list); i < n; ++i) {
        const int64_t count = list->mBuffers[i].mNumberChannels;
        // With buffers of 2 and 4 channels, channel 3 misses [0, 2), falls in [2, 6) and gives
        // stream 1, offset 1.
        if (channel >= first && channel < first + count) {
            address.streamIndex = static_cast<int32_t>(i);
            address.offsetInStream = static_cast<int32_t>(channel - first);
            return address;
        }
        first += count;
    }
    return address;
}

uint32_t AudioBufferListWrapper::numChannelsInBufferAtIndex(uint32_t index) const
{
    return index < numBuffers() ? mList->mBuffers[index].mNumberChannels : 0;
}

uint32_t AudioBufferListWrapper::lengthOfBufferAtIndex(uint32_t index) const
{
    return index < numBuffers() ? mList->mBuffers[index].mDataByteSize : 0;
}

void* AudioBufferListWrapper::bufferAtIndex(uint32_t index) const
{
    return index < numBuffers() ? mList->mBuffers[index].mData : nullptr;
}

uint32_t AudioBufferListWrapper::numFramesInBufferAtIndex(uint32_t index) const
{
    const uint32_t channels = numChannelsInBufferAtIndex(index);
    if (channels == 0) return 0;
    // Integer division drops a partial frame: 4100 bytes over 2 channels give 4100 / 4 / 2 = 512
    // frames.
    return lengthOfBufferAtIndex(index) / 4 / channels;
}

} // namespace aurovel
