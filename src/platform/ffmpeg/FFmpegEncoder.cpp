/*
 * Encodes one audio stream through FFmpeg and muxes it into a descriptor the caller keeps. open
 * builds an Impl step by step: encoder lookup, sample rate and sample format, muxer, custom I/O
 * over DescriptorOutput, stream, header. If open returns early, Impl's destructor frees whatever
 * was already made. writeFloats or writeIntegers append frames to a pending buffer; encodePending
 * cuts them into encoder-sized frames, fill converts them, and drain hands each finished packet to
 * the muxer. finish must come last: it sends the remainder, flushes the encoder, writes the
 * trailer and truncates the file to the furthest byte written.
 */
#include "platform/ffmpeg/FFmpegEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

#include "foundation/FileIO.h"
#include "platform/ffmpeg/FFmpegLibrary.h"

namespace aurovel {

namespace {

// Size of the buffer in which the AVIOContext collects bytes before calling
// DescriptorOutput::write.
constexpr int kIoBufferSize = 65536;
// Frames handed to an encoder that takes any number at once.
constexpr size_t kVariableFrameSize = 4096;

// Turns an FFmpeg error code into its message; the zeroed buffer keeps the result terminated even
// if av_strerror writes nothing.
std::string errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    ff().av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// NaN gives 0; otherwise the product is clamped, then truncated toward zero, so 0.5 gives 16383
// (from 16383.5) and -1.0 gives -32767; only inputs below -1 reach -32768.
int16_t toInt16(float x)
{
    if (!(x == x)) return 0;
    const double v = std::clamp(static_cast<double>(x) * 32767.0, -32768.0, 32767.0);
    return static_cast<int16_t>(v);
}

// Same on a 2^31 scale, computed in double: 1.0 gives 2147483648, clamped to 2147483647, while
// -1.0 gives exactly -2147483648.
int32_t toInt32(float x)
{
    if (!(x == x)) return 0;
    const double v = std::clamp(static_cast<double>(x) * 2147483648.0, -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(v);
}

// Writes go to the descriptor at the muxer's position; the muxers seek back to
// complete their headers (MP3's Xing frame, MPEG-4's sizes).
struct DescriptorOutput {
    int fd = -1;
    // The muxer's position lives here, not in the descriptor, since each write passes it to
    // writeFully.
    int64_t position = 0;
    // Furthest byte written so far; AVSEEK_SIZE, SEEK_END and the final ftruncate use it, because
    // position can move back into the header.
    int64_t size = 0;
    // errno of a failed write (EIO when errno was 0); failWith and finish report it in place of
    // FFmpeg's code.
    int error = 0;

    // On success position advances by count and size grows only past its old end: with size 1000,
    // a seek to 40 and a 20-byte write leave position 60 and size 1000.
    static int write(void* opaque, uint8_t* buffer, int count)
    {
        auto* out = static_cast<DescriptorOutput*>(opaque);
        if (!writeFully(out->fd, buffer, static_cast<size_t>(count), static_cast<off_t>(out->position))) {
            out->error = errno ? errno : EIO;
            return AVERROR(out->error);
        }
        out->position += count;
        out->size = std::max(out->size, out->position);
        return count;
    }

    // AVSEEK_FORCE is masked off since any position can be taken; AVSEEK_SIZE reports size without
    // moving. A target past the end is accepted, and only a write changes size.
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* out = static_cast<DescriptorOutput*>(opaque);
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return out->size;
        case SEEK_SET: break;
        case SEEK_CUR: offset += out->position; break;
        case SEEK_END: offset += out->size; break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        out->position = offset;
        return offset;
    }
};

} // namespace

struct FFmpegEncoder::Impl {
    // format and io are checked and the other free calls take a field that may still be null, so
    // this also cleans up an Impl that open abandoned half-built. io->buffer is freed rather than
    // the original allocation because the AVIOContext may have replaced its buffer.
    ~Impl()
    {
        ff().av_frame_free(&frame);
        ff().av_packet_free(&packet);
        ff().avcodec_free_context(&codec);
        if (format) {
            ff().avformat_free_context(format);
            format = nullptr;
        }
        if (io) {
            ff().av_free(io->buffer);
            ff().avio_context_free(&io);
        }
    }

