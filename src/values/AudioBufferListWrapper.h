#pragma once
// Reads one hardware buffer list (AudioBufferList.h): channel counts, buffer sizes
// and where a device channel lives. Holds a non-owning pointer, set per cycle; safe
// on the real-time thread (no allocation, no locking).
#include <cstdint>

#include "values/AudioBufferList.h"

namespace aurovel {

// Where one device channel lives in a buffer list: the buffer's index and the
// channel's place among that buffer's interleaved channels; both -1 when absent.
struct ChannelAddressInBufferList {
    int32_t streamIndex = -1;
    int32_t offsetInStream = -1;
};

class AudioBufferListWrapper {
public:
    AudioBufferListWrapper() = default;
    explicit AudioBufferListWrapper(const AudioBufferList* list) : mList(list) {}
    static AudioBufferListWrapper initWithList(const AudioBufferList* list) { return AudioBufferListWrapper(list); }

    void setList(const AudioBufferList* list) { mList = list; }
    const AudioBufferList* list() const { return mList; }

    // Buffers in the list (0 without a list; never more than kMaxBuffers).
    uint32_t numBuffers() const { return numBuffers(mList); }
    // Sum of the channel counts of all buffers; 0 without a list or buffers.
    uint32_t numChannels() const;
    // The buffer whose channel range [first, first + count) holds `channel`;
    // {-1, -1} when none does (negative channels included).
    ChannelAddressInBufferList addressOfChannel(int32_t channel) const { return addressOfChannel(channel, mList); }

    // Fields of buffer `index`; 0 or null for an index not in the list.
    uint32_t numChannelsInBufferAtIndex(uint32_t index) const;
    uint32_t lengthOfBufferAtIndex(uint32_t index) const;   // bytes
    void* bufferAtIndex(uint32_t index) const;
    // Whole frames in buffer `index`: bytes / 4 / channels (0 for no channels).
    uint32_t numFramesInBufferAtIndex(uint32_t index) const;

    // The channel walk, shared with the players and recorders that keep no wrapper.
    static ChannelAddressInBufferList addressOfChannel(int32_t channel, const AudioBufferList* list);
    static uint32_t numBuffers(const AudioBufferList* list);

private:
    const AudioBufferList* mList = nullptr;
};

} // namespace aurovel
