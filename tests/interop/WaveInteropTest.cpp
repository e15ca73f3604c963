// WAVE files checked against independent readers and writers: files we write are
// read back by sox, ffprobe and Python's wave module (and their cue points and
// labels by a minimal RIFF walk in Python); files sox and wave write, and real
// files from other programs, are read here and compared sample for sample with
// what sox (or, where sox refuses the file, ffmpeg) decodes as 32-bit integers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../file/AiffTestHelpers.h"
#include "TestSupport.h"
#include "file/AudioData.h"
#include "file/WaveFile.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Where a case's file comes from: written by WaveFile here, synthesized by sox, written by
// Python's wave module, or taken from the shared corpus.
enum class Source { Ours, Sox, PythonWave, Corpus };
// Who decodes the samples to compare with: sox, ffmpeg (files sox refuses), or
// nobody (files every tool misreads; the case lists the expected samples).
enum class Oracle { Sox, Ffmpeg, None };

struct Marker {
    int64_t position;
    std::string name;   // UTF-8
};

// One parameterized case. A non-empty refusal turns the case into a check that the file is
// refused, and ignores the format fields.
struct InteropCase {
    const char* name;
    Source source;
    std::string corpusFile;   // Source::Corpus
    int32_t channels;
    int32_t bits;             // sampleSizeInBits(): the container for narrow samples in wide ones
    double rate;
    uint64_t frames;
    std::vector<Marker> markers;
    std::string refusal;      // non-empty: the file must be refused with this in the reason
    Oracle oracle = Oracle::Sox;
    bool isFloat = false;     // float samples: sox truncates where we round, so 1 LSB apart
    std::vector<int32_t> leading24 = {};   // first samples as 24-bit integers
    // For example, ours_12bit_mono_as_16 asks the writer for 12 bits and expects
    // sampleSizeInBits() to report 16.
    int32_t writtenBits = 0;  // Source::Ours: the size asked of the writer, when not `bits`
};

// Places `count` markers at multiples of `step`, named from `names`, which must hold at least
// `count` entries. For example, steps(16, 6750, ...) gives positions 0, 6750, … up to 101250.
std::vector<Marker> steps(int count, int64_t step, const std::vector<std::string>& names)
{
    std::vector<Marker> out;
    for (int i = 0; i < count; ++i) out.push_back({i * step, names[static_cast<size_t>(i)]});
    return out;
}

// The Audacity file's 17 cue positions, named "1" to "17" in order.
const std::vector<Marker> kAudacityMarkers = [] {
    const int64_t positions[] = {13230, 20021, 29723, 38984, 52214, 73823, 85289, 96755, 104693,
                                 114395, 124538, 131594, 139091, 148352, 156290, 163346, 169520};
    std::vector<Marker> out;
    for (size_t i = 0; i < std::size(positions); ++i) out.push_back({positions[i], std::to_string(i + 1)});
    return out;
}();

const std::vector<std::string> kFlLoopNames = {
    "Hat + Kick", "Hat", "Hat", "Hat", "Snare + Clap + Hat", "Hat", "Hat", "Hat",
    "Kick + Hat", "Hat", "Hat", "Hat", "Clap + Snare + Hat", "Hat", "Kick + Hat", "Hat"};

// The first four samples the hound files must yield as 24-bit integers, checked through leading24
// because no oracle decodes those files.
const std::vector<int32_t> kHoundSamples = {-96, 23052, 8388607, -8360672};

