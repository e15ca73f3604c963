// FLAC, Ogg Vorbis, Opus, WavPack, CAF and Wave64 files that ffmpeg and sox
// write open as their own types (RF64 opens as WAVE, read in place): the type's name, the channels, the source's
// sample size for lossless sound (floats stay floats), every frame, and for
// lossless sound the very samples ffmpeg decodes. Their tags, and those of
// WAVE and AIFF files, show in `info --json`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "document/SoundDocument.h"
#include "file/Metadata.h"
#include "file/Mp3File.h"
#include "file/WaveFile.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Each FormatCase row drives one conversion. makeSource synthesizes a WAVE with sox, substitute
// fills in the row's command, and the tool writes the file. SoundDocument then opens it with an
// empty type, so the type must come from the extension or the header. The type name, channels,
// sample size, float flag and frame count are checked, and lossless rows are compared track by
// track with ffmpeg's f32le or s32le decoding. Further tests cover RF64 read as WAVE, the tags
// shown by info --json, and cut or malformed files.
struct FormatCase {
    const char* name;
    const char* file;        // written in the test folder
    const char* tool;        // the program that writes it (the row is skipped without it)
    const char* make;        // {src} is the source WAVE, {out} the file
    int channels;
    int bits;                // of the source WAVE
    // Picks a floating-point source and exact float comparison. It must also agree with whether
    // kFloatSampleSizeKey is positive.
    bool floats;             // the source holds 32-bit floats
    const char* type;        // the document type, by extension or by header
    int32_t sampleSize;      // what the document reports
    bool lossless;           // samples equal ffmpeg's decoding
};

// A row whose tool is missing is skipped without failing. Each row has its own file name, so all
// outputs and sources sit side by side in one TempDir. Lossy rows (Vorbis, Opus) are held only to
// ffmpeg's frame count.
const FormatCase kCases[] = {
    {"flac 16 mono", "a.flac", "ffmpeg", "ffmpeg -v error -i {src} -c:a flac {out}", 1, 16, false, "FLAC Audio", 16, true},
    {"flac 24 stereo", "b.flac", "ffmpeg", "ffmpeg -v error -i {src} -c:a flac {out}", 2, 24, false, "FLAC Audio", 24, true},
    {"flac by the flac tool", "c.flac", "flac", "flac -s -o {out} {src}", 2, 16, false, "FLAC Audio", 16, true},
    {"flac named .wav", "d.wav", "ffmpeg", "ffmpeg -v error -i {src} -c:a flac -f flac {out}", 2, 16, false, "FLAC Audio", 16, true},
    {"wavpack 16 stereo", "e.wv", "ffmpeg", "ffmpeg -v error -i {src} -c:a wavpack {out}", 2, 16, false, "WavPack Audio", 16, true},
    // ffmpeg's WavPack encoder stores 24-bit sound as 32-bit samples, and says so.
    {"wavpack 24 mono", "f.wv", "ffmpeg", "ffmpeg -v error -i {src} -c:a wavpack {out}", 1, 24, false, "WavPack Audio", 32, true},
    {"wavpack float", "g.wv", "ffmpeg", "ffmpeg -v error -i {src} -c:a wavpack {out}", 2, 32, true, "WavPack Audio", 32, true},
    {"caf 16 mono", "h.caf", "ffmpeg", "ffmpeg -v error -i {src} -c:a pcm_s16be {out}", 1, 16, false, "Core Audio Format", 16, true},
    {"caf 24 stereo", "i.caf", "ffmpeg", "ffmpeg -v error -i {src} -c:a pcm_s24le {out}", 2, 24, false, "Core Audio Format", 24, true},
    {"caf float", "j.caf", "ffmpeg", "ffmpeg -v error -i {src} -c:a pcm_f32be {out}", 2, 32, true, "Core Audio Format", 32, true},
    {"wave64 16 stereo", "k.w64", "sox", "sox {src} {out}", 2, 16, false, "Wave64 Audio", 16, true},
    {"wave64 24 mono", "l.w64", "sox", "sox {src} {out}", 1, 24, false, "Wave64 Audio", 24, true},
    {"wave64 float", "m.w64", "ffmpeg", "ffmpeg -v error -i {src} -c:a pcm_f32le {out}", 2, 32, true, "Wave64 Audio", 32, true},
    {"ogg vorbis stereo", "p.ogg", "ffmpeg", "ffmpeg -v error -i {src} -c:a libvorbis -q:a 3 {out}", 2, 16, false, "Ogg Vorbis Audio", 16, false},
    {"opus mono", "q.opus", "ffmpeg", "ffmpeg -v error -i {src} -c:a libopus -b:a 48k {out}", 1, 16, false, "Opus Audio", 16, false},
    // Told by the header when the extension names another type.
    {"opus named .ogg", "r.ogg", "ffmpeg", "ffmpeg -v error -i {src} -c:a libopus {out}", 2, 16, false, "Opus Audio", 16, false},
    {"vorbis named .opus", "s.opus", "ffmpeg", "ffmpeg -v error -i {src} -c:a libvorbis -f ogg {out}", 1, 16, false, "Ogg Vorbis Audio", 16, false},
    {"wavpack named .flac", "t.flac", "ffmpeg", "ffmpeg -v error -i {src} -c:a wavpack -f wv {out}", 2, 16, false, "WavPack Audio", 16, true},
};

