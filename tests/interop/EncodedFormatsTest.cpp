// MP3, FLAC, Ogg Vorbis, Opus and MPEG-4 AAC files written by `aurovel-cli
// convert` from a WAVE file, checked with independent tools: lossless files hold
// the very samples sox reads from the source (and pass `flac -t`); lossy files
// decode with ffmpeg, and with our own reader, to exactly the frames that went in
// (the encoder delay and padding are recorded), with the 1 kHz tone's pitch and
// level. Options reach the file, tags survive, bad options are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "InteropSupport.h"
#include "TestSupport.h"
#include "document/SoundDocument.h"

using namespace aurovel;
using namespace aurovel::test;
using namespace aurovel::test::interop;

namespace {

// Every test but the bad-options one needs all three tools, since they synthesize the sources and
// check the outputs; without any one of them the test is skipped rather than failed.
bool haveTools()
{
    return toolAvailable("sox") && toolAvailable("ffmpeg") && toolAvailable("ffprobe");
}

// A 1 kHz sine at half scale in every channel, `frames` long.
bool writeTone(const std::string& path, int rate, int channels, int bits, int64_t frames)
{
    // The same rate and channel options go before the null input `-n` and before the output file,
    // so sox synthesizes at that format and writes it unchanged; e.g. rate 44100 and one channel
    // give " -r 44100 -c 1 ". The `s` suffix on the synth length counts samples per channel, so
    // the file holds exactly `frames` frames.
    const std::string format = " -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " ";
    return runCommand("sox" + format + "-n" + format + "-b " + std::to_string(bits) + " " + shellQuote(path) +
                      " synth " + std::to_string(frames) + "s sine 1000 vol 0.5 2>/dev/null") == 0;
}

// White noise at 16 bits, used where encoders must spend their whole bit budget because noise does
// not compress.
bool writeNoise(const std::string& path, int rate, int channels, int64_t frames)
{
    const std::string format = " -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " ";
    return runCommand("sox" + format + "-n" + format + "-b 16 " + shellQuote(path) + " synth " + std::to_string(frames) +
                      "s whitenoise vol 0.5 2>/dev/null") == 0;
}

// `options` is appended unquoted, so the shell splits it into separate arguments; an empty string
// just leaves a trailing space.
CliResult convert(const std::string& in, const std::string& out, const std::string& options = "")
{
    return cli("convert " + shellQuote(in) + " " + shellQuote(out) + " " + options);
}

std::string probeEntry(const std::string& path, const std::string& entries)
{
    std::string output;
    // With `nokey` and `noprint_wrappers` ffprobe prints bare values, one per line. The exit
    // status is ignored, so a failed probe yields an empty string, which then fails the caller's
    // comparison.
    runCommand("ffprobe -v error -show_entries " + entries + " -of default=noprint_wrappers=1:nokey=1 " +
                   shellQuote(path) + " 2>/dev/null",
               &output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

off_t fileSize(const std::string& path)
{
    struct stat st;
    // Returns -1 when the file does not exist, which is how the bad-options test proves no output
    // was written.
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Zero crossings upwards a second of the first channel, in the middle of the sound.
double frequencyOf(const std::vector<float>& samples, int channels, double rate)
{
    // Only the middle half of the first channel is counted, so encoder priming, padding and edge
    // transients are skipped. For 33333 frames at 44100 Hz the window is 8333..24999, which is
    // 16665 steps; a 1 kHz tone crosses upward about 378 times, giving 378 × 44100 / 16665 ≈
    // 1000.3 Hz.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    const size_t from = frames / 4, to = frames * 3 / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (samples[(i - 1) * channels] < 0 && samples[i * channels] >= 0) ++crossings;
    }
    // Crossings per sample step, scaled by the rate, give hertz; the window must span more than
    // one frame.
    return crossings * rate / static_cast<double>(to - from - 1);
}

double rmsOf(const std::vector<float>& samples, int channels)
{
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    double sum = 0;
    size_t n = 0;
    // Like `frequencyOf`, this uses the middle half of the frames, but it squares the samples of
    // every channel.
    for (size_t i = frames / 4; i < frames * 3 / 4; ++i) {
        for (int c = 0; c < channels; ++c, ++n) sum += samples[i * channels + c] * samples[i * channels + c];
    }
    // The max with 1 makes an empty input give 0 rather than 0/0.
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, n)));
}

