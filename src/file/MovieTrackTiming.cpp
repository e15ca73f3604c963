/*
 * Parses the atom tree of a movie file to find the timing of its first sound track, then turns
 * that timing into a frame count. read() scans the top-level atoms on disk for the movie atom and
 * passes its body to parseMovieAtom(). parseMovieAtom() walks the children with forEachAtom() and
 * fills a MovieTrackTiming through parseTrack() and the small readers of each full atom.
 * presentedFrames() then combines the time scales, edit list and sample durations. Each reader
 * checks its payload length before it reads, so a short atom fails the parse instead of being read
 * past its end.
 */
#include "file/MovieTrackTiming.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>

#include "foundation/ByteOrder.h"
#include "foundation/FileIO.h"
#include "foundation/FourCharCode.h"

namespace aurovel {

namespace {

constexpr int kMaxTopLevelAtoms = 100000;
constexpr size_t kMaxEdits = 1u << 16;

// Calls f(type, payload, size) for every child atom in [p, p + n), in order,
// while it answers true. False when an atom's size does not fit its parent.
template <typename F>
bool forEachAtom(const uint8_t* p, size_t n, F f)
{
    size_t offset = 0;
    // A tail of fewer than 8 bytes cannot hold a header and is ignored.
    while (n - offset >= 8) {
        uint64_t size = readBE32(p + offset);
        const FourCharCode type = fourCCFromBytes(p + offset + 4);
        size_t header = 8;
        // A size of 1 means a 64-bit size follows the type; a size of 0 means the atom runs to the
        // end of its parent.
        if (size == 1) {
            if (n - offset < 16) return false;
            size = readBE64(p + offset + 8);
            header = 16;
        } else if (size == 0) {
            size = n - offset;
        }
        // Sizes smaller than the header or larger than what remains are rejected, which also keeps
        // the cast to size_t in range.
        if (size < header || size > n - offset) return false;
        // A callback that stops the walk early is not counted as an error.
        if (!f(type, p + offset + header, static_cast<size_t>(size) - header)) return true;
        offset += static_cast<size_t>(size);
    }
    return true;
}

// A full atom's version, and its payload after version and flags.
bool fullAtom(const uint8_t*& p, size_t& n, uint8_t& version)
{
    // Skips the 1-byte version and the 3 bytes of flags.
    if (n < 4) return false;
    version = p[0];
    p += 4;
    n -= 4;
    return true;
}

bool readTimeScaleAndDuration(const uint8_t* p, size_t n, uint32_t& timeScale, int64_t& duration)
{
    uint8_t version = 0;
    if (!fullAtom(p, n, version)) return false;
    // Version 1 holds 8-byte creation and modification times, so the time scale is at offset 16
    // and the 8-byte duration at 20. Version 0 uses 4-byte fields, so the time scale is at 8 and
    // the duration at 12.
    if (version == 1) {
        if (n < 28) return false;
        timeScale = readBE32(p + 16);
        duration = static_cast<int64_t>(std::min<uint64_t>(readBE64(p + 20), INT64_MAX));
    } else {
        if (n < 16) return false;
        timeScale = readBE32(p + 8);
        const uint32_t d = readBE32(p + 12);
        // An all-ones 32-bit duration is read as 0, unknown.
        duration = d == 0xFFFFFFFFu ? 0 : d;
    }
    return true;
}

bool readTrackDuration(const uint8_t* p, size_t n, int64_t& duration)
{
    uint8_t version = 0;
    if (!fullAtom(p, n, version)) return false;
    // A track id and a reserved word also come before the duration, which puts it at offset 24 in
    // version 1 and 16 in version 0.
    if (version == 1) {
        if (n < 32) return false;
        const uint64_t d = readBE64(p + 24);
        duration = d == UINT64_MAX ? 0 : static_cast<int64_t>(std::min<uint64_t>(d, INT64_MAX));
    } else {
        if (n < 20) return false;
        const uint32_t d = readBE32(p + 16);
        duration = d == 0xFFFFFFFFu ? 0 : d;
    }
    return true;
}

bool readEdits(const uint8_t* p, size_t n, std::vector<MovieTrackTiming::Edit>& edits)
{
    uint8_t version = 0;
    if (!fullAtom(p, n, version) || n < 4) return false;
    const uint32_t count = readBE32(p);
    // Each entry holds a duration, a media time and a rate: 8 + 8 + 4 bytes in version 1, 4 + 4 +
    // 4 in version 0.
    const size_t entry = version == 1 ? 20 : 12;
    // The count must fit in the payload, so a forged count cannot make the loop read past it.
    if (count > kMaxEdits || count > (n - 4) / entry) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 4 + size_t(i) * entry;
        MovieTrackTiming::Edit edit;
        if (version == 1) {
            edit.segmentDuration = static_cast<int64_t>(std::min<uint64_t>(readBE64(e), INT64_MAX));
            edit.mediaTime = static_cast<int64_t>(readBE64(e + 8));
        } else {
            edit.segmentDuration = readBE32(e);
            // Read as signed, so the -1 of an empty edit stays -1.
            edit.mediaTime = static_cast<int32_t>(readBE32(e + 4));
        }
        edits.push_back(edit);
    }
    return true;
}

bool readSampleDurations(const uint8_t* p, size_t n, int64_t& total)
{
    uint8_t version = 0;
    if (!fullAtom(p, n, version) || n < 4) return false;
    const uint32_t count = readBE32(p);
    // Each entry is an 8-byte pair of sample count and sample duration.
    if (count > (n - 4) / 8) return false;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + 4 + size_t(i) * 8;
        // The product of two 32-bit values fits in 64 bits. Only the running sum can exceed
        // INT64_MAX, and that case fails the parse.
        const uint64_t span = uint64_t(readBE32(e)) * readBE32(e + 4);
        if (span > uint64_t(INT64_MAX) - sum) return false;
        sum += span;
    }
    total = static_cast<int64_t>(sum);
    return true;
}

