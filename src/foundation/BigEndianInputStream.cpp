/*
 * Wraps a shared byte buffer and a 32-bit mark. Every typed read goes through read(), which copies
 * what is left and moves the mark, and ByteOrder.h then turns those bytes into a number. Each
 * typed read starts from a zeroed array, so a buffer that runs short yields 0 in the missing
 * low-order bytes instead of failing. readTime() pairs with BigEndianOutputStream::writeTime(),
 * which stores only hour and minute, so the day is rebuilt from the current date.
 */
#include "foundation/BigEndianInputStream.h"

#include "foundation/ByteOrder.h"
#include "foundation/Log.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace aurovel {

namespace {
const std::vector<uint8_t>& emptyBuffer()
{
    // A function-local static lives for the whole program, so the non-owning pointer made from it
    // in the constructor never dangles.
    static const std::vector<uint8_t> empty;
    return empty;
}
} // namespace

BigEndianInputStream::BigEndianInputStream(std::shared_ptr<const std::vector<uint8_t>> data) : mData(std::move(data))
{
    // A null buffer reads as an empty one.
    if (!mData) mData = std::shared_ptr<const std::vector<uint8_t>>(std::shared_ptr<void>(), &emptyBuffer());
}

BigEndianInputStream::BigEndianInputStream(std::vector<uint8_t> data)
    : mData(std::make_shared<const std::vector<uint8_t>>(std::move(data)))
{
}

size_t BigEndianInputStream::remaining() const
{
    // The mark is 32-bit: bytes beyond its reach count as absent.
    const size_t reachable = std::min(mData->size(), static_cast<size_t>(std::numeric_limits<int32_t>::max()));
    return reachable - static_cast<size_t>(mMark);
}

int32_t BigEndianInputStream::read(void* destination, int32_t maxLength)
{
    if (maxLength <= 0) return 0;
    // Example: a 10-byte buffer with the mark at 8 and a maxLength of 4 copies 2 bytes and returns
    // 2.
    const size_t count = std::min(static_cast<size_t>(maxLength), remaining());
    if (count == 0) return 0;
    std::memcpy(destination, mData->data() + mMark, count);
    mMark += static_cast<int32_t>(count);
    return static_cast<int32_t>(count);
}

uint8_t BigEndianInputStream::readBoolean()
{
    uint8_t value = 0;
    read(&value, 1);
    return value;
}

int16_t BigEndianInputStream::readShort()
{
    uint8_t bytes[2] = {};
    // With one byte 0x12 left, bytes stays {0x12, 0} and the result is 0x1200.
    read(bytes, sizeof bytes);
    return static_cast<int16_t>(readBE16(bytes));
}

int32_t BigEndianInputStream::readInteger()
{
    uint8_t bytes[4] = {};
    read(bytes, sizeof bytes);
    return static_cast<int32_t>(readBE32(bytes));
}

int64_t BigEndianInputStream::readLongLong()
{
    uint8_t bytes[8] = {};
    read(bytes, sizeof bytes);
    return static_cast<int64_t>(readBE64(bytes));
}

float BigEndianInputStream::readFloat()
{
    // memcpy keeps the bit pattern; a cast would convert the numeric value instead.
    uint32_t bits = static_cast<uint32_t>(readInteger());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double BigEndianInputStream::readDouble()
{
    uint64_t bits = static_cast<uint64_t>(readLongLong());
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::time_t BigEndianInputStream::readTime()
{
    int32_t hour = readInteger();
    int32_t minute = readInteger();
    return dateWithNextHour(hour, minute);
}

std::time_t BigEndianInputStream::dateWithNextHour(int32_t hour, int32_t minute, std::time_t now)
{
    // Values from a damaged file are brought into range rather than trusted.
    hour = std::clamp(hour, 0, 23);
    minute = std::clamp(minute, 0, 59);

    std::tm today = {};
    if (!localtime_r(&now, &today)) {
        Log::write("Could not convert a time to local time");
        return now;
    }
    // mktime() settles daylight saving time itself (tm_isdst -1), and a day
    // past the end of the month rolls over.
    auto at = [&](int dayOffset) {
        std::tm t = today;
        t.tm_mday += dayOffset;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = 0;
        t.tm_isdst = -1;
        return std::mktime(&t);
    };
    std::time_t date = at(0);
    // Example: at 10:00:30, 9:59 gives 9:59:00, exactly 90 s back, so today stands; 9:58 is 150 s
    // back and moves to tomorrow. A failed first mktime() skips the move.
    if (date != static_cast<std::time_t>(-1) && now - date > 90) date = at(1);
    // mktime() answers -1 on failure for either day, and the caller then gets now.
    if (date == static_cast<std::time_t>(-1)) {
        Log::write("Could not convert a local time to a date");
        return now;
    }
    return date;
}

} // namespace aurovel