// One conversion row, consisting of the source format, the CLI options, and what the output must
// probe and decode to.
struct EncodeCase {
    const char* name;
    const char* file;
    int rate;
    int bits;           // of the source WAVE
    int channels;
    const char* options;
    bool lossless;
    int storedBits;     // FLAC: bits_per_raw_sample
    int decodedRate;    // the file's rate (Opus: 48000)
    // FFmpeg 5.1 decodes the padding of the last AAC packet of an MPEG-4 file
    // and misses up to a Vorbis block; there the container's length (the edit
    // list, the last granule) is checked exactly and ffmpeg's decoding within a
    // packet. Our reader is exact but for Vorbis, whose decoding it takes from FFmpeg.
    bool ffmpegExact = true;
    // When false, our reader may come up short by at most 2048 frames instead of matching exactly.
    bool oursExact = true;
};

// Rows that leave out the trailing flags keep both at true; the Vorbis rows clear both, and the
// AAC rows clear only `ffmpegExact`.
const EncodeCase kCases[] = {
    {"flac 16 mono", "a.flac", 44100, 16, 1, "", true, 16, 44100},
    {"flac 24 stereo", "b.flac", 48000, 24, 2, "", true, 24, 48000},
    {"flac 16 made 24", "c.flac", 22050, 16, 2, "--option bits=24 --option level=8", true, 24, 22050},
    {"mp3 mono", "d.mp3", 44100, 16, 1, "", false, 0, 44100},
    {"mp3 stereo cbr", "e.mp3", 48000, 24, 2, "--bitrate 192k", false, 0, 48000},
    {"vorbis mono", "f.ogg", 22050, 16, 1, "", false, 0, 22050, false, false},
    {"vorbis stereo", "g.ogg", 44100, 24, 2, "--quality 3", false, 0, 44100, false, false},
    {"opus mono resampled", "h.opus", 44100, 16, 1, "", false, 0, 48000},
    {"opus stereo", "i.opus", 48000, 24, 2, "--bitrate 96k", false, 0, 48000},
    {"aac mono", "j.m4a", 44100, 16, 1, "", false, 0, 44100, false},
    {"aac stereo", "k.m4a", 48000, 24, 2, "--option bitrate=128000", false, 0, 48000, false},
};

} // namespace