std::string substitute(std::string command, const std::string& src, const std::string& out)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{src}", src}, {"{out}", out}}) {
        // Replaces every occurrence until find returns npos, so a template may use a placeholder
        // more than once.
        for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), shellQuote(value));
    }
    return command;
}

// Tones a little under full scale, one pitch per channel, an odd number of frames.
std::string makeSource(const TempDir& dir, const FormatCase& c, int rate, int64_t frames)
{
    // Named after the row's file, so rows sharing the TempDir never overwrite each other's
    // sources.
    const std::string path = dir.file(std::string("source-") + c.file + ".wav");
    std::string synth = "synth " + std::to_string(frames) + "s";
    // Channel ch plays 330 + 110·ch Hz, e.g. 330 and 440 for stereo, so swapped channels would
    // show as mismatches.
    for (int ch = 0; ch < c.channels; ++ch) synth += " sine " + std::to_string(330 + 110 * ch);
    // EXPECT, not ASSERT, because ASSERT cannot return from a function that returns a value. After
    // a failed synth the path is still returned, and the conversion command then fails.
    EXPECT_EQ(runCommand("sox -r " + std::to_string(rate) + " -c " + std::to_string(c.channels) + " -n -b " +
                         std::to_string(c.bits) + " -e " + (c.floats ? "floating-point " : "signed ") +
                         shellQuote(path) + " " + synth + " vol 0.7 2>/dev/null"),
              0);
    return path;
}

template <typename T>
std::vector<T> ffmpegDecode(const std::string& path, const char* format)
{
    std::string output;
    // Decodes only the first audio stream. -nostdin keeps ffmpeg from reading the terminal.
    EXPECT_EQ(runCommand("ffmpeg -nostdin -v error -i " + shellQuote(path) + " -map 0:a:0 -f " + format + " - 2>/dev/null",
                         &output),
              0);
    std::vector<T> samples(output.size() / sizeof(T));
    // The raw bytes are copied without swapping, so the little-endian f32le and s32le formats line
    // up with T only on a little-endian host.
    std::memcpy(samples.data(), output.data(), samples.size() * sizeof(T));
    return samples;
}

// A document sample as ffmpeg's left-justified 32-bit integer: 16-bit samples
// are held in steps of 1/32767, wider ones in steps of 2^-31.
int64_t asInt32(float sample, int32_t bits)
{
    // For example, 0.5 gives lround(16383.5) = 16384, and 16384 × 65536 = 1073741824, which is
    // ffmpeg's s32 value for the 16-bit sample 16384.
    if (bits == 16) return std::lround(double(sample) * 32767.0) * 65536;
    // Wider samples scale by 2^31, so 0.5 again gives 1073741824.
    return std::llround(double(sample) * 2147483648.0);
}

} // namespace

