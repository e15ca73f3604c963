// The presented length of a movie's first audio track, from its atoms: edit
// lists, track durations and exact sample durations, with malformed atoms
// refused rather than read past their parents.
#include "file/MovieTrackTiming.h"

#include <gtest/gtest.h>

#include "AiffTestHelpers.h"
#include "TestSupport.h"

using namespace aurovel;
using namespace aurovel::test;

namespace {

Bytes atom(const std::string& type, const Bytes& body)
{
    return cat({be32(uint32_t(8 + body.size())), text(type), body});
}

Bytes fullAtom(const std::string& type, const Bytes& body)
{
    return atom(type, cat({be32(0), body}));
}

struct TrackSpec {
    std::string handler = "soun";
    uint32_t mediaScale = 44100;
    uint32_t mediaDuration = 0;
    uint32_t trackDuration = 0;                        // movie time scale
    std::vector<std::pair<uint32_t, int32_t>> edits;   // duration, media time
    bool withEdits = false;
    std::vector<std::pair<uint32_t, uint32_t>> stts;   // count, delta
};

Bytes track(const TrackSpec& t)
{
    Bytes elst;
    if (t.withEdits) {
        Bytes entries = be32(uint32_t(t.edits.size()));
        for (const auto& [duration, time] : t.edits) entries = cat({entries, be32(duration), be32(uint32_t(time)), be32(0x10000)});
        elst = atom("edts", fullAtom("elst", entries));
    }
    Bytes stts = be32(uint32_t(t.stts.size()));
    for (const auto& [count, delta] : t.stts) stts = cat({stts, be32(count), be32(delta)});
    const Bytes tkhd = fullAtom("tkhd", cat({be32(0), be32(0), be32(1), be32(0), be32(t.trackDuration), Bytes(60, 0)}));
    const Bytes mdhd = fullAtom("mdhd", cat({be32(0), be32(0), be32(t.mediaScale), be32(t.mediaDuration), be32(0)}));
    const Bytes hdlr = fullAtom("hdlr", cat({be32(0), text(t.handler), Bytes(13, 0)}));
    const Bytes minf = atom("minf", atom("stbl", fullAtom("stts", stts)));
    return atom("trak", cat({tkhd, elst, atom("mdia", cat({mdhd, hdlr, minf}))}));
}

Bytes movieBody(uint32_t movieScale, std::initializer_list<Bytes> tracks)
{
    Bytes body = fullAtom("mvhd", cat({be32(0), be32(0), be32(movieScale), be32(0), Bytes(80, 0)}));
    for (const Bytes& t : tracks) body = cat({body, t});
    return body;
}

} // namespace