TEST(EncodedFormats, DecodeToTheSamplesOrTheToneWithEveryFrame)
{
    if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg and ffprobe are needed";
    constexpr int64_t kFrames = 33333;   // not a multiple of any codec's frame
    for (const EncodeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string src = dir.file("src.wav");
        const std::string out = dir.file(c.file);
        ASSERT_TRUE(writeTone(src, c.rate, c.channels, c.bits, kFrames));
        const CliResult r = convert(src, out, c.options);
        ASSERT_EQ(r.status, 0) << r.out;

        const auto fields = probe(out);
        EXPECT_EQ(field(fields, "channels"), std::to_string(c.channels));
        EXPECT_EQ(field(fields, "sample_rate"), std::to_string(c.decodedRate));
        // A resampling encoder changes the expected length in proportion to the rates; for Opus
        // mono, 33333 × 48000 / 44100 = 36280.8 rounds to 36281.
        const int64_t expected = c.decodedRate == c.rate ? kFrames : std::llround(kFrames * double(c.decodedRate) / c.rate);

        if (c.lossless) {
            EXPECT_EQ(field(fields, "bits_per_raw_sample"), std::to_string(c.storedBits));
            std::vector<int32_t> ours, theirs;
            ASSERT_TRUE(decodeToInt32(soxDecodeCommand(out), ours));
            ASSERT_TRUE(decodeToInt32(soxDecodeCommand(src), theirs));
            // Same depth means the samples must match exactly; otherwise the values are compared
            // as fractions of full scale.
            if (c.bits == c.storedBits) {
                expectSameSamples(ours, theirs);
            } else {
                // Widened: 16-bit samples are read as multiples of 1/32767.
                ASSERT_EQ(ours.size(), theirs.size());
                for (size_t i = 0; i < ours.size(); ++i)
                    ASSERT_NEAR(ours[i] / 2147483648.0, theirs[i] / 2147483648.0, kScaleTolerance) << "sample " << i;
            }
            // `flac -t` verifies the stream's checksums; it only runs when that tool is installed.
            if (toolAvailable("flac")) EXPECT_EQ(runCommand("flac -s -t " + shellQuote(out) + " 2>/dev/null"), 0);
        } else {
            std::vector<float> decoded;
            ASSERT_TRUE(decodeWithFfmpeg(out, decoded));
            // ffmpeg's output is interleaved, so the float count divided by the channel count
            // gives frames.
            const auto decodedFrames = static_cast<int64_t>(decoded.size() / c.channels);
            if (c.ffmpegExact) {
                EXPECT_EQ(decodedFrames, expected) << "ffmpeg's frame count";
            } else {
                // `duration_ts` is the length the container declares, in stream time-base units,
                // so it must equal `expected` even when ffmpeg's own decode is off by up to 2048
                // frames.
                EXPECT_EQ(probeEntry(out, "stream=duration_ts"), std::to_string(expected)) << "the container's length";
                EXPECT_NEAR(static_cast<double>(decodedFrames), static_cast<double>(expected), 2048.0);
            }
            EXPECT_NEAR(frequencyOf(decoded, c.channels, c.decodedRate), 1000.0, 5.0);
            // A half-scale sine has an RMS of 0.5/√2 ≈ 0.354, so the decoded level must lie within
            // 0.5 dB of that.
            EXPECT_NEAR(20 * std::log10(rmsOf(decoded, c.channels) / (0.5 / std::sqrt(2.0))), 0.0, 0.5);
        }
        // Our reader: the same length, and the type the file was written as.
        SoundDocument document;
        std::string error;
        // The empty type string is passed as the type argument.
        ASSERT_TRUE(document.readFromFile(out, "", &error)) << error;
        if (c.oursExact) {
            EXPECT_EQ(document.numFrames(), expected) << "our reader's frame count";
        } else {
            // For Vorbis our reader may fall short of the written length but never exceed it.
            EXPECT_LE(document.numFrames(), expected);
            EXPECT_GE(document.numFrames(), expected - 2048);
        }
        EXPECT_EQ(document.countOfTracks(), static_cast<uint32_t>(c.channels));
        // Sample size is checked only for lossless files, whose stored depth is known.
        if (c.lossless) EXPECT_EQ(document.sampleSize(), c.storedBits);
    }
}

TEST(EncodedFormats, OptionsReachTheFile)
{
    if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg and ffprobe are needed";
    TempDir dir;
    const std::string noise = dir.file("noise.wav");
    // Three seconds of stereo noise at 44100 Hz.
    ASSERT_TRUE(writeNoise(noise, 44100, 2, 44100 * 3));
    // Bit rates within 10 %.
    struct BitRateCase {
        const char* file;
        const char* options;
        double bitRate;
    } const bitRates[] = {
        {"a.mp3", "--bitrate 128k", 128000},
        {"b.mp3", "--option mode=cbr --option bitrate=256000", 256000},
        {"c.m4a", "--bitrate 96k", 96000},
        {"d.opus", "--bitrate 64k", 64000},
        {"e.m4a", "", 192000},
        {"f.opus", "", 128000},
    };
    for (const BitRateCase& c : bitRates) {
        SCOPED_TRACE(c.file);
        const std::string out = dir.file(c.file);
        const CliResult r = convert(noise, out, c.options);
        ASSERT_EQ(r.status, 0) << r.out;
        // `atof` of an empty probe gives 0, which fails the 10 % check.
        const double measured = std::atof(probeEntry(out, "format=bit_rate").c_str());
        // Rows without options expect the converter's default rate: 192 kbit/s for .m4a and 128
        // kbit/s for .opus.
        EXPECT_NEAR(measured / c.bitRate, 1.0, 0.10) << measured;
    }
    // A 24-bit FLAC saved as FLAC again stays 24-bit; bits=16 makes it 16-bit.
    const std::string deep = dir.file("deep.wav");
    // 4410 frames is a tenth of a second at 24 bits.
    ASSERT_TRUE(writeTone(deep, 44100, 2, 24, 4410));
    ASSERT_EQ(convert(deep, dir.file("deep.flac")).status, 0);
    // A FLAC-to-FLAC convert with no options must keep the 24-bit depth read from `deep.flac`.
    ASSERT_EQ(convert(dir.file("deep.flac"), dir.file("again.flac")).status, 0);
    EXPECT_EQ(probeEntry(dir.file("again.flac"), "stream=bits_per_raw_sample"), "24");
    ASSERT_EQ(convert(dir.file("deep.flac"), dir.file("shallow.flac"), "--option bits=16").status, 0);
    EXPECT_EQ(probeEntry(dir.file("shallow.flac"), "stream=bits_per_raw_sample"), "16");

    // Qualities and levels: the better setting makes the larger file.
    struct SizeCase {
        const char* bigger;
        const char* smaller;
        const char* biggerOptions;
        const char* smallerOptions;
    } const sizes[] = {
        {"q0.mp3", "q9.mp3", "--quality 0", "--quality 9"},
        {"q10.ogg", "q-1.ogg", "--quality 10", "--quality=-1"},
        {"l0.flac", "l8.flac", "--option level=0", "--option level=8"},
    };
    const std::string tone = dir.file("tone.wav");
    ASSERT_TRUE(writeTone(tone, 44100, 2, 16, 44100));
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(c.bigger);
        ASSERT_EQ(convert(tone, dir.file(c.bigger), c.biggerOptions).status, 0);
        ASSERT_EQ(convert(tone, dir.file(c.smaller), c.smallerOptions).status, 0);
        // A missing output gives -1, so a failed write on either side shows up here as well.
        EXPECT_GT(fileSize(dir.file(c.bigger)), fileSize(dir.file(c.smaller)));
    }
}

