#pragma once
// Reads big-endian numbers from a byte buffer with a moving mark. Bytes missing
// at the end of the buffer read as 0 (in the low-order positions).
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace aurovel {

class BigEndianInputStream {
public:
    // Shares `data` (null reads as empty); the mark starts at 0.
    explicit BigEndianInputStream(std::shared_ptr<const std::vector<uint8_t>> data);
    explicit BigEndianInputStream(std::vector<uint8_t> data);

    // Copies min(maxLength, remaining) bytes to `destination`, advances the mark
    // by as many and returns that count (0 for a count of 0 or less).
    int32_t read(void* destination, int32_t maxLength);
    uint8_t readBoolean();
    int16_t readShort();
    int32_t readInteger();
    int64_t readLongLong();
    float readFloat();
    double readDouble();
    // Two integers, hour then minute, made a date by dateWithNextHour().
    std::time_t readTime();

    int32_t mark() const { return mMark; }
    size_t remaining() const;   // bytes after the mark (at most 2^31 - 1 in all)

    // Today at hour:minute:00 local time, or tomorrow when that is more than 90 s
    // in the past. `now` defaults to the current time. An hour outside 0-23 or a
    // minute outside 0-59 (a damaged file) is clamped into range.
    static std::time_t dateWithNextHour(int32_t hour, int32_t minute, std::time_t now = std::time(nullptr));

private:
    std::shared_ptr<const std::vector<uint8_t>> mData;
    int32_t mMark = 0;
};

} // namespace aurovel
