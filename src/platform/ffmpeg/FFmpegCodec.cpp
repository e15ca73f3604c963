/*
 * Wraps one FFmpeg codec context, chosen at open from a stream description via FFmpegFormats, as a
 * decoder or an encoder. A decoder takes stored packets to interleaved floats: decodeChunk sends
 * packet bytes, receiveFrames converts each delivered frame to float, and finishDecoding drains.
 * An encoder goes the other way: sendFrames converts floats into the codec's sample format, and
 * receivePackets collects the output. For fixed-frame-size encoders, encode keeps leftover frames
 * in mPendingFrames so each frame sent is exactly one packet; finishEncoding pads the last one
 * with silence. Failures leave a reason in mError.
 */
#include "platform/ffmpeg/FFmpegCodec.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/ffmpeg/FFmpegFormats.h"
#include "platform/ffmpeg/FFmpegLibrary.h"

namespace aurovel {

namespace {

// Integer full scale maps to about ±1.0. An int16 of 32767 becomes 1.0 and −32768 becomes about
// −1.00003.
constexpr float kScale8 = static_cast<float>(1.0 / 127.0);
constexpr float kScale16 = static_cast<float>(1.0 / 32767.0);
constexpr double kTwoTo31 = 2147483648.0;
// Frames per call for codecs that take any number (PCM, µ-law, A-law).
constexpr int kVariableChunkFrames = 4096;
// Bytes of packets handed to a decoder at once.
constexpr size_t kDecodeChunkBytes = 1 << 16;

// Turns an FFmpeg error code into text through a stack buffer of the library's maximum message
// size.
std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff().av_strerror(code, text, sizeof text);
    return text;
}

// The sample is scaled, clamped to the int16 range and rounded to nearest, with ties to even under
// the default mode; NaN gives 0. For example, 0.5 gives 16383.5, which rounds to 16384.
int16_t toInt16(float x)
{
    double y = static_cast<double>(x) * 32767.0;
    if (std::isnan(y)) return 0;
    y = std::nearbyint(std::clamp(y, -32768.0, 32767.0));
    return static_cast<int16_t>(y);
}

// The sample is scaled by 2^31 and truncated toward zero. Both ends saturate: 1.0 gives
// 2147483648, which returns INT32_MAX. NaN gives 0.
int32_t toInt32(float x)
{
    const double y = static_cast<double>(x) * kTwoTo31;
    if (std::isnan(y)) return 0;
    if (y >= 2147483647.0) return INT32_MAX;
    if (y <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(y);
}

// 8-bit samples are offset binary: 0.0 gives 128, 1.0 gives 255 and −1.0 gives 1. NaN gives 128,
// the silent value.
uint8_t toUInt8(float x)
{
    double y = static_cast<double>(x) * 127.0;
    if (std::isnan(y)) return 128;
    y = std::nearbyint(std::clamp(y, -128.0, 127.0));
    return static_cast<uint8_t>(static_cast<int>(y) + 128);
}

// Converts a frame into interleaved floats at dst, which the caller has sized for nb_samples *
// channels. A packed frame is already interleaved in plane 0; for a planar frame, plane c is
// spread at stride channels.
template <class T, class Convert>
void gather(const AVFrame* frame, bool planar, int channels, float* dst, Convert convert)
{
    const int n = frame->nb_samples;
    if (!planar) {
        const T* src = reinterpret_cast<const T*>(frame->extended_data[0]);
        const size_t count = static_cast<size_t>(n) * static_cast<size_t>(channels);
        for (size_t k = 0; k < count; ++k) dst[k] = convert(src[k]);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        const T* src = reinterpret_cast<const T*>(frame->extended_data[c]);
        for (int i = 0; i < n; ++i) dst[static_cast<size_t>(i) * channels + c] = convert(src[i]);
    }
}

// The inverse of gather: it splits interleaved floats into the frame's packed or planar layout, n
// frames at a time.
template <class T, class Convert>
void scatter(const float* src, int n, AVFrame* frame, bool planar, int channels, Convert convert)
{
    if (!planar) {
        T* dst = reinterpret_cast<T*>(frame->extended_data[0]);
        const size_t count = static_cast<size_t>(n) * static_cast<size_t>(channels);
        for (size_t k = 0; k < count; ++k) dst[k] = convert(src[k]);
        return;
    }
    for (int c = 0; c < channels; ++c) {
        T* dst = reinterpret_cast<T*>(frame->extended_data[c]);
        for (int i = 0; i < n; ++i) dst[i] = convert(src[static_cast<size_t>(i) * channels + c]);
    }
}

} // namespace

// The destructor frees the packet, frame and context, so each refusal in open releases what had
// been allocated.
struct FFmpegCodec::State {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // For encoders without a fixed frame size, this is kVariableChunkFrames.
    int chunkFrames = 0;    // encoder: frames per frame sent
    bool fixedFrameSize = false;
    // The number of frames sent so far, stamped on each frame as its timestamp.
    int64_t pts = 0;