    DescriptorOutput output;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // True when the request gave bits; then only pendingIntegers is filled, otherwise only
    // pendingFloats.
    bool integers = false;
    int channels = 0;
    size_t frameSize = 0;          // frames per encoder call; 0: any
    // Whether the encoder takes a final frame shorter than frameSize; when false, encodePending
    // pads that frame with silence.
    bool smallLastFrame = true;
    std::vector<float> pendingFloats;
    std::vector<int32_t> pendingIntegers;
    // Counts frames, not samples; the vector in use holds pendingFrames * channels values.
    size_t pendingFrames = 0;
    // In samples, since the codec time base is 1/sampleRate; padding advances it too.
    int64_t nextPts = 0;
    std::string error;

    bool fail(const std::string& why)
    {
        error = why;
        return false;
    }

    // A failed descriptor write reaches here as a generic FFmpeg error, so the recorded errno is
    // reported instead when there is one.
    bool failWith(const char* what, int code)
    {
        if (output.error) return fail(std::string("the file could not be written: ") + std::strerror(output.error));
        return fail(std::string(what) + " (" + errorText(code) + ")");
    }

    // Fills `frame` with `n` pending frames from `first` in the encoder's format.
    void fill(size_t first, size_t n)
    {
        const auto fmt = codec->sample_fmt;
        const bool planar = ff().av_sample_fmt_is_planar(fmt) != 0;
        const auto packed = ff().av_get_packed_sample_fmt(fmt);
        const size_t ch = static_cast<size_t>(channels);
        for (size_t c = 0; c < ch; ++c) {
            // Planar formats have one plane per channel with stride 1; packed ones interleave
            // every channel in plane 0, e.g. stereo frame i=3, channel 1 goes to index 7.
            uint8_t* plane = frame->extended_data[planar ? c : 0];
            const size_t stride = planar ? 1 : ch;
            const size_t offset = planar ? 0 : c;
            for (size_t i = 0; i < n; ++i) {
                const size_t at = (first + i) * ch + c;
                const size_t to = i * stride + offset;
                switch (packed) {
                case AV_SAMPLE_FMT_FLT:
                    // Left-justified integers become floats on the 2^31 scale.
                    reinterpret_cast<float*>(plane)[to] =
                        integers ? static_cast<float>(pendingIntegers[at] / 2147483648.0) : pendingFloats[at];
                    break;
                case AV_SAMPLE_FMT_S16:
                    // The shift keeps the top 16 bits of a left-justified sample, so a 16-bit
                    // value passes through unchanged.
                    reinterpret_cast<int16_t*>(plane)[to] =
                        integers ? static_cast<int16_t>(pendingIntegers[at] >> 16) : toInt16(pendingFloats[at]);
                    break;
                case AV_SAMPLE_FMT_S32:
                    reinterpret_cast<int32_t*>(plane)[to] = integers ? pendingIntegers[at] : toInt32(pendingFloats[at]);
                    break;
                // open only chooses formats whose packed form is FLT, S16 or S32.
                default: break;
                }
            }
        }
    }