TEST(DecodedFormats, OpenAsTheirOwnTypesAtTheirSampleSizeAndDecodeAsFfmpegDoes)
{
    if (!toolAvailable("ffmpeg") || !toolAvailable("sox")) GTEST_SKIP() << "needs ffmpeg and sox";
    TempDir dir;
    const int rate = 44100;
    const int64_t sourceFrames = 9001;
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // continue, not GTEST_SKIP, so the rows whose tool exists still run.
        if (!toolAvailable(c.tool)) continue;
        const std::string path = dir.file(c.file);
        const std::string source = makeSource(dir, c, rate, sourceFrames);
        ASSERT_EQ(runCommand(substitute(c.make, source, path) + " 2>/dev/null"), 0);

        SoundDocument document;
        std::string error;
        // An empty type string leaves detection to extension and header, which the misnamed rows
        // depend on.
        ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
        EXPECT_EQ(document.fileType(), c.type);
        EXPECT_EQ(int(document.countOfTracks()), c.channels);
        EXPECT_EQ(document.sampleSize(), c.sampleSize);
        auto file = std::dynamic_pointer_cast<Mp3File>(document.audioFile());
        ASSERT_TRUE(file);
        // Every file here must decode whole, so any warning fails the row.
        EXPECT_TRUE(file->warning().empty()) << file->warning();
        // A positive float sample size must be reported exactly for the float rows.
        EXPECT_EQ(metadataDouble(file->metadata(), kFloatSampleSizeKey) > 0, c.floats);

        const auto floats = ffmpegDecode<float>(path, "f32le");
        // The samples are interleaved, so dividing by channels gives frames, e.g. 18002 stereo
        // floats make 9001 frames.
        const int64_t ffmpegFrames = int64_t(floats.size()) / c.channels;
        // Lossless rows must give back the source's count. Lossy rows are held to ffmpeg's own
        // count instead.
        EXPECT_EQ(document.numFrames(), c.lossless ? sourceFrames : ffmpegFrames);
        if (!c.lossless) continue;
        ASSERT_EQ(ffmpegFrames, sourceFrames);
        const auto integers = ffmpegDecode<int32_t>(path, "s32le");
        for (int t = 0; t < c.channels; ++t) {
            // One track's floats for frames 0 through sourceFrames - 1.
            const auto ours = *document.sampleDataAtOffset(0, static_cast<int32_t>(sourceFrames), t);
            int64_t mismatches = 0;
            for (int64_t i = 0; i < sourceFrames; ++i) {
                // Frame i of track t sits at i × channels + t, so frame 3 of track 1 in stereo is
                // at index 7.
                const size_t at = size_t(i * c.channels + t);
                // Float rows must equal ffmpeg's floats exactly. Integer rows meet on the 32-bit
                // scale through asInt32, with the size the document reports, e.g. 32 for the
                // 24-bit WavPack row.
                const bool same = c.floats ? ours[size_t(i)] == floats[at]
                                           : asInt32(ours[size_t(i)], c.sampleSize) == int64_t(integers[at]);
                // Every mismatch is counted, but only the first three per track are printed.
                if (!same && ++mismatches <= 3) {
                    ADD_FAILURE() << "track " << t << " frame " << i << ": ours " << ours[size_t(i)] << ", ffmpeg's "
                                  << floats[at] << " / " << integers[at];
                }
            }
            EXPECT_EQ(mismatches, 0) << "track " << t;
        }
    }
}

