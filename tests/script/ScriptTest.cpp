// Scripts run against generated documents: generated inserts, crop, selections,
// fades, effects, argument checking, error reports, the sandbox and undo; and
// `aurovel-cli run` on the example piece, checked with sox.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

#include "../transport/TransportFixtures.h"
#include "DocumentBuilder.h"
#include "TestSupport.h"
#include "datasource/DocumentSource.h"
#include "document/AudioTrack.h"
#include "document/MutableDataAudioClip.h"
#include "document/SoundDocument.h"
#include "filters/DocumentFilterController.h"
#include "filters/Filter.h"
#include "filters/FilterCatalogue.h"
#include "file/AudioFile.h"
#include "file/Metadata.h"
#include "foundation/Log.h"
#include "script/ScriptEngine.h"
#include "transport/AudioRecordAutomatic.h"
#include "transport/SoundDocumentTransport.h"
#include "values/AudioMarker.h"
#include "values/SoundSelection.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

using Samples = std::vector<float>;
// Rate of every generated document. Times in scripts convert to frames at this rate, so 0.25 s is
// frame 2000.
constexpr double kRate = 8000.0;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Same generator as in the preset tests, scaled by 1.8 here, so samples lie in [-0.9, 0.9).
Samples testSignal(size_t n, int seed)
{
    Samples s(n);
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(seed + 1);
    for (float& v : s) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<float>((static_cast<double>(x >> 8) / 16777216.0 - 0.5) * 1.8);
    }
    return s;
}

// `count` tracks of one second each at 8000 Hz, no undo history.
std::shared_ptr<SoundDocument> makeDocument(int count = 2, size_t frames = 8000)
{
    // Track t uses seed t, so every track differs and can be rebuilt later with testSignal(frames,
    // t).
    std::vector<Samples> tracks;
    for (int t = 0; t < count; ++t) tracks.push_back(testSignal(frames, t));
    return documentWithTracks(tracks, kRate, Caches::Off);
}

Samples samplesOf(const SoundDocument& document, int32_t track)
{
    // Yields an empty vector when the document cannot supply the range.
    return document.sampleDataAtOffset(0, static_cast<int32_t>(document.numFrames()), track).value_or(Samples());
}

Samples slice(const Samples& s, size_t from, size_t to)
{
    // Both bounds are clamped to the vector's size, so a range running past the end yields the
    // part that exists.
    return Samples(s.begin() + static_cast<long>(std::min(from, s.size())), s.begin() + static_cast<long>(std::min(to, s.size())));
}

struct ScriptRun {
    bool ok;
    std::string error;
    std::string output;
};

// Runs `chunk` with the global `doc` bound to `document`.
ScriptRun runChunk(const std::shared_ptr<SoundDocument>& document, const std::string& chunk, const std::string& name = "chunk")
{
    // A fresh engine per run. Each printed line is collected with its newline, so tests compare
    // whole outputs.
    ScriptEngine engine;
    ScriptRun run{false, {}, {}};
    engine.setOutput([&run](const std::string& line) { run.output += line + "\n"; });
    // With a null document the chunk runs with no `doc` global, for tests that create documents
    // themselves or need none.
    if (document) engine.setDocument("doc", document);
    run.ok = engine.runString(chunk, name, &run.error);
    return run;
}

// Selection of frames 2000 ... 4000 of every track.
const char* const kSelect = "local sel = doc:selection{From = 0.25, To = 0.5}\n";

} // namespace

// ---- generated inserts

struct InsertCase {
    // Method called on the selection that kSelect makes, such as insertTone{...}.
    const char* call;
    bool replace;                                        // else inserted after the selection
    size_t frames;                                       // length of the inserted clip
    std::function<float(size_t k)> expected;             // sample k of the clip, or null
    double bound;                                        // |sample| bound when `expected` is null
};

