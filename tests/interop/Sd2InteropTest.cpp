// Sound Designer II against libsndfile: the files we write (data fork plus the
// AppleDouble companion) open in sndfile-info with the right format and convert
// back to the same samples, and the files libsndfile writes open here.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "../file/AiffTestHelpers.h"
#include "TestSupport.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Cached in a function-local static, so the two tool checks run once per test process. Both tools
// are required because the tests read with sndfile-info and convert with sndfile-convert.
bool libsndfileAvailable()
{
    static const bool available = toolAvailable("sndfile-info") && toolAvailable("sndfile-convert");
    return available;
}

// "Sample Rate : 48000" and the like, from the summary sndfile-info prints last.
std::map<std::string, std::string> sndfileInfo(const std::string& path)
{
    std::string output;
    // The exit status is ignored and stderr is folded into the output. If sndfile-info fails, the
    // keys are simply missing, and the map's operator[] in the tests turns them into empty strings
    // that fail the comparisons.
    runCommand("sndfile-info " + shellQuote(path) + " 2>&1", &output);
    std::map<std::string, std::string> fields;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits on " : " with the surrounding spaces. For example, "Sample Rate    : 48000" gives
        // the key "Sample Rate    ", whose padding is stripped below, and the value "48000".
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // Plain assignment rather than emplace, so a key printed more than once keeps its last
        // value.
        fields[key] = line.substr(colon + 3);
    }
    return fields;
}

// Builds a document with one MutableDataAudioClip per track, each holding `frames` floats placed
// at the start of track t. The sample size and rate are set once the tracks are filled.
std::unique_ptr<SoundDocument> documentWith(int channels, int frames, double rate, int bits)
{
    auto document = std::make_unique<SoundDocument>();
    document->setNumTracks(channels);
    for (int t = 0; t < channels; ++t) {
        auto clip = std::make_shared<MutableDataAudioClip>();
        for (int i = 0; i < frames; ++i) {
            // Values every size stores exactly: whole steps of the coarsest one used.
            const int k = (i * 31 + t * 17) % 200 - 100;
            // For 8 bits the value is k/128. Otherwise ldexp(k * 256, -23) is k/32768. For
            // example, k = 55 gives 55/32768, a whole multiple of 2^-15.
            clip->appendFloat(bits == 8 ? static_cast<float>(k) / 128.0f : std::ldexp(static_cast<float>(k * 256), -23));
        }
        document->replaceDataAtOffset(0, 0, t, clip);
    }
    document->setSampleSize(bits);
    document->setSampleRate(rate);
    return document;
}

} // namespace

// Writes an SD2 file, checks the header fields sndfile-info reports, then has libsndfile convert
// it to AIFF. Each track of that AIFF must match what our reader gets from the SD2 file.
TEST(Sd2Interop, OurFilesOpenInLibsndfileWithTheirFormatAndSamples)
{
    if (!libsndfileAvailable()) GTEST_SKIP() << "needs sndfile-info (sndfile-programs)";
    struct Case {
        int channels;
        int bits;
        double rate;
        const char* format;   // libsndfile's major | minor format
        const char* convertOption;
    };
    // Covers 8, 16, 24 and 32 bits, and 1, 2 and 6 channels. Each convertOption keeps the AIFF at
    // the case's sample size.
    const Case cases[] = {
        {2, 16, 44100, "0x00160002", "-pcm16"},
        {1, 24, 48000, "0x00160003", "-pcm24"},
        {2, 32, 96000, "0x00160004", "-pcm32"},
        {6, 16, 22050, "0x00160002", "-pcm16"},
        {1, 8, 11025, "0x00160001", "-pcms8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        TempDir dir;
        const std::string path = dir.file("ours.sd2");
        const int frames = 1234;
        auto document = documentWith(c.channels, frames, c.rate, c.bits);
        std::string error;
        ASSERT_TRUE(document->writeToFile(path, "", &error)) << error;

        auto info = sndfileInfo(path);
        EXPECT_EQ(info["Format"], c.format);
        // sndfile-info prints the rate as a whole number, so the double is compared as integer
        // text.
        EXPECT_EQ(info["Sample Rate"], std::to_string(int(c.rate)));
        EXPECT_EQ(info["Channels"], std::to_string(c.channels));
        EXPECT_EQ(info["Frames"], std::to_string(frames));

        // libsndfile's samples, through an AIFF file it writes, are the ones we read back.
        SoundDocument ours;
        // The SD2 file is read back through our reader instead of using the in-memory document, so
        // the comparison covers our reader as well.
        ASSERT_TRUE(ours.readFromFile(path, "", &error)) << error;
        const std::string aiff = dir.file("back.aiff");
        ASSERT_EQ(runCommand("sndfile-convert " + std::string(c.convertOption) + " " + shellQuote(path) + " " +
                             shellQuote(aiff) + " 2>&1"),
                  0);
        SoundDocument back;
        ASSERT_TRUE(back.readFromFile(aiff, "", &error)) << error;
        ASSERT_EQ(back.numFrames(), frames);
        for (int t = 0; t < c.channels; ++t) {
            // Both sides are dereferenced directly, so a null result for any track would end the
            // test rather than fail an expectation.
            EXPECT_EQ(*back.sampleDataAtOffset(0, frames, t), *ours.sampleDataAtOffset(0, frames, t)) << t;
        }
    }
}

// sox synthesizes a WAVE file and libsndfile converts it to SD2. Our reading of the SD2 file must
// match our reading of the WAVE source in format, size and samples.
TEST(Sd2Interop, LibsndfileFilesOpenWithTheirFormatAndSamples)
{
    if (!libsndfileAvailable() || !toolAvailable("sox")) GTEST_SKIP() << "needs sndfile-convert and sox";
    struct Case {
        int channels;
        int bits;
        int rate;
        const char* option;
    };
    const Case cases[] = {
        {2, 16, 44100, "-pcm16"},
        {1, 24, 48000, "-pcm24"},
        {2, 32, 32000, "-pcm32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        const std::string wave = dir.file("source.wav");
        ASSERT_EQ(runCommand("sox -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -n -b " +
                             std::to_string(c.bits) + " " + shellQuote(wave) + " synth 3001s sine 440 sine 550 vol 0.5 2>&1"),
                  0);
        const std::string path = dir.file("theirs.sd2");
        ASSERT_EQ(runCommand("sndfile-convert " + std::string(c.option) + " " + shellQuote(wave) + " " + shellQuote(path) + " 2>&1"), 0);
        SoundDocument reference;
        SoundDocument document;
        std::string error;
        // The reference is the WAVE source as our own reader decodes it, so any WAVE reading error
        // shows up here too.
        ASSERT_TRUE(reference.readFromFile(wave, "", &error)) << error;
        ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
        EXPECT_EQ(document.fileType(), "Sound Designer II");
        EXPECT_EQ(document.sampleSize(), c.bits);
        // The rate is compared as an exact double, since 44100, 48000 and 32000 are whole numbers.
        EXPECT_EQ(document.sampleRate(), double(c.rate));
        ASSERT_EQ(int(document.countOfTracks()), c.channels);
        ASSERT_EQ(document.numFrames(), 3001);
        for (int t = 0; t < c.channels; ++t) {
            EXPECT_EQ(*document.sampleDataAtOffset(0, 3001, t), *reference.sampleDataAtOffset(0, 3001, t)) << t;
        }
    }
}
