#pragma once
// Helpers for checking our files against independent tools: Python scripts run
// from a temporary folder, sox, ffmpeg and ffprobe decoding or describing a file,
// and comparisons of our samples with theirs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "file/AudioData.h"
#include "foundation/FourCharCode.h"

namespace aurovel::test::interop {

using Bytes = std::vector<uint8_t>;

// "-" stands for no bytes, as the Python scripts print them.
inline Bytes fromHex(const std::string& hex)
{
    Bytes out;
    if (hex == "-") return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string toHex(const std::string& bytes)
{
    std::string out;
    char buf[3];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// Whether python3 runs and can import `module` (warnings silenced: aifc is deprecated).
inline bool pythonHasModule(const std::string& module)
{
    static std::map<std::string, bool> known;
    const auto found = known.find(module);
    if (found != known.end()) return found->second;
    const bool available =
        toolAvailable("python3") && runCommand("python3 -W ignore -c 'import " + module + "' 2>/dev/null") == 0;
    known.emplace(module, available);
    return available;
}

// Runs `script` with `args`; its standard output goes to `output` when given.
inline bool runPython(const TempDir& dir, const char* script, const std::vector<std::string>& args, std::string* output)
{
    const std::string scriptPath = dir.file("script.py");
    writeFileBytes(scriptPath, Bytes(script, script + std::char_traits<char>::length(script)));
    std::string command = "python3 -W ignore " + shellQuote(scriptPath);
    for (const auto& a : args) command += " " + shellQuote(a);
    return runCommand(command + " 2>/dev/null", output) == 0;
}

// What a Python reader script printed: "key value" lines, "unreadable" for a
// file it does not know, "marker <position> <name hex>" for each marker.
struct PythonReport {
    bool readable = true;
    int channels = 0, width = 0, frames = 0;
    double rate = 0;
    Bytes data;
    std::vector<std::pair<int64_t, std::string>> markers;   // position, raw name bytes
};

inline bool readWithPython(const TempDir& dir, const char* script, const std::string& path, PythonReport& report)
{
    std::string output;
    if (!runPython(dir, script, {path}, &output)) return false;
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
        } else if (key == "marker") {
            int64_t position;
            std::string hex;
            lines >> position >> hex;
            const Bytes name = fromHex(hex);
            report.markers.emplace_back(position, std::string(name.begin(), name.end()));
        }
    }
    return true;
}

// A decoder's samples as left-justified 32-bit integers (native order).
inline bool decodeToInt32(const std::string& command, std::vector<int32_t>& samples)
{
    std::string output;
    if (runCommand(command + " 2>/dev/null", &output) != 0) return false;
    samples.resize(output.size() / 4);
    std::memcpy(samples.data(), output.data(), samples.size() * 4);
    return true;
}

inline std::string soxDecodeCommand(const std::string& path) { return "sox " + shellQuote(path) + " -t s32 -"; }
inline std::string ffmpegDecodeCommand(const std::string& path)
{
    return "ffmpeg -nostdin -v error -i " + shellQuote(path) + " -f s32le -";
}

// Has sox synthesize `frames` frames of a different wave on each channel.
inline bool writeWithSox(const std::string& path, double rate, int32_t channels, int32_t bits, uint64_t frames,
                         const std::string& encoding)
{
    const char* waves[] = {"sine 440", "square 220", "sawtooth 110", "triangle 330"};
    std::string synth;
    for (int32_t ch = 0; ch < channels; ++ch) synth += std::string(" ") + waves[ch % 4];
    const std::string format = " -r " + std::to_string(static_cast<int>(rate)) + " -c " + std::to_string(channels) + " ";
    return runCommand("sox" + format + "-n" + format + "-b " + std::to_string(bits) + " -e " + encoding + " " +
                      shellQuote(path) + " synth " + std::to_string(frames) + "s" + synth + " vol 0.95 2>/dev/null") == 0;
}

// ffprobe's view of the first stream: key=value pairs.
inline std::map<std::string, std::string> probe(const std::string& path)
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

inline std::string field(const std::map<std::string, std::string>& fields, const std::string& key)
{
    const auto found = fields.find(key);
    return found == fields.end() ? "" : found->second;
}

// Canonical sample bytes (big-endian, as readDataAtOffset hands them out),
// left-justified into 32-bit integers.
inline std::vector<int32_t> leftJustified(const Bytes& bytes, int32_t bytesPerSample)
{
    std::vector<int32_t> out(bytes.size() / static_cast<size_t>(bytesPerSample));
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t v = 0;
        for (int32_t k = 0; k < bytesPerSample; ++k) v |= static_cast<uint32_t>(bytes[i * bytesPerSample + k]) << (24 - 8 * k);
        out[i] = static_cast<int32_t>(v);
    }
    return out;
}