    // Sends frames to the encoder while a whole one is pending (all that is
    // pending at the end) and writes the packets that come out.
    bool encodePending(bool atEnd)
    {
        size_t first = 0;
        for (;;) {
            const size_t left = pendingFrames - first;
            // Fixed-size encoders get exactly frameSize frames. Others get up to 4096, and since n
            // never exceeds left for them, everything pending is sent even before the end.
            size_t n = frameSize > 0 ? frameSize : std::min(left, kVariableFrameSize);
            // With frameSize 1152 and 3000 frames pending, not at the end, two frames go out and
            // 696 frames wait for the next call.
            if (left == 0 || (left < n && !atEnd)) break;
            if (left < n) {
                n = left;   // the last, short frame
            }
            // Encoders that take whole frames only get silence after the end.
            const bool padded = frameSize > 0 && n < frameSize && !smallLastFrame;
            // Drops this frame's hold on the last buffer, which the encoder may still reference,
            // so av_frame_get_buffer allocates a fresh one of the new length.
            ff().av_frame_unref(frame);
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            // A padded frame is a full frameSize long: 696 frames left at the end with frameSize
            // 1152 give 696 real frames and 456 of zeros.
            frame->nb_samples = static_cast<int>(padded ? frameSize : n);
            ff().av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            if (int r = ff().av_frame_get_buffer(frame, 0); r < 0) return failWith("no memory for the encoder", r);
            if (padded) {
                // For audio each plane is linesize[0] bytes, so one length zeroes every planar
                // channel or the single packed plane.
                for (int p = 0; p < AV_NUM_DATA_POINTERS && frame->data[p]; ++p)
                    std::memset(frame->data[p], 0, static_cast<size_t>(frame->linesize[0]));
            }
            fill(first, n);
            frame->pts = nextPts;
            nextPts += frame->nb_samples;
            if (int r = ff().avcodec_send_frame(codec, frame); r < 0) return failWith("the encoder refused the sound", r);
            // Packets are drained after each frame so the encoder can take the next one.
            if (!drain()) return false;
            first += n;
        }
        // Keep what was not sent.
        const size_t ch = static_cast<size_t>(channels);
        // One erase after the loop moves the unsent tail to the front once, instead of shifting it
        // after every frame.
        if (integers) {
            pendingIntegers.erase(pendingIntegers.begin(), pendingIntegers.begin() + static_cast<std::ptrdiff_t>(first * ch));
        } else {
            pendingFloats.erase(pendingFloats.begin(), pendingFloats.begin() + static_cast<std::ptrdiff_t>(first * ch));
        }
        pendingFrames -= first;
        return true;
    }

