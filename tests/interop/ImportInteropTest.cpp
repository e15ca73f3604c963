// The movie importer against files that ffmpeg and sox write, and real files:
// each opens with the right type, channels, rate and sample size, lasts as long
// as the sound that was encoded (the encoder delay and padding dropped), and
// decodes to what ffmpeg decodes. Streams cut short keep what was decoded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../file/AiffTestHelpers.h"
#include "../file/SoundResourceBuilder.h"
#include "TestSupport.h"
#include "document/SoundDocument.h"
#include "file/Mp3File.h"
#include "platform/appledouble/ResourceFile.h"
#include "platform/appledouble/ResourceFork.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Chooses the number the first test compares the document's frame count with; the switch in that
// test turns each value into a count.
enum class Length {
    Source,          // the frames of the sound that was encoded
    FfmpegDecode,    // all that ffmpeg decodes (no gapless information in the file)
    Fixed,           // the case's own number
};

// One row of the table: how to get a file, and what the document must report once it has opened
// it. The channels field is also what ffprobe must report, since the test asserts both against it.
struct ImportCase {
    const char* name;
    const char* file;        // written in the test folder, or a corpus file name
    const char* make;        // shell command; {src} is the source WAVE, {out} the file; empty: corpus
    int channels;            // of the source WAVE
    int rate;
    const char* type;        // document type when opened by extension
    int32_t sampleSize;
    Length length;
    // With Length::Fixed a zero here makes the test fall back to the source length.
    int64_t frames = 0;      // Length::Fixed
    int outChannels = 0;     // when the file has another count than the source
};

// Each command turns a source WAVE of the row's channels and rate into {out}. Rows with an empty
// command read the named corpus file instead and are skipped when there is no corpus. The float,
// mu-law and a-law Sun rows expect a sample size of 16, not their stored width. The ADTS row takes
// its length from ffmpeg, because nothing in that stream tells where the sound ends.
const ImportCase kCases[] = {
    {"mp3 stereo cbr", "a.mp3", "ffmpeg -v error -i {src} -c:a libmp3lame -b:a 128k {out}", 2, 44100, "MP3 Audio", 16, Length::Source},
    {"mp3 mono vbr 22050", "b.mp3", "ffmpeg -v error -i {src} -c:a libmp3lame -q:a 4 {out}", 1, 22050, "MP3 Audio", 16, Length::Source},
    {"mp3 48k with id3 tag", "c.mp3", "ffmpeg -v error -i {src} -c:a libmp3lame -b:a 192k -id3v2_version 3 -metadata title=Take {out}", 2, 48000, "MP3 Audio", 16, Length::Source},
    {"mp3 named .dat", "d.dat", "ffmpeg -v error -i {src} -c:a libmp3lame -b:a 96k -f mp3 {out}", 1, 32000, "MP3 Audio", 16, Length::Source},
    {"m4a aac stereo", "e.m4a", "ffmpeg -v error -i {src} -c:a aac -b:a 128k {out}", 2, 44100, "MPEG-4 AAC Audio", 16, Length::Source},
    {"m4a aac mono 48k", "f.m4a", "ffmpeg -v error -i {src} -c:a aac -b:a 64k {out}", 1, 48000, "MPEG-4 AAC Audio", 16, Length::Source},
    {"m4a faststart", "g.m4a", "ffmpeg -v error -i {src} -c:a aac -movflags +faststart {out}", 2, 32000, "MPEG-4 AAC Audio", 16, Length::Source},
    {"mov aac after a longer video", "h.mov", "ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=10:duration=3 -i {src} -map 0:v -map 1:a -c:v mpeg4 -c:a aac {out}", 2, 44100, "QuickTime Movie", 16, Length::Source},
    {"mov pcm 16-bit", "i.mov", "ffmpeg -v error -i {src} -c:a pcm_s16be {out}", 2, 22050, "QuickTime Movie", 16, Length::Source},
    {"mov pcm 24-bit", "j.mov", "ffmpeg -v error -i {src} -c:a pcm_s24be {out}", 1, 96000, "QuickTime Movie", 24, Length::Source},
    {"mp4 aac", "k.mp4", "ffmpeg -v error -i {src} -c:a aac {out}", 1, 44100, "QuickTime Movie", 16, Length::Source},
    {"adts aac", "l.aac", "ffmpeg -v error -i {src} -c:a aac -f adts {out}", 2, 44100, "MPEG-4 AAC Audio", 16, Length::FfmpegDecode},
    {"sun 16-bit", "m.au", "sox {src} {out}", 2, 44100, "Sun Audio", 16, Length::Source},
    {"sun mu-law", "n.au", "sox {src} -e u-law {out}", 1, 8000, "Sun Audio", 16, Length::Source},
    {"sun 8-bit", "o.au", "sox {src} -e signed -b 8 {out}", 1, 11025, "Sun Audio", 8, Length::Source},
    {"sun 24-bit", "p.au", "sox {src} -b 24 {out}", 2, 48000, "Sun Audio", 24, Length::Source},
    {"sun float", "q.au", "sox {src} -e floating-point {out}", 1, 16000, "Sun Audio", 16, Length::Source},
    {"sun a-law named .snd", "r.snd", "sox {src} -t au -e a-law {out}", 1, 8000, "Sun Audio", 16, Length::Source},
    {"voice memo", "Apple_voice_memo.m4a", "", 1, 48000, "MPEG-4 AAC Audio", 16, Length::Fixed, 48000},
};