struct Track {
    bool isSound = false;
    MovieTrackTiming timing;
};

bool parseTrack(const uint8_t* p, size_t n, Track& track)
{
    MovieTrackTiming& t = track.timing;
    // Once one read fails, `ok` short-circuits the later reads and the whole track is rejected.
    bool ok = true;
    forEachAtom(p, n, [&](FourCharCode type, const uint8_t* body, size_t size) {
        switch (type) {
        case fourCC("tkhd"):
            ok = ok && readTrackDuration(body, size, t.trackDuration);
            break;
        case fourCC("edts"):
            forEachAtom(body, size, [&](FourCharCode inner, const uint8_t* b, size_t s) {
                if (inner == fourCC("elst")) ok = ok && readEdits(b, s, t.edits);
                return true;
            });
            break;
        case fourCC("mdia"):
            forEachAtom(body, size, [&](FourCharCode inner, const uint8_t* b, size_t s) {
                if (inner == fourCC("mdhd")) {
                    ok = ok && readTimeScaleAndDuration(b, s, t.mediaTimeScale, t.mediaDuration);
                } else if (inner == fourCC("hdlr")) {
                    // The handler type follows 4 bytes of version and flags and 4 bytes of
                    // pre-defined value, at offset 8.
                    track.isSound = s >= 12 && fourCCFromBytes(b + 8) == fourCC("soun");
                } else if (inner == fourCC("minf")) {
                    forEachAtom(b, s, [&](FourCharCode a, const uint8_t* bb, size_t ss) {
                        if (a != fourCC("stbl")) return true;
                        forEachAtom(bb, ss, [&](FourCharCode c, const uint8_t* bbb, size_t sss) {
                            if (c == fourCC("stts")) ok = ok && readSampleDurations(bbb, sss, t.sampleDurationTotal);
                            return true;
                        });
                        return true;
                    });
                }
                return true;
            });
            break;
        default:
            break;
        }
        return true;
    });
    return ok;
}

int64_t rescale(int64_t value, int64_t to, int64_t from)
{
    // Converts `value` ticks of scale `from` to scale `to`, rounded to the nearest tick. Callers
    // pass a nonzero `from`. The `!(r >= 0)` test also maps NaN to 0.
    const long double r = std::nearbyint(static_cast<long double>(value) * to / from);
    if (!(r >= 0)) return 0;
    return r >= static_cast<long double>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(r);
}

} // namespace

std::optional<MovieTrackTiming> MovieTrackTiming::parseMovieAtom(const uint8_t* moov, size_t size)
{
    if (!moov) return std::nullopt;
    uint32_t movieTimeScale = 0;
    int64_t movieDuration = 0;
    bool fragmented = false;
    std::optional<MovieTrackTiming> found;
    forEachAtom(moov, size, [&](FourCharCode type, const uint8_t* body, size_t n) {
        if (type == fourCC("mvhd")) {
            readTimeScaleAndDuration(body, n, movieTimeScale, movieDuration);
        } else if (type == fourCC("mvex")) {
            fragmented = true;
        } else if (type == fourCC("trak") && !found) {
            Track track;
            if (parseTrack(body, n, track) && track.isSound) found = track.timing;
        }
        return true;
    });
    if (!found || fragmented) return std::nullopt;
    // The movie time scale is set after the walk, so it is correct whether mvhd comes before or
    // after the tracks.
    found->movieTimeScale = movieTimeScale;
    return found;
}