// Fields after `refusal` default to a sox oracle, integer samples, no leading24 check and no
// writtenBits. Cases set them positionally only as far as they need.
const InteropCase kCases[] = {
    // Written here, read by sox, ffprobe and wave.
    {"ours_8bit_mono_odd", Source::Ours, "", 1, 8, 22050, 301, {}, ""},
    {"ours_12bit_mono_as_16", Source::Ours, "", 1, 16, 8000, 200, {}, "", Oracle::Sox, false, {}, 12},
    {"ours_16bit_stereo_markers", Source::Ours, "", 2, 16, 44100, 1000,
     {{0, "a"}, {10, "bc"}, {20, ""}, {999, "Café ©"}, {500, "Ton ♪ 日本"}}, ""},
    {"ours_24bit_stereo", Source::Ours, "", 2, 24, 48000, 500, {{250, "mid"}}, ""},
    {"ours_32bit_mono", Source::Ours, "", 1, 32, 96000, 400, {}, ""},
    {"ours_16bit_6ch", Source::Ours, "", 6, 16, 32000, 100, {}, ""},
    // Written by sox (more than two channels or more than 16 bits: WAVE_FORMAT_EXTENSIBLE).
    {"sox_8bit_mono", Source::Sox, "", 1, 8, 11025, 777, {}, ""},
    {"sox_16bit_stereo", Source::Sox, "", 2, 16, 44100, 1500, {}, ""},
    {"sox_24bit_stereo", Source::Sox, "", 2, 24, 48000, 1200, {}, ""},
    {"sox_32bit_mono", Source::Sox, "", 1, 32, 22050, 640, {}, ""},
    {"sox_16bit_6ch", Source::Sox, "", 6, 16, 48000, 300, {}, ""},
    // Written by Python's wave.
    {"wave_8bit_mono_odd", Source::PythonWave, "", 1, 8, 8000, 333, {}, ""},
    {"wave_16bit_stereo", Source::PythonWave, "", 2, 16, 44100, 1000, {}, ""},
    {"wave_24bit_mono", Source::PythonWave, "", 1, 24, 96000, 250, {}, ""},
    {"wave_32bit_stereo", Source::PythonWave, "", 2, 32, 22050, 300, {}, ""},
    // Real files from other programs.
    {"audacity_markers", Source::Corpus, "Audacity-16bit-17-MARKERS.wav", 2, 16, 44100, 217705, kAudacityMarkers, ""},
    {"izotope_float_cues", Source::Corpus, "izotoperx_cues_test.wav", 1, 32, 48000, 48000,
     {{1000, "Marker 1"}, {5000, "Marker 2"}, {10000, "Marker 3"}}, "", Oracle::Sox, true},
    {"reaper_utf8_cue", Source::Corpus, "reaper-utf8cue-issue13.wav", 1, 16, 8000, 14208,
     {{4000, "Marker 01 abcäöüß"}}, ""},
    {"ste_sample_offsets_lowercase_list", Source::Corpus, "STE-000.wav", 2, 16, 48000, 242624,
     {{29616, "01"}, {74592, "02"}, {121200, "03"}}, ""},
    {"flloop_regions", Source::Corpus, "flloop.wav", 2, 16, 44100, 108281, steps(16, 6750, kFlLoopNames), ""},
    {"bwf_odd_chunks", Source::Corpus, "bwf.wav", 1, 24, 44100, 7287, {}, ""},
    {"ffmpeg_missing_sizes", Source::Corpus, "ffmpeg-missing-chunksize.wav", 2, 16, 44100, 27648, {}, ""},
    {"sounddevices_unpadded_end", Source::Corpus, "sounddevices_A101_1_1.WAV", 1, 24, 48000, 240239, {}, ""},
    {"adobe_audition", Source::Corpus, "riff_adobe_audition.wav", 2, 24, 48000, 13171, {}, ""},
    {"sound_grinder", Source::Corpus, "sound_grinder_pro_new_camera_bumb_1.wav", 1, 24, 48000, 45859, {}, ""},
    {"no_samples", Source::Corpus, "jstrait-no_samples.wav", 1, 8, 44100, 0, {}, "", Oracle::None},
    {"int12_in_16", Source::Corpus, "M1F1-int12WE-AFsp.wav", 2, 12, 8000, 23493, {}, "", Oracle::Ffmpeg},
    {"float32_extensible", Source::Corpus, "M1F1-float32WE-AFsp.wav", 2, 32, 8000, 23493, {}, "", Oracle::Sox, true},
    {"hound_pcm_24_in_32", Source::Corpus, "hound-pcmwaveformat-24bit-4byte-48kHz-stereo.wav", 2, 32, 48000, 2, {}, "",
     Oracle::None, false, kHoundSamples},
    {"hound_extensible_24_in_32", Source::Corpus, "hound-waveformatextensible-24bit-4byte-48kHz-stereo.wav", 2, 32, 48000, 2,
     {}, "", Oracle::None, false, kHoundSamples},
    {"bad_channel_count", Source::Corpus, "jstrait-bad_channel_count.wav", 0, 0, 0, 0, {}, "channel count 0"},
    {"aiff_is_not_wave", Source::Corpus, "kick8b.aiff", 0, 0, 0, 0, {}, "not a WAVE file"},
};