    // Writes each packet the encoder has ready; EAGAIN (more input needed) and EOF (fully flushed)
    // both end the loop with success.
    bool drain()
    {
        for (;;) {
            const int r = ff().avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return failWith("the encoder failed", r);
            // Converts timestamps from samples to the stream's time base, which the muxer may have
            // changed while writing the header.
            ff().av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int w = ff().av_interleaved_write_frame(format, packet);
            if (w < 0) return failWith("the encoded sound could not be written", w);
        }
    }
};

FFmpegEncoder::FFmpegEncoder(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
FFmpegEncoder::~FFmpegEncoder() = default;

const std::string& FFmpegEncoder::error() const
{
    return d->error;
}

std::unique_ptr<FFmpegEncoder> FFmpegEncoder::open(int fd, const EncoderRequest& request, std::string* error)
{
    // On each early return the partly built Impl is destroyed by its unique_ptr.
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (std::string reason; !FFmpegLibrary::load(&reason)) return fail(reason);
    const AVCodec* encoder = ff().avcodec_find_encoder_by_name(request.encoder.c_str());
    if (!encoder) return fail("FFmpeg has no " + request.encoder + " encoder");

    auto impl = std::make_unique<Impl>();
    Impl& e = *impl;
    e.output.fd = fd;
    e.integers = request.bits > 0;
    e.channels = request.channels;

    // The sample rate must be one the encoder takes, when it lists them.
    if (const int* rates = encoder->supported_samplerates) {
        bool found = false;
        std::string list;
        for (; *rates; ++rates) {
            found = found || *rates == request.sampleRate;
            list += (list.empty() ? "" : ", ") + std::to_string(*rates);
        }
        if (!found) {
            return fail("a sample rate of " + std::to_string(request.sampleRate) + " Hz cannot be encoded (" + list + " Hz can)");
        }
    }

    e.codec = ff().avcodec_alloc_context3(encoder);
    e.packet = ff().av_packet_alloc();
    e.frame = ff().av_frame_alloc();
    if (!e.codec || !e.packet || !e.frame) return fail("out of memory");
    AVCodecContext* codec = e.codec;
    codec->sample_rate = request.sampleRate;
    codec->time_base = AVRational{1, request.sampleRate};
    ff().av_channel_layout_default(&codec->ch_layout, request.channels);

    // The encoder's sample format: integers for lossless sound of a fixed size,
    // floats where it takes them.
    AVSampleFormat chosen = AV_SAMPLE_FMT_NONE;
    const AVSampleFormat* formats = encoder->sample_fmts;
    // A null sample_fmts list offers nothing, so such an encoder is refused below.
    auto offers = [formats](AVSampleFormat f) {
        for (const AVSampleFormat* p = formats; p && *p != AV_SAMPLE_FMT_NONE; ++p)
            if (*p == f) return true;
        return false;
    };
    // For 16 bits, S16 comes first, falling back to S32, where left-justified samples stay whole;
    // 24 bits need S32. Floats prefer float formats and otherwise convert through toInt32 or
    // toInt16.
    const std::vector<AVSampleFormat> preferred =
        request.bits == 16   ? std::vector<AVSampleFormat>{AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P}
        : request.bits == 24 ? std::vector<AVSampleFormat>{AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S32P}
                             : std::vector<AVSampleFormat>{AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_S32P,
                                                           AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S16};
    for (AVSampleFormat f : preferred) {
        if (offers(f)) {
            chosen = f;
            break;
        }
    }
    if (chosen == AV_SAMPLE_FMT_NONE) return fail("the " + request.encoder + " encoder takes no sample format that can be given");
    codec->sample_fmt = chosen;
    // Gives the real sample depth inside a wider format, e.g. 24 in S32.
    if (request.bits > 0) codec->bits_per_raw_sample = request.bits;
    if (request.bitRate > 0) codec->bit_rate = request.bitRate;
    if (request.quality) {
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = static_cast<int>(std::lround(*request.quality * FF_QP2LAMBDA));
    }
    if (request.compressionLevel >= 0) codec->compression_level = request.compressionLevel;
    codec->thread_count = 1;

    const int made = ff().avformat_alloc_output_context2(&e.format, nullptr, request.muxer.c_str(), nullptr);
    if (made < 0 || !e.format) return fail("FFmpeg has no " + request.muxer + " muxer");
    // Must be set before avcodec_open2 so the encoder puts its setup data into extradata for the
    // muxer's header.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    if (int r = ff().avcodec_open2(codec, encoder, nullptr); r < 0) {
        return fail("the " + request.encoder + " encoder cannot be opened with " + std::to_string(request.channels) +
                    (request.channels == 1 ? " channel at " : " channels at ") + std::to_string(request.sampleRate) +
                    " Hz (" + errorText(r) + ")");
    }
    // Variable-size encoders, and any reporting a frame_size of 0, take any count; the rest get
    // exactly frame_size frames.
    e.frameSize = (encoder->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) ? 0 : static_cast<size_t>(std::max(0, codec->frame_size));
    e.smallLastFrame = (encoder->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;

    // Impl does not own this buffer until avio_alloc_context succeeds, so on failure it is freed
    // by hand.
    auto* buffer = static_cast<unsigned char*>(ff().av_malloc(kIoBufferSize));
    if (!buffer) return fail("out of memory");
    // &e.output stays valid because Impl lives on the heap and only the pointer to it moves into
    // the FFmpegEncoder.
    e.io = ff().avio_alloc_context(buffer, kIoBufferSize, 1, &e.output, nullptr, &DescriptorOutput::write,
                                   &DescriptorOutput::seek);
    if (!e.io) {
        ff().av_free(buffer);
        return fail("out of memory");
    }
    e.format->pb = e.io;
    // Marks pb as the caller's, so freeing the format context leaves it to the destructor.
    e.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    e.stream = ff().avformat_new_stream(e.format, nullptr);
    if (!e.stream) return fail("out of memory");
    e.stream->time_base = codec->time_base;
    // Copied after avcodec_open2 so the stream carries the opened encoder's parameters, extradata
    // included.
    if (int r = ff().avcodec_parameters_from_context(e.stream->codecpar, codec); r < 0) {
        return fail(std::string("the stream cannot be described (") + errorText(r) + ")");
    }
    for (const auto& [key, value] : request.tags) {
        ff().av_dict_set(&e.format->metadata, key.c_str(), value.c_str(), 0);
        // Ogg keeps its comments with the stream.
        if (request.muxer == "ogg" || request.muxer == "opus") ff().av_dict_set(&e.stream->metadata, key.c_str(), value.c_str(), 0);
    }
    AVDictionary* options = nullptr;
    // The MP3 muxer's LAME/Xing frame carries the encoder delay and padding.
    if (request.muxer == "mp3") ff().av_dict_set(&options, "write_xing", "1", 0);
    // MPEG-4 keeps the sound's length in its edit list, in the movie's time
    // scale: the sample rate makes it exact to the frame.
    if (request.muxer == "ipod" || request.muxer == "mp4") {
        ff().av_dict_set(&options, "movie_timescale", std::to_string(request.sampleRate).c_str(), 0);
    }
    // Options the muxer does not consume stay in the dictionary and are freed next.
    const int r = ff().avformat_write_header(e.format, &options);
    ff().av_dict_free(&options);
    if (r < 0) {
        // The message is copied out because impl is destroyed on this return.
        e.failWith("the file header cannot be written", r);
        return fail(e.error);
    }
    return std::unique_ptr<FFmpegEncoder>(new FFmpegEncoder(std::move(impl)));
}

bool FFmpegEncoder::writeFloats(const float* interleaved, size_t frames)
{
    // A call of the wrong kind fails and leaves the pending buffer untouched.
    if (d->integers) return d->fail("the encoder takes integer samples");
    d->pendingFloats.insert(d->pendingFloats.end(), interleaved, interleaved + frames * static_cast<size_t>(d->channels));
    d->pendingFrames += frames;
    return d->encodePending(false);
}

bool FFmpegEncoder::writeIntegers(const int32_t* interleaved, size_t frames)
{
    if (!d->integers) return d->fail("the encoder takes float samples");
    d->pendingIntegers.insert(d->pendingIntegers.end(), interleaved, interleaved + frames * static_cast<size_t>(d->channels));
    d->pendingFrames += frames;
    return d->encodePending(false);
}

bool FFmpegEncoder::finish()
{
    // Sends everything still pending, including a short or silence-padded last frame.
    if (!d->encodePending(true)) return false;
    // A null frame starts the encoder's flush; AVERROR_EOF, meaning it is already flushing, is
    // accepted.
    if (int r = ff().avcodec_send_frame(d->codec, nullptr); r < 0 && r != AVERROR_EOF) {
        return d->failWith("the encoder could not be flushed", r);
    }
    if (!d->drain()) return false;
    // The trailer may seek back and rewrite header fields through DescriptorOutput::seek.
    if (int r = ff().av_write_trailer(d->format); r < 0) return d->failWith("the end of the file cannot be written", r);
    // A failed descriptor write fails finish even when the trailer call returned success.
    if (d->output.error) return d->fail(std::string("the file could not be written: ") + std::strerror(d->output.error));
    // The muxer may have ended anywhere: the file is as long as what it wrote.
    if (::ftruncate(d->output.fd, static_cast<off_t>(d->output.size)) != 0) {
        return d->fail(std::string("the file could not be written: ") + std::strerror(errno));
    }
    return true;
}

} // namespace aurovel
