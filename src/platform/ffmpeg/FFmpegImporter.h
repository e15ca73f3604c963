#pragma once
// Demuxing and decoding of compressed and movie-based sound through FFmpeg, to
// 32-bit float samples, one buffer per channel. Integer PCM keeps the scale of
// the system's stored integers, so that it is saved back bit for bit at its own
// sample size (up to the 24 bits a float carries). Serves the movie importer: MP3,
// MPEG-4 AAC, QuickTime movies (first audio track), Sun audio and, from coded
// bytes handed over directly, the sampled sounds of System 7 sound resources.
//
// Files are handed to FFmpeg through its file protocol only, and only the audio
// and video demuxers in kAllowedDemuxers may open them; decoders are opened for
// the chosen audio stream alone (no stream probing that would decode video).
//
// Length: the decoder drops the encoder delay and padding that the container
// announces (the LAME/Xing header of MP3, an MPEG-4 edit list), and the decoded
// sound is cut where the movie says its audio ends (the edit list, the track's
// last sample, the movie's duration, or an iTunes gapless tag), so a decoded
// file is as long as the sound that was encoded; an Ogg stream ends at its last
// granule position. A stream that ends early or
// holds damaged packets keeps what was decoded; problem() says what happened.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace aurovel {

class FFmpegImporter {
public:
    // Coded sample layouts of System 7 sampled sounds.
    enum class RawCodec { PcmU8, PcmS8, PcmS16BE, PcmS16LE, PcmS24BE, PcmS32BE, Ulaw, Alaw, Mace3, Mace6, ImaQt };

    // Where opening failed, so that callers can log it in their own terms.
    enum class Stage { None, OpenFile, FindTrack, OpenDecoder, Decode };
    struct Failure {
        Stage stage = Stage::None;
        int code = 0;           // FFmpeg's error number (negative), 0 when none
        std::string reason;     // one line: "the movie has no audio track"
    };

    // The demuxers a file may be opened with.
    static const char* const kAllowedDemuxers;

    // Opens `path` and its first audio stream. `demuxer` ("mov", "mp3", "au",
    // "aac") is used without probing when given, else FFmpeg probes among the
    // allowed demuxers. The first frames are decoded here, so a file whose
    // audio cannot be decoded at all fails now.
    static std::unique_ptr<FFmpegImporter> openFile(const std::string& path, const std::string& demuxer,
                                                    Failure* failure);
    // Decodes coded bytes with no container; `expectedFrames` (or -1) is what
    // their header announced.
    static std::unique_ptr<FFmpegImporter> openRaw(RawCodec codec, double sampleRate, int32_t channels,
                                                   std::vector<uint8_t> data, int64_t expectedFrames,
                                                   Failure* failure);
    ~FFmpegImporter();
    FFmpegImporter(const FFmpegImporter&) = delete;
    FFmpegImporter& operator=(const FFmpegImporter&) = delete;

    double sampleRate() const;
    int32_t numChannels() const;
    // The source's sample size for integer PCM and lossless codecs (8, 16, 24 or
    // 32 bits), else 16.
    int32_t sampleSize() const;
    // 32 or 64 when the source stores IEEE floats (PCM floats, WavPack floats),
    // else 0. The float samples are handed out as they are.
    int32_t floatSampleSize() const;
    // The tags the container carries, under FFmpeg's common names ("title",
    // "artist", "album", "date", "comment", "track"), those present only, in
    // that order; the stream's own tags (Ogg comments) win over the file's.
    std::vector<std::pair<std::string, std::string>> tags() const;
    const std::string& containerName() const;   // "mp3", "mov,mp4,m4a,3gp,3g2,mj2"; "raw"
    const std::string& codecName() const;       // "mp3float", "aac", "mace3"
    int64_t bitRate() const;                    // bits per second, 0 when unknown

    // Decodes until `planes` (one buffer per channel, replaced) hold at least
    // `wanted` frames or the stream ends. False once nothing more will come.
    bool decode(std::vector<std::vector<float>>& planes, size_t wanted);
    // Hands out `frames` frames at most in all: the length the caller read from
    // the movie's atoms itself. It replaces the limits taken from FFmpeg's
    // durations, which are rounded to the movie's time scale (an iTunes gapless
    // tag still applies).
    void setFrameCount(int64_t frames);
    // Frames handed out so far.
    int64_t framesDecoded() const;
    // Fraction of the input consumed, 0 to 1.
    double progress() const;
    // Empty, or one line saying why the sound may be incomplete ("the file ends
    // early: ...", "3 damaged packets were skipped").
    std::string problem() const;
    // The last error returned while reading packets (0 when none).
    int readError() const;

private:
    struct Impl;
    explicit FFmpegImporter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace aurovel