TEST(ScriptInserts, GeneratedClipsReplaceOrFollowTheSelectionOnEveryTrack)
{
    // Builds the expected tone for frequency f and gain dB. The amplitude is 10^(dB/20), so -6 dB
    // gives about 0.501.
    const auto sine = [](double f, double dB) {
        return [f, dB](size_t k) {
            const float v = static_cast<float>(std::sin(kTwoPi * ((static_cast<double>(k) * f) / kRate)));
            return static_cast<float>(v * std::pow(10.0, dB / 20.0));
        };
    };
    // In the square wave case, 250 Hz at 8000 Hz has a period of 32 frames: +1 for k % 32 in 0..16
    // and -1 otherwise. Duration 0.10001 still yields 800 frames. The noise and FM bounds are
    // 10^(-6/20) ≈ 0.5012 and 10^(-12/20) ≈ 0.2512. FM with Deviation 0 must equal a plain sine.
    const std::vector<InsertCase> cases{
        {"insertSilence{Duration = 0.1}", true, 800, [](size_t) { return 0.0f; }, 0},
        {"insertSilence{Duration = 0.1, Replace = 0}", false, 800, [](size_t) { return 0.0f; }, 0},
        {"insertSilence{Duration = 0.1, Replace = 1}", true, 800, [](size_t) { return 0.0f; }, 0},
        {"insertTone{Duration = 0.1, Frequency = 1000}", true, 800, sine(1000, 0), 0},
        {"insertTone{Duration = 0.1, Frequency = 500, Amplitude = -6, Replace = false}", false, 800, sine(500, -6), 0},
        {"insertTone{Duration = 0.10001, Frequency = 250, WaveShape = 1, Replace = 0}", false, 800,
         [](size_t k) { return (k % 32) <= 16 ? 1.0f : -1.0f; }, 0},
        {"insertNoise{Duration = 0.05, Amplitude = -6}", true, 400, nullptr, 0.5012},
        {"insertNoise{Duration = 0.05, Replace = 0}", false, 400, nullptr, 1.0},
        {"insertFM{Duration = 0.1, Carrier = 1000, Modulation = 100, Deviation = 0}", true, 800, sine(1000, 0), 0},
        {"insertFM{Duration = 0.1, Carrier = 1000, Modulation = 50, Deviation = 200, Amplitude = -12, Replace = 0}",
         false, 800, nullptr, 0.2512},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.call);
        auto document = makeDocument();
        const Samples before[2] = {samplesOf(*document, 0), samplesOf(*document, 1)};
        const ScriptRun run = runChunk(document, std::string(kSelect) + "sel:" + c.call);
        ASSERT_TRUE(run.ok) << run.error;
        // Replacing removes the 2000 selected frames: 8000 - 2000 + 800 = 6800. Inserting keeps
        // them: 8000 + 800 = 8800.
        ASSERT_EQ(document->numFrames(), static_cast<int64_t>(8000 - (c.replace ? 2000 : 0) + c.frames));
        EXPECT_EQ(document->undoManager().undoCount(), 1u);
        // The whole script forms a single undo step named "Script".
        EXPECT_EQ(document->undoManager().undoActionName(), "Script");
        // A replacing clip starts at the selection start (frame 2000). An inserted one starts at
        // its end (frame 4000).
        const size_t at = c.replace ? 2000 : 4000;   // where the clip starts
        for (int t = 0; t < 2; ++t) {
            const Samples after = samplesOf(*document, t);
            EXPECT_EQ(slice(after, 0, at), slice(before[t], 0, at));
            // In both modes the original resumes at frame 4000 after the clip.
            EXPECT_EQ(slice(after, at + c.frames, after.size()), slice(before[t], c.replace ? 4000 : at, 8000));
            const Samples clip = slice(after, at, at + c.frames);
            double peak = 0;
            for (size_t k = 0; k < clip.size(); ++k) {
                if (c.expected) {
                    ASSERT_NEAR(clip[k], c.expected(k), 1e-6) << "track " << t << " frame " << k;
                }
                peak = std::max(peak, std::fabs(static_cast<double>(clip[k])));
            }
            if (!c.expected) {
                EXPECT_LE(peak, c.bound);
                // A peak above a quarter of the bound shows the noise or FM clip is not silent.
                EXPECT_GT(peak, c.bound * 0.25);   // not silence
            }
        }
        // Every track received the same clip.
        EXPECT_EQ(slice(samplesOf(*document, 0), at, at + c.frames), slice(samplesOf(*document, 1), at, at + c.frames));
    }
}

// ---- selections, crop, fades

