// Samples written through AiffFile and WaveFile read back within their size's
// resolution, over sample sizes, channel counts and odd lengths; one table for
// both containers, with what each container's header must then say.
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AiffTestHelpers.h"
#include "TestSupport.h"
#include "file/AiffFile.h"
#include "file/WaveFile.h"
#include "foundation/ByteOrder.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A case marked AiffOnly or WaveOnly is left out of the other container's suite; Both keeps it in
// both.
enum class Containers { Both, AiffOnly, WaveOnly };

struct SizeCase {
    int32_t bits;
    int32_t channels;
    size_t frames;
    double rate;
    Containers containers = Containers::Both;
};

// For example, 8-bit mono with 301 frames gives 301 data bytes. An odd length gets a pad byte,
// which the size checks below count.
const SizeCase kCases[] = {
    {8, 1, 301, 22050.0},   // odd sample data: a pad byte follows
    {8, 2, 300, 8000.0},
    {8, 6, 99, 11025.0, Containers::WaveOnly},
    {12, 1, 100, 11025.0},  // WAVE stores sizes between whole bytes in whole bytes
    {16, 1, 257, 44100.0},
    {16, 2, 1000, 48000.0},
    {16, 5, 64, 96000.0},
    {20, 2, 99, 44100.0},
    {4, 1, 99, 8000.0, Containers::WaveOnly},
    {24, 1, 333, 192000.0},
    {24, 2, 200, 44056.0, Containers::AiffOnly},
    {24, 2, 201, 44056.0, Containers::WaveOnly},
    {24, 8, 50, 48000.0, Containers::WaveOnly},
    {32, 1, 123, 22254.545454545454, Containers::AiffOnly},   // AIFF keeps a fractional rate
    {32, 1, 123, 22254.0, Containers::WaveOnly},
    {32, 3, 50, 32000.0},
};

// Within one step of the sample size (single-precision floats at 32 bits).
float resolution(int32_t bits) { return bits >= 32 ? 1e-7f : std::ldexp(1.0f, 2 - bits); }

// The result becomes the test name, for example "wave_16bit_2ch_1000". Within one suite, cases
// that differ only in rate would get the same name.
std::string describe(const SizeCase& c, const char* container)
{
    return std::string(container) + "_" + std::to_string(c.bits) + "bit_" + std::to_string(c.channels) + "ch_" +
           std::to_string(c.frames);
}

// The caller names the container to leave out. casesFor(WaveOnly) keeps Both and AiffOnly cases
// and prefixes them "aiff"; casesFor(AiffOnly) keeps the rest and prefixes them "wave".
std::vector<std::pair<std::string, SizeCase>> casesFor(Containers skipped)
{
    std::vector<std::pair<std::string, SizeCase>> out;
    for (const auto& c : kCases)
        if (c.containers != skipped) out.emplace_back(describe(c, skipped == Containers::WaveOnly ? "aiff" : "wave"), c);
    return out;
}

using Param = std::pair<std::string, SizeCase>;
// gtest appends this prebuilt name to the suite's test name.
std::string paramName(const ::testing::TestParamInfo<Param>& info) { return info.param.first; }

class AiffSampleRoundTrip : public ::testing::TestWithParam<Param> {};
class WaveSampleRoundTrip : public ::testing::TestWithParam<Param> {};

// Each sample is rounded up to whole bytes: 4 bits take 1, 12 take 2 and 20 take 3. So 12-bit mono
// with 100 frames is 200 bytes.
uint64_t dataLength(const SizeCase& c, int32_t storedBits)
{
    return c.frames * static_cast<uint64_t>(c.channels) * static_cast<uint64_t>((storedBits + 7) / 8);
}

TEST_P(AiffSampleRoundTrip, ReadsBackWhatItWrote)
{
    const SizeCase& c = GetParam().second;
    TempDir dir;
    const std::string path = dir.file("rt.aif");
    const auto source = testSignal(c.frames, c.channels);
    std::string error;
    ASSERT_TRUE(writeAiff(path, c.rate, c.bits, c.channels, source, {}, &error)) << error;
    const uint64_t length = dataLength(c, c.bits);
    // An AIFF file here is 54 header bytes, the data, and one pad byte when the data length is
    // odd. For example, 8-bit mono with 301 frames gives 54 + 301 + 1 = 356.
    EXPECT_EQ(readFileBytes(path).size(), 54 + length + (length & 1));

    auto file = AiffFile::initWithContentsOfFile(path, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->numFrames(), c.frames);
    EXPECT_EQ(file->numChannels(), c.channels);
    EXPECT_EQ(file->sampleSizeInBits(), c.bits);
    // The rate must match exactly, including the fractional 22254.545454545454 case, which only
    // AIFF runs.
    EXPECT_EQ(file->sampleRate(), c.rate);
    // The pad byte keeps the FORM size even.
    EXPECT_EQ(file->formChunkSize() % 2, 0u);
    EXPECT_TRUE(file->markers().empty());
    const auto channels = readAllChannels(*file);
    ASSERT_EQ(channels.size(), static_cast<size_t>(c.channels));
    expectChannelsNear(channels, source, c.frames, resolution(c.bits));
}

TEST_P(WaveSampleRoundTrip, ReadsBackWhatItWrote)
{
    const SizeCase& c = GetParam().second;
    // WAVE widens the stored size to whole bytes: 4 bits become 8, 12 become 16 and 20 become 24.
    const int32_t storedBits = (c.bits + 7) / 8 * 8;
    TempDir dir;
    const std::string path = dir.file("rt.wav");
    const auto source = testSignal(c.frames, c.channels);
    std::string error;
    ASSERT_TRUE(writeWholeFile<WaveFile>(path, c.rate, c.bits, c.channels, source, {}, &error)) << error;
    const uint64_t length = dataLength(c, storedBits);
    const Bytes bytes = readFileBytes(path);
    // A WAVE file here is an 80-byte header, the data, and one pad byte when the length is odd.
    // For example, 4-bit mono with 99 frames is stored as 99 bytes, giving 80 + 99 + 1 = 180.
    ASSERT_EQ(bytes.size(), 80 + length + (length & 1));
    EXPECT_EQ(readLE32(&bytes[4]), bytes.size() - 8);   // counts the pad byte
    EXPECT_EQ(readLE32(&bytes[76]), length);            // does not
    // The bits field at offset 70 holds the widened size, not the requested one.
    EXPECT_EQ(readLE16(&bytes[70]), storedBits);

    auto file = WaveFile::initWithContentsOfFile(path, &error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->numFrames(), c.frames);
    EXPECT_EQ(file->numChannels(), c.channels);
    EXPECT_EQ(file->sampleSizeInBits(), storedBits);
    EXPECT_EQ(file->sampleRate(), c.rate);
    EXPECT_FALSE(file->samplesInLowBits());
    const auto channels = readAllChannels(*file);
    ASSERT_EQ(channels.size(), static_cast<size_t>(c.channels));
    // The tolerance follows the requested size, not the stored one, so 12-bit data must match
    // within 12-bit resolution. At 16 bits it is 2^-14, two steps of the 2^-15 step.
    expectChannelsNear(channels, source, c.frames, resolution(c.bits));
}

// Each suite gets the cases not reserved for the other container.
INSTANTIATE_TEST_SUITE_P(Sizes, AiffSampleRoundTrip, ::testing::ValuesIn(casesFor(Containers::WaveOnly)), paramName);
INSTANTIATE_TEST_SUITE_P(Sizes, WaveSampleRoundTrip, ::testing::ValuesIn(casesFor(Containers::AiffOnly)), paramName);

} // namespace
