// AIFF files checked against independent readers and writers: files we write are
// read back by sox and Python's aifc module; files sox and aifc write, and real
// files from other programs, are read here and compared sample for sample with
// what sox decodes (`-t s32`) and what aifc reports (parameters, markers, frames).
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "../file/AiffTestHelpers.h"
#include "TestSupport.h"
#include "file/AiffFile.h"
#include "file/AudioData.h"
#include "foundation/MacRoman.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

// Runs one parameterized test per table row, and each row says where its file comes from and what
// the file must hold, or what refusal text it must produce. makeFile makes the file with our
// writer, a sox command or the embedded aifc writer script, or takes it from the corpus. AiffFile
// then opens it, and its parameters, sample bytes and markers are checked against the row. When
// sox is present, its s32 decoding and soxi's rate and channel count are compared with ours. When
// aifc is present, readWithAifc parses the reader script's report and it is compared with ours.
enum class Source { Ours, Sox, PythonAifc, Corpus };

// An expected marker. Its name is turned into Mac Roman before it reaches aifc, and aifc's report
// is compared in that form.
struct Marker {
    uint32_t position;
    std::string name;   // UTF-8
};

// One table row. Refusal rows leave channels, bits, rate and frames at zero, and these are never
// checked, because the test returns right after the refusal check.
struct InteropCase {
    const char* name;
    Source source;
    // Used through corpusPath only for Source::Corpus rows; the other sources leave it empty.
    std::string corpusFile;   // Source::Corpus
    int32_t channels;
    int32_t bits;
    double rate;
    uint64_t frames;
    // Must match our markers in count and order, and also aifc's getmarkers list in the same
    // order.
    std::vector<Marker> markers;
    std::string refusal;      // non-empty: the file must be refused with this in the reason
    // Frames sox decodes beyond the file's own count: aifc counts the pad byte
    // after odd sample data in the SSND size, and sox believes that size.
    uint64_t soxExtraFrames = 0;
};

// The ring row holds two markers at position 0, so markers with the same position must keep their
// order. aifc_8bit_mono_odd_markers has 333 mono 8-bit frames, an odd 333 bytes, so sox gets one
// extra frame from the pad byte. ours_8bit_mono_odd also has odd data, but the test expects no
// extra frame for it.
const InteropCase kCases[] = {
    // Written here, read by sox and aifc.
    {"ours_8bit_mono_odd", Source::Ours, "", 1, 8, 22050, 301, {}, ""},
    {"ours_12bit_mono", Source::Ours, "", 1, 12, 8000, 200, {}, ""},
    {"ours_16bit_stereo_markers", Source::Ours, "", 2, 16, 44100, 1000,
     {{0, "a"}, {10, "bc"}, {20, ""}, {999, "Café ©"}}, ""},
    {"ours_24bit_stereo", Source::Ours, "", 2, 24, 48000, 500, {{250, "mid"}}, ""},
    {"ours_32bit_mono", Source::Ours, "", 1, 32, 96000, 400, {}, ""},
    {"ours_16bit_6ch", Source::Ours, "", 6, 16, 32000, 100, {}, ""},
    // Written by sox.
    {"sox_8bit_mono", Source::Sox, "", 1, 8, 11025, 777, {}, ""},
    {"sox_16bit_stereo", Source::Sox, "", 2, 16, 44100, 1500, {}, ""},
    {"sox_24bit_stereo", Source::Sox, "", 2, 24, 48000, 1200, {}, ""},
    {"sox_32bit_mono", Source::Sox, "", 1, 32, 22050, 640, {}, ""},
    // Written by Python's aifc, markers after the sample data.
    {"aifc_8bit_mono_odd_markers", Source::PythonAifc, "", 1, 8, 8000, 333, {{1, "one"}, {332, "Caf\u00e9"}}, "", 1},
    {"aifc_16bit_stereo_markers", Source::PythonAifc, "", 2, 16, 44100, 1000, {{0, "start"}, {500, "x"}, {1000, "end"}}, ""},
    {"aifc_24bit_mono", Source::PythonAifc, "", 1, 24, 96000, 250, {}, ""},
    {"aifc_32bit_stereo", Source::PythonAifc, "", 2, 32, 22050, 300, {{5, "\u2020"}}, ""},
    // Real files from other programs.
    {"kick8b", Source::Corpus, "kick8b.aiff", 1, 8, 22050, 4484, {}, ""},
    {"kick32b", Source::Corpus, "kick32b.aiff", 1, 32, 22050, 4484, {}, ""},
    {"ring", Source::Corpus, "ring.aif", 2, 16, 44100, 88064, {{0, "Tempo: 98.0"}, {0, "Timestamp: 158848064"}}, ""},
    {"padded24b", Source::Corpus, "padded24b.aif", 1, 24, 48000, 22913, {}, ""},
    // AIFF-C is refused cleanly (and quickly: CWE-835-01 once looped readers forever).
    {"aifc_int16", Source::Corpus, "M1F1-int16C-AFsp.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_alaw", Source::Corpus, "M1F1-AlawC-AFsp.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_float32", Source::Corpus, "M1F1-float32C-AFsp.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_twos", Source::Corpus, "derived-twos-M1F1-int16C.aifc", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_sowt", Source::Corpus, "sowt.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_fnonull", Source::Corpus, "Fnonull.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_pmiscck", Source::Corpus, "Pmiscck.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_pnossnd", Source::Corpus, "Pnossnd.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_poffset", Source::Corpus, "Poffset.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_porder", Source::Corpus, "Porder.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_ptjunk", Source::Corpus, "Ptjunk.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"aifc_ableton", Source::Corpus, "ableton.aif", 0, 0, 0, 0, {}, "AIFF-C"},
    {"cwe_835_loop", Source::Corpus, "CWE-835-01.aiff", 0, 0, 0, 0, {}, "AIFF-C"},
    {"wave_is_not_aiff", Source::Corpus, "bwf.wav", 0, 0, 0, 0, {}, "not an AIFF file"},
};