TEST(ScriptSelection, EndBeyondTheDocumentClampsToItsLength)
{
    auto document = makeDocument();
    // To = 5 s lies past the one-second document. endSample clamps to 8000, while duration reports
    // 4.5, the span asked for.
    const ScriptRun run = runChunk(document, "local sel = doc:selection{From = 0.5, To = 5}\n"
                                       "print(sel.startSample, sel.endSample, sel.duration)\n"
                                       "sel:silence()\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.output, "4000\t8000\t4.5\n");
    EXPECT_EQ(document->numFrames(), 8000);
    const Samples after = samplesOf(*document, 1);
    EXPECT_EQ(slice(after, 0, 4000), slice(testSignal(8000, 1), 0, 4000));
    EXPECT_EQ(slice(after, 4000, 8000), Samples(4000, 0.0f));
}

TEST(ScriptSelection, TrackFieldsAreClampedToTheDocument)
{
    // With 3 tracks, FirstTrack 7 clamps to the last index 2, and NumTracks 9 to the 1 track left
    // from there. Later, firstTrack 1 with numTracks 5 clamps to 2, so the output is "2\t1" and
    // "1\t2".
    auto document = makeDocument(3);
    const ScriptRun run = runChunk(document, "local sel = doc:selection{FirstTrack = 7, NumTracks = 9}\n"
                                       "print(sel.firstTrack, sel.numTracks)\n"
                                       "sel.firstTrack = 1\n sel.numTracks = 5\n print(sel.firstTrack, sel.numTracks)\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.output, "2\t1\n1\t2\n");
}

TEST(ScriptCrop, KeepsTheSelectedRangeOfTheSelectedTracksAndTheirMarkers)
{
    auto document = makeDocument(3);
    // Markers sit before the selection (800), inside it (2400) and at its end (4000). Only
    // "inside" survives the crop, moved to 2400 - 2000 = 400.
    document->addMarker(std::make_shared<AudioMarker>(0, 800, std::string("before")));
    document->addMarker(std::make_shared<AudioMarker>(0, 2400, std::string("inside")));
    document->addMarker(std::make_shared<AudioMarker>(0, 4000, std::string("at the end")));
    // Adding the markers created undo steps. They are cleared so the count below sees only the
    // script's step.
    document->undoManager().removeAllActions();
    const ScriptRun run = runChunk(document, "doc:selection{From = 0.25, To = 0.5, FirstTrack = 1, NumTracks = 2}:crop()");
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_EQ(document->countOfTracks(), 2u);
    EXPECT_EQ(document->numFrames(), 2000);
    // Tracks 1 and 2 become tracks 0 and 1, each holding frames 2000..3999 of the original.
    EXPECT_EQ(samplesOf(*document, 0), slice(testSignal(8000, 1), 2000, 4000));
    EXPECT_EQ(samplesOf(*document, 1), slice(testSignal(8000, 2), 2000, 4000));
    ASSERT_EQ(document->markers()->size(), 1u);
    EXPECT_EQ(document->markers()->front()->nameOrEmpty(), "inside");
    EXPECT_EQ(document->markers()->front()->position(), 400);

    // One undo step brings back every track and marker.
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Script");
    document->undoManager().undo();
    EXPECT_EQ(document->countOfTracks(), 3u);
    EXPECT_EQ(samplesOf(*document, 2), testSignal(8000, 2));
    EXPECT_EQ(document->markers()->size(), 3u);
}

// Runs a fade effect class directly on a copy of the same document.
Samples directFade(const std::string& className)
{
    // Applies the catalogue filter to a fresh document through the filter controller, giving
    // reference samples for the script's fade.
    auto document = makeDocument();
    FilterPointer filter = FilterCatalogue::createFilter(className);
    SoundSelection whole{0.0, document->totalTime(), 0, 2};
    filter->setSource(std::make_shared<DocumentSource>(document, whole));
    DocumentFilterController controller(document);
    EXPECT_EQ(filter->performWithController(controller), Filter::Outcome::Applied);
    return samplesOf(*document, 0);
}

TEST(ScriptFade, DirectionInIsAFadeInAndAnythingElseAFadeOut)
{
    const Samples fadeIn = directFade("FadeIn");
    const Samples fadeOut = directFade("FadeOut");
    // The two references must differ, or the cases below could not tell the directions apart.
    ASSERT_NE(fadeIn, fadeOut);
    // Only the exact text 'In  ', with two trailing spaces, selects the fade in. 'In' without
    // them, lowercase 'in  ' and an absent Direction all give the fade out.
    const std::vector<std::pair<std::string, const Samples*>> cases{
        {"doc:fade{Direction = 'In  '}", &fadeIn}, {"doc:fade{Direction = 'Out '}", &fadeOut},
        {"doc:fade{Direction = 'In'}", &fadeOut},  {"doc:fade{Direction = 'in  '}", &fadeOut},
        {"doc:fade()", &fadeOut},
    };
    for (const auto& [call, expected] : cases) {
        SCOPED_TRACE(call);
        auto document = makeDocument();
        const ScriptRun run = runChunk(document, call);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(samplesOf(*document, 0), *expected);
        EXPECT_EQ(document->undoManager().undoActionName(), "Script");
    }
}

// ---- effects, arguments and errors

TEST(ScriptEffects, DocumentEffectOnAnEmptyDocumentDoesNothing)
{
    // A document with no frames and stopped caches. Every effect, including one on a full
    // selection, must succeed, change nothing and add no undo step.
    auto empty = std::make_shared<SoundDocument>();
    empty->stopCaches();
    const ScriptRun run = runChunk(empty, "doc:amplify{Gain = -6}\n doc:invert()\n doc:reverse()\n doc:fade{}\n"
                                    "doc:selection():amplify{Gain = -6}\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(empty->numFrames(), 0);
    EXPECT_EQ(empty->undoManager().undoCount(), 0u);
}

TEST(ScriptEffects, AmplifyOnASelectionChangesOnlyItsRangeAndTracks)
{
    auto document = makeDocument();
    // Only track 1, frames 2000..3999, are scaled by 10^(-6/20) ≈ 0.501. Track 0 and the rest of
    // track 1 must keep their exact samples.
    const ScriptRun run = runChunk(document, "doc:selection{From = 0.25, To = 0.5, FirstTrack = 1, NumTracks = 1}"
                                       ":amplify{Gain = -6}");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(samplesOf(*document, 0), testSignal(8000, 0));
    const Samples original = testSignal(8000, 1), after = samplesOf(*document, 1);
    ASSERT_EQ(after.size(), 8000u);
    const double factor = std::pow(10.0, -6.0 / 20.0);
    for (size_t k = 0; k < 8000; ++k) {
        const double expected = (k >= 2000 && k < 4000) ? original[k] * factor : original[k];
        ASSERT_NEAR(after[k], expected, 1e-6) << k;
    }
    EXPECT_EQ(document->undoManager().undoActionName(), "Script");
}

TEST(ScriptErrors, RequiredArgumentMissingDoesNothingWithoutError)
{
    // Missing required arguments, or zero or negative values for them, make the call silently do
    // nothing. By contrast, To = 0.5 and To = 2 raise errors in the next test.
    const std::vector<std::string> calls{
        "sel:insertTone{Duration = 1}",
        "sel:insertTone{Duration = 1, Frequency = 0}",
        "sel:insertTone{Frequency = 440}",
        "sel:insertFM{Duration = 1, Carrier = 440, Modulation = 2}",
        "sel:insertFM{Duration = 1, Carrier = 440, Deviation = 2}",
        "sel:insertSilence{}",
        "sel:insertNoise{Amplitude = -6}",
        "doc:resample{}",
        "doc:resample{To = 0}",
        "doc:resample{To = -5}",
        "doc:mixdown{}",
        "doc:mixdown{To = 'Quad'}",
    };
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        auto document = makeDocument();
        // The printed "after" shows the script carried on past the ignored call.
        const ScriptRun run = runChunk(document, std::string(kSelect) + call + "\nprint('after')");
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(run.output, "after\n");
        EXPECT_EQ(document->numFrames(), 8000);
        EXPECT_EQ(document->countOfTracks(), 2u);
        EXPECT_EQ(document->undoManager().undoCount(), 0u);
    }
}

TEST(ScriptErrors, BadArgumentsRaiseAnErrorNamingThemAndChangeNothing)
{
    // A mistyped name (Frequncy) is itself reported. NaN values (0/0) and infinities (1/0) are
    // refused as well, as is an inverted selection, and setSamples names the failing element by
    // its position in the list.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"doc:amplify{Gain = 1000}", "Gain"},
        {"sel:amplify{Gain = 0/0}", "Gain"},
        {"doc:addNoise{Amplitude = 'loud'}", "Amplitude"},
        {"sel:insertTone{Duration = 1, Frequency = 'high'}", "Frequency"},
        {"sel:insertTone{Duration = 1, Frequency = 9000}", "Frequency"},
        {"sel:insertTone{Duration = 1, Frequency = 440, WaveShape = 3}", "WaveShape"},
        {"sel:insertTone{Duration = 1, Frequncy = 440}", "Frequncy"},
        {"sel:insertSilence{Duration = -1}", "Duration"},
        {"sel:insertNoise{Duration = 1, Amplitude = 6}", "Amplitude"},
        {"sel:insertFM{Duration = 1, Carrier = 440, Modulation = 2, Deviation = 1/0}", "Deviation"},
        {"sel:insertSilence{Duration = 1, Replace = 'yes'}", "Replace"},
        {"doc:resample{To = 'fast'}", "To"},
        {"doc:resample{To = 0.5}", "To must lie between 1 and"},
        {"doc:mixdown{To = 2}", "To"},
        {"doc:fade{Direction = 5}", "Direction"},
        {"doc:split{Into = 3}", "Into"},
        {"doc:selection{From = 0.5, To = 0.25}", "From"},
        {"sel.startTime = 0.75; sel:silence()", "starts (0.75 s) after it ends (0.5 s)"},
        {"sel.endTime = 'x'", "endTime"},
        {"doc:track(0):setSamples(0, {0.5, 0/0})", "sample 2"},
        {"doc:invert{Gain = 2}", "Gain"},
    };
    for (const auto& [call, named] : cases) {
        SCOPED_TRACE(call);
        auto document = makeDocument();
        const ScriptRun run = runChunk(document, std::string(kSelect) + call + "\nprint('after')");
        ASSERT_FALSE(run.ok);
        EXPECT_EQ(run.error.rfind("chunk:2:", 0), 0u) << run.error;
        EXPECT_NE(run.error.find(named), std::string::npos) << run.error;
        // Nothing is printed, because the error stops the chunk before print('after').
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(samplesOf(*document, 0), testSignal(8000, 0));
        EXPECT_EQ(samplesOf(*document, 1), testSignal(8000, 1));
        EXPECT_EQ(document->undoManager().undoCount(), 0u);
    }
}

TEST(ScriptErrors, AFailingCallStopsTheScriptAndReportsFileAndLine)
{
    TempDir dir;
    const std::string path = dir.file("broken.lua");
    std::ofstream(path) << "doc:amplify{Gain = -6}\n"
                           "-- a comment\n"
                           "doc:amplify{Gain = 1000}\n"
                           "doc:invert()\n";
    auto document = makeDocument();
    ScriptEngine engine;
    engine.setDocument("doc", document);
    std::string error;
    ASSERT_FALSE(engine.runFile(path, &error));
    // The message starts with the file path, the line and the name of the failing method.
    EXPECT_EQ(error.rfind(path + ":3: amplify:", 0), 0u) << error;
    EXPECT_NE(error.find("Gain"), std::string::npos) << error;
    // The first call stays done; nothing after the failing one ran.
    EXPECT_EQ(document->undoManager().undoCount(), 1u);
    const double factor = std::pow(10.0, -6.0 / 20.0);
    // Sample 100 was scaled by 10^(-6/20) by the first call.
    EXPECT_NEAR(samplesOf(*document, 0)[100], testSignal(8000, 0)[100] * factor, 1e-6);

    // A script that cannot be read.
    EXPECT_FALSE(engine.runFile(dir.file("missing.lua"), &error));
    EXPECT_NE(error.find("missing.lua"), std::string::npos);
}

TEST(ScriptEngine, SandboxOffersNoWayToTheSystem)
{
    // Checks that os keeps only clock and time, that io, file loading and require are absent, and
    // that text chunks load but binary ones are refused. Opening a missing file reports the path,
    // a 1.5 GB string.rep runs out of memory, playbackVolume accepts a number but refuses NaN, and
    // the aurovel table takes new fields.
    const ScriptRun run = runChunk(nullptr, R"(
        assert(os.execute == nil and os.remove == nil and os.getenv == nil and os.exit == nil)
        assert(io == nil and dofile == nil and loadfile == nil and require == nil and package == nil)
        assert(type(os.clock()) == 'number' and type(os.time()) == 'number')
        assert(load('return 1 + 1')() == 2)
        local f, message = load(string.dump(function() return 1 end))
        assert(f == nil and message:find('binary'), message)
        assert(select(2, pcall(function() return aurovel.open('/nonexistent/x.wav') end)):find('nonexistent'))
        local ok, message = pcall(string.rep, 'x', 1500000000)
        assert(not ok and message:find('not enough memory'), message)
        aurovel.playbackVolume = -6
        assert(aurovel.playbackVolume == -6 and not pcall(function() aurovel.playbackVolume = 0/0 end))
        aurovel.mine = 1
        assert(aurovel.mine == 1)
        print('sandboxed')
    )");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.output, "sandboxed\n");
}

TEST(ScriptEngine, RunningOutOfMemoryInsideACallFailsThatScriptOnly)
{
    // Each call fails to make its result while it holds C++ objects: samples()
    // a std::vector of 2^20 samples when its 16 MiB table does not fit,
    // expandTilde its std::string copies when the 1 MiB answer does not. The
    // error unwinds those objects (the AddressSanitizer build's leak check sees
    // any left behind) and stops only the failing script.
    LogCapture log;   // expandTilde logs its arguments
    // 2^20 = 1048576 frames on one track.
    const size_t frames = size_t{1} << 20;
    auto document = makeDocument(1, frames);
    ScriptEngine engine;
    std::string output;
    engine.setOutput([&output](const std::string& line) { output += line + "\n"; });
    engine.setDocument("doc", document);
    std::string error;
    // The track object and a 1 MiB string are made before any limit is set. collectgarbage frees
    // temporaries, so memoryUsed reflects what is really held.
    ASSERT_TRUE(engine.runString("track = doc:track(0)\n"
                                 "path = string.rep('a', 1 << 20)\n"
                                 "collectgarbage()\n",
                                 "setup", &error))
        << error;
    // The limit leaves only 512 KiB of headroom, too little for the 16 MiB sample table or the 1
    // MiB expandTilde result, but enough for small calls.
    engine.setMemoryLimit(engine.memoryUsed() + (size_t{512} << 10));
    for (const char* call : {"local s = track:samples()", "local p = doc:expandTilde{From = path}"}) {
        // A second attempt shows the engine stays usable after the failure and fails the same way
        // again.
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(engine.runString(call, "greedy", &error)) << call;
            EXPECT_EQ(error.rfind("greedy: not enough memory (the script ran out of its ", 0), 0u) << call << ": " << error;
        }
    }
    // Under the same limit, small calls still work: samples(5, 3) returns 3 values, and path keeps
    // its 1048576 characters.
    ASSERT_TRUE(engine.runString("local s = track:samples(5, 3)\n"
                                 "print(#s, doc:expandTilde{From = '/x'}, #path)\n",
                                 "modest", &error))
        << error;
    EXPECT_EQ(output, "3\t/x\t1048576\n");
    // The failed calls must not have changed the samples.
    EXPECT_EQ(samplesOf(*document, 0), testSignal(frames, 0));
}