TEST(EncodedFormats, TagsRoundTripThroughConvert)
{
    if (!haveTools()) GTEST_SKIP() << "sox, ffmpeg and ffprobe are needed";
    TempDir dir;
    const std::string src = dir.file("src.flac");
    // A 0.5 s, 440 Hz FLAC from ffmpeg's lavfi source, tagged with a non-ASCII title so each
    // writer's text encoding is exercised.
    ASSERT_EQ(runCommand("ffmpeg -v error -f lavfi -i sine=f=440:d=0.5 -metadata title='Ünder Way' -metadata "
                         "artist=Someone -metadata album='A Record' -metadata date=2024 -c:a flac " +
                         shellQuote(src) + " 2>/dev/null"),
              0);
    for (const char* file : {"a.mp3", "b.ogg", "c.opus", "d.m4a", "e.flac"}) {
        SCOPED_TRACE(file);
        const std::string out = dir.file(file);
        const CliResult r = convert(src, out);
        ASSERT_EQ(r.status, 0) << r.out;
        // Depending on the container, tags may appear at format level or at stream level; asking
        // for both and searching the joined text accepts either.
        const std::string tags = probeEntry(out, "format_tags=title,artist,album,date:stream_tags=title,artist,album,date");
        for (const char* value : {"Ünder Way", "Someone", "A Record", "2024"})
            EXPECT_NE(tags.find(value), std::string::npos) << value << " in\n" << tags;
    }
}

TEST(EncodedFormats, BadOptionsAreRefusedNamingTheOption)
{
    TempDir dir;
    const std::string src = dir.file("src.wav");
    // The directory is created before the skip check, which is harmless.
    if (!toolAvailable("sox")) GTEST_SKIP() << "sox is needed";
    ASSERT_TRUE(writeTone(src, 44100, 1, 16, 1000));
    struct BadCase {
        const char* file;
        const char* options;
        const char* named;
    } const cases[] = {
        {"a.mp3", "--bitrate 0", "bitrate"},
        {"a.mp3", "--bitrate fast", "bitrate"},
        {"a.mp3", "--quality 42", "quality"},
        {"a.mp3", "--option mode=abr", "mode"},
        {"a.flac", "--option level=9", "level"},
        {"a.flac", "--option bits=20", "bits"},
        {"a.flac", "--option level=2.5", "level"},
        {"a.flac", "--quality 5", "quality"},
        {"a.opus", "--option speed=3", "speed"},
        {"a.opus", "--option bitrate", "--option"},
        {"a.m4a", "--bitrate 2M", "bitrate"},
        {"a.wav", "--quality 5", "quality"},
    };
    // Each row pairs an output type with an option it must reject, plus the word the error message
    // has to contain.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.options);
        const std::string out = dir.file(c.file);
        const CliResult r = convert(src, out, c.options);
        // Status 2 is the refusal of an option, as distinct from 0 for success.
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;
        // The refusal must be a single line of output.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        // Refused options must leave no output file, not even an empty one.
        EXPECT_EQ(fileSize(out), -1) << "nothing is written";
    }
}
