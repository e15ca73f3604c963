// A header may declare any sample rate; only 1 Hz to 10 MHz opens. Beyond them
// durations, buffers and delay lines stop making sense (a 1e300 Hz file once
// spun, hung or grew to gigabytes instead of being refused).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "TestSupport.h"
#include "file/AiffFile.h"
#include "file/WaveFile.h"
#include "foundation/ByteOrder.h"
#include "foundation/Extended80.h"
#include "values/SampleRate.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// One mono 16-bit frame at `rate`.
std::vector<uint8_t> aiffAt(double rate)
{
    // The buffer is 56 bytes: a 12-byte FORM header, a COMM chunk of 8 header bytes plus an
    // 18-byte body, and an SSND chunk of 8 header bytes plus 10 body bytes. The FORM size leaves
    // out its own first 8 bytes, so it is 48.
    std::vector<uint8_t> b(12 + 26 + 18, 0);
    uint8_t* p = b.data();
    std::memcpy(p, "FORM", 4);
    writeBE32(p + 4, static_cast<uint32_t>(b.size() - 8));
    std::memcpy(p + 8, "AIFF", 4);
    std::memcpy(p + 12, "COMM", 4);
    writeBE32(p + 16, 18);
    writeBE16(p + 20, 1);    // channels
    writeBE32(p + 22, 1);    // frames
    writeBE16(p + 26, 16);   // bits
    // The rate fills the 80-bit extended field at offset 28, after the 2 + 4 + 2 bytes of
    // channels, frames and bits. No other field changes between cases, so a refusal can only come
    // from the rate.
    doubleToExtended80(rate, p + 28);
    std::memcpy(p + 38, "SSND", 4);
    // The 10-byte SSND body is the AIFF offset and block-size words, left zero, plus the 2 bytes
    // of the single 16-bit mono frame.
    writeBE32(p + 42, 10);
    return b;
}

std::vector<uint8_t> waveAt(uint32_t rate)
{
    // The buffer is 46 bytes: a 12-byte RIFF header, an fmt chunk of 8 header bytes plus a 16-byte
    // PCM body, and a data chunk of 8 header bytes plus 2 sample bytes. The RIFF size is therefore
    // 38.
    std::vector<uint8_t> b(12 + 24 + 10, 0);
    uint8_t* p = b.data();
    std::memcpy(p, "RIFF", 4);
    writeLE32(p + 4, static_cast<uint32_t>(b.size() - 8));
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    writeLE32(p + 16, 16);
    writeLE16(p + 20, 1);   // PCM
    writeLE16(p + 22, 1);   // channels
    writeLE32(p + 24, rate);
    // The byte rate is the rate times the 2-byte block align, so it stays in step with the rate
    // and the other fields describe a normal file.
    writeLE32(p + 28, rate * 2);
    writeLE16(p + 32, 2);    // block align
    writeLE16(p + 34, 16);   // bits
    std::memcpy(p + 36, "data", 4);
    writeLE32(p + 40, 2);
    return b;
}

} // namespace

// Each bound is tried at the value itself and just outside it: 1 and 1e7 open, while 0.999 and 1e7
// + 1 are refused. Zero, a denormal-sized rate, NaN and huge values are refused as well.
TEST(SampleRateBounds, ReadersRefuseRatesOutsideOneHertzToTenMegahertz)
{
    TempDir dir;
    // NaN is neither below 1 nor above 1e7 under ordered comparisons. This case shows the reader
    // refuses it anyway.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double rate;
        bool opens;
    } aiffCases[] = {{44100.0, true}, {1.0, true}, {1.0e7, true}, {0.999, false}, {1.0e-300, false},
                     {1.0e7 + 1.0, false}, {1.0e12, false}, {1.0e300, false}, {nan, false}, {0.0, false}};
    for (const auto& c : aiffCases) {
        // Every case rewrites the same file name, so each open sees only the current case's bytes.
        const std::string path = dir.file("rate.aif");
        writeFileBytes(path, aiffAt(c.rate));
        std::string error;
        const auto file = AiffFile::initWithContentsOfFile(path, &error);
        EXPECT_EQ(file != nullptr, c.opens) << c.rate << ": " << error;
        if (!c.opens) {
            EXPECT_NE(error.find("invalid sample rate"), std::string::npos) << error;
            // The 100-character cap keeps a value like 1e300 from being printed in full. Printed
            // digit by digit it would run past 300 characters.
            EXPECT_LT(error.size(), 100u) << "the rate is printed briefly: " << error;
        }
    }
    const struct {
        uint32_t rate;
        bool opens;
    } waveCases[] = {{44100, true}, {1, true}, {10000000, true}, {0, false}, {10000001, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : waveCases) {
        const std::string path = dir.file("rate.wav");
        writeFileBytes(path, waveAt(c.rate));
        std::string error;
        const auto file = WaveFile::initWithContentsOfFile(path, &error);
        EXPECT_EQ(file != nullptr, c.opens) << c.rate << ": " << error;
    }
    // The named limits are themselves accepted, so the range includes both ends.
    EXPECT_TRUE(isSupportedSampleRate(kMinSampleRate) && isSupportedSampleRate(kMaxSampleRate));
}

// The 1e300 Hz file goes through the command-line tool's info, play and convert commands. Each
// must exit with status 1 and report the rate instead of working on the file.
TEST(SampleRateBounds, TheToolRefusesAnAbsurdFileInsteadOfWorkingOnIt)
{
    TempDir dir;
    const std::string path = dir.file("absurd.aif");
    writeFileBytes(path, aiffAt(1.0e300));
    for (const char* command : {"info", "play", "convert"}) {
        std::string arguments = std::string(command) + " " + shellQuote(path);
        // The extra arguments give convert an output path and target rate, and give play a
        // backend, so the rate is the only thing left to refuse.
        if (std::string(command) == "convert") arguments += " " + shellQuote(dir.file("out.wav")) + " --rate 44100";
        if (std::string(command) == "play") arguments += " --backend null";
        const CliResult result = cli(arguments);
        EXPECT_EQ(result.status, 1) << command << ": " << result.out;
        EXPECT_NE(result.out.find("invalid sample rate"), std::string::npos) << command << ": " << result.out;
    }
}
