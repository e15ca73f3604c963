// AIFF, the uncompressed layouts of AIFF-C and WAVE checked against independent
// readers and writers, one table for all. Files we write are read back by sox,
// ffprobe and Python's aifc or wave module (their markers too); files sox, ffmpeg
// and Python write, and real files from other programs, are read here and
// compared sample for sample with what sox (or, where sox refuses the file,
// ffmpeg) decodes. AIFF and WAVE compare 32-bit integers exactly; AIFF-C layouts,
// which the document decodes to floats, compare floats within the scale factors'
// difference.
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "../file/AiffTestHelpers.h"
#include "DocumentBuilder.h"
#include "InteropSupport.h"
#include "TestSupport.h"
#include "document/SoundDocument.h"
#include "file/AifcFile.h"
#include "file/AiffFile.h"
#include "file/WaveFile.h"
#include "foundation/MacRoman.h"
#include "values/AudioMarker.h"

using namespace aurovel;
using namespace aurovel::test;
using namespace aurovel::test::interop;

namespace {

// AifcLayout: AIFF-C with an uncompressed layout (`RoundTripCase::layout`).
enum class Container { Aiff, AifcLayout, Wave };
enum class Source { Ours, Sox, Ffmpeg, Python, Corpus };
// Who decodes the samples to compare with: sox, ffmpeg (files sox refuses), or
// nobody (files every tool misreads; the case lists the expected samples).
enum class Oracle { Sox, Ffmpeg, None };

struct Marker {
    int64_t position;
    std::string name;   // UTF-8
};

struct RoundTripCase {
    std::string name;
    Source source;
    std::string recipe;       // Source::Corpus: the file; AIFF-C by sox: the encoding; by ffmpeg: the codec
    int32_t channels;
    int32_t bits;             // sampleSizeInBits(): the container for narrow WAVE samples in wide ones
    double rate;
    uint64_t frames;
    std::vector<Marker> markers;
    std::string refusal;      // non-empty: the file must be refused with this in the reason
    Oracle oracle = Oracle::Sox;
    bool isFloat = false;     // float samples: sox truncates where we round, so 1 LSB apart
    std::vector<int32_t> leading24 = {};   // first samples as 24-bit integers
    int32_t writtenBits = 0;  // Source::Ours: the size asked of the writer, when not `bits`
    // Frames sox decodes beyond the file's own count: aifc counts the pad byte
    // after odd sample data in the SSND size, and sox believes that size.
    uint64_t soxExtraFrames = 0;
    Container container = Container::Aiff;   // set when the table is expanded
    std::string layout = {};  // AIFF-C: the compression type, as the file names it
    bool soxReads = true;     // AIFF-C written here: sox knows the layout
};

// Writes a file of random frames with the given parameters, then markers as
// "position:name-hex" (aifc only); prints nothing.
const char* kAifcWriter = R"PY(
import aifc, random, sys, warnings
warnings.simplefilter("ignore")
path, channels, width, rate, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
f = aifc.open(path, "wb")
f.aiff()
f.setnchannels(channels)
f.setsampwidth(width)
f.setframerate(rate)
for i, entry in enumerate(sys.argv[6:]):
    position, name = entry.split(":", 1)
    f.setmark(i + 1, int(position), bytes.fromhex(name))
f.writeframes(random.Random(frames).randbytes(frames * channels * width))
f.close()
)PY";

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

// Print what the module reads, one "key value" line each, markers and frames in hex.
const char* kAifcReader = R"PY(
import aifc, sys, warnings
warnings.simplefilter("ignore")
f = aifc.open(sys.argv[1], "rb")
print("nchannels", f.getnchannels())
print("sampwidth", f.getsampwidth())
print("framerate", f.getframerate())
print("nframes", f.getnframes())
for ident, position, name in f.getmarkers() or []:
    print("marker", position, name.hex() or "-")
print("frames", f.readframes(f.getnframes()).hex() or "-")
)PY";

// wave knows no markers: they are the cue points with their labels, from a walk
// over the RIFF chunks. "unreadable" for formats wave does not know.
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
    print("marker", offset, labels.get(ident, b"").hex() or "-")
)PY";