TEST(DecodedFormats, Rf64FilesOpenAsWaveReadInPlace)
{
    if (!toolAvailable("ffmpeg") || !toolAvailable("sox")) GTEST_SKIP() << "needs ffmpeg and sox";
    TempDir dir;
    const int64_t sourceFrames = 9001;
    const FormatCase cases[] = {
        {"rf64 16 stereo", "n.rf64", "ffmpeg", "ffmpeg -v error -i {src} -rf64 always -f wav {out}", 2, 16, false, "Wave Audio", 16, true},
        {"rf64 24 named .wav", "o.wav", "ffmpeg", "ffmpeg -v error -i {src} -c:a pcm_s24le -rf64 always {out}", 2, 24, false, "Wave Audio", 24, true},
        {"rf64 float mono", "p.wav", "ffmpeg", "ffmpeg -v error -i {src} -c:a pcm_f32le -rf64 always {out}", 1, 32, true, "Wave Audio", 32, true},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.file);
        ASSERT_EQ(runCommand(substitute(c.make, makeSource(dir, c, 44100, sourceFrames), path) + " 2>/dev/null"), 0);
        const auto bytes = readFileBytes(path);
        // Confirms that ffmpeg really wrote the RF64 magic, whatever the extension. min covers
        // files shorter than 4 bytes.
        ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(std::min<size_t>(4, bytes.size()))), "RF64");
        SoundDocument document;
        std::string error;
        ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
        EXPECT_EQ(document.fileType(), c.type);
        // RF64 must open as a WaveFile that reports isRf64.
        auto file = std::dynamic_pointer_cast<WaveFile>(document.audioFile());
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->isRf64());
        EXPECT_EQ(document.sampleSize(), c.sampleSize);
        ASSERT_EQ(document.numFrames(), sourceFrames);
        const auto floats = ffmpegDecode<float>(path, "f32le");
        const auto integers = ffmpegDecode<int32_t>(path, "s32le");
        for (int t = 0; t < c.channels; ++t) {
            const auto ours = *document.sampleDataAtOffset(0, static_cast<int32_t>(sourceFrames), t);
            int64_t mismatches = 0;
            for (int64_t i = 0; i < sourceFrames; ++i) {
                const size_t at = size_t(i * c.channels + t);
                const bool same = c.floats ? ours[size_t(i)] == floats[at]
                                           : asInt32(ours[size_t(i)], c.sampleSize) == int64_t(integers[at]);
                // Mismatches are only counted here, so a failure names the track but not the
                // frame.
                mismatches += same ? 0 : 1;
            }
            EXPECT_EQ(mismatches, 0) << "track " << t;
        }
    }
}