TEST(MovieTrackTiming, CountsThePresentedFrames)
{
    // An encoder that primes 1024 samples and pads the last packet: 44 full
    // packets and one of 191 samples; the edit list (in milliseconds) rounds up.
    TrackSpec padded;
    padded.mediaDuration = 45247;
    padded.withEdits = true;
    padded.edits = {{1003, 1024}};
    padded.stts = {{44, 1024}, {1, 191}};
    // A recorder that states the length in the track header alone, at the
    // media's own time scale: 48 packets of 1024, 48000 presented.
    TrackSpec trackHeader;
    trackHeader.mediaScale = 48000;
    trackHeader.mediaDuration = 49152;
    trackHeader.trackDuration = 48000;
    trackHeader.stts = {{48, 1024}};
    // An empty edit before the sound, then the sound from 2112 for 10000 samples.
    TrackSpec delayed;
    delayed.mediaDuration = 20480;
    delayed.withEdits = true;
    delayed.edits = {{500, -1}, {10000, 2112}};
    delayed.stts = {{20, 1024}};
    // An edit list in milliseconds that rounds the length down by 14 samples.
    TrackSpec roundedDown;
    roundedDown.mediaDuration = 71025;
    roundedDown.withEdits = true;
    roundedDown.edits = {{1587, 1024}};
    roundedDown.stts = {{69, 1024}, {1, 369}};
    // ... and one that really ends the sound early (at 1.5 s).
    TrackSpec trimmed = roundedDown;
    trimmed.edits = {{1500, 1024}};
    // Two pieces cut together: left to the demuxer.
    TrackSpec pieces = delayed;
    pieces.edits = {{1000, 0}, {1000, 5000}};
    // Video first, then the sound.
    TrackSpec video;
    video.handler = "vide";
    video.mediaDuration = 1;
    video.stts = {{1, 1}};

    struct Case {
        const char* name;
        uint32_t movieScale;
        std::vector<TrackSpec> tracks;
        double rate;
        std::optional<int64_t> frames;
    };
    const Case cases[] = {
        {"padded last packet", 1000, {padded}, 44100, 44223},
        {"track header only", 48000, {trackHeader}, 48000, 48000},
        {"empty edit first", 44100, {delayed}, 44100, 10000},
        {"several pieces", 44100, {pieces}, 44100, std::nullopt},
        {"video before sound", 1000, {video, padded}, 44100, 44223},
        {"no sound track", 1000, {video}, 44100, std::nullopt},
        {"decoded at another rate", 1000, {padded}, 88200, 88446},
        {"edit rounded to the movie's tick", 1000, {roundedDown}, 44100, 70001},
        {"edit shorter than the samples", 1000, {trimmed}, 44100, 66150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = fullAtom("mvhd", cat({be32(0), be32(0), be32(c.movieScale), be32(0), Bytes(80, 0)}));
        for (const TrackSpec& t : c.tracks) body = cat({body, track(t)});
        auto timing = MovieTrackTiming::parseMovieAtom(body.data(), body.size());
        const std::optional<int64_t> frames = timing ? timing->presentedFrames(c.rate) : std::nullopt;
        EXPECT_EQ(frames, c.frames);
    }
}

TEST(MovieTrackTiming, ReadsTheMovieAtomFromAFile)
{
    TrackSpec padded;
    padded.mediaDuration = 45247;
    padded.withEdits = true;
    padded.edits = {{1003, 1024}};
    padded.stts = {{44, 1024}, {1, 191}};
    TempDir dir;
    const Bytes moov = atom("moov", movieBody(1000, {track(padded)}));
    writeFileBytes(dir.file("a.m4a"), cat({atom("ftyp", cat({text("M4A "), be32(0)})), atom("mdat", Bytes(5000, 7)), moov}));
    auto timing = MovieTrackTiming::read(dir.file("a.m4a"));
    ASSERT_TRUE(timing);
    EXPECT_EQ(timing->movieTimeScale, 1000u);
    EXPECT_EQ(timing->mediaTimeScale, 44100u);
    EXPECT_EQ(timing->sampleDurationTotal, 45247);
    EXPECT_EQ(timing->presentedFrames(44100), 44223);

    // A fragmented movie is left to the demuxer.
    writeFileBytes(dir.file("f.mp4"), atom("moov", cat({movieBody(1000, {track(padded)}), atom("mvex", {})})));
    EXPECT_FALSE(MovieTrackTiming::read(dir.file("f.mp4")));
}

TEST(MovieTrackTiming, RefusesAtomsThatDoNotFitTheirParents)
{
    TrackSpec spec;
    spec.mediaDuration = 1000;
    spec.stts = {{1, 1000}};
    const Bytes good = movieBody(1000, {track(spec)});
    ASSERT_TRUE(MovieTrackTiming::parseMovieAtom(good.data(), good.size()));

    struct Case {
        const char* name;
        Bytes body;
    };
    Bytes hugeTrack = good;
    writeBE32(hugeTrack.data() + 108, 0x7FFFFFF0);   // the trak atom's size
    TrackSpec edited = spec;
    edited.withEdits = true;
    edited.edits = {{10, 0}};
    Bytes manyEdits = movieBody(1000, {track(edited)});
    const size_t elst = std::string(manyEdits.begin(), manyEdits.end()).find("elst");
    writeBE32(manyEdits.data() + elst + 8, 0x10000000);   // entry count
    Bytes manySamples = good;
    const size_t stts = std::string(manySamples.begin(), manySamples.end()).find("stts");
    writeBE32(manySamples.data() + stts + 8, 0x10000000);
    const Case cases[] = {
        {"track past the movie", hugeTrack},
        {"edit count past the atom", manyEdits},
        {"sample count past the atom", manySamples},
        {"truncated", Bytes(good.begin(), good.begin() + 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto timing = MovieTrackTiming::parseMovieAtom(c.body.data(), c.body.size());
        EXPECT_FALSE(timing && timing->presentedFrames(44100));
    }
}
