#pragma once
// Encoding and muxing of one audio stream through FFmpeg into a file descriptor
// opened for writing (the temporary file of an atomic save). The stream is
// written with the muxer's own header and trailer: the encoder delay and
// padding go where the muxer keeps them (the LAME/Xing frame of MP3, the edit
// list of MPEG-4, the Opus pre-skip and the last Ogg granule), so a decoder that
// honours them hands back exactly the frames that were written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace aurovel {

struct EncoderRequest {
    std::string muxer;      // "mp3", "flac", "ogg", "opus", "ipod", "adts"
    std::string encoder;    // "libmp3lame", "flac", "libvorbis", "libopus", "aac"
    int sampleRate = 44100;
    int channels = 2;
    int64_t bitRate = 0;                 // bits per second; 0 leaves the encoder's own
    std::optional<double> quality;       // variable bit rate quality, in the encoder's scale
    int compressionLevel = -1;           // -1 leaves the encoder's own
    int bits = 0;                        // 16 or 24: integer samples (lossless); 0: floats
    std::vector<std::pair<std::string, std::string>> tags;   // "title", "artist", ...
};

class FFmpegEncoder {
public:
    // Opens the encoder and writes the container's header at the start of `fd`
    // (which stays the caller's). Null with a one-line reason in *error when the
    // libraries, the encoder or the muxer refuse (a sample rate the format cannot
    // hold, too many channels).
    static std::unique_ptr<FFmpegEncoder> open(int fd, const EncoderRequest& request, std::string* error);
    ~FFmpegEncoder();
    FFmpegEncoder(const FFmpegEncoder&) = delete;
    FFmpegEncoder& operator=(const FFmpegEncoder&) = delete;

    // Interleaved frames: floats (nominally -1 to 1) when the request asked for
    // no bits, else 32-bit integers, left-justified. False with error() set.
    bool writeFloats(const float* interleaved, size_t frames);
    bool writeIntegers(const int32_t* interleaved, size_t frames);
    // Flushes the encoder and writes the trailer.
    bool finish();

    const std::string& error() const;

private:
    struct Impl;
    explicit FFmpegEncoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace aurovel