    ~State()
    {
        ff().av_packet_free(&packet);
        ff().av_frame_free(&frame);
        ff().avcodec_free_context(&context);
    }
};

// decode divides by mBytesPerPacket and multiplies by mFramesPerPacket; open has already refused a
// layout where either is 0.
FFmpegCodec::FFmpegCodec(std::unique_ptr<State> state, bool encoder, const AudioStreamBasicDescription& format)
    : mState(std::move(state)), mEncoder(encoder), mChannels(format.mChannelsPerFrame),
      mBytesPerPacket(format.mBytesPerPacket), mFramesPerPacket(format.mFramesPerPacket)
{
}

FFmpegCodec::~FFmpegCodec() = default;

std::unique_ptr<FFmpegCodec> FFmpegCodec::decoder(const AudioStreamBasicDescription& format, std::string* error)
{
    return open(format, false, error);
}

std::unique_ptr<FFmpegCodec> FFmpegCodec::encoder(const AudioStreamBasicDescription& format, std::string* error)
{
    return open(format, true, error);
}

std::unique_ptr<FFmpegCodec> FFmpegCodec::open(const AudioStreamBasicDescription& format, bool encoder,
                                                std::string* error)
{
    auto refuse = [&](const std::string& reason) -> std::unique_ptr<FFmpegCodec> {
        if (error) *error = reason;
        return nullptr;
    };
    if (std::string reason; !FFmpegLibrary::load(&reason)) return refuse(reason);
    // FFmpegFormats maps the description to a codec ID, or to nothing for formats it does not
    // handle.
    const auto codecID = FFmpegFormats::codecForDescription(format);
    if (!codecID) return refuse("no codec handles this stream format");
    const AVCodec* codec = encoder ? ff().avcodec_find_encoder(static_cast<AVCodecID>(*codecID))
                                   : ff().avcodec_find_decoder(static_cast<AVCodecID>(*codecID));
    const std::string name = ff().avcodec_get_name(static_cast<AVCodecID>(*codecID));
    if (!codec) return refuse(std::string("the codec library has no ") + (encoder ? "encoder" : "decoder") + " for " + name);
    // A packet layout the format cannot tell would divide by zero later.
    if (format.mBytesPerPacket == 0 || format.mFramesPerPacket == 0)
        return refuse("the packet size of " + name + " data is unknown");
    // The channel count must be between 1 and 1024.
    if (format.mChannelsPerFrame == 0 || format.mChannelsPerFrame > 1024)
        return refuse("invalid channel count " + std::to_string(format.mChannelsPerFrame));
    // The rate must fit the context's int sample_rate; the negated test also rejects NaN.
    if (!std::isfinite(format.mSampleRate) || !(format.mSampleRate > 0.0) || format.mSampleRate > INT_MAX)
        return refuse("invalid sample rate");

    auto state = std::make_unique<State>();
    AVCodecContext* ctx = ff().avcodec_alloc_context3(codec);
    state->context = ctx;
    state->frame = ff().av_frame_alloc();
    state->packet = ff().av_packet_alloc();
    // If any allocation fails, the State destructor frees the others.
    if (!ctx || !state->frame || !state->packet) return refuse("out of memory");
    // The rate is rounded, with a floor of 1: a rate of 0.3 passes the checks, rounds to 0 and
    // becomes 1.
    ctx->sample_rate = std::max(1, static_cast<int>(std::lround(format.mSampleRate)));
    ff().av_channel_layout_default(&ctx->ch_layout, static_cast<int>(format.mChannelsPerFrame));
    if (encoder) {
        // The encoder takes the first sample format the codec lists, or S16 when it lists none.
        ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    } else {
        // The decoder is told the stored packet size through block_align.
        ctx->block_align = static_cast<int>(std::min<uint32_t>(format.mBytesPerPacket, INT_MAX));
    }
    const int opened = ff().avcodec_open2(ctx, codec, nullptr);
    if (opened < 0) {
        return refuse("the " + name + (encoder ? " encoder" : " decoder") + " refuses " +
                      std::to_string(format.mChannelsPerFrame) + " channels at " + std::to_string(ctx->sample_rate) +
                      " Hz (" + errorText(opened) + ")");
    }
    if (encoder) {
        // The frame size is fixed when the opened codec reports a positive frame size and does not
        // declare variable frame sizes.
        state->fixedFrameSize = ctx->frame_size > 0 && !(codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
        if (state->fixedFrameSize) {
            // Each frame sent becomes one packet of the stored layout.
            if (static_cast<uint32_t>(ctx->frame_size) != format.mFramesPerPacket ||
                (ctx->block_align > 0 && static_cast<uint32_t>(ctx->block_align) != format.mBytesPerPacket))
                return refuse("the " + name + " encoder writes packets of another size");
            state->chunkFrames = ctx->frame_size;
        } else {
            state->chunkFrames = kVariableChunkFrames;
        }
        // The frame buffer is allocated once for chunkFrames samples and reused by every
        // sendFrames call.
        AVFrame* frame = state->frame;
        frame->format = ctx->sample_fmt;
        frame->sample_rate = ctx->sample_rate;
        frame->nb_samples = state->chunkFrames;
        if (ff().av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout) < 0 || ff().av_frame_get_buffer(frame, 0) < 0)
            return refuse("out of memory");
    }
    return std::unique_ptr<FFmpegCodec>(new FFmpegCodec(std::move(state), encoder, format));
}

bool FFmpegCodec::fail(const std::string& what, int code)
{
    mError = what + " (" + errorText(code) + ")";
    return false;
}

bool FFmpegCodec::decodeChunk(const uint8_t* data, size_t count, std::vector<float>& out)
{
    AVPacket* packet = mState->packet;
    ff().av_packet_unref(packet);
    // The bytes are copied into a fresh packet that the library owns.
    if (ff().av_new_packet(packet, static_cast<int>(count)) < 0) return fail("out of memory", AVERROR(ENOMEM));
    std::memcpy(packet->data, data, count);
    int sent = ff().avcodec_send_packet(mState->context, packet);
    // EAGAIN means output must be drained before the decoder takes more input. If draining fails,
    // the loop stops with sent still negative, and the chunk is reported as undecodable.
    while (sent == AVERROR(EAGAIN)) {
        if (!receiveFrames(out)) break;
        sent = ff().avcodec_send_packet(mState->context, packet);
    }
    ff().av_packet_unref(packet);
    if (sent < 0) return fail("the data cannot be decoded", sent);
    return receiveFrames(out);
}

bool FFmpegCodec::decode(const uint8_t* packets, size_t count, std::vector<float>& out)
{
    if (mEncoder) return false;
    // Only whole packets are decoded: 100 bytes of 34-byte packets decode 68 and ignore the rest.
    const size_t whole = count / mBytesPerPacket * mBytesPerPacket;
    // A chunk is the largest multiple of the packet size within 64 KiB, and at least one packet.
    // With 34-byte packets, that is 1927 packets, or 65518 bytes.
    const size_t chunk = std::max<size_t>(mBytesPerPacket, kDecodeChunkBytes / mBytesPerPacket * mBytesPerPacket);
    const size_t packetFloats = static_cast<size_t>(mFramesPerPacket) * mChannels;
    for (size_t pos = 0; pos < whole;) {
        const size_t n = std::min(chunk, whole - pos);
        const size_t before = out.size();
        if (!decodeChunk(packets + pos, n, out)) {
            // Damaged data: the packets decoded so far stand; from the one that
            // failed on, each packet is decoded alone and one that fails again
            // becomes silence, so the sound keeps its length and its timing.
            ff().avcodec_flush_buffers(mState->context);
            // Output from a partly decoded packet is cut back. For example, with 128 floats per
            // packet and 300 delivered, good is 2 and 256 floats are kept.
            const size_t good = (out.size() - before) / packetFloats;
            out.resize(before + good * packetFloats);
            for (size_t p = good; p < n / mBytesPerPacket; ++p) {
                const size_t start = out.size();
                // A packet that decodes to any number of samples other than exactly one packet's
                // worth is also treated as damaged.
                if (!decodeChunk(packets + pos + p * mBytesPerPacket, mBytesPerPacket, out) ||
                    out.size() - start != packetFloats) {
                    ff().avcodec_flush_buffers(mState->context);
                    out.resize(start);
                    out.resize(start + packetFloats, 0.0f);
                    // mDamagedPackets counts the packets replaced by silence.
                    ++mDamagedPackets;
                }
            }
            // The damage has been absorbed, so the chunk's error is cleared and decode still
            // returns true.
            mError.clear();
        }
        pos += n;
    }
    return true;
}

bool FFmpegCodec::finishDecoding(std::vector<float>& out)
{
    if (mEncoder) return false;
    // A null packet starts draining; AVERROR_EOF means draining had already begun, which is
    // accepted.
    const int sent = ff().avcodec_send_packet(mState->context, nullptr);
    if (sent < 0 && sent != AVERROR_EOF) return fail("the decoder cannot be drained", sent);
    return receiveFrames(out);
}

bool FFmpegCodec::receiveFrames(std::vector<float>& out)
{
    AVFrame* frame = mState->frame;
    const int channels = static_cast<int>(mChannels);
    for (;;) {
        const int got = ff().avcodec_receive_frame(mState->context, frame);
        // EAGAIN (the decoder needs more input) and EOF (it is drained) both end the loop as
        // success.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return fail("the data cannot be decoded", got);
        // gather reads mChannels channels into space sized for mChannels, so a frame with another
        // count is refused before any write.
        if (frame->ch_layout.nb_channels != channels || frame->nb_samples < 0) {
            ff().av_frame_unref(frame);
            mError = "the decoder changed the channel count";
            return false;
        }
        const size_t base = out.size();
        out.resize(base + static_cast<size_t>(frame->nb_samples) * mChannels);
        float* dst = out.data() + base;
        // Whether the format is planar picks the layout, and its packed form picks the conversion;
        // a planar float format converts as FLT.
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const bool planar = ff().av_sample_fmt_is_planar(format);
        switch (ff().av_get_packed_sample_fmt(format)) {
        case AV_SAMPLE_FMT_U8:
            // Unsigned 8-bit input is offset binary: 255 becomes 1.0 and 0 becomes about −1.008.
            gather<uint8_t>(frame, planar, channels, dst, [](uint8_t v) { return static_cast<float>(v - 128) * kScale8; });
            break;
        case AV_SAMPLE_FMT_S16:
            gather<int16_t>(frame, planar, channels, dst, [](int16_t v) { return static_cast<float>(v) * kScale16; });
            break;
        case AV_SAMPLE_FMT_S32:
            gather<int32_t>(frame, planar, channels, dst,
                            [](int32_t v) { return static_cast<float>(static_cast<double>(v) / kTwoTo31); });
            break;
        case AV_SAMPLE_FMT_FLT:
            gather<float>(frame, planar, channels, dst, [](float v) { return v; });
            break;
        case AV_SAMPLE_FMT_DBL:
            gather<double>(frame, planar, channels, dst, [](double v) { return static_cast<float>(v); });
            break;
        default:
            ff().av_frame_unref(frame);
            // The space reserved for this frame is given back, leaving out as it was before the
            // frame.
            out.resize(base);
            mError = std::string("the decoder delivers samples of an unexpected format (") +
                     (ff().av_get_sample_fmt_name(format) ? ff().av_get_sample_fmt_name(format) : "?") + ")";
            return false;
        }
        ff().av_frame_unref(frame);
    }
}

bool FFmpegCodec::encode(const float* frames, size_t numFrames, std::vector<uint8_t>& out)
{
    if (!mEncoder) return false;
    // An encoder without a fixed frame size takes any number of frames, so they are sent directly.
    if (!mState->fixedFrameSize) return sendFrames(frames, numFrames, out);
    const size_t packetFrames = static_cast<size_t>(mState->chunkFrames);
    size_t used = 0;
    // Pending frames are first topped up to one packet. For example, with 1024-frame packets, 1000
    // pending and 50 new, 24 are taken and 1024 sent; the remaining 26 go back to pending.
    if (!mPendingFrames.empty()) {
        const size_t have = mPendingFrames.size() / mChannels;
        const size_t take = std::min(packetFrames - have, numFrames);
        mPendingFrames.insert(mPendingFrames.end(), frames, frames + take * mChannels);
        used = take;
        // If the packet is still short, every new frame has gone into pending and nothing is sent.
        if (have + take < packetFrames) return true;
        if (!sendFrames(mPendingFrames.data(), packetFrames, out)) return false;
        mPendingFrames.clear();
    }
    // This is the frames left that fill whole packets, rounded down to a multiple of packetFrames.
    const size_t whole = (numFrames - used) / packetFrames * packetFrames;
    if (whole > 0 && !sendFrames(frames + used * mChannels, whole, out)) return false;
    used += whole;
    // Fewer than one packet's frames remain here; they wait for the next call or for
    // finishEncoding.
    mPendingFrames.assign(frames + used * mChannels, frames + numFrames * mChannels);
    return true;
}

bool FFmpegCodec::finishEncoding(std::vector<uint8_t>& out)
{
    if (!mEncoder) return false;
    if (!mPendingFrames.empty()) {
        // The last packet is padded with silence: with 26 frames pending and 1024-frame packets,
        // 998 silent frames are appended.
        mPendingFrames.resize(static_cast<size_t>(mState->chunkFrames) * mChannels, 0.0f);
        if (!sendFrames(mPendingFrames.data(), static_cast<size_t>(mState->chunkFrames), out)) return false;
        mPendingFrames.clear();
    }
    // A null frame starts draining; AVERROR_EOF means draining had already begun.
    const int sent = ff().avcodec_send_frame(mState->context, nullptr);
    if (sent < 0 && sent != AVERROR_EOF) return fail("the encoder cannot be drained", sent);
    return receivePackets(out);
}

bool FFmpegCodec::sendFrames(const float* frames, size_t numFrames, std::vector<uint8_t>& out)
{
    AVFrame* frame = mState->frame;
    AVCodecContext* ctx = mState->context;
    const int channels = static_cast<int>(mChannels);
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = ff().av_sample_fmt_is_planar(format);
    const AVSampleFormat packed = ff().av_get_packed_sample_fmt(format);
    for (size_t done = 0; done < numFrames;) {
        const int n = static_cast<int>(std::min<size_t>(numFrames - done, static_cast<size_t>(mState->chunkFrames)));
        // nb_samples is set to the full chunk before the buffer is made writable, so a replacement
        // buffer holds a full chunk even after a shorter final call.
        frame->nb_samples = mState->chunkFrames;
        const int writable = ff().av_frame_make_writable(frame);
        if (writable < 0) return fail("out of memory", writable);
        // It is then set to the frames actually filled, which is at most chunkFrames.
        frame->nb_samples = n;
        const float* src = frames + done * mChannels;
        switch (packed) {
        case AV_SAMPLE_FMT_U8:
            scatter<uint8_t>(src, n, frame, planar, channels, toUInt8);
            break;
        case AV_SAMPLE_FMT_S16:
            scatter<int16_t>(src, n, frame, planar, channels, toInt16);
            break;
        case AV_SAMPLE_FMT_S32:
            scatter<int32_t>(src, n, frame, planar, channels, toInt32);
            break;
        case AV_SAMPLE_FMT_FLT:
            scatter<float>(src, n, frame, planar, channels, [](float v) { return v; });
            break;
        case AV_SAMPLE_FMT_DBL:
            scatter<double>(src, n, frame, planar, channels, [](float v) { return static_cast<double>(v); });
            break;
        default:
            mError = "the encoder takes samples of an unexpected format";
            return false;
        }
        // The timestamp counts frames sent so far.
        frame->pts = mState->pts;
        mState->pts += n;
        int sent = ff().avcodec_send_frame(ctx, frame);
        // EAGAIN means packets must be collected before the encoder takes this frame; a failed
        // collection ends the call.
        while (sent == AVERROR(EAGAIN)) {
            if (!receivePackets(out)) return false;
            sent = ff().avcodec_send_frame(ctx, frame);
        }
        if (sent < 0) return fail("the samples cannot be encoded", sent);
        if (!receivePackets(out)) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FFmpegCodec::receivePackets(std::vector<uint8_t>& out)
{
    AVPacket* packet = mState->packet;
    for (;;) {
        const int got = ff().avcodec_receive_packet(mState->context, packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
        if (got < 0) return fail("the samples cannot be encoded", got);
        // Packets are appended back to back, and no boundaries are kept in out.
        out.insert(out.end(), packet->data, packet->data + packet->size);
        ff().av_packet_unref(packet);
    }
}

} // namespace aurovel
