#include "filters/CircularBuffer.h"

#include <algorithm>
#include <cmath>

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

int32_t CircularBuffer::clampedLength(double frames)
{
    if (!(frames >= 1.0)) return 1;
    if (frames >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(frames);
}

} // namespace aurovel
