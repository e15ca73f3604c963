/*
 * Decodes the audio stream of a file, read through a demuxer drawn from a fixed list, or a buffer
 * of raw coded bytes, into one float plane per channel. Impl owns every library context and all
 * decoding state. openFile and openRaw set that state up, open a decoder and call start(), which
 * decodes the first frame to learn the channel count and rate and leaves that frame pending.
 * decode() then alternates nextFrame(), which calls feed() whenever the decoder wants input, with
 * take(), which applies the leading skip and the length limit and converts samples through
 * append(). Length limits come from movie durations, the iTunes gapless tag, header lengths or
 * setFrameCount, and problem() afterwards sums up early ends, read errors, format changes and
 * damaged packets.
 */
#include "platform/ffmpeg/FFmpegImporter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "platform/ffmpeg/FFmpegLibrary.h"
#include "values/SampleRate.h"

namespace aurovel {

// Passed as format_whitelist in openFile, so a file whose detected or forced demuxer is not named
// here cannot be opened.
const char* const FFmpegImporter::kAllowedDemuxers =
    "mp3,aac,mov,au,ogg,flac,matroska,caf,wav,w64,aiff,avi,mpeg,mpegts,asf,amr,ac3,eac3,wv";

namespace {

// Checked three times: against the stream parameters before the decoder opens, against the first
// decoded frame in start(), and against the caller's count in openRaw.
constexpr int32_t kMaxChannels = 64;
// Integer samples take the scale the rest of the system gives stored integers
// (AudioData, FFmpegCodec): multiples of 1/127 for 8 bits, of 1/32767 for 16,
// and of 2^-31 for 24 and 32, so that a save at the source's sample size writes
// back the very integers that were read.
constexpr float kScale8 = static_cast<float>(1.0 / 127.0);
// The 8-bit scale is applied after U8 samples are centred by subtracting 128, so a stored 0
// becomes -128/127, about -1.0079. Likewise a 16-bit -32768 becomes slightly below -1.
constexpr float kScale16 = static_cast<float>(1.0 / 32767.0);
// An exact power of two, so a 32-bit -2147483648 maps to exactly -1.0; the product is formed in
// double and narrowed to float afterwards.
constexpr double kScale32 = 1.0 / 2147483648.0;
// For raw PCM each packet holds this many frames: stereo 16-bit gives 2 × 2 × 4096 = 16384 bytes
// per packet.
constexpr size_t kRawPcmFramesPerPacket = 4096;
// MACE packets hold this many blocks: MACE 3:1 stereo gives 2 bytes × 2 channels × 1024 = 4096
// bytes per packet.
constexpr size_t kRawMaceBlocksPerPacket = 1024;
// Errors from the decoder in a row, with nothing decoded between them, after
// which the rest of the stream is given up.
constexpr int kMaxErrorsInARow = 1000;

// The zeroed buffer keeps the result terminated even if av_strerror writes nothing.
std::string errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    ff().av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// The mov demuxer's name is a comma list that begins with "mov,", so only the first four
// characters are compared; a null format gives false.
bool isMovieContainer(const AVInputFormat* format)
{
    return format && std::strncmp(format->name, "mov,", 4) == 0;
}

// plural(1, "frame was", "frames were") gives "1 frame was", and plural(3, ...) gives "3 frames
// were".
std::string plural(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The sample size of integer PCM as the source stores it (8, 16, 24 or 32
// bits), so that the document reports it and a save keeps it; 16 for coded
// and floating-point sound.
int32_t sourceSampleSize(const AVCodecParameters* par, const AVCodecContext* codec)
{
    switch (par->codec_id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_U32LE:
        // av_get_bits_per_sample gives the stored container width, for example 24 for S24LE and 8
        // for U8.
        return ff().av_get_bits_per_sample(par->codec_id);
    default:
        break;
    }
    // Lossless codecs (FLAC, ALAC, WavPack) say how many bits their samples
    // carry, in the stream's parameters or, once decoding began, the decoder's.
    const int bits = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : codec->bits_per_raw_sample;
    // Any other width falls back to 16: a FLAC stream reporting 24 keeps 24, while 12 bits, 20
    // bits or an unknown 0 gives 16.
    return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? bits : 16;
}

// 32 or 64 when the source's samples are IEEE floats: PCM floats, or a
// lossless codec that decodes to floats (WavPack); 0 otherwise.
int32_t sourceFloatSampleSize(const AVCodecParameters* par, const AVCodecContext* codec)
{
    switch (par->codec_id) {
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F32LE: return 32;
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_F64LE: return 64;
    case AV_CODEC_ID_WAVPACK:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_ALAC: {
        // The packed form of the decoder's format is compared, so planar float output counts as
        // 32-bit float; integer output of these codecs gives 0.
        const auto fmt = ff().av_get_packed_sample_fmt(codec->sample_fmt);
        return fmt == AV_SAMPLE_FMT_FLT ? 32 : fmt == AV_SAMPLE_FMT_DBL ? 64 : 0;
    }
    default:
        return 0;
    }
}

// iTunes gapless information: " 00000000 00000840 000001CA 00000000003F1A6E ...",
// the encoder delay, the padding and the length of the sound, in hexadecimal.
bool parseGaplessTag(const char* text, int64_t& delay, int64_t& length)
{
    // A null tag is rejected. At least four whitespace-separated fields must be present, each at
    // most 16 characters so that it fits 64 bits, but only the second (delay) and fourth (length)
    // are converted.
    if (!text) return false;
    std::istringstream in(text);
    std::string field[4];
    for (std::string& f : field) {
        if (!(in >> f) || f.size() > 16) return false;
    }
    char* end = nullptr;
    delay = static_cast<int64_t>(std::strtoull(field[1].c_str(), &end, 16));
    // strtoull must consume the whole field; a field such as "0840x" leaves `end` on the 'x' and
    // the tag is refused.
    if (*end) return false;
    length = static_cast<int64_t>(std::strtoull(field[3].c_str(), &end, 16));
    if (*end) return false;
    // With the example above, the delay is 0x840 = 2112 and the length is 0x3F1A6E = 4135534. The
    // delay must be below 2^20 (1048576) and the length positive.
    return delay >= 0 && delay < (1 << 20) && length > 0;
}

// `stride` counts elements of T. For interleaved data the caller has already offset `source` to
// the channel and passes the channel count, so element i of that channel sits at in[i * stride].
template <typename T, typename Convert>
void convertChannel(const uint8_t* source, size_t stride, size_t count, float* out, Convert convert)
{
    const T* in = reinterpret_cast<const T*>(source);
    if (stride == 1) {
        for (size_t i = 0; i < count; ++i) out[i] = convert(in[i]);
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = convert(in[i * stride]);
    }
}

// NaN and infinities become silence. Finite values outside [-1, 1] are passed through unchanged.
float finiteOrZero(float x)
{
    return std::isfinite(x) ? x : 0.0f;
}

} // namespace

// Holds the library contexts and the decoding state shared by all of the importer's methods. The
// destructor releases whatever was allocated, so an Impl dropped after any failed open step is
// simply destroyed.
struct FFmpegImporter::Impl {
    ~Impl()
    {
        ff().av_frame_free(&frame);
        ff().av_packet_free(&packet);
        ff().avcodec_free_context(&codec);
        if (format) ff().avformat_close_input(&format);
    }

    // Input: a file, or raw coded bytes.
    AVFormatContext* format = nullptr;
    // `stream` and `streamIndex` are set only for file input; raw input leaves them null and -1.
    AVStream* stream = nullptr;
    int streamIndex = -1;
    std::vector<uint8_t> raw;
    // For raw input: the byte offset of the next packet within `raw`, and the size in bytes of
    // each packet cut from it.
    size_t rawPosition = 0;
    size_t rawPacketBytes = 0;

    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool framePending = false;   // `frame` holds decoded samples not yet handed out
    bool flushed = false;        // the end of the input was signalled to the decoder
    // Nothing more will be handed out. This is set by the decoder's end, the error cap, a format
    // change, or the length limit being reached.
    bool finished = false;

    // For files, taken from the first decoded frame; for raw input, the rate the caller gave.
    double sampleRate = 0.0;
    int decodedRate = 0;         // the rate the decoder reports with every frame
    int32_t channels = 0;
    int32_t sampleSize = 16;
    // 32 or 64 when the source holds floats; 0 for integer or coded sound.
    int32_t floatSampleSize = 0;
    std::string containerName;
    std::string codecName;
    int64_t bitRate = 0;

    // Length: samples are counted from the first decoded frame ("origin", in
    // samples of presentation time); `limit` frames at most are handed out.
    bool haveOrigin = false;
    // The first frame's presentation time in samples; toSamples(packetEnd) - origin is the track's
    // end counted from the first frame.
    int64_t origin = 0;
    // -1 means no limit.
    int64_t limit = -1;
    int64_t skipRemaining = 0;      // leading samples still to drop (iTunes gapless tag)
    // Leading samples dropped so far. remaining() subtracts it because packet end times still
    // count those samples.
    int64_t skipped = 0;
    bool gaplessTagUsed = false;
    bool exactLength = false;       // `limit` is the length the caller read from the atoms
    bool trimToPackets = false;     // cut at the end of the track's last sample
    // Cleared for good by the first file packet without pts or duration, which turns off trimming
    // at the packet end.
    bool packetDurationsKnown = true;
    // The minimum value stands for "no packet end seen yet".
    int64_t packetEnd = std::numeric_limits<int64_t>::min();   // in the stream's time base
    bool sawFirstPacket = false;
    bool editApplied = false;       // FFmpeg trims the start itself (edit list, encoder delay)

    // What the input announced, to tell a stream that ends early.
    int64_t expectedPackets = -1;
    int64_t expectedFrames = -1;
    // Slack in frames that problem() allows below expectedFrames before it reports an early end.
    int64_t tolerance = 0;
    int64_t packetsRead = 0;

    int64_t delivered = 0;
    int64_t damagedPackets = 0;
    int errorsInARow = 0;
    int lastReadError = 0;
    bool stoppedByLimit = false;
    bool formatChanged = false;

    // Rescales a timestamp from the stream's time base to one sample at the rounded rate, for
    // example 90000 at 1/90000 → 44100 at 44100 Hz. A rate of at least 1 avoids dividing by zero.
    // It reads `stream`, so every call is on a file-input path.
    int64_t toSamples(int64_t ts) const
    {
        return ff().av_rescale_q(ts, stream->time_base, AVRational{1, std::max(1, static_cast<int>(std::lround(sampleRate)))});
    }

    // Reads the next packet of the audio stream and sends it to the decoder; at
    // the end of the input, signals the end. False when nothing was sent.
    bool feed()
    {
        // Once the end has been signalled, the decoder gets no more input and nextFrame() stops.
        if (flushed) return false;
        for (;;) {
            int r = 0;
            if (format) {
                r = ff().av_read_frame(format, packet);
                // Packets of any other stream are dropped, and reading moves on to the next
                // packet.
                if (r >= 0 && packet->stream_index != streamIndex) {
                    ff().av_packet_unref(packet);
                    continue;
                }
            } else {
                r = nextRawPacket();
            }
            if (r < 0) {
                // The normal end is not recorded. Any other read failure is kept for problem() and
                // readError(), and is then treated as the end.
                if (r != AVERROR_EOF) lastReadError = r;
                // A null packet tells the decoder to drain its buffered frames. This still counts
                // as something sent, so true is returned.
                ff().avcodec_send_packet(codec, nullptr);
                flushed = true;
                return true;
            }
            notePacket();
            const int s = ff().avcodec_send_packet(codec, packet);
            // A packet the decoder rejects counts as damaged and adds to the run of errors that
            // nextFrame() caps. Reading goes on either way.
            if (s < 0 && s != AVERROR(EAGAIN)) {
                ++damagedPackets;
                ++errorsInARow;
            }
            ff().av_packet_unref(packet);
            // Counts every packet sent, rejected ones included; problem() compares it with
            // expectedPackets.
            ++packetsRead;
            return true;
        }
    }

    // Cuts `raw` into packets of rawPacketBytes; the last one may be shorter. For example, 10000
    // bytes at 4096 per packet gives 4096, 4096 and 1808. openRaw trimmed the data to whole
    // blocks, so each packet holds whole blocks. An allocation error from av_new_packet is
    // returned and recorded by feed() as a read error.
    int nextRawPacket()
    {
        if (rawPosition >= raw.size()) return AVERROR_EOF;
        const size_t n = std::min(rawPacketBytes, raw.size() - rawPosition);
        const int r = ff().av_new_packet(packet, static_cast<int>(n));
        if (r < 0) return r;
        std::memcpy(packet->data, raw.data() + rawPosition, n);
        rawPosition += n;
        return 0;
    }

    void notePacket()
    {
        if (!format) return;
        // The first packet decides editApplied. Skip-samples side data or a negative pts means the
        // library trims the leading samples itself, so setMovieLimits must not apply the gapless
        // delay again. start() feeds this packet before setMovieLimits runs.
        if (!sawFirstPacket) {
            sawFirstPacket = true;
            size_t size = 0;
            const bool skips = ff().av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &size) != nullptr;
            editApplied = skips || (packet->pts != AV_NOPTS_VALUE && packet->pts < 0);
        }
        if (packet->pts == AV_NOPTS_VALUE || packet->duration <= 0) {
            packetDurationsKnown = false;
        } else {
            // Keeps the latest pts + duration in the stream's time base, which marks the end of
            // the track's last sample.
            packetEnd = std::max(packetEnd, packet->pts + packet->duration);
        }
    }

    // Frames that may still be handed out, or -1 for no limit.
    int64_t remaining() const
    {
        // For example, limit 1000 with 600 delivered leaves 400; delivered can never drive it
        // below 0.
        int64_t left = limit < 0 ? -1 : std::max<int64_t>(0, limit - delivered);
        if (trimToPackets && packetDurationsKnown && haveOrigin && packetEnd != std::numeric_limits<int64_t>::min()) {
            // For example, a packet end at 48000 samples with origin 0, 2112 skipped and 40000
            // delivered leaves 5888. The smaller of this and the limit wins.
            const int64_t byPackets = std::max<int64_t>(0, toSamples(packetEnd) - origin - skipped - delivered);
            left = left < 0 ? byPackets : std::min(left, byPackets);
        }
        return left;
    }

    // Hands out the pending frame's samples (after the leading skip and up to the
    // limit) into `planes`.
    void take(std::vector<std::vector<float>>& planes)
    {
        framePending = false;
        // A change of channel count or rate mid-stream stops decoding for good; this frame is
        // discarded and problem() reports it.
        if (frame->ch_layout.nb_channels != channels || frame->sample_rate != decodedRate) {
            formatChanged = true;
            finished = true;
            ff().av_frame_unref(frame);
            return;
        }
        int64_t from = 0;
        int64_t count = frame->nb_samples;
        // The skip is applied before the limit. With 2112 to skip and 1024-sample frames, the
        // first two frames yield nothing, and the third drops 64 and hands out 960.
        if (skipRemaining > 0) {
            const int64_t drop = std::min(skipRemaining, count);
            skipRemaining -= drop;
            skipped += drop;
            from = drop;
            count -= drop;
        }
        const int64_t left = remaining();
        // Reaching the limit marks the stream finished, so the rest is never decoded and problem()
        // does not call it an early end.
        if (left >= 0 && count > left) {
            count = left;
            stoppedByLimit = true;
        }
        if (count > 0) append(planes, static_cast<size_t>(from), static_cast<size_t>(count));
        delivered += count;
        // The run of errors resets on any frame taken, even one whose samples were all skipped.
        errorsInARow = 0;
        ff().av_frame_unref(frame);
        if (stoppedByLimit) finished = true;
    }

    // Appends `count` frames, starting at frame `from`, to the end of each plane, so one decode()
    // call accumulates many frames. Interleaved data finds channel c at byte c × bytes of plane 0.
    // For stereo S16 with from = 64, channel 1 starts at byte 2 + 64 × 2 × 2 = 258.
    void append(std::vector<std::vector<float>>& planes, size_t from, size_t count)
    {
        const auto fmt = static_cast<AVSampleFormat>(frame->format);
        const bool planar = ff().av_sample_fmt_is_planar(fmt);
        const AVSampleFormat packed = ff().av_get_packed_sample_fmt(fmt);
        const size_t stride = planar ? 1 : static_cast<size_t>(channels);
        const int bytes = ff().av_get_bytes_per_sample(packed);
        for (int32_t c = 0; c < channels; ++c) {
            std::vector<float>& plane = planes[static_cast<size_t>(c)];
            const size_t at = plane.size();
            plane.resize(at + count);
            float* out = plane.data() + at;
            const uint8_t* source = planar ? frame->extended_data[c]
                                           : frame->extended_data[0] + static_cast<size_t>(c) * static_cast<size_t>(bytes);
            source += from * stride * static_cast<size_t>(bytes);
            switch (packed) {
            case AV_SAMPLE_FMT_U8:
                convertChannel<uint8_t>(source, stride, count, out,
                                        [](uint8_t x) { return static_cast<float>(x - 128) * kScale8; });
                break;
            case AV_SAMPLE_FMT_S16:
                convertChannel<int16_t>(source, stride, count, out,
                                        [](int16_t x) { return static_cast<float>(x) * kScale16; });
                break;
            case AV_SAMPLE_FMT_S32:
                convertChannel<int32_t>(source, stride, count, out,
                                        [](int32_t x) { return static_cast<float>(x * kScale32); });
                break;
            case AV_SAMPLE_FMT_S64:
                convertChannel<int64_t>(source, stride, count, out, [](int64_t x) {
                    // 64-bit integers are scaled by 2^-63.
                    return static_cast<float>(static_cast<double>(x) * (1.0 / 9223372036854775808.0));
                });
                break;
            case AV_SAMPLE_FMT_FLT:
                convertChannel<float>(source, stride, count, out, [](float x) { return finiteOrZero(x); });
                break;
            case AV_SAMPLE_FMT_DBL:
                convertChannel<double>(source, stride, count, out,
                                       [](double x) { return finiteOrZero(static_cast<float>(x)); });
                break;
            default:
                // A sample format not listed here becomes silence instead of failing the import.
                std::fill(out, out + count, 0.0f);
                break;
            }
        }
    }

    // Decodes until a frame is pending or the stream is done. False when done.
    bool nextFrame()
    {
        while (!finished) {
            const int r = ff().avcodec_receive_frame(codec, frame);
            if (r == 0) {
                // Frames without samples are released and skipped.
                if (frame->nb_samples <= 0) {
                    ff().av_frame_unref(frame);
                    continue;
                }
                framePending = true;
                return true;
            }
            if (r == AVERROR_EOF) {
                finished = true;
                break;
            }
            // A decoder error other than "needs input" counts as damaged; after more than
            // kMaxErrorsInARow (1000) errors in a row, the rest of the stream is given up.
            if (r != AVERROR(EAGAIN)) {
                ++damagedPackets;
                if (++errorsInARow > kMaxErrorsInARow) {
                    finished = true;
                    break;
                }
            }
            // The decoder needs input. The cap is checked again because feed() also counts
            // rejected packets; if feed() sends nothing (already flushed), decoding ends.
            if (errorsInARow > kMaxErrorsInARow || !feed()) {
                finished = true;
                break;
            }
        }
        return false;
    }

    double progress() const
    {
        // For files, the current byte position (a seek of 0 from the current position) over the
        // file size, clamped to [0, 1]. An unknown size gives 0.
        if (format && format->pb) {
            const int64_t size = ff().avio_size(format->pb);
            if (size <= 0) return 0.0;
            return std::clamp(static_cast<double>(ff().avio_seek(format->pb, 0, SEEK_CUR)) / static_cast<double>(size), 0.0, 1.0);
        }
        // For raw input, the fraction of bytes cut into packets so far; an empty buffer counts as
        // complete.
        return raw.empty() ? 1.0 : static_cast<double>(rawPosition) / static_cast<double>(raw.size());
    }

    std::string problem() const
    {
        std::string text;
        // The messages are joined with "; ".
        auto add = [&text](const std::string& s) { text += (text.empty() ? "" : "; ") + s; };
        // At most one length message appears. A read error takes precedence, and early-end checks
        // run only when decoding finished on its own rather than at the limit.
        if (lastReadError != 0) {
            add("the file cannot be read past frame " + std::to_string(delivered) + " (" + errorText(lastReadError) + ")");
        } else if (!stoppedByLimit && finished) {
            if (exactLength && limit > 0 && delivered < limit) {
                add("the file ends early: " + std::to_string(delivered) + " of " + std::to_string(limit) +
                    " frames could be decoded");
            } else if (!exactLength && expectedPackets > 0 && packetsRead < expectedPackets) {
                add("the file ends early: " + std::to_string(packetsRead) + " of " + std::to_string(expectedPackets) +
                    " packets are present, " + plural(delivered, "frame was", "frames were") + " decoded");
            } else if (expectedFrames > 0 && delivered + tolerance < expectedFrames) {
                add("the file ends early: " + std::to_string(delivered) + " of " + std::to_string(expectedFrames) +
                    " frames could be decoded");
            }
        }
        if (formatChanged) {
            add("the stream changes its format after frame " + std::to_string(delivered) + "; the rest is not read");
        }
        if (damagedPackets > 0) add(plural(damagedPackets, "damaged packet was", "damaged packets were") + " skipped");
        return text;
    }

    // Decodes up to the first frame and takes the format from it.
    bool start(Failure* failure)
    {
        // On success, the first frame stays pending, so the first decode() hands it out.
        if (!nextFrame()) {
            if (failure) {
                failure->stage = Stage::Decode;
                failure->code = lastReadError != 0 ? lastReadError : AVERROR_INVALIDDATA;
                failure->reason = "no audio could be decoded from the " + std::string(format ? "file" : "sound") +
                                  (lastReadError != 0 ? " (" + errorText(lastReadError) + ")" : "");
            }
            return false;
        }
        channels = frame->ch_layout.nb_channels;
        decodedRate = frame->sample_rate;
        // Raw input keeps the caller's rate; only files take the rate from the frame.
        if (format) sampleRate = frame->sample_rate;
        haveOrigin = true;
        if (format && frame->pts != AV_NOPTS_VALUE && sampleRate > 0.0) origin = toSamples(frame->pts);
        // These checks need the decoded frame, since the stream's own parameters may not give a
        // reliable count or rate.
        if (channels < 1 || channels > kMaxChannels) {
            if (failure) {
                failure->stage = Stage::OpenDecoder;
                failure->code = AVERROR_INVALIDDATA;
                failure->reason = channels < 1 ? "the audio track has no channels"
                                               : "the audio track has " + std::to_string(channels) +
                                                     " channels; at most " + std::to_string(kMaxChannels) + " can be read";
            }
            return false;
        }
        if (!isSupportedSampleRate(sampleRate)) {
            if (failure) {
                failure->stage = Stage::OpenDecoder;
                failure->code = AVERROR_INVALIDDATA;
                failure->reason = "the audio track has an invalid sample rate";
            }
            return false;
        }
        return true;
    }

    // On failure, whatever was allocated is left to Impl's destructor.
    bool openDecoder(AVCodecID id, const AVCodecParameters* parameters, Failure* failure)
    {
        const AVCodec* decoder = ff().avcodec_find_decoder(id);
        if (!decoder) {
            if (failure) {
                failure->stage = Stage::OpenDecoder;
                failure->code = AVERROR_DECODER_NOT_FOUND;
                failure->reason = std::string("there is no decoder for ") + ff().avcodec_get_name(id) + " audio";
            }
            return false;
        }
        codec = ff().avcodec_alloc_context3(decoder);
        packet = ff().av_packet_alloc();
        frame = ff().av_frame_alloc();
        if (!codec || !packet || !frame) {
            if (failure) *failure = {Stage::OpenDecoder, AVERROR(ENOMEM), "out of memory"};
            return false;
        }
        int r = 0;
        if (parameters) {
            r = ff().avcodec_parameters_to_context(codec, parameters);
            // The packet time base lets the decoder's frame timestamps be read in the stream's
            // time base, which toSamples() expects.
            codec->pkt_timebase = stream->time_base;
        }
        codec->thread_count = 1;
        if (r >= 0) r = ff().avcodec_open2(codec, decoder, nullptr);
        if (r < 0) {
            if (failure) {
                failure->stage = Stage::OpenDecoder;
                failure->code = r;
                failure->reason = std::string("the ") + decoder->name + " decoder cannot be opened (" + errorText(r) + ")";
            }
            return false;
        }
        codecName = decoder->name;
        return true;
    }

    // Length limits for movies: the movie's duration and the track's (both from
    // the edit list when there is one), the end of its last sample, and the
    // iTunes gapless tag when FFmpeg did not trim the start itself.
    void setMovieLimits()
    {
        // Sets the limits from the movie's and the track's durations, plus the iTunes gapless tag
        // when the library did not trim the start itself. Trimming at the track's last packet end
        // is turned on.
        trimToPackets = true;
        // The sample table's count is one of packets for coded audio; PCM samples
        // are handed out in chunks of many.
        const bool pcm = ff().av_get_exact_bits_per_sample(stream->codecpar->codec_id) > 0;
        // PCM tracks have a fixed bit size per sample, so their frame count is not compared with
        // packets read.
        expectedPackets = stream->nb_frames > 0 && !pcm ? stream->nb_frames : -1;
        int64_t end = std::numeric_limits<int64_t>::max();
        const int64_t rate = std::max<int64_t>(1, std::llround(sampleRate));
        if (format->duration > 0 && format->duration != AV_NOPTS_VALUE) {
            // The movie duration is in AV_TIME_BASE units (microseconds): 2000000 at 44100 Hz
            // gives 88200.
            end = std::min(end, ff().av_rescale(format->duration, rate, AV_TIME_BASE));
        }
        if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) {
            const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
            end = std::min(end, toSamples(start + stream->duration));
        }
        // The end is counted from the first frame's time and floored at 0.
        if (end != std::numeric_limits<int64_t>::max()) limit = std::max<int64_t>(0, end - origin);

        int64_t delay = 0;
        int64_t length = 0;
        const AVDictionaryEntry* tag = ff().av_dict_get(stream->metadata, "iTunSMPB", nullptr, 0);
        if (!tag) tag = ff().av_dict_get(format->metadata, "iTunSMPB", nullptr, 0);
        // When the tag applies, its delay is skipped at the start and its length can only shorten
        // the limit.
        if (!editApplied && tag && parseGaplessTag(tag->value, delay, length)) {
            skipRemaining = delay;
            gaplessTagUsed = true;
            limit = limit < 0 ? length : std::min(limit, length);
        }
    }
};

FFmpegImporter::FFmpegImporter(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

FFmpegImporter::~FFmpegImporter() = default;

std::unique_ptr<FFmpegImporter> FFmpegImporter::openFile(const std::string& path, const std::string& demuxer,
                                                         Failure* failure)
{
    // A library that fails to load gives a failure with code 0 and the loader's reason.
    if (std::string reason; !FFmpegLibrary::load(&reason)) {
        if (failure) *failure = {Stage::OpenFile, 0, reason};
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // An unknown demuxer name gives null, and the file is then probed.
    const AVInputFormat* forced = demuxer.empty() ? nullptr : ff().av_find_input_format(demuxer.c_str());

    AVDictionary* options = nullptr;
    // Only the local file protocol may be used, which also covers anything a demuxer would open
    // itself.
    ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    ff().av_dict_set(&options, "format_whitelist", kAllowedDemuxers, 0);
    ff().av_dict_set(&options, "enable_drefs", "0", 0);        // movies may not point at other files
    ff().av_dict_set(&options, "use_absolute_path", "0", 0);
    // The "file:" prefix keeps a name with a colon from being taken for another protocol.
    const std::string url = "file:" + path;
    int r = ff().avformat_open_input(&impl->format, url.c_str(), forced, &options);
    // Frees whatever option entries avformat_open_input left unconsumed.
    ff().av_dict_free(&options);
    if (r < 0) {
        impl->format = nullptr;
        if (failure) {
            failure->stage = Stage::OpenFile;
            failure->code = r;
            // Data and argument errors get a plain message; other errors carry the library's error
            // text.
            failure->reason = r == AVERROR_INVALIDDATA || r == AVERROR(EINVAL)
                                  ? "the file is damaged or not in a format the importer can read"
                                  : "the file cannot be opened (" + errorText(r) + ")";
        }
        return nullptr;
    }
    AVFormatContext* format = impl->format;
    impl->containerName = format->iformat->name;

    int videoStreams = 0;
    int otherStreams = 0;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        const AVMediaType type = stream->codecpar->codec_type;
        // Only the first audio stream is decoded; every other stream is discarded and counted for
        // the failure message.
        if (type == AVMEDIA_TYPE_AUDIO && impl->streamIndex < 0) {
            impl->streamIndex = static_cast<int>(i);
            impl->stream = stream;
        } else {
            stream->discard = AVDISCARD_ALL;   // never read
            (type == AVMEDIA_TYPE_VIDEO ? videoStreams : otherStreams) += 1;
        }
    }
    const bool movie = isMovieContainer(format->iformat);
    if (!impl->stream) {
        if (failure) {
            failure->stage = Stage::FindTrack;
            failure->code = AVERROR_STREAM_NOT_FOUND;
            std::string holds;
            if (videoStreams > 0) holds = plural(videoStreams, "video track", "video tracks");
            if (otherStreams > 0) holds += (holds.empty() ? "" : " and ") + plural(otherStreams, "other track", "other tracks");
            failure->reason = std::string(movie ? "the movie has no audio track" : "the file has no audio stream") +
                              (holds.empty() ? "" : " (it holds " + holds + ")");
        }
        return nullptr;
    }

    const AVCodecParameters* parameters = impl->stream->codecpar;
    // Rejects an excessive count from the header before any decoder is opened.
    if (parameters->ch_layout.nb_channels > kMaxChannels) {
        if (failure) {
            failure->stage = Stage::OpenDecoder;
            failure->code = AVERROR_INVALIDDATA;
            failure->reason = "the audio track has " + std::to_string(parameters->ch_layout.nb_channels) +
                              " channels; at most " + std::to_string(kMaxChannels) + " can be read";
        }
        return nullptr;
    }
    if (!impl->openDecoder(parameters->codec_id, parameters, failure)) return nullptr;
    // The stream's bit rate, or else the container's, or 0.
    impl->bitRate = parameters->bit_rate > 0 ? parameters->bit_rate : std::max<int64_t>(0, format->bit_rate);
    // The sample size is read after the first frame because lossless decoders fill in
    // bits_per_raw_sample only once decoding has begun.
    if (!impl->start(failure)) return nullptr;
    // After the first frame: lossless decoders learn their sample size and
    // format from the stream's own header.
    impl->sampleSize = sourceSampleSize(parameters, impl->codec);
    impl->floatSampleSize = sourceFloatSampleSize(parameters, impl->codec);

    // Movies get the atom and gapless limits. Other files only compare against the header length
    // in problem(), except Ogg, which also cuts there.
    if (movie) {
        impl->setMovieLimits();
    } else if (impl->stream->duration > 0 && impl->stream->duration != AV_NOPTS_VALUE) {
        // The header's length (an MP3 Xing or LAME frame count, a Sun data size),
        // which includes the encoder delay and padding the decoder drops.
        impl->expectedFrames = impl->toSamples(impl->stream->duration);
        // Allows three codec frames of slack: for MP3, 3 × 1152 = 3456 frames.
        impl->tolerance = 3 * std::max(0, impl->codec->frame_size);
        // An Ogg stream's length counts the Opus pre-skip, which the decoder
        // drops; a Vorbis decoder hands out nothing for the first packet (at
        // most half of its largest block).
        if (impl->stream->codecpar->initial_padding > 0) impl->expectedFrames -= impl->stream->codecpar->initial_padding;
        if (impl->stream->codecpar->codec_id == AV_CODEC_ID_VORBIS) impl->tolerance += 4096;
        // An Ogg stream's last granule position is the exact end of the sound:
        // the decoder hands out the padding of the last packet as well (Vorbis).
        if (std::strcmp(format->iformat->name, "ogg") == 0 && impl->expectedFrames > 0) {
            impl->limit = impl->expectedFrames;
        }
    }
    return std::unique_ptr<FFmpegImporter>(new FFmpegImporter(std::move(impl)));
}

std::unique_ptr<FFmpegImporter> FFmpegImporter::openRaw(RawCodec codec, double sampleRate, int32_t channels,
                                                        std::vector<uint8_t> data, int64_t expectedFrames,
                                                        Failure* failure)
{
    // Every raw failure is reported at the decoder stage with an invalid-data code; the nullptr
    // converts to an empty unique_ptr.
    auto fail = [failure](const std::string& reason) {
        if (failure) *failure = {Stage::OpenDecoder, AVERROR_INVALIDDATA, reason};
        return nullptr;
    };
    if (std::string reason; !FFmpegLibrary::load(&reason)) return fail(reason);
    if (channels < 1 || channels > kMaxChannels) return fail("the sound has " + std::to_string(channels) + " channels");
    if (!isSupportedSampleRate(sampleRate)) {
        return fail("the sound has an invalid sample rate");
    }

    AVCodecID id = AV_CODEC_ID_NONE;
    size_t blockBytes = 0;          // bytes per channel of one coded block
    size_t blocksPerPacket = 0;
    int32_t sampleSize = 16;
    // blockBytes is per channel, so a whole block is blockBytes × channels; an IMA QT block is 34
    // bytes per channel.
    switch (codec) {
    case RawCodec::PcmU8: id = AV_CODEC_ID_PCM_U8; blockBytes = 1; sampleSize = 8; break;
    case RawCodec::PcmS8: id = AV_CODEC_ID_PCM_S8; blockBytes = 1; sampleSize = 8; break;
    case RawCodec::PcmS16BE: id = AV_CODEC_ID_PCM_S16BE; blockBytes = 2; break;
    case RawCodec::PcmS16LE: id = AV_CODEC_ID_PCM_S16LE; blockBytes = 2; break;
    case RawCodec::PcmS24BE: id = AV_CODEC_ID_PCM_S24BE; blockBytes = 3; sampleSize = 24; break;
    case RawCodec::PcmS32BE: id = AV_CODEC_ID_PCM_S32BE; blockBytes = 4; break;
    case RawCodec::Ulaw: id = AV_CODEC_ID_PCM_MULAW; blockBytes = 1; break;
    case RawCodec::Alaw: id = AV_CODEC_ID_PCM_ALAW; blockBytes = 1; break;
    case RawCodec::Mace3: id = AV_CODEC_ID_MACE3; blockBytes = 2; blocksPerPacket = kRawMaceBlocksPerPacket; break;
    case RawCodec::Mace6: id = AV_CODEC_ID_MACE6; blockBytes = 1; blocksPerPacket = kRawMaceBlocksPerPacket; break;
    case RawCodec::ImaQt: id = AV_CODEC_ID_ADPCM_IMA_QT; blockBytes = 34; blocksPerPacket = 1; break;
    }
    // PCM and the companded codecs get packets of kRawPcmFramesPerPacket frames.
    if (blocksPerPacket == 0) blocksPerPacket = kRawPcmFramesPerPacket;

    auto impl = std::make_unique<Impl>();
    const size_t block = blockBytes * static_cast<size_t>(channels);
    // For example, stereo 24-bit (6-byte blocks) trims 1000 bytes to 996. Data shorter than one
    // block becomes empty, and start() then reports that no audio could be decoded.
    data.resize(data.size() - data.size() % block);   // a partial block cannot be decoded
    impl->raw = std::move(data);
    impl->rawPacketBytes = block * blocksPerPacket;
    impl->sampleRate = sampleRate;
    impl->containerName = "raw";
    impl->expectedFrames = expectedFrames;
    // A negative frame count means no limit.
    impl->limit = expectedFrames >= 0 ? expectedFrames : -1;

    const AVCodec* decoder = ff().avcodec_find_decoder(id);
    if (!decoder) return fail(std::string("there is no decoder for ") + ff().avcodec_get_name(id) + " audio");
    impl->codec = ff().avcodec_alloc_context3(decoder);
    impl->packet = ff().av_packet_alloc();
    impl->frame = ff().av_frame_alloc();
    if (!impl->codec || !impl->packet || !impl->frame) return fail("out of memory");
    // With no stream parameters, the rate, a default layout for the channel count and the
    // whole-block alignment are set by hand.
    impl->codec->sample_rate = static_cast<int>(std::lround(sampleRate));
    ff().av_channel_layout_default(&impl->codec->ch_layout, channels);
    impl->codec->block_align = static_cast<int>(block);
    impl->codec->thread_count = 1;
    const int r = ff().avcodec_open2(impl->codec, decoder, nullptr);
    if (r < 0) {
        if (failure) {
            *failure = {Stage::OpenDecoder, r,
                        std::string("the ") + decoder->name + " decoder cannot be opened (" + errorText(r) + ")"};
        }
        return nullptr;
    }
    impl->codecName = decoder->name;
    // floatSampleSize stays 0 for raw input.
    impl->sampleSize = sampleSize;
    if (!impl->start(failure)) return nullptr;
    return std::unique_ptr<FFmpegImporter>(new FFmpegImporter(std::move(impl)));
}

// These report the format learned at open: the rate, the channel count from the first frame and
// the source sample sizes.
double FFmpegImporter::sampleRate() const { return d->sampleRate; }
int32_t FFmpegImporter::numChannels() const { return d->channels; }
int32_t FFmpegImporter::sampleSize() const { return d->sampleSize; }
int32_t FFmpegImporter::floatSampleSize() const { return d->floatSampleSize; }

std::vector<std::pair<std::string, std::string>> FFmpegImporter::tags() const
{
    std::vector<std::pair<std::string, std::string>> found;
    // Raw input has no tags. Keys are looked up on the stream first, then on the container, and
    // empty values are left out.
    if (!d->format) return found;
    for (const char* key : {"title", "artist", "album", "date", "comment", "track"}) {
        // Case-insensitive lookups: Ogg and FLAC comments keep their own case.
        const AVDictionaryEntry* entry = d->stream ? ff().av_dict_get(d->stream->metadata, key, nullptr, 0) : nullptr;
        if (!entry) entry = ff().av_dict_get(d->format->metadata, key, nullptr, 0);
        if (entry && entry->value && *entry->value) found.emplace_back(key, entry->value);
    }
    return found;
}
const std::string& FFmpegImporter::containerName() const { return d->containerName; }
const std::string& FFmpegImporter::codecName() const { return d->codecName; }
int64_t FFmpegImporter::bitRate() const { return d->bitRate; }
// A negative count is ignored. With a gapless tag in use, the count can only shorten the limit.
// Otherwise it replaces the limit, turns off trimming at the packet end, and makes problem()
// compare frames against it.
void FFmpegImporter::setFrameCount(int64_t frames)
{
    if (frames < 0) return;
    if (d->gaplessTagUsed) {
        d->limit = d->limit < 0 ? frames : std::min(d->limit, frames);
    } else {
        d->limit = frames;
        d->trimToPackets = false;
        d->exactLength = true;
    }
}

int64_t FFmpegImporter::framesDecoded() const { return d->delivered; }
double FFmpegImporter::progress() const { return d->progress(); }
std::string FFmpegImporter::problem() const { return d->problem(); }
// The last read error other than the normal end, or 0 when there is none.
int FFmpegImporter::readError() const { return d->lastReadError; }

bool FFmpegImporter::decode(std::vector<std::vector<float>>& planes, size_t wanted)
{
    // start() guaranteed at least one channel, so planes[0] exists.
    planes.resize(static_cast<size_t>(d->channels));
    for (auto& plane : planes) plane.clear();
    // Whole frames are appended, so the planes may end up longer than `wanted`; a `wanted` of 0
    // decodes nothing.
    while (planes[0].size() < wanted) {
        if (!d->framePending && !d->nextFrame()) break;
        d->take(planes);
        if (d->finished) break;
    }
    // True while more samples may follow; false once the stream is done and nothing is pending.
    return !d->finished || d->framePending;
}

} // namespace aurovel