TEST(ScriptErrors, ErrorsThatAreNotStringsNameTheScriptAndLine)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"local x = 1\nerror({})", "chunk:2: (error object is a table value)"},
        {"error(nil)", "chunk:1: (error object is a nil value)"},
        {"error()", "chunk:1: (error object is a nil value)"},
        {"local function f() error(true) end\n\nf()", "chunk:1: (error object is a boolean value)"},
        {"error(42)", "chunk:1: 42"},
        {"error(setmetatable({}, {__tostring = function() return 'told' end}))", "chunk:1: told"},
        {"error(setmetatable({}, {__tostring = function() error('worse') end}))", "chunk:1: (error object is a table value)"},
        {"error(setmetatable({}, {__tostring = function() return {} end}))", "chunk:1: (error object is a table value)"},
        {"\nerror('plain')", "chunk:2: plain"},
        {"error('bare', 0)", "bare"},
    };
    for (const auto& [chunk, expected] : cases) {
        const ScriptRun run = runChunk(nullptr, chunk);
        EXPECT_FALSE(run.ok) << chunk;
        EXPECT_EQ(run.error, expected) << chunk;
    }

    TempDir dir;
    const std::string path = dir.file("thrown.lua");
    std::ofstream(path) << "print('start')\nerror(setmetatable({}, {__tostring = function() return 'told' end}))\n";
    ScriptEngine engine;
    engine.setOutput([](const std::string&) {});
    std::string error;
    EXPECT_FALSE(engine.runFile(path, &error));
    // runFile uses the file path as the chunk name, so the position reads path:2.
    EXPECT_EQ(error, path + ":2: told");

    // Out of memory: the script and its cap (the interpreter keeps no line then).
    engine.setMemoryLimit(engine.memoryUsed() + (size_t{1} << 20));
    EXPECT_FALSE(engine.runString("local s = string.rep('x', 1 << 24)", "hungry", &error));
    EXPECT_EQ(error.rfind("hungry: not enough memory (the script ran out of its 1.", 0), 0u) << error;
    EXPECT_NE(error.find(" MiB of memory)"), std::string::npos) << error;
}