// What differs between the containers, for the one test below.
struct ContainerTraits {
    const char* prefix;          // of the case names
    const char* suffix;          // of the files made here
    const char* pythonModule;
    const char* pythonWriter;
    const char* pythonReader;
    bool pythonReadsCorpus;      // wave's reader misses the cue points other programs hide
    const char* soxEightBit;     // encoding of 8-bit samples
};

const ContainerTraits& traits(Container container)
{
    static const ContainerTraits aiff = {"aiff_", "aiff", "aifc", kAifcWriter, kAifcReader, true, "signed-integer"};
    static const ContainerTraits aifc = {"aifc_", "aifc", "aifc", nullptr, nullptr, false, "signed-integer"};
    static const ContainerTraits wave = {"wave_", "wav", "wave", kWaveWriter, kWaveReader, false, "unsigned-integer"};
    return container == Container::Aiff ? aiff : container == Container::AifcLayout ? aifc : wave;
}

// Marker names as the container stores them.
std::string storedName(Container container, const std::string& utf8)
{
    return container == Container::Aiff ? utf8ToMacRoman(utf8) : utf8;
}

// What ffprobe calls the samples of a PCM file we wrote.
std::string codecName(Container container, int32_t bytesPerSample, const std::string& layout = "")
{
    if (layout == "sowt") return "pcm_s16le";
    if (layout == "fl32" || layout == "fl64") return "pcm_f" + layout.substr(2) + "be";
    if (container == Container::Wave) return bytesPerSample == 1 ? "pcm_u8" : "pcm_s" + std::to_string(bytesPerSample * 8) + "le";
    return bytesPerSample == 1 ? "pcm_s8" : "pcm_s" + std::to_string(bytesPerSample * 8) + "be";
}

// Cases that hold for either container: every sample size, odd lengths, many channels.
const RoundTripCase kEitherContainer[] = {
    // Written here, read by sox, ffprobe and Python.
    {"ours_8bit_mono_odd", Source::Ours, "", 1, 8, 22050, 301, {}, ""},
    {"ours_24bit_stereo", Source::Ours, "", 2, 24, 48000, 500, {{250, "mid"}}, ""},
    {"ours_32bit_mono", Source::Ours, "", 1, 32, 96000, 400, {}, ""},
    {"ours_16bit_6ch", Source::Ours, "", 6, 16, 32000, 100, {}, ""},
    // Written by sox (WAVE past 16 bits: WAVE_FORMAT_EXTENSIBLE).
    {"sox_8bit_mono", Source::Sox, "", 1, 8, 11025, 777, {}, ""},
    {"sox_16bit_stereo", Source::Sox, "", 2, 16, 44100, 1500, {}, ""},
    {"sox_24bit_stereo", Source::Sox, "", 2, 24, 48000, 1200, {}, ""},
    {"sox_32bit_mono", Source::Sox, "", 1, 32, 22050, 640, {}, ""},
    // Written by Python (aifc or wave).
    {"python_24bit_mono", Source::Python, "", 1, 24, 96000, 250, {}, ""},
};