// Writes an AIFF file with the given parameters; prints nothing.
const char* kAifcWriter = R"PY(
import aifc, random, sys, warnings
warnings.simplefilter("ignore")
path, channels, width, rate, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
f = aifc.open(path, "wb")
f.aiff()
f.setnchannels(channels)
f.setsampwidth(width)
f.setframerate(rate)
for i, spec in enumerate(sys.argv[6:]):
    position, name = spec.split(":", 1)
    f.setmark(i + 1, int(position), bytes.fromhex(name))
f.writeframes(random.Random(frames).randbytes(frames * channels * width))
f.close()
)PY";

// Prints what aifc reads: one "key value" line each, markers and frames in hex.
const char* kAifcReader = R"PY(
import aifc, sys, warnings
warnings.simplefilter("ignore")
f = aifc.open(sys.argv[1], "rb")
print("nchannels", f.getnchannels())
print("sampwidth", f.getsampwidth())
print("framerate", f.getframerate())
print("nframes", f.getnframes())
for ident, position, name in f.getmarkers() or []:
    print("marker", ident, position, name.hex() or "-")
print("frames", f.readframes(f.getnframes()).hex() or "-")
)PY";

// The parsed output of kAifcReader. frames is an int, so the test casts it before comparing it
// with the case's uint64_t.
struct AifcReport {
    int channels = 0, width = 0, frames = 0;
    double rate = 0;
    // The raw bytes aifc returns after hex decoding, so they are Mac Roman, not UTF-8.
    std::vector<std::pair<uint32_t, std::string>> markers;   // position, raw name bytes
    // Every frame aifc reads, in file byte order. It is compared byte for byte with our sample
    // bytes.
    Bytes data;
};

