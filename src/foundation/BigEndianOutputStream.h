#pragma once
// Appends numbers to a byte buffer, most significant byte first.
#include <cstdint>
#include <ctime>
#include <vector>

namespace aurovel {

class BigEndianOutputStream {
public:
    void writeBoolean(uint8_t value);
    void writeShort(int16_t value);
    void writeInteger(int32_t value);
    void writeLongLong(int64_t value);
    void writeFloat(float value);
    void writeDouble(double value);
    void writeBytes(const void* bytes, size_t count);
    // Hour of day (0-23) then minute (0-59) of `time` in local time, as two integers.
    void writeTime(std::time_t time);

    const std::vector<uint8_t>& data() const { return mData; }

private:
    std::vector<uint8_t> mData;
};

} // namespace aurovel