// ---- undo, samples, markers, documents

TEST(ScriptDocument, CommandsAreUndoableStepsNamedScript)
{
    auto document = makeDocument();
    // insertTone replaces frames 2000..3999 with 4000 frames: 8000 - 2000 + 4000 = 10000.
    // setSamples writes frames 10 and 11, which samples(9, 4) returns as s[2] and s[3]. The two
    // commands are separate steps, so a third undo fails. The first redo restores the insert,
    // giving 10000 again.
    const ScriptRun run = runChunk(document, std::string(kSelect) +
                                           "sel:insertTone{Duration = 0.5, Frequency = 440}\n"
                                           "doc:track(1):setSamples(10, {0.5, -0.25})\n"
                                           "print(doc.undoActionName, doc.numFrames)\n"
                                           "local s = doc:track(1):samples(9, 4)\n"
                                           "print(s[2], s[3], #s)\n"
                                           "assert(doc:undo())\n assert(doc:undo())\n assert(not doc:undo())\n"
                                           "print(doc.numFrames, doc.redoActionName)\n"
                                           "assert(doc:redo())\n print(doc.numFrames)\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.output, "Script\t10000\n0.5\t-0.25\t4\n8000\tScript\n10000\n");
}

TEST(ScriptDocument, MarkersAreListedAddedRenamedMovedAndRemoved)
{
    auto document = makeDocument();
    // The unnamed marker is called "Marker 2" and is listed first, because doc:markers() orders by
    // position. After A moves to 1000 frames, doc:markers()[2] is B. The five steps are two adds,
    // a rename, a move and a removal.
    const ScriptRun run = runChunk(document, R"(
        doc:addMarker{Time = 0.5, Name = 'B'}
        local a = doc:addMarker{Time = 0.25}
        for _, m in ipairs(doc:markers()) do print(m.name, m.time, m.position) end
        a.name = 'A'
        a.time = 0.125
        doc:removeMarker(doc:markers()[2])
        for _, m in ipairs(doc:markers()) do print(m.name, m.position) end
    )");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.output, "Marker 2\t0.25\t2000\nB\t0.5\t4000\nA\t1000\n");
    // Every change is its own step and undoes.
    EXPECT_EQ(document->undoManager().undoCount(), 5u);
    for (int i = 0; i < 5; ++i) document->undoManager().undo();
    EXPECT_TRUE(document->markers()->empty());
}

namespace {

// The document's markers in list order, as "name@position" with their objects.
struct MarkerState {
    // Names and positions in the document's own list order.
    std::vector<std::string> text;
    // Pointers let comparisons check that undo and redo bring back the same marker objects, not
    // copies.
    std::vector<const AudioMarker*> objects;
    bool operator==(const MarkerState&) const = default;
};

// Reads the document's list order, which keeps insertion order (D and Marker 4 are appended last).
// The script's doc:markers() orders by position.
MarkerState markerState(const SoundDocument& document)
{
    MarkerState state;
    for (const auto& marker : *document.markers()) {
        state.text.push_back(marker->nameOrEmpty() + "@" + std::to_string(marker->position()));
        state.objects.push_back(marker.get());
    }
    return state;
}

} // namespace

TEST(ScriptDocument, MarkerChangesUndoAndRedoStepByStep)
{
    struct Case {
        const char* chunk;
        size_t steps;
        std::vector<std::string> after;
    };
    // In the long case, n1..n4 land at 1000..4000. By position, doc:markers()[4] is n2, which is
    // removed. [1] is A, renamed "first", and [5] is n3, moved to 0. Four adds, a removal, a
    // rename and a move make 7 steps. A new unnamed marker is numbered after the count, so with
    // three present it is Marker 4. Cropping to 1200..2000 moves B to 400.
    const std::vector<Case> cases{
        {"doc:addMarker{Time = 0.5, Name = 'D'}", 1, {"A@800", "B@1600", "C@2400", "D@4000"}},
        {"doc:addMarker{Time = 0.05}", 1, {"A@800", "B@1600", "C@2400", "Marker 4@400"}},
        {"doc:removeMarker(doc:markers()[2])", 1, {"A@800", "C@2400"}},
        {"doc:removeMarker(doc:markers()[1]) doc:removeMarker(doc:markers()[2])", 2, {"B@1600"}},
        {"doc:markers()[1].time = 0.5", 1, {"A@4000", "B@1600", "C@2400"}},
        {"doc:markers()[3].position = 0", 1, {"A@800", "B@1600", "C@0"}},
        {"doc:markers()[2].name = 'renamed'", 1, {"A@800", "renamed@1600", "C@2400"}},
        {"doc:removeAllMarkers()", 1, {}},
        {"for i = 1, 4 do doc:addMarker{Time = i / 8, Name = 'n' .. i} end\n"
         "doc:removeMarker(doc:markers()[4])\n"
         "doc:markers()[1].name = 'first'\n"
         "doc:markers()[5].time = 0",
         7, {"first@800", "B@1600", "C@2400", "n1@1000", "n3@0", "n4@4000"}},
        {"doc:selection{From = 0.15, To = 0.25}:crop()\n"
         "doc:addMarker{Time = 0.05, Name = 'E'}\n"
         "doc:removeMarker(doc:markers()[1])",
         3, {"E@400"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        auto document = makeDocument(1);
        document->setMarkers({std::make_shared<AudioMarker>(0, 800, "A"), std::make_shared<AudioMarker>(0, 1600, "B"),
                              std::make_shared<AudioMarker>(0, 2400, "C")});
        // The setup's own undo step is cleared, so only the script's steps are counted.
        document->undoManager().removeAllActions();
        UndoManager& undo = document->undoManager();

        std::vector<MarkerState> states{markerState(*document)};
        const ScriptRun run = runChunk(document, c.chunk);
        ASSERT_TRUE(run.ok) << run.error;
        EXPECT_EQ(markerState(*document).text, c.after);
        ASSERT_EQ(undo.undoCount(), c.steps);

        // The steps one by one: undoing a step and redoing it again lands on the
        // same markers (the same objects) as before.
        std::vector<MarkerState> undone{markerState(*document)};
        while (undo.canUndo()) {
            undo.undo();
            undone.push_back(markerState(*document));
        }
        EXPECT_EQ(undone.back(), states.front());
        // Walks forward from the oldest state. Each step is redone, undone and redone again, and
        // every landing is checked against the states recorded while undoing.
        for (size_t i = undone.size() - 1; i > 0; --i) {
            undo.redo();
            EXPECT_EQ(markerState(*document), undone[i - 1]) << "redo " << undone.size() - i;
            undo.undo();
            EXPECT_EQ(markerState(*document), undone[i]) << "undo after redo " << undone.size() - i;
            undo.redo();
        }
        EXPECT_FALSE(undo.canRedo());
        EXPECT_EQ(markerState(*document).text, c.after);
    }
}

// Each added marker costs its own few bytes, its undo step included: 100,000 of them
// fit in a process limited to a small multiple of what the tool needs to start.
TEST(ScriptCommandLine, HundredThousandMarkersFitInLittleMemory)
{
    TempDir dir;
    const std::string script = dir.file("markers.lua");
    std::ofstream(script) << "local doc = aurovel.new{Tracks = 1}\n"
                             "doc:selection():insertSilence{Duration = 10}\n"
                             "for i = 1, 100000 do doc:addMarker{Time = (i % 1000) / 100} end\n"
                             "print(#doc:markers(), doc.undoActionName)\n";
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves terabytes of address space: it watches the
    // resident size itself.
    const std::string limit = "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=1024\" ";
#else
    // Caps the tool's address space at 1 GiB (2^30 bytes).
    const std::string limit = "prlimit --as=" + std::to_string(size_t{1} << 30) + " ";
#endif
    std::string output;
    const int status = runCommand(limit + shellQuote(AUROVEL_CLI_PATH) + " run " + shellQuote(script) + " 2>&1", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, "100000\tScript\n");
}

TEST(ScriptDocument, NewSaveReopenMixdownResampleAndClose)
{
    TempDir dir;
    const ScriptRun run = runChunk(nullptr, "local doc = aurovel.new{Tracks = 3, Rate = 22050, Bits = 24}\n"
                                      "doc:selection():insertTone{Duration = 1, Frequency = 441}\n"
                                      "doc:mixdown{To = 'Mono'}\n"
                                      "doc:resample{To = 11025}\n"
                                      "print(doc.numTracks, doc.sampleRate, doc.numFrames, doc.undoActionName)\n"
                                      "local path = doc:save('" + dir.file("out.wav") + "')\n"
                                      "doc:close()\n"
                                      "print(pcall(function() return doc.numFrames end))\n"
                                      "local again = aurovel.open(path)\n"
                                      "print(again.numTracks, again.sampleRate, again.sampleSize, again.numFrames, again.type)\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.output, "1\t11025.0\t11025\tScript\n"
                          "false\tchunk:8: numFrames: the document is closed\n"
                          "1\t11025.0\t24\t11025\tWave Audio\n");
}

TEST(ScriptCommandLine, RunsTheExamplePieceIntoFilesThatSoxReads)
{
    TempDir dir;
    std::string root = AUROVEL_TEST_DATA_DIR;   // <source>/tests/data
    // The source root is what precedes "/tests/data" in the data path.
    root.erase(root.rfind("/tests/data"));
    const std::string example = root + "/examples/make-piece.lua";
    std::string output;
    const int status = runCommand(shellQuote(AUROVEL_CLI_PATH) + " run " + shellQuote(example) + " " +
                                      shellQuote(dir.path()) + " 2>&1",
                                  &output);
    ASSERT_EQ(status, 0) << output;
    const std::vector<std::string> files{"piece.aif", "01 Low.aif", "02 Middle.aif", "03 High.aif", "04 Bell.aif"};
    for (const std::string& name : files) {
        EXPECT_NE(output.find("wrote " + dir.file(name)), std::string::npos) << output;
        if (!toolAvailable("sox")) continue;
        std::string info;
        EXPECT_EQ(runCommand("sox --i -s " + shellQuote(dir.file(name)), &info), 0) << name;
        // sox --i -s prints the file's sample count, which atol reads from the start of the text.
        const long frames = std::atol(info.c_str());
        EXPECT_EQ(frames, name == "piece.aif" ? 198450 : (name == "04 Bell.aif" ? 66150 : 44100)) << name;
    }

    // A failing script: status 1 and the file and line on stderr.
    const std::string broken = dir.file("broken.lua");
    std::ofstream(broken) << "print('start')\nlocal doc = aurovel.new{}\ndoc:resample{To = 1e9}\nprint('never')\n";
    output.clear();
    EXPECT_EQ(runCommand(shellQuote(AUROVEL_CLI_PATH) + " run " + shellQuote(broken) + " 2>&1", &output), 1);
    EXPECT_NE(output.find(broken + ":3: resample: To must lie between"), std::string::npos) << output;
    EXPECT_EQ(output.find("never"), std::string::npos) << output;
}

TEST(ScriptDocument, TagsAreReadAndReplacedAsOneUndoStep)
{
    auto document = makeDocument(1, 800);
    document->setMetadata(metadataWithTags(document->metadata(), {{"title", "Old"}, {"comment", "keep?"}}));
    // Assigning tags replaces the whole set. comment disappears, the empty album is dropped and
    // the number 3 is read back as "3". The second assignment equals the first, so it adds no
    // step: one undo returns to Old and keep?, and a second undo finds nothing and prints false.
    const ScriptRun run = runChunk(document,
                                   "print(doc.tags.title, doc.tags.comment, doc.tags.artist)\n"
                                   "doc.tags = {artist = 'Ann', title = 'Night', track = 3, album = ''}\n"
                                   "print(doc.tags.title, doc.tags.artist, doc.tags.track, doc.tags.comment)\n"
                                   "print(doc.undoActionName)\n"
                                   "doc.tags = {artist = 'Ann', title = 'Night', track = '3'}\n"   // the same: no step
                                   "print(doc:undo(), doc.tags.title, doc.tags.comment)\n"
                                   "print(doc:undo())\n"
                                   "print(doc:redo(), doc.tags.title)\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.output, "Old\tkeep?\tnil\nNight\tAnn\t3\tnil\nChange Tags\ntrue\tOld\tkeep?\nfalse\ntrue\tNight\n");
    EXPECT_EQ(tagsOfMetadata(document->metadata()), (FileTags{{"title", "Night"}, {"artist", "Ann"}, {"track", "3"}}));
    EXPECT_TRUE(document->isDocumentEdited());

    struct Case {
        const char* chunk;
        const char* error;
    };
    // Each refused assignment must leave the tags from above unchanged.
    for (const Case& c : {Case{"doc.tags = 'Night'", "tags must be a table"},
                          Case{"doc.tags = {genre = 'Pop'}", "unknown tag \"genre\""},
                          Case{"doc.tags = {[1] = 'x'}", "unknown tag (not a name)"},
                          Case{"doc.tags = {title = {}}", "title must be a text or a number"}}) {
        SCOPED_TRACE(c.chunk);
        const ScriptRun bad = runChunk(document, c.chunk);
        EXPECT_FALSE(bad.ok);
        EXPECT_NE(bad.error.find(c.error), std::string::npos) << bad.error;
        EXPECT_EQ(tagsOfMetadata(document->metadata()), (FileTags{{"title", "Night"}, {"artist", "Ann"}, {"track", "3"}}));
    }
}

TEST(ScriptLoudness, MeasuresDocumentsAndSelectionsAndNormalises)
{
    // Two seconds of a 1 kHz sine at -20 dBFS on both tracks, then two of silence.
    // At 48 kHz, where the loudness weighting is exact for 1 kHz.
    Samples tone(4 * 48000, 0.0f);
    // An amplitude of 0.1 is -20 dBFS. The last two seconds stay silent.
    for (size_t k = 0; k < 2 * 48000; ++k) tone[k] = static_cast<float>(0.1 * std::sin(kTwoPi * 1000.0 * k / 48000.0));
    auto document = documentWithTracks({tone, tone}, 48000.0, Caches::Off);
    const ScriptRun run = runChunk(document,
                                   "local l = doc:selection{From = 0, To = 2}:loudness()\n"
                                   "print(string.format('%.1f %.1f', l.integrated, l.truePeak))\n"
                                   "local s = doc:selection{From = 2.5, To = 4}:loudness()\n"
                                   "print(s.integrated == -math.huge, s.truePeak == -math.huge, s.range)\n"
                                   "doc:loudnessNormalize{Target = -16}\n"
                                   "print(math.abs(doc:loudness().integrated + 16) < 0.05)\n"
                                   "doc:changeTempo{Tempo = 200}\n"
                                   "print(doc.totalTime)\n");
    ASSERT_TRUE(run.ok) << run.error;
    // The silent selection measures minus infinity with a range of 0.0. Normalising to -16 lands
    // within 0.05 of it. changeTempo at 200 turns the 4 s document into 2.0 s.
    EXPECT_EQ(run.output, "-20.0 -20.0\ntrue\ttrue\t0.0\ntrue\n2.0\n");
}

TEST(ScriptDocument, RecordWaitsForAStartLevelWithAPreRoll)
{
    test::FakeHardware devices;
    auto document = makeDocument(2, 800);
    SoundDocumentTransport& transport = SoundDocumentTransport::of(*document);
    // Fake devices let the recording start with no real hardware.
    transport.setAudioHardware(devices.hardware.get());
    const ScriptRun run = runChunk(document, "doc:record{StartLevel = -30, PreRoll = 0.25}\n");
    ASSERT_TRUE(run.ok) << run.error;
    ASSERT_TRUE(transport.recorder());
    // The transport stays paused while it waits for the -30 start level.
    EXPECT_TRUE(transport.isPaused()) << "waiting for the level";
    EXPECT_EQ(transport.recorder()->startLevel(), -30.0f);
    EXPECT_EQ(transport.recorder()->preRollSeconds(), 0.25f);
    // Stopped here so the failing calls below can be checked to leave no recorder.
    transport.stopSound();

    struct Case {
        const char* chunk;
        const char* error;
    };
    // PreRoll without StartLevel, a positive StartLevel and a 61 s pre-roll are each refused,
    // naming the argument.
    for (const Case& c : {Case{"doc:record{PreRoll = 1}", "PreRoll needs StartLevel"},
                          Case{"doc:record{StartLevel = 6}", "StartLevel"},
                          Case{"doc:record{StartLevel = -30, PreRoll = 61}", "PreRoll"}}) {
        SCOPED_TRACE(c.chunk);
        const ScriptRun bad = runChunk(document, c.chunk);
        EXPECT_FALSE(bad.ok);
        EXPECT_NE(bad.error.find(c.error), std::string::npos) << bad.error;
        EXPECT_FALSE(transport.recorder());
    }
}