Bytes fromHex(const std::string& hex)
{
    Bytes out;
    // The reader prints "-" for an empty field. An empty hex token would make >> skip ahead to the
    // next key and misread the line.
    if (hex == "-") return out;
    // Two digits make one byte, so "c3a9" gives 0xc3 and 0xa9. With an odd length, the i + 1 <
    // size bound drops the last digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Hex-encodes a marker name for the writer's arguments, so the Mac Roman bytes reach Python
// unchanged; bytes.fromhex restores them there.
std::string toHex(const std::string& bytes)
{
    std::string out;
    char buf[3];
    // unsigned char makes 0xe9 print as "e9". A signed char would promote to a negative int first.
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// The function-local static runs the check once per process. Where the import fails, the aifc rows
// are skipped and the aifc comparisons are left out.
bool pythonAifcAvailable()
{
    static const bool available =
        toolAvailable("python3") && runCommand("python3 -W ignore -c 'import aifc' 2>/dev/null") == 0;
    return available;
}

// Writes the script to script.py in dir, replacing any earlier one, then runs it with shell-quoted
// arguments. stderr is discarded, and success means exit status 0. output may be null, as in the
// writer call.
bool runPython(const TempDir& dir, const char* script, const std::vector<std::string>& args, std::string* output)
{
    const std::string scriptPath = dir.file("script.py");
    writeFileBytes(scriptPath, Bytes(script, script + std::char_traits<char>::length(script)));
    std::string command = "python3 " + shellQuote(scriptPath);
    for (const auto& a : args) command += " " + shellQuote(a);
    return runCommand(command + " 2>/dev/null", output) == 0;
}

// Reads whitespace-separated tokens, and each key decides how many values follow. That is why
// names travel as hex: a name with spaces would shift every later token. Unknown keys are skipped
// one token at a time.
bool readWithAifc(const TempDir& dir, const std::string& path, AifcReport& report)
{
    std::string output;
    if (!runPython(dir, kAifcReader, {path}, &output)) return false;
    std::istringstream lines(output);
    std::string key;
    while (lines >> key) {
        if (key == "nchannels") lines >> report.channels;
        else if (key == "sampwidth") lines >> report.width;
        else if (key == "framerate") lines >> report.rate;
        else if (key == "nframes") lines >> report.frames;
        else if (key == "marker") {
            int ident;
            uint32_t position;
            std::string name;
            // ident is read only to step past it. Markers are kept in the order the reader prints
            // them.
            lines >> ident >> position >> name;
            const Bytes raw = fromHex(name);
            report.markers.emplace_back(position, std::string(raw.begin(), raw.end()));
        } else if (key == "frames") {
            std::string hex;
            lines >> hex;
            report.data = fromHex(hex);
        }
    }
    // Returns true even when a key was missing. The zero defaults then fail the test's equality
    // checks.
    return true;
}

// sox's decoding of every sample as a left-justified 32-bit integer (native order).
bool readWithSox(const std::string& path, std::vector<int32_t>& samples)
{
    std::string output;
    // "-t s32 -" writes raw signed 32-bit samples to stdout.
    if (runCommand("sox " + shellQuote(path) + " -t s32 - 2>/dev/null", &output) != 0) return false;
    // A trailing partial sample, if any, is dropped by the division by 4.
    samples.resize(output.size() / 4);
    std::memcpy(samples.data(), output.data(), samples.size() * 4);
    return true;
}

// Our canonical bytes, left-justified into 32-bit integers.
std::vector<int32_t> leftJustified(const Bytes& bytes, int32_t bytesPerSample)
{
    // The bytes of each sample, most significant first, go to the top of a 32-bit word, which is
    // the layout of sox's s32 output. For example, a 12-bit sample stored as 0x12 0x30 becomes
    // 0x12300000. A trailing partial sample is dropped.
    std::vector<int32_t> out(bytes.size() / static_cast<size_t>(bytesPerSample));
    for (size_t i = 0; i < out.size(); ++i) {
        uint32_t v = 0;
        for (int32_t k = 0; k < bytesPerSample; ++k) v |= static_cast<uint32_t>(bytes[i * bytesPerSample + k]) << (24 - 8 * k);
        // Words from 0x80000000 upward become negative through the cast, just as sox's signed
        // output has them.
        out[i] = static_cast<int32_t>(v);
    }
    return out;
}

// Produces the file a case reads; false with a message when it could not.
bool makeFile(const InteropCase& c, const TempDir& dir, std::string& path, std::string& why)
{
    switch (c.source) {
    case Source::Ours: {
        path = dir.file("ours.aiff");
        MarkerList markers;
        for (const auto& m : c.markers) markers.push_back(std::make_shared<AudioMarker>(1, m.position, m.name));
        // testSignal supplies the frames for every channel. writeAiff fills why when it fails.
        if (!writeAiff(path, c.rate, c.bits, c.channels, testSignal(c.frames, c.channels), markers, &why)) return false;
        return true;
    }
    case Source::Sox: {
        path = dir.file("sox.aiff");
        // Channel ch gets waves[ch % 4], so neighbouring channels differ and a channel swap would
        // show as a sample mismatch.
        const char* waves[] = {"sine 440", "square 220", "sawtooth 110", "triangle 330"};
        std::string synth;
        for (int32_t ch = 0; ch < c.channels; ++ch) synth += std::string(" ") + waves[ch % 4];
        // The same -r and -c pair comes before the -n null input and before the output, so sox
        // neither resamples nor remixes.
        const std::string format =
            " -r " + std::to_string(static_cast<int>(c.rate)) + " -c " + std::to_string(c.channels) + " ";
        // The "s" suffix gives the length in frames, e.g. "777s" for sox_8bit_mono. vol 0.95 keeps
        // the peaks below full scale.
        const std::string command = "sox" + format + "-n" + format + "-b " + std::to_string(c.bits) +
                                    " -e signed-integer " + shellQuote(path) + " synth " +
                                    std::to_string(c.frames) + "s" + synth + " vol 0.95 2>/dev/null";
        // Set before the run, because the exit status is all that is known about a failure.
        why = "sox could not write the file";
        return runCommand(command) == 0;
    }
    case Source::PythonAifc: {
        path = dir.file("aifc.aiff");
        // aifc takes the sample width in bytes, so 24 bits give 3.
        std::vector<std::string> args = {path, std::to_string(c.channels), std::to_string(c.bits / 8),
                                         std::to_string(static_cast<int>(c.rate)), std::to_string(c.frames)};
        // Each marker becomes position:hexname. The writer splits at the first colon and numbers
        // the markers from 1 in argument order.
        for (const auto& m : c.markers) args.push_back(std::to_string(m.position) + ":" + toHex(utf8ToMacRoman(m.name)));
        why = "aifc could not write the file";
        return runPython(dir, kAifcWriter, args, nullptr);
    }
    case Source::Corpus:
        // Corpus files are read in place. The test checks that the corpus is available before
        // calling makeFile.
        path = corpusPath(c.corpusFile);
        return true;
    }
    // Reached only for a value outside the four Source cases.
    return false;
}

// Lets gtest print a parameter by its row name instead of its raw bytes.
void PrintTo(const InteropCase& c, std::ostream* os) { *os << c.name; }

class AiffInterop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(AiffInterop, AgreesWithIndependentTools)
{
    const InteropCase& c = GetParam();
    const bool haveSox = toolAvailable("sox");
    const bool haveAifc = pythonAifcAvailable();
    if (c.source == Source::Sox && !haveSox) GTEST_SKIP() << "sox is not installed";
    if (c.source == Source::PythonAifc && !haveAifc) GTEST_SKIP() << "Python's aifc module is not available";
    if (c.source == Source::Corpus && !corpusAvailable()) GTEST_SKIP() << "the shared corpus is not available";
    // Refusal rows need only our reader, so they run without any tool. Every other row needs at
    // least one independent reader to compare against.
    if (c.refusal.empty() && !haveSox && !haveAifc) GTEST_SKIP() << "neither sox nor Python's aifc is available";

    TempDir dir;
    std::string path, why;
    ASSERT_TRUE(makeFile(c, dir, path, why)) << why;

    std::string error;
    auto file = AiffFile::initWithContentsOfFile(path, &error);
    if (!c.refusal.empty()) {
        // A refusal must yield no file and put the row's phrase in error, such as "AIFF-C" or "not
        // an AIFF file" for the WAVE file.
        ASSERT_FALSE(file);
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        return;
    }
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->numChannels(), c.channels);
    EXPECT_EQ(file->sampleSizeInBits(), c.bits);
    // An exact double comparison; every rate in the table is a whole number.
    EXPECT_EQ(file->sampleRate(), c.rate);
    EXPECT_EQ(file->numFrames(), c.frames);
    const Bytes ours = readAllSampleBytes(*file);
    // The bytes read must be exactly the length the file reports as sound data.
    ASSERT_EQ(ours.size(), file->soundDataLength());

    // Our markers are the ones the case wrote or the file is known to hold.
    const MarkerList markers = file->markers();
    // Markers are compared by index, so a change in marker order fails here even when the set of
    // markers is the same.
    ASSERT_EQ(markers.size(), c.markers.size());
    for (size_t i = 0; i < markers.size(); ++i) {
        EXPECT_EQ(markers[i]->position(), c.markers[i].position) << i;
        EXPECT_EQ(markers[i]->nameOrEmpty(), c.markers[i].name) << i;
    }

    if (haveSox) {
        SCOPED_TRACE("sox");
        std::vector<int32_t> soxSamples;
        ASSERT_TRUE(readWithSox(path, soxSamples));
        // sox's count includes soxExtraFrames. For aifc_8bit_mono_odd_markers that is (333 + 1) ×
        // 1 = 334 samples, and the resize drops the pad frame before the comparison.
        ASSERT_EQ(soxSamples.size(), (c.frames + c.soxExtraFrames) * c.channels);
        soxSamples.resize(c.frames * c.channels);
        const int32_t bytesPerSample = file->sampleSizeInBytes();
        // Left-justifying puts every width, from 8 to 32 bits, on sox's s32 scale, so one equality
        // check covers them all.
        const std::vector<int32_t> ourSamples = leftJustified(ours, bytesPerSample);
        ASSERT_EQ(ourSamples.size(), soxSamples.size());
        EXPECT_TRUE(ourSamples == soxSamples) << "the decoded samples differ";

        // Our floats follow sox's within the difference of the scale factors
        // (1/127 and 1/32767 here, 1/128 and 1/32768 in sox).
        const float tolerance = bytesPerSample == 1 ? 0.008f : bytesPerSample == 2 ? 3.1e-5f : 1e-6f;
        // floatData must give one value per sample, in the same interleaved order as sox.
        const auto floats = AudioData(ours.data(), ours.size(), static_cast<uint32_t>(c.bits),
                                      static_cast<uint32_t>(c.channels), c.rate).floatData();
        ASSERT_EQ(floats.size(), soxSamples.size());
        // For 8 bits, the sample 127 gives 1.0 here and 127/128 ≈ 0.9922 from sox, a gap of 0.0078
        // that is within 0.008. For 16 bits, 32767 leaves a gap of about 3.05e-5.
        for (size_t i = 0; i < floats.size(); ++i)
            ASSERT_NEAR(floats[i], soxSamples[i] / 2147483648.0, tolerance) << "sample " << i;

        std::string rate, channels;
        // The exit status is not checked. An empty output would make stod or stoi throw, and that
        // fails the test.
        runCommand("soxi -r " + shellQuote(path), &rate);
        runCommand("soxi -c " + shellQuote(path), &channels);
        EXPECT_EQ(std::stod(rate), c.rate);
        EXPECT_EQ(std::stoi(channels), c.channels);
    }

    if (haveAifc) {
        SCOPED_TRACE("aifc");
        AifcReport report;
        ASSERT_TRUE(readWithAifc(dir, path, report));
        EXPECT_EQ(report.channels, c.channels);
        // aifc reports the width in bytes, so it is compared with our byte size, not with bits.
        EXPECT_EQ(report.width, file->sampleSizeInBytes());
        EXPECT_EQ(report.rate, c.rate);
        EXPECT_EQ(static_cast<uint64_t>(report.frames), c.frames);
        // aifc returns the bytes as stored, so this confirms our bytes are in file order, unlike
        // the left-justified sox comparison.
        EXPECT_TRUE(report.data == ours) << "aifc reads other sample bytes";
        ASSERT_EQ(report.markers.size(), markers.size());
        for (size_t i = 0; i < markers.size(); ++i) {
            EXPECT_EQ(report.markers[i].first, markers[i]->position()) << i;
            // aifc hands back Mac Roman bytes, so our UTF-8 names are converted first. For
            // example, the é in "Café" is one byte there.
            EXPECT_EQ(report.markers[i].second, utf8ToMacRoman(markers[i]->nameOrEmpty())) << i;
        }
    }
}

// Test names come from InteropCase::name, so each name must be unique and use only characters
// gtest allows.
INSTANTIATE_TEST_SUITE_P(Files, AiffInterop, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InteropCase>& info) { return std::string(info.param.name); });

} // namespace
