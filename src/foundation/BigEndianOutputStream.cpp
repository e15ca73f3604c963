/*
 * Accumulates bytes in a growing vector. Each typed write encodes its value with ByteOrder.h into
 * a small local array and appends it through writeBytes(). Floats and doubles go through the
 * integer writers as their raw bit patterns. Example: writeInteger(258) appends 00 00 01 02.
 */
#include "foundation/BigEndianOutputStream.h"

#include "foundation/ByteOrder.h"
#include "foundation/Log.h"

#include <cstring>

namespace aurovel {

void BigEndianOutputStream::writeBoolean(uint8_t value)
{
    mData.push_back(value);
}

void BigEndianOutputStream::writeShort(int16_t value)
{
    uint8_t bytes[2];
    writeBE16(bytes, static_cast<uint16_t>(value));
    writeBytes(bytes, sizeof bytes);
}

void BigEndianOutputStream::writeInteger(int32_t value)
{
    uint8_t bytes[4];
    writeBE32(bytes, static_cast<uint32_t>(value));
    writeBytes(bytes, sizeof bytes);
}

void BigEndianOutputStream::writeLongLong(int64_t value)
{
    uint8_t bytes[8];
    writeBE64(bytes, static_cast<uint64_t>(value));
    writeBytes(bytes, sizeof bytes);
}

void BigEndianOutputStream::writeFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The float's bits travel unchanged, so readFloat() on the same bytes gives back the same
    // value.
    writeInteger(static_cast<int32_t>(bits));
}

void BigEndianOutputStream::writeDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    writeLongLong(static_cast<int64_t>(bits));
}

void BigEndianOutputStream::writeBytes(const void* bytes, size_t count)
{
    if (count == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    mData.insert(mData.end(), p, p + count);
}

void BigEndianOutputStream::writeTime(std::time_t time)
{
    std::tm local = {};
    if (!localtime_r(&time, &local)) {
        Log::write("Could not convert a time to local time");
    }
    // When the conversion fails, local stays all zero, so 0 and 0 are written and readTime() reads
    // them back as 00:00.
    writeInteger(local.tm_hour);
    writeInteger(local.tm_min);
}

} // namespace aurovel