// Writes a WAVE file of random frames with the given parameters.
const char* kWaveWriter = R"PY(
import random, sys, wave
path, channels, width, rate, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
f = wave.open(path, "wb")
f.setnchannels(channels)
f.setsampwidth(width)
f.setframerate(rate)
f.writeframes(random.Random(frames).randbytes(frames * channels * width))
f.close()
)PY";

// Prints what wave reads, one "key value" line each, the frames in hex ("unreadable"
// for formats it does not know). Then the cue points with their labels, from a
// walk over the RIFF chunks.
const char* kWaveReader = R"PY(
import struct, sys, wave
try:
    f = wave.open(sys.argv[1], "rb")
    print("nchannels", f.getnchannels())
    print("sampwidth", f.getsampwidth())
    print("framerate", f.getframerate())
    print("nframes", f.getnframes())
    print("frames", f.readframes(f.getnframes()).hex() or "-")
except wave.Error:
    print("unreadable")
data = open(sys.argv[1], "rb").read()
pos, cues, labels = 12, [], {}
while pos + 8 <= len(data):
    cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    body = data[pos + 8:pos + 8 + size]
    if cid == b"cue ":
        for i in range(struct.unpack("<I", body[:4])[0]):
            ident, position, chunk, start, block, offset = struct.unpack("<II4sIII", body[4 + 24 * i:28 + 24 * i])
            cues.append((ident, offset))
    if cid == b"LIST" and body[:4] == b"adtl":
        p = 4
        while p + 8 <= len(body):
            sid, ssize = body[p:p + 4], struct.unpack("<I", body[p + 4:p + 8])[0]
            if sid == b"labl":
                labels[struct.unpack("<I", body[p + 8:p + 12])[0]] = body[p + 12:p + 8 + ssize].split(b"\0")[0]
            p += 8 + ssize + (ssize & 1)
    pos += 8 + size + (size & 1)
for ident, offset in cues:
    print("cue", offset, labels.get(ident, b"").hex() or "-")
)PY";

// What kWaveReader printed, with the cue offsets and the raw label bytes.
struct WaveReport {
    bool readable = true;
    int channels = 0, width = 0, frames = 0;
    double rate = 0;
    Bytes data;
    std::vector<Marker> cues;
};

// Decodes the Python scripts' hex output, with "-" standing for no bytes. For example, "0aff"
// gives {0x0a, 0xff}; an odd trailing digit is ignored.
Bytes fromHex(const std::string& hex)
{
    Bytes out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Cached once per process: python3 must run and import wave.
bool pythonWaveAvailable()
{
    static const bool available = toolAvailable("python3") && runCommand("python3 -c 'import wave' 2>/dev/null") == 0;
    return available;
}

// Writes the script to script.py in `dir`, overwriting any earlier script, then runs it with each
// argument shell-quoted. The result reflects only the exit status.
bool runPython(const TempDir& dir, const char* script, const std::vector<std::string>& args, std::string* output)
{
    const std::string scriptPath = dir.file("script.py");
    writeFileBytes(scriptPath, Bytes(script, script + std::char_traits<char>::length(script)));
    std::string command = "python3 " + shellQuote(scriptPath);
    for (const auto& a : args) command += " " + shellQuote(a);
    return runCommand(command + " 2>/dev/null", output) == 0;
}

// Returns false only when the script fails. Keys it did not print leave the report's defaults, and
// unknown words are read as keys and ignored.
bool readWithPythonWave(const TempDir& dir, const std::string& path, WaveReport& report)
{
    std::string output;
    if (!runPython(dir, kWaveReader, {path}, &output)) return false;
    std::istringstream lines(output);
    std::string key;
    while (lines >> key) {
        if (key == "unreadable") report.readable = false;
        else if (key == "nchannels") lines >> report.channels;
        else if (key == "sampwidth") lines >> report.width;
        else if (key == "framerate") lines >> report.rate;
        else if (key == "nframes") lines >> report.frames;
        else if (key == "frames") {
            std::string hex;
            lines >> hex;
            report.data = fromHex(hex);
        } else if (key == "cue") {
            int64_t position;
            std::string hex;
            lines >> position >> hex;
            const Bytes name = fromHex(hex);
            // The position is the cue point's sample offset field, and the name is the label's
            // bytes up to the first NUL.
            report.cues.push_back({position, std::string(name.begin(), name.end())});
        }
    }
    return true;
}

// ffprobe's view of the first stream: key=value pairs.
std::map<std::string, std::string> probe(const std::string& path)
{
    std::string output;
    std::map<std::string, std::string> fields;
    if (runCommand("ffprobe -v error -show_streams " + shellQuote(path) + " 2>/dev/null", &output) != 0) return fields;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) fields.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return fields;
}