// The static is initialised on the first call, so the tools are probed once per process and later
// calls only read the cached answer.
bool toolsAvailable()
{
    static const bool available = toolAvailable("ffmpeg") && toolAvailable("sox");
    return available;
}

// Every occurrence of each placeholder is replaced, {src} first and then {out}, because each find
// starts again from the beginning. For example "-i {src} {out}" becomes "-i " + shellQuote(src) +
// " " + shellQuote(out).
std::string substitute(std::string command, const std::string& src, const std::string& out)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{src}", src}, {"{out}", out}}) {
        for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), shellQuote(value));
    }
    return command;
}

// A source sound with something in every channel: tones at different pitches,
// a little under full scale, an odd number of frames.
std::string makeSource(const TempDir& dir, int channels, int rate, int64_t frames)
{
    // The name depends only on channels and rate, so a later call with the same pair writes to the
    // same path again.
    const std::string path = dir.file("source-" + std::to_string(channels) + "-" + std::to_string(rate) + ".wav");
    // The "s" suffix makes sox read the length in samples, not seconds. Channel c gets a sine at
    // 330 + 110·c Hz: 330 Hz on the first channel and 440 Hz on the second.
    std::string synth = "synth " + std::to_string(frames) + "s";
    for (int c = 0; c < channels; ++c) synth += " sine " + std::to_string(330 + 110 * c);
    // -n tells sox there is no input file, so the synth effect makes the whole sound. vol 0.7
    // keeps the peaks under full scale. EXPECT rather than ASSERT lets the path be returned even
    // when sox fails.
    EXPECT_EQ(runCommand("sox -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -n -b 16 " +
                         shellQuote(path) + " " + synth + " vol 0.7 2>/dev/null"),
              0);
    return path;
}

// ffmpeg's decoding of the file's first audio stream, interleaved floats.
std::vector<float> ffmpegDecode(const std::string& path, int* channels = nullptr)
{
    std::string output;
    // Raw 32-bit little-endian floats of the first audio stream come back on standard output.
    EXPECT_EQ(runCommand("ffmpeg -v error -i " + shellQuote(path) + " -map 0:a:0 -f f32le - 2>/dev/null", &output), 0);
    // Integer division drops any trailing bytes that do not make up a whole float.
    std::vector<float> samples(output.size() / 4);
    std::memcpy(samples.data(), output.data(), samples.size() * 4);
    if (channels) {
        std::string probe;
        // -map 0:a:0 above and a:0 here name the same stream, so the channel count matches the
        // samples. atoi yields 0 when ffprobe prints nothing usable.
        runCommand("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 " + shellQuote(path),
                   &probe);
        *channels = std::atoi(probe.c_str());
    }
    return samples;
}

