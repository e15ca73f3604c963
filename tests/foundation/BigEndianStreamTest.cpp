/*
 * Tests the big-endian writer and reader: exact byte layouts, a full round trip, reads past the
 * end, bulk reads, and the time encoding. Reads beyond the data fill missing low-order bytes with
 * zeros and advance mark() only over the bytes present. Times are stored as an hour and a minute.
 * dateWithNextHour and readTime turn them back into the next matching local date, so those tests
 * set TZ through ScopedTimeZone and build expected dates with mktime under the same zone.
 */
#include "foundation/BigEndianInputStream.h"
#include "foundation/BigEndianOutputStream.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace aurovel {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BigEndianOutputStreamTest, WritesMostSignificantByteFirst)
{
    struct Case {
        const char* what;
        std::function<void(BigEndianOutputStream&)> write;
        Bytes expected;
    };
    // Integers are two's complement and floats their IEEE bit patterns, most significant byte
    // first. writeBoolean stores its argument as one byte without reducing it to 0 or 1, as the
    // appends row shows with 7.
    const Case cases[] = {
        {"boolean", [](auto& s) { s.writeBoolean(1); }, {0x01}},
        {"short -2", [](auto& s) { s.writeShort(-2); }, {0xFF, 0xFE}},
        {"short 0x1234", [](auto& s) { s.writeShort(0x1234); }, {0x12, 0x34}},
        {"integer 1", [](auto& s) { s.writeInteger(1); }, {0x00, 0x00, 0x00, 0x01}},
        {"integer min", [](auto& s) { s.writeInteger(std::numeric_limits<int32_t>::min()); }, {0x80, 0, 0, 0}},
        {"long long", [](auto& s) { s.writeLongLong(0x0102030405060708LL); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"long long -1", [](auto& s) { s.writeLongLong(-1); }, Bytes(8, 0xFF)},
        {"float 1", [](auto& s) { s.writeFloat(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
        {"float -0.5", [](auto& s) { s.writeFloat(-0.5f); }, {0xBF, 0x00, 0x00, 0x00}},
        {"double 44100", [](auto& s) { s.writeDouble(44100.0); }, {0x40, 0xE5, 0x88, 0x80, 0, 0, 0, 0}},
        {"bytes", [](auto& s) { s.writeBytes("ab", 2); }, {'a', 'b'}},
        {"appends", [](auto& s) { s.writeBoolean(7); s.writeShort(1); }, {0x07, 0x00, 0x01}},
    };
    for (const Case& c : cases) {
        BigEndianOutputStream out;
        c.write(out);
        // data() holds every byte written so far, in order.
        EXPECT_EQ(out.data(), c.expected) << c.what;
    }
}

TEST(BigEndianStreamTest, RoundTrip)
{
    BigEndianOutputStream out;
    out.writeBoolean(1);
    out.writeShort(-12345);
    out.writeInteger(-123456789);
    out.writeLongLong(std::numeric_limits<int64_t>::min() + 7);
    out.writeFloat(3.25f);
    out.writeDouble(-1.0 / 3.0);
    // Denormal and infinite values check that the float paths keep exact bits.
    out.writeFloat(std::numeric_limits<float>::denorm_min());
    out.writeDouble(std::numeric_limits<double>::infinity());

    BigEndianInputStream in(out.data());
    EXPECT_EQ(in.readBoolean(), 1);
    EXPECT_EQ(in.readShort(), -12345);
    EXPECT_EQ(in.readInteger(), -123456789);
    EXPECT_EQ(in.readLongLong(), std::numeric_limits<int64_t>::min() + 7);
    EXPECT_EQ(in.readFloat(), 3.25f);
    EXPECT_EQ(in.readDouble(), -1.0 / 3.0);
    EXPECT_EQ(in.readFloat(), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(in.readDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(in.remaining(), 0u);
    // mark() is the read offset in bytes: here 1 + 2 + 4 + 8 + 4 + 8 + 4 + 8 = 39, everything that
    // was written.
    EXPECT_EQ(in.mark(), static_cast<int32_t>(out.data().size()));
}

TEST(BigEndianInputStreamTest, MissingBytesReadAsLowOrderZeros)
{
    struct Case {
        const char* what;
        Bytes data;
        std::function<int64_t(BigEndianInputStream&)> read;
        int64_t expected;
        int32_t markAfter;
    };
    // A short read fills the high bytes from the data and zeros below. The two bytes 12 34 read as
    // an integer give 0x12340000, and mark() moves by 2, not 4.
    const Case cases[] = {
        {"integer from 12 34", {0x12, 0x34}, [](auto& s) { return s.readInteger(); }, 0x12340000, 2},
        {"short from 12", {0x12}, [](auto& s) { return s.readShort(); }, 0x1200, 1},
        {"long long from 3 bytes", {1, 2, 3}, [](auto& s) { return s.readLongLong(); }, 0x0102030000000000LL, 3},
        {"boolean from nothing", {}, [](auto& s) { return s.readBoolean(); }, 0, 0},
        {"integer from nothing", {}, [](auto& s) { return s.readInteger(); }, 0, 0},
    };
    for (const Case& c : cases) {
        BigEndianInputStream in(c.data);
        EXPECT_EQ(c.read(in), c.expected) << c.what;
        EXPECT_EQ(in.mark(), c.markAfter) << c.what;
    }

    // The same padding rebuilds 1.0f from its top two bytes.
    BigEndianInputStream in(Bytes{0x3F, 0x80});
    EXPECT_EQ(in.readFloat(), 1.0f);
}

TEST(BigEndianInputStreamTest, ReadCopiesWhatRemains)
{
    auto shared = std::make_shared<const Bytes>(Bytes{1, 2, 3, 4, 5});
    BigEndianInputStream in(shared);
    uint8_t buffer[8] = {};
    // Counts of zero or below copy nothing.
    EXPECT_EQ(in.read(buffer, 0), 0);
    EXPECT_EQ(in.read(buffer, -4), 0);
    EXPECT_EQ(in.read(buffer, 2), 2);
    EXPECT_EQ(in.remaining(), 3u);
    // Asks for 8 bytes but only 3 remain, so 3 are copied in after the first two.
    EXPECT_EQ(in.read(buffer + 2, 8), 3);
    EXPECT_EQ(Bytes(buffer, buffer + 5), *shared);
    EXPECT_EQ(in.read(buffer, 8), 0);
    EXPECT_EQ(in.mark(), 5);

    // A null shared pointer acts as empty data.
    BigEndianInputStream empty(std::shared_ptr<const Bytes>{});
    EXPECT_EQ(empty.remaining(), 0u);
    EXPECT_EQ(empty.readInteger(), 0);
}

// Sets the local time zone for the life of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        mEnv.emplace("TZ", zone);
        // tzset makes the C library reread TZ before the next mktime; setting the variable alone
        // is not enough.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // mEnv is reset first, so the restored TZ is in place when tzset runs again.
        mEnv.reset();
        tzset();
    }

private:
    std::optional<test::ScopedEnv> mEnv;
};

// Builds a time_t from local wall-clock fields under the current TZ; years count from 1900 and
// months from 0.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies, which the New York case needs.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(BigEndianInputStreamTest, DateWithNextHour)
{
    struct Case {
        const char* zone;
        std::time_t now;
        int32_t hour, minute;
        std::time_t expected;
    };
    std::vector<Case> cases;
    {
        // The expected dates depend on the zone, so each is made under it.
        auto add = [&](const char* zone, std::function<Case()> make) {
            ScopedTimeZone tz(zone);
            cases.push_back(make());
            cases.back().zone = zone;
        };
        const char* utc = "UTC0";
        // 13:00 is still ahead of noon, so the answer is today.
        add(utc, [] { return Case{nullptr, localTime(2024, 5, 10, 12, 0, 0), 13, 0, localTime(2024, 5, 10, 13, 0, 0)}; });
        // A time equal to now counts as today.
        add(utc, [] { return Case{nullptr, localTime(2024, 5, 10, 12, 0, 0), 12, 0, localTime(2024, 5, 10, 12, 0, 0)}; });
        // 90 seconds ago still counts as today; 91 is tomorrow.
        add(utc, [] { return Case{nullptr, localTime(2024, 5, 10, 12, 1, 30), 12, 0, localTime(2024, 5, 10, 12, 0, 0)}; });
        // One second past the allowance, the same noon moves to tomorrow.
        add(utc, [] { return Case{nullptr, localTime(2024, 5, 10, 12, 1, 31), 12, 0, localTime(2024, 5, 11, 12, 0, 0)}; });
        // Now is 60 seconds past 7:05, within the allowance, so the answer is 7:05 today; at 120
        // seconds past, in the next row, it is tomorrow.
        add(utc, [] { return Case{nullptr, localTime(2024, 5, 10, 7, 6, 0), 7, 5, localTime(2024, 5, 10, 7, 5, 0)}; });
        add(utc, [] { return Case{nullptr, localTime(2024, 5, 10, 7, 7, 0), 7, 5, localTime(2024, 5, 11, 7, 5, 0)}; });
        // Month and year roll over.
        add(utc, [] { return Case{nullptr, localTime(2024, 12, 31, 23, 0, 0), 6, 30, localTime(2025, 1, 1, 6, 30, 0)}; });
        // Out-of-range values from a damaged file are clamped.
        add(utc, [] { return Case{nullptr, localTime(2024, 5, 10, 1, 0, 0), 99, -5, localTime(2024, 5, 10, 23, 0, 0)}; });
        // Tomorrow keeps the wall-clock time across a daylight saving change (23 hours later).
        const char* newYork = "America/New_York";
        // Now is noon and 11:00 has already passed, so the answer is 11:00 the next day, across
        // the spring change.
        add(newYork, [] { return Case{nullptr, localTime(2024, 3, 9, 12, 0, 0), 11, 0, localTime(2024, 3, 10, 11, 0, 0)}; });
    }
    for (const Case& c : cases) {
        // Each case is checked under the zone its dates were built in.
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(BigEndianInputStream::dateWithNextHour(c.hour, c.minute, c.now), c.expected)
            << c.zone << " " << c.hour << ":" << c.minute << " at " << c.now;
    }
    {
        ScopedTimeZone tz("America/New_York");
        EXPECT_EQ(localTime(2024, 3, 10, 11, 0, 0) - localTime(2024, 3, 9, 11, 0, 0), 23 * 3600)
            << "the zone database is missing; the case above proves nothing";
    }
}

TEST(BigEndianStreamTest, TimeRoundTripGivesTheNextOccurrence)
{
    ScopedTimeZone tz("UTC0");
    BigEndianOutputStream out;
    // writeTime keeps only the hour and minute, each as a 32-bit integer; the 42 seconds are
    // dropped, as the expected bytes show.
    out.writeTime(localTime(2001, 2, 3, 7, 5, 42));
    EXPECT_EQ(out.data(), (Bytes{0, 0, 0, 7, 0, 0, 0, 5}));

    BigEndianInputStream in(out.data());
    const std::time_t before = std::time(nullptr);
    // readTime gives the next 7:05 from now, so it may lie up to 90 seconds before now and no more
    // than a day after.
    const std::time_t date = in.readTime();
    const std::time_t after = std::time(nullptr);
    std::tm t = {};
    gmtime_r(&date, &t);
    EXPECT_EQ(t.tm_hour, 7);
    EXPECT_EQ(t.tm_min, 5);
    EXPECT_EQ(t.tm_sec, 0);
    EXPECT_GE(date, before - 90);
    EXPECT_LE(date, after + 24 * 3600);
}

} // namespace
} // namespace aurovel