// A decoder's samples as left-justified 32-bit integers (native order).
bool decode(const std::string& command, std::vector<int32_t>& samples)
{
    std::string output;
    if (runCommand(command + " 2>/dev/null", &output) != 0) return false;
    samples.resize(output.size() / 4);
    std::memcpy(samples.data(), output.data(), samples.size() * 4);
    return true;
}

// Our canonical bytes, left-justified into 32-bit integers.
std::vector<int32_t> leftJustified(const Bytes& bytes, int32_t bytesPerSample)
{
    std::vector<int32_t> out(bytes.size() / static_cast<size_t>(bytesPerSample));
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t v = 0;
        for (int32_t k = 0; k < bytesPerSample; ++k) v |= static_cast<uint32_t>(bytes[i * bytesPerSample + k]) << (24 - 8 * k);
        out[i] = static_cast<int32_t>(v);
    }
    return out;
}

// The writer is driven in the order header, float data, finalize. The && chain stops at the first
// step that fails, and its error message is returned in `why`.
bool writeOurs(const InteropCase& c, const std::string& path, std::string& why)
{
    WaveFile file(c.rate, c.writtenBits ? c.writtenBits : c.bits, c.channels);
    // O_TRUNC makes a file left in the directory start empty.
    file.setFile(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    file.setFilePath(path);
    MarkerList markers;
    // Markers are handed over in case order, not sorted by position.
    for (const auto& m : c.markers) markers.push_back(std::make_shared<AudioMarker>(1, m.position, m.name));
    file.setMarkers(markers);
    const auto signal = testSignal(c.frames, c.channels);
    // The frame count is set before writeHeader so the header is written with it.
    file.setNumFrames(c.frames);
    const bool ok = file.writeHeader() && file.writeFloatData(signal.data(), signal.size(), 0) && file.finalizeWriting();
    if (!ok) why = file.errorMessage();
    return ok;
}

// Produces the file a case reads; false with a message when it could not.
bool makeFile(const InteropCase& c, const TempDir& dir, std::string& path, std::string& why)
{
    switch (c.source) {
    case Source::Ours:
        path = dir.file("ours.wav");
        return writeOurs(c, path, why);
    case Source::Sox: {
        path = dir.file("sox.wav");
        const char* waves[] = {"sine 440", "square 220", "sawtooth 110", "triangle 330"};
        std::string synth;
        for (int32_t ch = 0; ch < c.channels; ++ch) synth += std::string(" ") + waves[ch % 4];
        const std::string format =
            " -r " + std::to_string(static_cast<int>(c.rate)) + " -c " + std::to_string(c.channels) + " ";
        // WAVE stores 8-bit samples unsigned, so sox is told unsigned-integer for 8 bits and
        // signed-integer otherwise.
        const std::string command = "sox" + format + "-n" + format + "-b " + std::to_string(c.bits) +
                                    (c.bits == 8 ? " -e unsigned-integer " : " -e signed-integer ") + shellQuote(path) +
                                    " synth " + std::to_string(c.frames) + "s" + synth + " vol 0.95 2>/dev/null";
        why = "sox could not write the file";
        return runCommand(command) == 0;
    }
    case Source::PythonWave:
        path = dir.file("wave.wav");
        why = "wave could not write the file";
        // The width in bytes is bits/8. The script seeds its random bytes with the frame count, so
        // each case writes the same file every run.
        return runPython(dir, kWaveWriter,
                         {path, std::to_string(c.channels), std::to_string(c.bits / 8),
                          std::to_string(static_cast<int>(c.rate)), std::to_string(c.frames)},
                         nullptr);
    case Source::Corpus:
        path = corpusPath(c.corpusFile);
        return true;
    }
    // Reached only with a Source value outside the four handled above.
    return false;
}

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const InteropCase& c, std::ostream* os) { *os << c.name; }