std::optional<MovieTrackTiming> MovieTrackTiming::read(const std::string& path)
{
    struct stat st;
    const FileDescriptor file = openRegularFile(path, &st);
    if (!file) return std::nullopt;
    const uint64_t length = static_cast<uint64_t>(st.st_size);
    uint64_t offset = 0;
    // The scan reads at most kMaxTopLevelAtoms headers. It stops at the first header that cannot
    // be read or whose size does not fit the file.
    for (int i = 0; i < kMaxTopLevelAtoms && length - offset >= 8; ++i) {
        // 16 bytes cover a 64-bit size; near the end of the file fewer bytes may come back.
        uint8_t header[16];
        const ssize_t got = readFully(file.get(), header, sizeof header, static_cast<off_t>(offset));
        if (got < 8) break;
        uint64_t size = readBE32(header);
        uint64_t headerSize = 8;
        if (size == 1) {
            if (got < 16) break;
            size = readBE64(header + 8);
            headerSize = 16;
        } else if (size == 0) {
            size = length - offset;
        }
        if (size < headerSize || size > length - offset) break;
        if (fourCCFromBytes(header + 4) == fourCC("moov")) {
            // The body's size is checked against kMaxMovieAtomSize before anything is allocated.
            if (size - headerSize > kMaxMovieAtomSize) break;
            std::vector<uint8_t> body(static_cast<size_t>(size - headerSize));
            const ssize_t n = readFully(file.get(), body.data(), body.size(), static_cast<off_t>(offset + headerSize));
            if (n != static_cast<ssize_t>(body.size())) break;
            // Only the first movie atom is used.
            return parseMovieAtom(body.data(), body.size());
        }
        offset += size;
    }
    return std::nullopt;
}

std::optional<int64_t> MovieTrackTiming::presentedFrames(double sampleRate) const
{
    if (mediaTimeScale == 0 || !std::isfinite(sampleRate) || sampleRate <= 0.0) return std::nullopt;
    // The stts sum is preferred to mdhd's duration when it is present and positive.
    const int64_t mediaEnd = sampleDurationTotal > 0 ? sampleDurationTotal : mediaDuration;
    if (mediaEnd <= 0) return std::nullopt;

    int64_t start = 0;
    int64_t length = -1;   // media time scale
    std::vector<Edit> shown;
    for (const Edit& edit : edits) {
        if (edit.mediaTime >= 0) shown.push_back(edit);
    }
    if (shown.size() > 1) return std::nullopt;   // a sound cut together from pieces: leave it to the demuxer
    // A single shown edit starts the sound at its media time. If it has a duration, that duration
    // is rescaled from movie ticks to media ticks to give the length.
    if (shown.size() == 1) {
        start = shown[0].mediaTime;
        if (shown[0].segmentDuration > 0 && movieTimeScale > 0) {
            length = rescale(shown[0].segmentDuration, mediaTimeScale, movieTimeScale);
        }
    } else if (edits.empty() && trackDuration > 0 && movieTimeScale > 0) {
        length = rescale(trackDuration, mediaTimeScale, movieTimeScale);
    }
    int64_t end = mediaEnd;
    // The first condition keeps start + length from overflowing.
    if (length >= 0 && start <= INT64_MAX - length && start + length < mediaEnd) {
        // A length in the movie's time scale is only known to one of its ticks:
        // when the samples run on by less than that, the length was rounded and
        // the samples tell the true end.
        const int64_t tick = movieTimeScale > 0 ? (mediaTimeScale + movieTimeScale - 1) / movieTimeScale : 0;
        // The tick is rounded up. At a media scale of 44100 and a movie scale of 600, one tick is
        // 74 media units. With start 2112 and a 600-tick segment, the length is 44100 and the edit
        // ends at 46212. If the samples end at 47104 they run 892 past, so the edit wins and the
        // result is 44100 frames at 44100 Hz. If they end at 46250 they run only 38 past, so their
        // end is kept and the result is 44138 frames.
        if (mediaEnd - (start + length) >= tick) end = start + length;
    }
    // An edit that starts at or past the end of the media shows nothing.
    if (end <= start) return 0;
    // Converts media ticks to frames at the requested rate, rounded, with INT64_MAX as the cap.
    const long double frames = std::nearbyint(static_cast<long double>(end - start) * sampleRate / mediaTimeScale);
    return frames >= static_cast<long double>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(frames);
}

} // namespace aurovel