// A sample ffmpeg decoded to float, on the scale the document gives the
// integers a decoder hands over (1/127 and 1/32767 where ffmpeg uses 1/128 and
// 1/32768); decoders of floats need no change.
double onOurScale(double reference, const std::string& decoder)
{
    // An 8-bit peak of 127 decodes in ffmpeg to 127/128. Multiplying by 128/127 gives 1.0, which
    // is 127/127 on the document's scale.
    if (decoder == "pcm_u8" || decoder == "pcm_s8") return reference * (128.0 / 127.0);
    // rfind(prefix, 0) == 0 is a starts-with test. Every pcm_s16 variant, both companded codecs
    // and every ADPCM decoder count as 16-bit. For example 32767/32768 ≈ 0.99997 becomes exactly
    // 1.0.
    const bool sixteenBits = decoder.rfind("pcm_s16", 0) == 0 || decoder == "pcm_mulaw" || decoder == "pcm_alaw" ||
                             decoder.rfind("adpcm_", 0) == 0;
    // Any other decoder, such as 24-bit PCM or the floating-point decoders, is compared unchanged.
    return sixteenBits ? reference * (32768.0 / 32767.0) : reference;
}

int64_t ffmpegAudioFrames(const std::string& path)
{
    int channels = 0;
    const auto samples = ffmpegDecode(path, &channels);
    // Zero when ffprobe gave no channel count, so the division cannot fault.
    return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
}

} // namespace

TEST(ImportInterop, FilesFromOtherProgramsOpenAtTheirTrueLengthAndDecodeAsFfmpegDoes)
{
    if (!toolsAvailable()) GTEST_SKIP() << "needs ffmpeg and sox";
    TempDir dir;
    // Every generated row encodes this many frames, and Length::Source rows must open at exactly
    // this count.
    const int64_t sourceFrames = 70001;
    for (const ImportCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string path;
        // An empty command has '\0' as its first character, which marks a corpus row.
        if (*c.make) {
            path = dir.file(c.file);
            const std::string source = makeSource(dir, c.channels, c.rate, sourceFrames);
            ASSERT_EQ(runCommand(substitute(c.make, source, path) + " 2>/dev/null"), 0);
        } else {
            // Corpus rows are skipped quietly rather than failing when there is no corpus.
            if (!corpusAvailable()) continue;
            path = corpusPath(c.file);
        }

        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
        EXPECT_EQ(document.fileType(), c.type);
        // Compared with the source channels, so the document must show one track per channel.
        EXPECT_EQ(int(document.countOfTracks()), c.channels);
        EXPECT_EQ(document.sampleRate(), double(c.rate));
        EXPECT_EQ(document.sampleSize(), c.sampleSize);
        auto file = std::dynamic_pointer_cast<Mp3File>(document.audioFile());
        // Every row, the Sun and QuickTime files included, must be held by an Mp3File. An ASSERT
        // failure here returns from the whole test, so the rows after it are not checked.
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->warning().empty()) << file->warning();

        int ffmpegChannels = 0;
        const std::vector<float> reference = ffmpegDecode(path, &ffmpegChannels);
        // Interleaved indexing below relies on ffmpeg's channel count matching the row.
        ASSERT_EQ(ffmpegChannels, c.channels);
        const int64_t referenceFrames = static_cast<int64_t>(reference.size()) / c.channels;
        int64_t expected = 0;
        switch (c.length) {
        case Length::Source: expected = sourceFrames; break;
        case Length::FfmpegDecode: expected = referenceFrames; break;
        // With frames = 48000 the voice memo row expects 48000.
        case Length::Fixed: expected = c.frames > 0 ? c.frames : sourceFrames; break;
        }
        ASSERT_EQ(document.numFrames(), expected);
        // Both start at the same sample; ffmpeg may run on into the padding.
        ASSERT_GE(referenceFrames, expected);
        for (int t = 0; t < c.channels; ++t) {
            // The cast to int32_t holds here because 70001 frames fit easily.
            const auto ours = *document.sampleDataAtOffset(0, static_cast<int32_t>(expected), t);
            double worst = 0.0;
            for (int64_t i = 0; i < expected; ++i) {
                // Interleaved layout: in stereo, frame 10 of track 1 is reference[21].
                const double theirs = onOurScale(reference[size_t(i * c.channels + t)], file->codecName());
                worst = std::max(worst, std::fabs(double(ours[size_t(i)]) - theirs));
            }
            // The tolerance allows only float rounding, so the two decodes must agree sample for
            // sample.
            EXPECT_LE(worst, 1e-6) << "track " << t;
        }
    }
}