class WaveInterop : public ::testing::TestWithParam<InteropCase> {};

// Reads each case's file with WaveFile, then compares it with the case's expectations and each
// available tool. Corpus files stop after the sample comparison; files made here also go through
// ffprobe and wave.
TEST_P(WaveInterop, AgreesWithIndependentTools)
{
    const InteropCase& c = GetParam();
    const bool haveSox = toolAvailable("sox");
    const bool haveFfmpeg = toolAvailable("ffmpeg") && toolAvailable("ffprobe");
    const bool haveWave = pythonWaveAvailable();
    if (c.source == Source::Sox && !haveSox) GTEST_SKIP() << "sox is not installed";
    if (c.source == Source::PythonWave && !haveWave) GTEST_SKIP() << "Python's wave module is not available";
    if (c.source == Source::Corpus && !corpusAvailable()) GTEST_SKIP() << "the shared corpus is not available";
    // A file we write needs at least one reader; which of the tools is present decides which
    // checks below run.
    if (c.source == Source::Ours && !haveSox && !haveFfmpeg && !haveWave) GTEST_SKIP() << "no independent reader is installed";
    // Files from other sources need sox when it is their oracle. For our own files, a missing sox
    // only skips the sample comparison.
    if (c.oracle == Oracle::Sox && c.source != Source::Ours && !haveSox) GTEST_SKIP() << "sox is not installed";
    if (c.oracle == Oracle::Ffmpeg && !haveFfmpeg) GTEST_SKIP() << "ffmpeg is not installed";

    TempDir dir;
    std::string path, why;
    ASSERT_TRUE(makeFile(c, dir, path, why)) << why;

    std::string error;
    auto file = WaveFile::initWithContentsOfFile(path, &error);
    // For a refusal case, opening must fail with the case's text somewhere in the error.
    if (!c.refusal.empty()) {
        ASSERT_FALSE(file);
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->numChannels(), c.channels);
    EXPECT_EQ(file->sampleSizeInBits(), c.bits);
    EXPECT_EQ(file->sampleRate(), c.rate);
    EXPECT_EQ(file->numFrames(), c.frames);
    EXPECT_EQ(file->isFloatFormat(), c.isFloat);
    // Reads every sample byte as canonical big-endian bytes, which is the layout leftJustified
    // expects.
    const Bytes ours = file->readDataAtOffset(file->dataOffset(), static_cast<uint32_t>(file->soundDataLength()));
    ASSERT_EQ(ours.size(), file->soundDataLength());
    const std::vector<int32_t> ourSamples = leftJustified(ours, file->sampleSizeInBytes());

    // Markers: the ones the case wrote, or the cue points the file is known to hold.
    std::vector<std::pair<int64_t, std::string>> markers, expectedMarkers;
    for (const auto& m : file->markers()) markers.emplace_back(m->position(), m->nameOrEmpty());
    for (const auto& m : c.markers) expectedMarkers.emplace_back(m.position, m.name);
    // The expected order is the case order. ours_16bit_stereo_markers lists position 999 before
    // 500, so the reader must keep the order in which the markers were written.
    EXPECT_EQ(markers, expectedMarkers);

    if (!c.leading24.empty()) {
        std::vector<int32_t> leading;
        // The arithmetic shift keeps the top 24 bits. For example, 0x7FFFFF00 becomes 8388607 and
        // 0xFF806400 becomes -8362.
        for (size_t i = 0; i < std::min(ourSamples.size(), c.leading24.size()); ++i) leading.push_back(ourSamples[i] >> 8);
        EXPECT_EQ(leading, c.leading24);
    }

    const bool viaSox = c.oracle == Oracle::Sox && haveSox;
    const bool viaFfmpeg = c.oracle == Oracle::Ffmpeg && haveFfmpeg;
    if (viaSox || viaFfmpeg) {
        SCOPED_TRACE(viaSox ? "sox" : "ffmpeg");
        std::vector<int32_t> decoded;
        // sox and ffmpeg both emit signed 32-bit samples, left-justified, matching ourSamples.
        ASSERT_TRUE(decode(viaSox ? "sox " + shellQuote(path) + " -t s32 -"
                                  : "ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f s32le -",
                           decoded));
        ASSERT_EQ(decoded.size(), ourSamples.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            const int64_t difference = static_cast<int64_t>(ourSamples[i]) - decoded[i];
            // Float files are allowed one unit apart, since sox truncates where we round. Integer
            // files must match exactly.
            if (c.isFloat ? std::abs(difference) > 1 : difference != 0) {
                if (++mismatches <= 3) ADD_FAILURE() << "sample " << i << ": ours " << ourSamples[i] << ", theirs " << decoded[i];
            }
        }
        EXPECT_EQ(mismatches, 0u);

        // Our floats follow the decoder's within the difference of the scale factors
        // (1/127 and 1/32767 here, 1/128 and 1/32768 there).
        const int32_t bytesPerSample = file->sampleSizeInBytes();
        // At full scale the scale difference is 1/128 ≈ 0.0078 for 8 bits, covered by 0.008, and
        // 1/32768 ≈ 3.05e-5 for 16 bits, covered by 3.1e-5.
        const float tolerance = bytesPerSample == 1 ? 0.008f : bytesPerSample == 2 ? 3.1e-5f : 1e-6f;
        const auto floats = AudioData(ours.data(), ours.size(), static_cast<uint32_t>(file->sampleSizeInBits()),
                                      static_cast<uint32_t>(c.channels), c.rate).floatData();
        ASSERT_EQ(floats.size(), decoded.size());
        for (size_t i = 0; i < floats.size(); ++i)
            ASSERT_NEAR(floats[i], decoded[i] / 2147483648.0, tolerance) << "sample " << i;
    }

    if (c.source == Source::Corpus) return;   // the remaining readers are checked on files made here

    if (haveFfmpeg) {
        SCOPED_TRACE("ffprobe");
        const auto stream = probe(path);
        // For example, 24-bit gives pcm_s24le, and the 12-bit case written in 16-bit containers
        // gives pcm_s16le.
        const std::string codec = c.bits <= 8 ? "pcm_u8" : "pcm_s" + std::to_string(file->sampleSizeInBytes() * 8) + "le";
        EXPECT_EQ(stream.count("codec_name") ? stream.at("codec_name") : "", codec);
        EXPECT_EQ(stream.count("channels") ? stream.at("channels") : "", std::to_string(c.channels));
        EXPECT_EQ(stream.count("sample_rate") ? stream.at("sample_rate") : "", std::to_string(static_cast<int>(c.rate)));
        // duration_ts is the stream length in samples per channel, so it equals the frame count.
        EXPECT_EQ(stream.count("duration_ts") ? stream.at("duration_ts") : "", std::to_string(c.frames));
    }

    if (haveWave) {
        SCOPED_TRACE("wave");
        WaveReport report;
        ASSERT_TRUE(readWithPythonWave(dir, path, report));
        // wave knows format 1 only; sox writes WAVE_FORMAT_EXTENSIBLE past 16 bits or 2 channels.
        const bool extensible = readFileBytes(path).at(20) == 0xFE;
        EXPECT_EQ(report.readable, !extensible);
        if (report.readable) {
            EXPECT_EQ(report.channels, c.channels);
            EXPECT_EQ(report.width, file->sampleSizeInBytes());
            EXPECT_EQ(report.rate, c.rate);
            EXPECT_EQ(static_cast<uint64_t>(report.frames), c.frames);
            Bytes raw(file->soundDataLength());
            // wave hands back the file's own little-endian bytes, so the comparison uses the raw
            // bytes rather than the canonical ones.
            raw.resize(file->readRaw(file->dataOffset(), raw.data(), raw.size()));
            EXPECT_TRUE(report.data == raw) << "wave reads other sample bytes";
        }
        // The cue points and labels other programs see carry every marker, names whole.
        std::vector<std::pair<int64_t, std::string>> cues;
        for (const auto& m : report.cues) cues.emplace_back(m.position, m.name);
        // The RIFF walk runs even when wave refuses the format, so cue points are checked for
        // every file made here.
        EXPECT_EQ(cues, expectedMarkers);
    }
}

// Each instance is named after the case's `name`, which must be a valid gtest identifier.
INSTANTIATE_TEST_SUITE_P(Files, WaveInterop, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

} // namespace