TEST(DecodedFormats, InfoJsonShowsTheTagsFfmpegWrote)
{
    if (!toolAvailable("ffmpeg") || !toolAvailable("sox")) GTEST_SKIP() << "needs ffmpeg and sox";
    TempDir dir;
    const std::string source = dir.file("source.wav");
    ASSERT_EQ(runCommand("sox -r 8000 -c 1 -n " + shellQuote(source) + " synth 800s sine 440 2>/dev/null"), 0);
    const std::string tags = "-metadata title='A \"quoted\" title' -metadata artist=Ann -metadata author=Ann -metadata album=Songs "
                             "-metadata date=2024 -metadata comment='first take' -metadata track=3";
    // The expected tail of the JSON line, with the title's quotes escaped; author has no key of
    // its own in it.
    const std::string all = ", \"tags\": {\"title\": \"A \\\"quoted\\\" title\", \"artist\": \"Ann\", \"album\": "
                            "\"Songs\", \"date\": \"2024\", \"comment\": \"first take\", \"track\": \"3\"}}\n";
    struct Case {
        const char* file;
        const char* codec;
        std::string expected;   // the end of the JSON line
    };
    const Case cases[] = {
        {"t.flac", "flac", all},
        {"t.ogg", "libvorbis", all},
        {"t.opus", "libopus", all},
        {"t.mp3", "libmp3lame", all},
        {"t.wv", "wavpack", all},
        // Our own readers: WAVE's LIST/INFO chunk, AIFF's NAME, AUTH and ANNO.
        {"t.wav", "pcm_s16le", all},
        {"t.aiff", "pcm_s16be", ", \"tags\": {\"title\": \"A \\\"quoted\\\" title\", \"artist\": \"Ann\", \"comment\": \"first take\"}}\n"},
        // Without tags there is no "tags" key.
        {"u.flac", "flac", "\"markers\": []}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        // Files whose names start with t get the tags. The others use -map_metadata -1, so no tag
        // carries over from the source.
        const bool tagged = c.file[0] == 't';
        ASSERT_EQ(runCommand("ffmpeg -v error -i " + shellQuote(source) + " -c:a " + c.codec + " " +
                             (tagged ? tags : std::string("-map_metadata -1")) + " " + shellQuote(path) + " 2>/dev/null"),
                  0);
        const CliResult info = cli("info --json " + shellQuote(path));
        ASSERT_EQ(info.status, 0) << info.out;
        // Only the end of the output is compared, so the fields before the tags are not pinned.
        ASSERT_GE(info.out.size(), c.expected.size()) << info.out;
        EXPECT_EQ(info.out.substr(info.out.size() - c.expected.size()), c.expected) << info.out;
    }
}

TEST(DecodedFormats, DamagedFilesGiveAClearErrorOrKeepWhatWasDecoded)
{
    if (!toolAvailable("ffmpeg") || !toolAvailable("sox")) GTEST_SKIP() << "needs ffmpeg and sox";
    TempDir dir;
    const std::string source = dir.file("source.wav");
    // 132300 frames at 44100 Hz is 3 s, the length the cut files fall short of.
    ASSERT_EQ(runCommand("sox -r 44100 -c 2 -n -b 16 " + shellQuote(source) + " synth 132300s sine 440 sine 550 2>/dev/null"), 0);
    struct Case {
        const char* file;
        const char* codec;   // the whole file ffmpeg writes (3 s), cut to 3/4 of its size
    };
    const Case cut[] = {{"cut.flac", "flac"}, {"cut.wv", "wavpack"}, {"cut.w64", "pcm_s24le"}, {"cut.ogg", "libvorbis"}};
    for (const Case& c : cut) {
        SCOPED_TRACE(c.file);
        const std::string path = dir.file(c.file);
        ASSERT_EQ(runCommand("ffmpeg -v error -i " + shellQuote(source) + " -c:a " + c.codec + " " + shellQuote(path) +
                             " 2>/dev/null"),
                  0);
        const std::vector<uint8_t> whole = readFileBytes(path);
        // Keeps the first three quarters of the bytes, which cuts off the end of the sound.
        writeFileBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() * 3 / 4)));
        SoundDocument document;
        std::string error;
        // A cut file must still open, with more than 0 frames but fewer than the whole 132300.
        ASSERT_TRUE(document.readFromFile(path, "", &error)) << error;
        EXPECT_GT(document.numFrames(), 0);
        EXPECT_LT(document.numFrames(), 132300);
        auto file = std::dynamic_pointer_cast<Mp3File>(document.audioFile());
        ASSERT_TRUE(file);
        // "the file ends early: ...", "the file cannot be read past frame ...",
        // "1 damaged packet was skipped": something says the sound is short.
        EXPECT_FALSE(file->warning().empty());
    }

    struct Bad {
        const char* file;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> noise(3000);
    // A fixed pattern, so every run feeds the readers the same bytes.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t((i * 7919u + 13u) >> 3);
    // The FLAC and CAF files start with their magic so type detection accepts them, and the
    // failure must come from the noise after it.
    std::vector<uint8_t> flacHeader{'f', 'L', 'a', 'C'};
    flacHeader.insert(flacHeader.end(), noise.begin(), noise.end());
    std::vector<uint8_t> cafHeader{'c', 'a', 'f', 'f', 0, 1, 0, 0};
    cafHeader.insert(cafHeader.end(), noise.begin(), noise.end());
    // Each case, including a 0-byte .opus file, must fail to open and give a non-empty error.
    const Bad bad[] = {{"noise.flac", noise}, {"header.flac", flacHeader}, {"header.caf", cafHeader}, {"empty.opus", {}}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.file);
        const std::string path = dir.file(b.file);
        writeFileBytes(path, b.bytes);
        SoundDocument document;
        std::string error;
        EXPECT_FALSE(document.readFromFile(path, "", &error));
        EXPECT_FALSE(error.empty());
    }
}
