/*
 * Implements the ring's bulk and resizing operations. Every path keeps mLimit equal to mData's
 * size and at least 1, and a mark at or past mLimit is read as 0, so resizing never has to move
 * the mark.
 */
#include "filters/CircularBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace aurovel {

CircularBuffer::CircularBuffer(int32_t numFrames)
    : mData(static_cast<size_t>(numFrames < 1 ? 1 : numFrames), 0.0f), mLimit(numFrames < 1 ? 1 : numFrames)
{
}

CircularBuffer::~CircularBuffer() = default;

void CircularBuffer::setData(std::vector<float> data)
{
    if (data.empty()) data.assign(1, 0.0f);
    mData = std::move(data);
    mLimit = static_cast<int32_t>(std::min<size_t>(mData.size(), INT32_MAX));
    mData.resize(static_cast<size_t>(mLimit));
}

void CircularBuffer::setMark(int32_t mark)
{
    mMark = mark < 0 || mark >= mLimit ? 0 : mark;
}

void CircularBuffer::setNumFrames(int32_t numFrames)
{
    if (numFrames < 1) numFrames = 1;
    if (numFrames == mLimit) return;
    mData.resize(static_cast<size_t>(numFrames), 0.0f);
    mLimit = numFrames;
}

void CircularBuffer::copyInOrder(float* destination) const
{
    const auto mark = static_cast<size_t>(mMark >= mLimit ? 0 : mMark);
    const auto limit = static_cast<size_t>(mLimit);
    std::memcpy(destination, mData.data() + mark, (limit - mark) * sizeof(float));
    // Example: limit 5 and mark 2 copy slots 2, 3, 4 and then 0, 1.
    std::memcpy(destination + (limit - mark), mData.data(), mark * sizeof(float));
}

void CircularBuffer::putFloatValues(const float* values, int64_t count)
{
    if (count <= 0) return;
    const int64_t limit = mLimit;
    int64_t mark = mMark >= mLimit ? 0 : mMark;
    if (count > limit) {
        // Only the last ring's worth survives; the mark ends where it would have.
        mark = (mark + (count - limit)) % limit;
        values += count - limit;
        count = limit;
    }
    const int64_t first = std::min(count, limit - mark);
    std::memcpy(mData.data() + mark, values, static_cast<size_t>(first) * sizeof(float));
    std::memcpy(mData.data(), values + first, static_cast<size_t>(count - first) * sizeof(float));
    mark += count;
    if (mark >= limit) mark -= limit;
    mMark = static_cast<int32_t>(mark);
}

int32_t CircularBuffer::clampedLength(double frames)
{
    // The negated comparison also catches NaN; in range, truncation drops the fraction, so 2.9
    // gives 2.
    if (!(frames >= 1.0)) return 1;
    if (frames >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(frames);
}

} // namespace aurovel
