/*
 * Runs the command-line spectrogram tool end to end. writeToneWave writes a 16-bit mono WAVE file
 * of a sine, cli runs the tool on it, and readPng decodes the PNG it writes, using zlib. The test
 * then checks the picture's size and that the brightest pixel in each column lies on the tone's
 * row as FrequencyAxis places it. readPng accepts only 8-bit RGB rows with filter type 0 and
 * returns false on anything else rather than misread it. A second test checks that bad arguments
 * give a nonzero status, some output and no picture file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "TestSupport.h"
#include "spectrogram/SpectrogramPicture.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// A 16-bit mono WAVE file of a sine.
void writeToneWave(const std::string& path, double hertz, double seconds, int rate = 44100)
{
    // The frame count is truncated: 2.0 s at 44100 gives 88200 frames.
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    std::vector<uint8_t> bytes;
    // Writes v as n little-endian bytes; for example, put(16, 2) appends 0x10 0x00.
    auto put = [&bytes](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag = [&bytes](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
    tag("RIFF");
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 24 for the fmt chunk,
    // 8 for the data header, and the samples. For 88200 frames that is 36 + 176400 = 176436.
    put(36 + frames * 2, 4);
    tag("WAVE");
    tag("fmt ");
    // A 16-byte fmt chunk follows: PCM format 1, one channel, the rate, a byte rate of rate × 2, a
    // block size of 2 and 16 bits per sample.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate) * 2, 4);
    put(2, 2);
    put(16, 2);
    tag("data");
    put(frames * 2, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * hertz * i / rate)))), 2);
    writeFileBytes(path, bytes);
}

// PNG stores chunk lengths and image sizes most significant byte first.
uint32_t bigEndian(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Width, height and 0xRRGGBB pixels of an 8-bit RGB PNG without row filters.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

bool readPng(const std::string& path, Picture& picture)
{
    const auto bytes = readFileBytes(path);
    // 33 bytes is the 8-byte signature plus a whole IHDR chunk: 4 length, 4 type, 13 data and 4
    // CRC bytes.
    if (bytes.size() < 33 || std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) != 0) return false;
    if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) return false;
    picture.width = bigEndian(bytes.data() + 16);
    picture.height = bigEndian(bytes.data() + 20);
    // Byte 24 is the bit depth and byte 25 the colour type; 8 and 2 mean 8-bit truecolour RGB.
    if (bytes[24] != 8 || bytes[25] != 2) return false;
    std::vector<uint8_t> packed;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next chunk
    // starts 12 + size bytes further on. The data of every IDAT chunk is joined into one zlib
    // stream.
    for (size_t at = 8; at + 12 <= bytes.size();) {
        const uint32_t size = bigEndian(bytes.data() + at);
        if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0)
            packed.insert(packed.end(), bytes.begin() + static_cast<long>(at) + 8, bytes.begin() + static_cast<long>(at + 8 + size));
        at += 12 + size;
    }
    // Each row is one filter byte plus 3 bytes per pixel; a width of 300 gives 901 bytes.
    const size_t rowBytes = 1 + picture.width * 3;
    std::vector<uint8_t> raw(rowBytes * picture.height);
    uLongf rawSize = raw.size();
    // The decompressed size must match exactly, so a stream that is too short or too long fails.
    if (uncompress(raw.data(), &rawSize, packed.data(), packed.size()) != Z_OK || rawSize != raw.size()) return false;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
        const uint8_t* row = raw.data() + y * rowBytes;
        // Rows with any filter other than 0 are refused, not unfiltered.
        if (row[0] != 0) return false;
        for (uint32_t x = 0; x < picture.width; ++x)
            picture.pixels[y * picture.width + x] =
                (uint32_t{row[1 + 3 * x]} << 16) | (uint32_t{row[2 + 3 * x]} << 8) | row[3 + 3 * x];
    }
    return true;
}

} // namespace

// A 2000 Hz tone lasting 2 s is drawn twice: once on a linear axis, and once on a log axis with a
// smaller window over 0.5 to 1.5 s. In every column except two at each edge, the brightest row
// must lie within 1 of the row FrequencyAxis gives for 2000 Hz.
TEST(SpectrogramCommand, WritesAPictureOfTheAskedSizeWithTheToneBrightest)
{
    TempDir dir;
    const std::string wave = dir.file("tone.wav");
    writeToneWave(wave, 2000.0, 2.0);
    struct Case {
        std::string options;
        uint32_t width, height;
        bool log;
    } cases[] = {{"--width 300 --height 200 --linear", 300, 200, false},
                 {"--width 64 --height 333 --size 512 --log --start 0.5 --end 1.5", 64, 333, true}};
    for (const Case& c : cases) {
        // Both cases write to the same path, each run replacing the last picture.
        const std::string png = dir.file("out.png");
        const CliResult result = cli("spectrogram " + shellQuote(wave) + " " + shellQuote(png) + " " + c.options);
        ASSERT_EQ(result.status, 0) << result.out;
        Picture picture;
        ASSERT_TRUE(readPng(png, picture)) << c.options;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        const FrequencyAxis axis(44100, c.log, c.height);
        const int expected = static_cast<int>(axis.yAtFrequency(2000.0));
        for (uint32_t x = 2; x + 2 < picture.width; ++x) {
            uint32_t best = 0;
            double bestLuminance = -1;
            for (uint32_t y = 0; y < picture.height; ++y) {
                const double l = SpectrogramColorMap::luminance(picture.pixels[y * picture.width + x]);
                if (l > bestLuminance) {
                    bestLuminance = l;
                    best = y;
                }
            }
            EXPECT_NEAR(static_cast<int>(best), expected, 1) << c.options << " column " << x;
        }
    }
}

// Status 2 covers refused options: no output path, --size 1000, a zero width, a nan height, a
// range past the 0.5 s file, and both --log and --linear. Status 1 covers an output path that is a
// directory and a missing input file.
TEST(SpectrogramCommand, RefusesBadArgumentsAndLeavesNoFile)
{
    TempDir dir;
    const std::string wave = dir.file("tone.wav");
    writeToneWave(wave, 1000.0, 0.5);
    const std::string png = dir.file("out.png");
    struct Case {
        std::string arguments;
        int status;
    } cases[] = {
        {shellQuote(wave), 2},
        {shellQuote(wave) + " " + shellQuote(png) + " --size 1000", 2},
        {shellQuote(wave) + " " + shellQuote(png) + " --width 0", 2},
        {shellQuote(wave) + " " + shellQuote(png) + " --height nan", 2},
        {shellQuote(wave) + " " + shellQuote(png) + " --start 5 --end 6", 2},
        {shellQuote(wave) + " " + shellQuote(png) + " --log --linear", 2},
        {shellQuote(wave) + " " + shellQuote(dir.path()), 1},
        {shellQuote(dir.file("missing.wav")) + " " + shellQuote(png), 1},
    };
    for (const Case& c : cases) {
        const CliResult result = cli("spectrogram " + c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.out;
        // Every refusal must print a message.
        EXPECT_FALSE(result.out.empty()) << c.arguments;
    }
    // The output path must still hold no bytes after all the refused runs.
    EXPECT_TRUE(readFileBytes(png).empty());
}