// Our samples equal the decoder's, or lie within `leastSignificantBits` of them.
inline void expectSameSamples(const std::vector<int32_t>& ours, const std::vector<int32_t>& theirs,
                              int64_t leastSignificantBits = 0)
{
    ASSERT_EQ(ours.size(), theirs.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < theirs.size(); ++i) {
        const int64_t difference = static_cast<int64_t>(ours[i]) - theirs[i];
        if (std::abs(difference) > leastSignificantBits && ++mismatches <= 3)
            ADD_FAILURE() << "sample " << i << ": ours " << ours[i] << ", theirs " << theirs[i];
    }
    EXPECT_EQ(mismatches, 0u);
}

// Our floats follow the decoder's 32-bit integers within the difference of the
// scale factors (1/127 and 1/32767 here, 1/128 and 1/32768 in sox and ffmpeg).
inline void expectFloatsFollow(const Bytes& ours, int32_t bits, int32_t bytesPerSample, int32_t channels, double rate,
                               const std::vector<int32_t>& theirs)
{
    const float tolerance = bytesPerSample == 1 ? 0.008f : bytesPerSample == 2 ? 3.1e-5f : 1e-6f;
    const auto floats = AudioData(ours.data(), ours.size(), static_cast<uint32_t>(bits), static_cast<uint32_t>(channels),
                                  rate).floatData();
    ASSERT_EQ(floats.size(), theirs.size());
    for (size_t i = 0; i < floats.size(); ++i) ASSERT_NEAR(floats[i], theirs[i] / 2147483648.0, tolerance) << "sample " << i;
}

// ffmpeg and sox scale 16-bit samples by 1/32768 where we use 1/32767: two
// decodings of one file as floats differ by at most |x| / 32767.
constexpr float kScaleTolerance = 3.1e-5f;

// Floats as ffmpeg decodes a file (interleaved).
inline bool decodeWithFfmpeg(const std::string& path, std::vector<float>& samples)
{
    std::string output;
    if (runCommand("ffmpeg -v error -i " + shellQuote(path) + " -f f32le -c:a pcm_f32le - 2>/dev/null", &output) != 0)
        return false;
    samples.resize(output.size() / 4);
    std::memcpy(samples.data(), output.data(), samples.size() * 4);
    return true;
}

// Floats as sox decodes a file (from its 32-bit integers).
inline bool decodeWithSox(const std::string& path, std::vector<float>& samples)
{
    std::vector<int32_t> decoded;
    if (!decodeToInt32(soxDecodeCommand(path), decoded)) return false;
    samples.clear();
    for (int32_t v : decoded) samples.push_back(static_cast<float>(v / 2147483648.0));
    return true;
}

// Our decoding: the document's tracks, interleaved.
inline bool decodeWithDocument(const std::string& path, SoundDocument& document, std::vector<float>& samples,
                               std::string& error)
{
    if (!document.readFromFile(path, "", &error)) return false;
    const auto data = document.interleavedDataAtOffset(0, static_cast<int32_t>(document.numFrames()), 0,
                                                       static_cast<int32_t>(document.countOfTracks()));
    if (!data) return false;
    samples = *data;
    return true;
}

// Has ffmpeg encode half a second of sines at 22050 Hz as AIFF-C with `codec`.
inline bool writeAifcWithFfmpeg(const std::string& path, int channels, const std::string& codec)
{
    const std::string source = channels == 2 ? "aevalsrc=0.6*sin(2*PI*440*t)|0.4*sin(2*PI*1250*t):s=22050:d=0.5"
                                             : "aevalsrc=0.7*sin(2*PI*523*t):s=22050:d=0.5";
    return runCommand("ffmpeg -v error -y -f lavfi -i " + shellQuote(source) + " -c:a " + codec + " -f aiff " +
                      shellQuote(path) + " 2>/dev/null") == 0;
}

// Opens an AIFF-C file as the document does: its compression type, tracks and
// frames are the ones given; `samples` gets the decoded floats, interleaved.
inline void openAifc(const std::string& path, const std::string& compression, int channels, int64_t frames,
                     std::vector<float>& samples)
{
    SoundDocument document;
    std::string error;
    ASSERT_TRUE(decodeWithDocument(path, document, samples, error)) << error;
    auto* file = dynamic_cast<AifcFile*>(document.audioFile().get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fourCCToString(file->compressionType()), compression);
    EXPECT_EQ(document.countOfTracks(), static_cast<uint32_t>(channels));
    EXPECT_EQ(document.numFrames(), frames);
}

inline float largestDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float worst = 0.0f;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

} // namespace aurovel::test::interop