TEST(ImportInterop, StreamsCutShortKeepWhatWasDecodedAndSaySo)
{
    if (!toolsAvailable()) GTEST_SKIP() << "needs ffmpeg and sox";
    TempDir dir;
    // Five seconds of stereo, 220500 frames.
    const std::string source = makeSource(dir, 2, 44100, 5 * 44100);
    struct Case {
        const char* file;
        const char* make;
        const char* warning;
    };
    const Case cases[] = {
        {"cut.mp3", "ffmpeg -v error -i {src} -c:a libmp3lame -b:a 128k {out}", "the file ends early"},
        {"cut.m4a", "ffmpeg -v error -i {src} -c:a aac -movflags +faststart {out}", "the file ends early"},
        {"cut.au", "sox {src} {out}", "the file ends early"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string whole = dir.file(std::string("whole-") + c.file);
        ASSERT_EQ(runCommand(substitute(c.make, source, whole) + " 2>/dev/null"), 0);
        Bytes bytes = readFileBytes(whole);
        // Keeps the first two fifths of the bytes, so 1000 bytes become 400. The cut falls inside
        // the sound data, with the headers intact.
        bytes.resize(bytes.size() * 2 / 5);
        const std::string path = dir.file(c.file);
        writeFileBytes(path, bytes);

        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
        auto file = std::dynamic_pointer_cast<Mp3File>(document.audioFile());
        ASSERT_TRUE(file);
        EXPECT_NE(file->warning().find(c.warning), std::string::npos) << file->warning();
        // About two fifths of the sound, all of it what ffmpeg decodes too.
        EXPECT_GT(document.numFrames(), 5 * 44100 / 3);
        EXPECT_LT(document.numFrames(), 5 * 44100 / 2);
        const std::vector<float> reference = ffmpegDecode(path);
        // Compares only as far as both decodes reach. ffmpeg's count is floats / 2 because the
        // source is stereo.
        const int64_t n = std::min<int64_t>(document.numFrames(), int64_t(reference.size() / 2));
        // Only the left track is checked against ffmpeg.
        const auto left = *document.sampleDataAtOffset(0, static_cast<int32_t>(n), 0);
        for (int64_t i = 0; i < n; ++i)
            ASSERT_NEAR(left[size_t(i)], onOurScale(reference[size_t(2 * i)], file->codecName()), 1e-6) << i;
    }
}

TEST(ImportInterop, System7ImaSoundsDecodeAsFfmpegDecodesTheSamePackets)
{
    if (!toolsAvailable()) GTEST_SKIP() << "needs ffmpeg and sox";
    TempDir dir;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string source = makeSource(dir, channels, 22050, 6400);
        const std::string aifc = dir.file("ima.aifc");
        ASSERT_EQ(runCommand("ffmpeg -v error -y -i " + shellQuote(source) + " -c:a adpcm_ima_qt -f aiff " +
                             shellQuote(aifc) + " 2>/dev/null"),
                  0);
        // The packets of the SSND chunk, in a compressed sound header.
        const Bytes file = readFileBytes(aifc);
        // The whole file as a string, so the chunk can be found by searching for its ID.
        const std::string all(file.begin(), file.end());
        const size_t ssnd = all.find("SSND");
        ASSERT_NE(ssnd, std::string::npos);
        // The chunk size is the big-endian word after the four-byte ID.
        const uint32_t size = readBE32(file.data() + ssnd + 4);
        // Data starts after the 8-byte chunk header and the SSND chunk's 4-byte offset and 4-byte
        // block size fields, and ends where the chunk size says.
        const Bytes packets(file.begin() + long(ssnd) + 16, file.begin() + long(ssnd) + 8 + long(size));
        // Each QuickTime IMA packet is 34 bytes per channel: a 2-byte header and 64 samples in 32
        // bytes. In stereo, 6400 frames give 100 packets in 6800 bytes.
        const uint32_t count = static_cast<uint32_t>(packets.size() / (34 * channels));
        const std::string sound = dir.file("Sound" + std::to_string(channels));
        // The data fork stays empty; the sound lives only in the resource fork written next to it.
        writeFileBytes(sound, {});
        ResourceFork fork;
        fork.addResource(fourCC("snd "), 128,
                         soundResourceFormat1(compressedSoundHeader(uint32_t(channels), count, 22050, "ima4", -1, 16, packets)));
        // sfil is the classic Mac file type of a System 7 sound file.
        ASSERT_TRUE(ResourceFile::writeCompanion(sound, fork, fourCC("sfil"), fourCC("movr")));

        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(sound, "", &error)) << error;
        EXPECT_EQ(document.fileType(), "System 7 Sound");
        // Each packet decodes to 64 frames, so 100 packets give 6400.
        EXPECT_EQ(document.numFrames(), int64_t(count) * 64);
        const std::vector<float> reference = ffmpegDecode(aifc);
        // ffmpeg must have decoded at least as many frames as the document holds before the two
        // are compared.
        ASSERT_GE(reference.size(), size_t(count) * 64 * channels);
        for (int t = 0; t < channels; ++t) {
            const auto ours = *document.sampleDataAtOffset(0, static_cast<int32_t>(count * 64), t);
            for (size_t i = 0; i < ours.size(); ++i)
                ASSERT_NEAR(ours[i], onOurScale(reference[i * channels + t], "adpcm_ima_qt"), 1e-7) << t << " " << i;
        }
    }
}

TEST(ImportInterop, TheCorpusMoviesBehaveAsTheManifestSays)
{
    if (!corpusAvailable()) GTEST_SKIP() << "no corpus";
    SoundDocument memo;
    std::string error;
    ASSERT_TRUE(memo.readFromFile(corpusPath("Apple_voice_memo.m4a"), "", &error)) << error;
    EXPECT_EQ(memo.numFrames(), 48000);   // the track's length; 49152 are coded
    EXPECT_EQ(memo.countOfTracks(), 1u);
    EXPECT_EQ(memo.sampleRate(), 48000.0);
    // ffmpeg decodes every coded frame, 1152 more than the track's stated length that the document
    // keeps.
    if (toolAvailable("ffmpeg")) EXPECT_EQ(ffmpegAudioFrames(corpusPath("Apple_voice_memo.m4a")), 49152);

    SoundDocument silent;
    // A movie with only a video track must fail to open and report what it holds instead.
    EXPECT_FALSE(silent.readFromFile(corpusPath("sample_640x360_no_audio.mov"), "", &error));
    EXPECT_EQ(error, "the movie has no audio track (it holds 1 video track)");
}
