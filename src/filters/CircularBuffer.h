#pragma once
// A delay memory: a ring of floats that always holds at least one frame. The mark
// is the next write position and also the position of the oldest sample, so
// reading at the mark and then writing there delays a signal by the ring's length.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace aurovel {

class CircularBuffer {
public:
    // A ring of numFrames zero samples (at least 1), mark 0.
    explicit CircularBuffer(int32_t numFrames);
    virtual ~CircularBuffer();
    CircularBuffer(const CircularBuffer&) = default;
    CircularBuffer& operator=(const CircularBuffer&) = default;
    CircularBuffer(CircularBuffer&&) = default;
    CircularBuffer& operator=(CircularBuffer&&) = default;

    const std::vector<float>& data() const { return mData; }
    // Replaces the ring; an empty one becomes a single zero sample. The mark is
    // kept (it wraps at the next access when it lies beyond the new end).
    void setData(std::vector<float> data);
    int32_t numFrames() const { return mLimit; }
    int32_t mark() const { return mMark; }
    // Positions outside 0 ... numFrames() - 1 become 0.
    void setMark(int32_t mark);
    // A longer ring keeps its samples and gains zeros at the end; a shorter one
    // keeps its first samples. At least 1 frame.
    void setNumFrames(int32_t numFrames);

    // The sample at the mark: the oldest one, written numFrames() writes ago.
    float getFloatValue()
    {
        if (mMark >= mLimit) mMark = 0;
        return mData[static_cast<size_t>(mMark)];
    }
    // The sample just before the mark: the newest one.
    float getPreviousFloatValue() const
    {
        const int32_t m = mMark >= mLimit ? 0 : mMark;
        return mData[static_cast<size_t>(m == 0 ? mLimit - 1 : m - 1)];
    }
    // Writes at the mark and moves it on.
    void putFloatValue(float value)
    {
        if (mMark >= mLimit) mMark = 0;
        mData[static_cast<size_t>(mMark)] = value;
        if (++mMark >= mLimit) mMark = 0;
    }

    // Copies the ring oldest sample first (numFrames() floats): the order the
    // samples were written in.
    void copyInOrder(float* destination) const;
    // Writes count samples as that many putFloatValue() calls would, in at most
    // two contiguous runs.
    void putFloatValues(const float* values, int64_t count);

    // A ring length from a frame count that may be fractional, huge or not a
    // number: NaN and anything below 1 give 1, the top is INT32_MAX.
    static int32_t clampedLength(double frames);

protected:
    std::vector<float> mData;
    int32_t mMark = 0;
    int32_t mLimit = 1;
};

} // namespace aurovel