const RoundTripCase kAiffOnly[] = {
    {"ours_12bit_mono", Source::Ours, "", 1, 12, 8000, 200, {}, ""},
    {"ours_16bit_stereo_markers", Source::Ours, "", 2, 16, 44100, 1000,
     {{0, "a"}, {10, "bc"}, {20, ""}, {999, "Café ©"}}, ""},
    // aifc writes its markers after the sample data.
    {"python_8bit_mono_odd_markers", Source::Python, "", 1, 8, 8000, 333, {{1, "one"}, {332, "Caf\u00e9"}}, "",
     Oracle::Sox, false, {}, 0, 1},
    {"python_16bit_stereo_markers", Source::Python, "", 2, 16, 44100, 1000, {{0, "start"}, {500, "x"}, {1000, "end"}}, ""},
    {"python_32bit_stereo", Source::Python, "", 2, 32, 22050, 300, {{5, "\u2020"}}, ""},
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

std::vector<Marker> steps(int count, int64_t step, const std::vector<std::string>& names)
{
    std::vector<Marker> out;
    for (int i = 0; i < count; ++i) out.push_back({i * step, names[static_cast<size_t>(i)]});
    return out;
}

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

const std::vector<int32_t> kHoundSamples = {-96, 23052, 8388607, -8360672};

const RoundTripCase kWaveOnly[] = {
    {"ours_12bit_mono_as_16", Source::Ours, "", 1, 16, 8000, 200, {}, "", Oracle::Sox, false, {}, 12},
    // Names outside Mac Roman stay whole in WAVE's UTF-8 labels.
    {"ours_16bit_stereo_markers", Source::Ours, "", 2, 16, 44100, 1000,
     {{0, "a"}, {10, "bc"}, {20, ""}, {999, "Café ©"}, {500, "Ton ♪ 日本"}}, ""},
    {"sox_16bit_6ch", Source::Sox, "", 6, 16, 48000, 300, {}, ""},
    {"python_8bit_mono_odd", Source::Python, "", 1, 8, 8000, 333, {}, ""},
    {"python_16bit_stereo", Source::Python, "", 2, 16, 44100, 1000, {}, ""},
    {"python_32bit_stereo", Source::Python, "", 2, 32, 22050, 300, {}, ""},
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

// The uncompressed AIFF-C layouts, both byte orders, integers and floats. The
// document decodes them (sizes are what it reads); ffmpeg is the oracle.
RoundTripCase layout(const char* name, Source source, const char* recipe, int32_t channels, int32_t bits,
                     uint64_t frames, const char* compression, bool soxReads = true)
{
    RoundTripCase c{name, source, recipe, channels, bits, source == Source::Ours ? 16000.0 : 22050.0, frames, {}, "",
                    Oracle::Ffmpeg};
    if (source == Source::Ours) c.markers = {{0, "start"}, {640, "middle"}};
    c.layout = compression;
    c.soxReads = soxReads;
    return c;
}

const RoundTripCase kAifcLayouts[] = {
    layout("ours_none_16_2ch", Source::Ours, "", 2, 16, 1000, "NONE"),
    layout("ours_none_24_1ch", Source::Ours, "", 1, 24, 1000, "NONE"),
    layout("ours_twos_2ch", Source::Ours, "", 2, 16, 1000, "twos"),
    layout("ours_sowt_2ch", Source::Ours, "", 2, 16, 1000, "sowt"),
    layout("ours_fl32_2ch", Source::Ours, "", 2, 16, 1000, "fl32"),
    layout("ours_fl64_1ch", Source::Ours, "", 1, 16, 1000, "fl64"),
    layout("ours_in24_2ch", Source::Ours, "", 2, 24, 1000, "in24", false),
    layout("ours_in32_1ch", Source::Ours, "", 1, 32, 1000, "in32", false),
    layout("ffmpeg_sowt", Source::Ffmpeg, "pcm_s16le", 2, 16, 11025, "sowt"),
    layout("ffmpeg_fl32", Source::Ffmpeg, "pcm_f32be", 2, 32, 11025, "fl32"),
    layout("ffmpeg_fl64", Source::Ffmpeg, "pcm_f64be", 1, 64, 11025, "fl64"),
    layout("sox_fl32", Source::Sox, "floating-point", 2, 32, 6615, "fl32"),
    layout("sox_fl64", Source::Sox, "floating-point", 1, 64, 6615, "fl64"),
    layout("sox_none_16", Source::Sox, "signed-integer", 2, 16, 6615, "NONE"),
    layout("sox_none_24", Source::Sox, "signed-integer", 1, 24, 6615, "NONE"),
    layout("sox_none_32", Source::Sox, "signed-integer", 2, 32, 6615, "NONE"),
    layout("corpus_float32", Source::Corpus, "M1F1-float32C-AFsp.aif", 2, 0, 23493, "fl32"),
    layout("corpus_int16", Source::Corpus, "M1F1-int16C-AFsp.aif", 2, 0, 23493, "NONE"),
    layout("corpus_twos", Source::Corpus, "derived-twos-M1F1-int16C.aifc", 2, 0, 23493, "twos"),
    layout("corpus_sowt", Source::Corpus, "sowt.aif", 2, 0, 4064, "sowt"),
};

// The table: the shared cases in each container, then each container's own.
std::vector<RoundTripCase> allCases()
{
    std::vector<RoundTripCase> out;
    auto add = [&out](RoundTripCase c, Container container) {
        c.container = container;
        c.name = traits(container).prefix + c.name;
        out.push_back(std::move(c));
    };
    for (Container container : {Container::Aiff, Container::Wave})
        for (const auto& c : kEitherContainer) add(c, container);
    for (const auto& c : kAiffOnly) add(c, Container::Aiff);
    for (const auto& c : kWaveOnly) add(c, Container::Wave);
    for (const auto& c : kAifcLayouts) add(c, Container::AifcLayout);
    return out;
}

template <typename File>
bool writeOurs(const RoundTripCase& c, const std::string& path, std::string& why)
{
    MarkerList markers;
    for (const auto& m : c.markers) markers.push_back(std::make_shared<AudioMarker>(1, m.position, m.name));
    return writeWholeFile<File>(path, c.rate, c.writtenBits ? c.writtenBits : c.bits, c.channels,
                                testSignal(c.frames, c.channels), markers, &why);
}

// AIFF-C through the document, as saving does: the case's layout and sample size.
bool writeOursAsAifc(const RoundTripCase& c, const std::string& path, std::string& why)
{
    std::vector<Samples> tracks(static_cast<size_t>(c.channels));
    for (int t = 0; t < c.channels; ++t)
        for (uint64_t i = 0; i < c.frames; ++i)
            tracks[static_cast<size_t>(t)].push_back(0.6f * std::sin(0.02f * static_cast<float>((t + 1) * i)) +
                                                     (i == 500 ? 0.3f : 0.0f));
    auto document = documentWithTracks(tracks, c.rate);
    document->setSampleSize(c.bits);
    std::vector<std::pair<int64_t, std::string>> markers;
    for (const auto& m : c.markers) markers.emplace_back(m.position, m.name);
    document->setMarkers(makeMarkers(markers));
    document->setMetadata(metadataWith(nullptr, AifcFile::kCompressionTypeKey, c.layout));
    return document->writeToFile(path, "AIFF-C Audio", &why);
}

// Produces the file a case reads; false with a message when it could not.
bool makeFile(const RoundTripCase& c, const TempDir& dir, std::string& path, std::string& why)
{
    const ContainerTraits& t = traits(c.container);
    switch (c.source) {
    case Source::Ours:
        path = dir.file(std::string("ours.") + t.suffix);
        if (c.container == Container::AifcLayout) return writeOursAsAifc(c, path, why);
        return c.container == Container::Aiff ? writeOurs<AiffFile>(c, path, why) : writeOurs<WaveFile>(c, path, why);
    case Source::Sox: {
        path = dir.file(std::string("sox.") + t.suffix);
        why = "sox could not write the file";
        const std::string encoding = !c.recipe.empty() ? c.recipe : c.bits == 8 ? t.soxEightBit : "signed-integer";
        return writeWithSox(path, c.rate, c.channels, c.bits, c.frames, encoding);
    }
    case Source::Ffmpeg:
        path = dir.file(std::string("ffmpeg.") + t.suffix);
        why = "ffmpeg could not write the file";
        return writeAifcWithFfmpeg(path, c.channels, c.recipe);
    case Source::Python: {
        path = dir.file(std::string("python.") + t.suffix);
        std::vector<std::string> args = {path, std::to_string(c.channels), std::to_string(c.bits / 8),
                                         std::to_string(static_cast<int>(c.rate)), std::to_string(c.frames)};
        for (const auto& m : c.markers) args.push_back(std::to_string(m.position) + ":" + toHex(storedName(c.container, m.name)));
        why = std::string(t.pythonModule) + " could not write the file";
        return runPython(dir, t.pythonWriter, args, nullptr);
    }
    case Source::Corpus:
        path = corpusPath(c.recipe);
        return true;
    }
    return false;
}

std::shared_ptr<AudioFile> openHere(const RoundTripCase& c, const std::string& path, std::string& error)
{
    if (c.container == Container::Aiff) return AiffFile::initWithContentsOfFile(path, &error);
    return WaveFile::initWithContentsOfFile(path, &error);
}

// An AIFF-C layout opened as the document opens it, decoded to the floats ffmpeg
// (and, for files we wrote in a layout it reads, sox) decodes.
void checkAifcLayout(const RoundTripCase& c, const std::string& path)
{
    std::vector<float> ours, theirs;
    ASSERT_NO_FATAL_FAILURE(openAifc(path, c.layout, c.channels, static_cast<int64_t>(c.frames), ours));
    ASSERT_EQ(ours.size(), c.frames * static_cast<uint64_t>(c.channels));
    ASSERT_TRUE(decodeWithFfmpeg(path, theirs));
    ASSERT_EQ(theirs.size(), ours.size());
    EXPECT_LE(largestDifference(ours, theirs), kScaleTolerance);

    if (c.source != Source::Ours) return;
    const auto stream = probe(path);
    EXPECT_EQ(field(stream, "codec_name"), codecName(c.container, c.bits / 8, c.layout));
    EXPECT_EQ(field(stream, "channels"), std::to_string(c.channels));
    EXPECT_EQ(field(stream, "sample_rate"), std::to_string(static_cast<int>(c.rate)));
    EXPECT_EQ(field(stream, "duration_ts"), std::to_string(c.frames));
    if (c.soxReads && toolAvailable("sox")) {
        SCOPED_TRACE("sox");
        ASSERT_TRUE(decodeWithSox(path, theirs));
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_LE(largestDifference(ours, theirs), kScaleTolerance);
    }
}

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class FormatRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(FormatRoundTrip, AgreesWithIndependentTools)
{
    const RoundTripCase& c = GetParam();
    const ContainerTraits& t = traits(c.container);
    const bool haveSox = toolAvailable("sox");
    const bool haveFfmpeg = toolAvailable("ffmpeg") && toolAvailable("ffprobe");
    const bool havePython = pythonHasModule(t.pythonModule);
    if (c.source == Source::Sox && !haveSox) GTEST_SKIP() << "sox is not installed";
    if (c.source == Source::Ffmpeg && !haveFfmpeg) GTEST_SKIP() << "ffmpeg is not installed";
    if (c.source == Source::Python && !havePython) GTEST_SKIP() << "Python's " << t.pythonModule << " module is not available";
    if (c.source == Source::Corpus && !corpusAvailable()) GTEST_SKIP() << "the shared corpus is not available";
    if (c.refusal.empty() && !haveSox && !haveFfmpeg && !havePython) GTEST_SKIP() << "no independent reader is installed";
    if (c.oracle == Oracle::Sox && c.source == Source::Corpus && c.refusal.empty() && !haveSox)
        GTEST_SKIP() << "sox is not installed";
    if (c.oracle == Oracle::Ffmpeg && !haveFfmpeg) GTEST_SKIP() << "ffmpeg is not installed";

    TempDir dir;
    std::string path, why;
    ASSERT_TRUE(makeFile(c, dir, path, why)) << why;
    if (c.container == Container::AifcLayout) return checkAifcLayout(c, path);

    std::string error;
    auto file = openHere(c, path, error);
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
    if (auto* wave = dynamic_cast<WaveFile*>(file.get())) {
        EXPECT_EQ(wave->isFloatFormat(), c.isFloat);
    }
    const int32_t bytesPerSample = file->sampleSizeInBytes();
    const Bytes ours = file->readDataAtOffset(file->dataOffset(), static_cast<uint32_t>(file->soundDataLength()));
    ASSERT_EQ(ours.size(), file->soundDataLength());
    const std::vector<int32_t> ourSamples = leftJustified(ours, bytesPerSample);

    // Markers: the ones the case wrote, or the ones the file is known to hold.
    std::vector<std::pair<int64_t, std::string>> markers, expectedMarkers;
    for (const auto& m : file->markers()) markers.emplace_back(m->position(), m->nameOrEmpty());
    for (const auto& m : c.markers) expectedMarkers.emplace_back(m.position, m.name);
    EXPECT_EQ(markers, expectedMarkers);

    if (!c.leading24.empty()) {
        std::vector<int32_t> leading;
        for (size_t i = 0; i < std::min(ourSamples.size(), c.leading24.size()); ++i) leading.push_back(ourSamples[i] >> 8);
        EXPECT_EQ(leading, c.leading24);
    }

    const bool viaSox = c.oracle == Oracle::Sox && haveSox;
    const bool viaFfmpeg = c.oracle == Oracle::Ffmpeg && haveFfmpeg;
    if (viaSox || viaFfmpeg) {
        SCOPED_TRACE(viaSox ? "sox" : "ffmpeg");
        std::vector<int32_t> decoded;
        ASSERT_TRUE(decodeToInt32(viaSox ? soxDecodeCommand(path) : ffmpegDecodeCommand(path), decoded));
        ASSERT_EQ(decoded.size(), (c.frames + c.soxExtraFrames) * c.channels);
        decoded.resize(c.frames * c.channels);
        expectSameSamples(ourSamples, decoded, c.isFloat ? 1 : 0);
        expectFloatsFollow(ours, file->sampleSizeInBits(), bytesPerSample, c.channels, c.rate, decoded);

        if (viaSox) {
            std::string rate, channels;
            runCommand("soxi -r " + shellQuote(path), &rate);
            runCommand("soxi -c " + shellQuote(path), &channels);
            EXPECT_EQ(std::stod(rate), c.rate);
            EXPECT_EQ(std::stoi(channels), c.channels);
        }
    }

    if (haveFfmpeg && c.source != Source::Corpus) {
        SCOPED_TRACE("ffprobe");
        const auto stream = probe(path);
        EXPECT_EQ(field(stream, "codec_name"), codecName(c.container, bytesPerSample));
        EXPECT_EQ(field(stream, "channels"), std::to_string(c.channels));
        EXPECT_EQ(field(stream, "sample_rate"), std::to_string(static_cast<int>(c.rate)));
        EXPECT_EQ(field(stream, "duration_ts"), std::to_string(c.frames));
    }

    if (havePython && (c.source != Source::Corpus || t.pythonReadsCorpus)) {
        SCOPED_TRACE(t.pythonModule);
        PythonReport report;
        ASSERT_TRUE(readWithPython(dir, t.pythonReader, path, report));
        // wave knows format 1 only; sox writes WAVE_FORMAT_EXTENSIBLE past 16 bits or 2 channels.
        const bool extensible = c.container == Container::Wave && readFileBytes(path).at(20) == 0xFE;
        EXPECT_EQ(report.readable, !extensible);
        if (report.readable) {
            EXPECT_EQ(report.channels, c.channels);
            EXPECT_EQ(report.width, bytesPerSample);
            EXPECT_EQ(report.rate, c.rate);
            EXPECT_EQ(static_cast<uint64_t>(report.frames), c.frames);
            Bytes raw(file->soundDataLength());
            raw.resize(file->readRaw(file->dataOffset(), raw.data(), raw.size()));
            EXPECT_TRUE(report.data == raw) << t.pythonModule << " reads other sample bytes";
        }
        // The markers other programs see carry every one of ours, names whole.
        std::vector<std::pair<int64_t, std::string>> stored;
        for (const auto& [position, name] : expectedMarkers) stored.emplace_back(position, storedName(c.container, name));
        EXPECT_EQ(report.markers, stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FormatRoundTrip, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// Integer PCM that the movie importer reads (Sun audio, QuickTime): sox makes
// the samples as a WAVE file (32 bits from 24, which a float holds exactly), the
// row's tool moves them into its container, and a convert back to WAVE must
// hold sox's samples bit for bit at the file's own sample size.
struct ImportedPcmCase {
    const char* name;
    const char* suffix;
    int32_t bits;
    const char* recipe;   // {src}: the WAVE source, {out}: the file to read
};

const ImportedPcmCase kImportedPcm[] = {
    {"au_8", "au", 8, "sox {src} -e signed-integer {out}"},
    {"au_16", "au", 16, "sox {src} {out}"},
    {"au_24", "au", 24, "sox {src} {out}"},
    {"au_32", "au", 32, "sox {src} {out}"},
    {"mov_raw_8", "mov", 8, "ffmpeg -v error -i {src} -c:a pcm_u8 {out}"},
    {"mov_twos_16", "mov", 16, "ffmpeg -v error -i {src} -c:a pcm_s16be {out}"},
    {"mov_sowt_16", "mov", 16, "ffmpeg -v error -i {src} -c:a pcm_s16le {out}"},
    {"mov_in24_24", "mov", 24, "ffmpeg -v error -i {src} -c:a pcm_s24be {out}"},
    {"mov_in32_32", "mov", 32, "ffmpeg -v error -i {src} -c:a pcm_s32be {out}"},
};

std::string fillRecipe(std::string recipe, const std::string& src, const std::string& out)
{
    recipe.replace(recipe.find("{src}"), 5, shellQuote(src));
    recipe.replace(recipe.find("{out}"), 5, shellQuote(out));
    return recipe + " 2>/dev/null";
}

// Opens `in` (its sample size must be `bits`), converts it to WAVE with the
// command-line tool and compares what sox reads there with `theirs`.
void expectConvertsBackExactly(const TempDir& dir, const std::string& in, int32_t bits, const std::vector<int32_t>& theirs)
{
    SoundDocument document;
    std::string error;
    ASSERT_TRUE(document.readFromFile(in, "", &error)) << error;
    EXPECT_EQ(document.sampleSize(), bits);

    const std::string out = dir.file("out.wav");
    ASSERT_EQ(runCommand(shellQuote(AUROVEL_CLI_PATH) + " convert " + shellQuote(in) + " " + shellQuote(out) +
                         " --type 'Wave Audio' >/dev/null 2>&1"), 0);
    std::string stored;
    runCommand("soxi -b " + shellQuote(out), &stored);
    EXPECT_EQ(std::atoi(stored.c_str()), bits);
    std::vector<int32_t> ours;
    ASSERT_TRUE(decodeToInt32(soxDecodeCommand(out), ours));
    expectSameSamples(ours, theirs);
}

TEST(ImportedPcm, ConvertsBackBitForBitAtItsOwnSampleSize)
{
    if (!toolAvailable("sox") || !toolAvailable("ffmpeg")) GTEST_SKIP() << "sox and ffmpeg are needed";
    for (const ImportedPcmCase& c : kImportedPcm) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string made = dir.file("made.wav");
        const std::string src = dir.file("src.wav");
        const std::string in = dir.file(std::string("in.") + c.suffix);
        ASSERT_TRUE(writeWithSox(made, 22050, 2, c.bits == 32 ? 24 : c.bits, 3000,
                                 c.bits == 8 ? "unsigned-integer" : "signed-integer"));
        ASSERT_EQ(runCommand("sox " + shellQuote(made) + " -b " + std::to_string(c.bits) + " " + shellQuote(src)), 0);
        ASSERT_EQ(runCommand(fillRecipe(c.recipe, src, in)), 0);
        std::vector<int32_t> theirs, inContainer;
        ASSERT_TRUE(decodeToInt32(soxDecodeCommand(src), theirs));
        // The container holds the source's samples (sox reads Sun audio, ffmpeg the movies).
        ASSERT_TRUE(decodeToInt32(std::string(c.suffix) == "au" ? soxDecodeCommand(in) : ffmpegDecodeCommand(in),
                                  inContainer));
        ASSERT_EQ(inContainer, theirs);
        expectConvertsBackExactly(dir, in, c.bits, theirs);
    }
}

TEST(ImportedPcm, ConvertsTheCorpusSunFileBackBitForBit)
{
    const std::string in = corpusPath("pluck-pcm8.au");
    if (!toolAvailable("sox")) GTEST_SKIP() << "sox is not installed";
    if (!corpusAvailable() || ::access(in.c_str(), R_OK) != 0) GTEST_SKIP() << "the shared corpus has no pluck-pcm8.au";
    TempDir dir;
    std::vector<int32_t> theirs;
    ASSERT_TRUE(decodeToInt32(soxDecodeCommand(in), theirs));
    expectConvertsBackExactly(dir, in, 8, theirs);
}

// Reads a WAVE file's fmt and fact chunks and its float samples, and compares
// them with a reference's samples times a gain: "tag bits fact frames peak
// deviation" on one line (deviation: the largest |ours - gain * reference|, 0
// when every sample is exactly the reference's 32-bit float times the gain).
const char* kFloatWaveReport = R"PY(
import struct, sys
def read(path):
    b = open(path, "rb").read()
    pos, fmt, fact, samples = 12, None, None, None
    while pos + 8 <= len(b):
        cid, size = b[pos:pos + 4], struct.unpack("<I", b[pos + 4:pos + 8])[0]
        body = b[pos + 8:pos + 8 + size]
        if cid == b"fmt ": fmt = struct.unpack("<HHIIHH", body[:16])
        if cid == b"fact": fact = struct.unpack("<I", body[:4])[0]
        if cid == b"data":
            width = fmt[5] // 8
            samples = struct.unpack("<%d%s" % (len(body) // width, "f" if width == 4 else "d"), body)
        pos += 8 + size + (size & 1)
    return fmt, fact, samples
f32 = lambda x: struct.unpack("<f", struct.pack("<f", x))[0]
fmt, fact, ours = read(sys.argv[1])
_, _, reference = read(sys.argv[2])
gain = float(sys.argv[3])
deviation = max(abs(x - f32(y) * gain) for x, y in zip(ours, reference)) if len(ours) == len(reference) else -1
print(fmt[0], fmt[5], -1 if fact is None else fact, len(ours) // fmt[1], max(abs(x) for x in ours), deviation)
)PY";

// Writes a float WAVE (format 3, no fact chunk) of one second of two sines that
// peak at 2.0 and 1.5, at 32 or 64 bits.
const char* kHotFloatWave = R"PY(
import math, struct, sys
path, bits = sys.argv[1], int(sys.argv[2])
samples = []
for i in range(44100):
    samples += [2.0 * math.sin(2 * math.pi * 441 * i / 44100), 1.5 * math.sin(2 * math.pi * 300 * i / 44100)]
data = struct.pack("<%d%s" % (len(samples), "f" if bits == 32 else "d"), *samples)
fmt = struct.pack("<HHIIHH", 3, 2, 44100, 44100 * bits // 4, bits // 4, bits)
riff = b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
open(path, "wb").write(b"RIFF" + struct.pack("<I", len(riff)) + riff)
)PY";

TEST(FloatWave, KeepsSamplesAboveFullScaleAndStaysFloat)
{
    if (!pythonHasModule("struct")) GTEST_SKIP() << "python3 is not installed";
    const double minus12dB = std::pow(10.0, -12.0 / 20.0);
    struct Case {
        const char* name;
        int sourceBits;
        const char* command;   // aurovel-cli COMMAND IN OUT OPTIONS
        const char* options;
        double gain;
    };
    const Case cases[] = {
        {"convert, 32-bit", 32, "convert", "", 1.0},
        {"convert, 64-bit", 64, "convert", "", 1.0},
        {"apply -12 dB, 32-bit", 32, "apply", "--effect AmplifyVolume --set Gain=-12", minus12dB},
        {"apply -12 dB, 64-bit", 64, "apply", "--effect AmplifyVolume --set Gain=-12", minus12dB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.file("hot.wav");
        const std::string out = dir.file("out.wav");
        ASSERT_TRUE(runPython(dir, kHotFloatWave, {in, std::to_string(c.sourceBits)}, nullptr));
        ASSERT_EQ(runCommand(shellQuote(AUROVEL_CLI_PATH) + " " + c.command + " " + shellQuote(in) + " " + shellQuote(out) +
                             " " + c.options + " >/dev/null 2>&1"), 0);

        std::string report;
        ASSERT_TRUE(runPython(dir, kFloatWaveReport, {out, in, std::to_string(c.gain)}, &report));
        std::istringstream fields(report);
        int tag = 0, bits = 0;
        long fact = 0, frames = 0;
        double peak = 0, deviation = 0;
        ASSERT_TRUE(fields >> tag >> bits >> fact >> frames >> peak >> deviation) << report;
        EXPECT_EQ(tag, 3);   // IEEE float
        EXPECT_EQ(bits, 32);
        EXPECT_EQ(fact, 44100);
        EXPECT_EQ(frames, 44100);
        EXPECT_NEAR(peak, 2.0 * c.gain, 1e-4);
        // Every sample follows the source: nothing is clipped or flattened.
        if (c.gain == 1.0) {
            EXPECT_EQ(deviation, 0.0);
        } else {
            EXPECT_GE(deviation, 0.0);
            EXPECT_LT(deviation, 1e-6);
        }

        if (toolAvailable("soxi")) {
            std::string encoding;
            runCommand("soxi -e " + shellQuote(out) + " 2>/dev/null", &encoding);
            EXPECT_NE(encoding.find("Floating Point"), std::string::npos) << encoding;
        }
        if (toolAvailable("ffprobe")) {
            EXPECT_EQ(field(probe(out), "codec_name"), "pcm_f32le");
        }
    }
}

} // namespace
