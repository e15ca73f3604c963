/*
 * Opens a local sound file through the functions reached by ff() once FFmpegLibrary::load
 * succeeds. It picks the best audio stream and requires that the stream's codec map to a
 * constant-size packet layout. Reading treats the stream as one run of bytes: readNextChunk
 * appends each demuxed packet to mPending, readPackets copies whole packets out from
 * mPendingStart, and seekToPacket repositions the demuxer when the requested index is not
 * mNextPacket. mPending, mPendingStart, mNextPacket and mEnded together describe where the reader
 * stands and change together.
 */
#include "platform/ffmpeg/FFmpegAudioFile.h"

#include <algorithm>
#include <cstdint>

#include "platform/ffmpeg/FFmpegFormats.h"
#include "platform/ffmpeg/FFmpegLibrary.h"

namespace aurovel {

namespace {

// Sound containers only; nothing that reads other files or the network.
constexpr const char* kDemuxers = "aiff,caf,wav,w64,au";

} // namespace

// The destructor frees the packet and the demuxer context, so each early return in open releases
// whatever was made so far.
struct FFmpegAudioFile::State {
    AVFormatContext* context = nullptr;
    AVPacket* packet = nullptr;
    int stream = -1;
    AVRational timeBase{1, 1};
    int sampleRate = 0;

    ~State()
    {
        ff().av_packet_free(&packet);
        ff().avformat_close_input(&context);
    }
};

FFmpegAudioFile::FFmpegAudioFile(std::unique_ptr<State> state) : mState(std::move(state)) {}

FFmpegAudioFile::~FFmpegAudioFile() = default;

std::unique_ptr<FFmpegAudioFile> FFmpegAudioFile::open(const std::string& path, std::string* error)
{
    // Every failure in open returns null through this, with the reason stored when error is given.
    auto refuse = [&](const std::string& reason) -> std::unique_ptr<FFmpegAudioFile> {
        if (error) *error = reason;
        return nullptr;
    };
    // The library is loaded first because every later call goes through ff().
    if (std::string reason; !FFmpegLibrary::load(&reason)) return refuse(reason);
    auto state = std::make_unique<State>();
    state->packet = ff().av_packet_alloc();
    if (!state->packet) return refuse("out of memory");

    AVDictionary* options = nullptr;
    // These options limit opening to the file protocol and to the demuxers listed in kDemuxers.
    ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    ff().av_dict_set(&options, "format_whitelist", kDemuxers, 0);
    // "file:" keeps a ':' in the path from being taken for another protocol.
    const std::string url = "file:" + path;
    const int opened = ff().avformat_open_input(&state->context, url.c_str(), nullptr, &options);
    ff().av_dict_free(&options);
    if (opened < 0) return refuse("the file cannot be opened for decoding");

    AVFormatContext* ctx = state->context;
    const int stream = ff().av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) return refuse("the file holds no sound stream");
    const AVStream* st = ctx->streams[stream];
    const AVCodecParameters* par = st->codecpar;
    const int channels = par->ch_layout.nb_channels;
    if (channels <= 0 || par->sample_rate <= 0) return refuse("the sound stream has no channels or no sample rate");
    // This yields the stream's packet layout, or nothing for a codec outside those FFmpegFormats
    // describes.
    const auto format = FFmpegFormats::descriptionForCodec(par->codec_id, par->sample_rate, static_cast<uint32_t>(channels));
    if (!format) return refuse(std::string("the stream's codec (") + ff().avcodec_get_name(par->codec_id) + ") is not supported");
    // The packet size comes from the container; one that cannot be told (0) or
    // that contradicts the codec's layout is refused rather than divided by.
    if (par->block_align <= 0) return refuse("the packet size of the sound stream cannot be told");
    // Seeking and reading count bytes in units of mBytesPerPacket, so the container's packet size
    // must equal the codec's.
    if (static_cast<uint32_t>(par->block_align) != format->mBytesPerPacket)
        return refuse("the sound stream's packets of " + std::to_string(par->block_align) +
                      " bytes do not match its codec");

    state->stream = stream;
    state->timeBase = st->time_base;
    state->sampleRate = par->sample_rate;
    auto file = std::unique_ptr<FFmpegAudioFile>(new FFmpegAudioFile(std::move(state)));
    file->mFormat = *format;
    // The duration is rescaled to frames at the sample rate, then divided into whole packets. With
    // time base 1/1000, a duration of 10000 at 44100 Hz gives 441000 frames; a trailing partial
    // packet is dropped.
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0) {
        const int64_t frames = ff().av_rescale_q(st->duration, st->time_base, AVRational{1, par->sample_rate});
        if (frames > 0) file->mNumPackets = static_cast<uint64_t>(frames) / format->mFramesPerPacket;
    }
    // The demuxer leaves its reader at the first packet once the header is read.
    const int64_t position = ctx->pb ? ff().avio_seek(ctx->pb, 0, SEEK_CUR) : -1;
    // The position comes from seeking 0 bytes from the current point, which moves nothing. A
    // missing reader or a non-positive position leaves the offset at 0.
    file->mDataOffset = position > 0 ? static_cast<uint64_t>(position) : 0;
    if (par->extradata && par->extradata_size > 0)
        file->mCookie.assign(par->extradata, par->extradata + par->extradata_size);
    return file;
}

bool FFmpegAudioFile::readNextChunk()
{
    AVPacket* packet = mState->packet;
    while (!mEnded) {
        const int got = ff().av_read_frame(mState->context, packet);
        if (got < 0) {
            mEnded = true;
            return false;
        }
        if (packet->stream_index == mState->stream && packet->size > 0) {
            // Consumed bytes are dropped only when new ones arrive. This keeps mPending from
            // growing without bound, and keeps mPendingStart valid until then.
            if (mPendingStart > 0) {
                mPending.erase(mPending.begin(), mPending.begin() + static_cast<std::ptrdiff_t>(mPendingStart));
                mPendingStart = 0;
            }
            mPending.insert(mPending.end(), packet->data, packet->data + packet->size);
            ff().av_packet_unref(packet);
            return true;
        }
        ff().av_packet_unref(packet);
    }
    return false;
}

bool FFmpegAudioFile::seekToPacket(int64_t index)
{
    const uint32_t framesPerPacket = mFormat.mFramesPerPacket;
    const uint32_t bytesPerPacket = mFormat.mBytesPerPacket;
    // This bound keeps index * framesPerPacket from overflowing int64_t.
    if (index < 0 || index > INT64_MAX / framesPerPacket) return false;
    const int64_t timestamp = ff().av_rescale_q(index * framesPerPacket, AVRational{1, mState->sampleRate}, mState->timeBase);
    // BACKWARD lands at or before the timestamp, and ANY allows a non-key packet. The demuxer may
    // therefore stop earlier than asked, and the surplus is skipped below.
    if (ff().av_seek_frame(mState->context, mState->stream, timestamp, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    mPending.clear();
    mPendingStart = 0;
    mEnded = false;

    // Where the demuxer landed: the next packet's time stamp tells.
    AVPacket* packet = mState->packet;
    // A packet without a timestamp is taken to be the one asked for, so nothing is skipped.
    int64_t landed = index;
    for (;;) {
        const int got = ff().av_read_frame(mState->context, packet);
        if (got < 0) {
            mEnded = true;
            mNextPacket = index;
            return true;   // at the end: nothing more to read from here
        }
        if (packet->stream_index == mState->stream && packet->size > 0) break;
        ff().av_packet_unref(packet);
    }
    if (packet->pts != AV_NOPTS_VALUE) {
        // The timestamp is turned back into a packet index. For example, pts 6400 in time base
        // 1/44100, at 44100 Hz with 64 frames per packet, gives 100.
        landed = ff().av_rescale_q(packet->pts, mState->timeBase, AVRational{1, mState->sampleRate}) / framesPerPacket;
    }
    mPending.assign(packet->data, packet->data + packet->size);
    ff().av_packet_unref(packet);
    // Skipping only moves forward, so a landing after the wanted packet cannot be repaired.
    if (landed > index || landed < 0) return false;
    // Skip the packets before the one wanted.
    uint64_t skip = static_cast<uint64_t>(index - landed) * bytesPerPacket;
    // For example, index 105 after landing at 100, with 34-byte packets, skips 170 bytes, reading
    // further chunks as needed.
    while (skip > 0) {
        const size_t available = mPending.size() - mPendingStart;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(skip, available));
        mPendingStart += n;
        skip -= n;
        // If the file ends while skipping, mNextPacket is still set to index. Nothing is pending
        // and mEnded is true, so the next readPackets returns 0.
        if (skip > 0 && !readNextChunk()) break;
    }
    mNextPacket = index;
    return true;
}

size_t FFmpegAudioFile::readPackets(int64_t first, size_t count, std::vector<uint8_t>& out)
{
    out.clear();
    const uint32_t bytesPerPacket = mFormat.mBytesPerPacket;
    if (count == 0 || first < 0 || bytesPerPacket == 0) return 0;
    // Sequential reads continue from the buffer without seeking.
    if (first != mNextPacket && !seekToPacket(first)) return 0;
    // The count is capped so that count * bytesPerPacket cannot overflow size_t.
    count = std::min<size_t>(count, (SIZE_MAX / 2) / bytesPerPacket);
    const size_t want = count * bytesPerPacket;
    // The reservation is capped at 4 MiB, so a huge count does not allocate everything up front.
    out.reserve(std::min<size_t>(want, 1 << 22));
    while (out.size() < want) {
        const size_t available = mPending.size() - mPendingStart;
        if (available == 0) {
            if (!readNextChunk()) break;
            continue;
        }
        const size_t n = std::min(available, want - out.size());
        out.insert(out.end(), mPending.begin() + static_cast<std::ptrdiff_t>(mPendingStart),
                   mPending.begin() + static_cast<std::ptrdiff_t>(mPendingStart + n));
        mPendingStart += n;
    }
    // The stream is a run of bytes cut into packets; a packet the file cuts short
    // at its end is left out.
    const size_t packets = out.size() / bytesPerPacket;
    out.resize(packets * bytesPerPacket);
    // mNextPacket moves by the packets returned, so the next call at that index continues without
    // a seek.
    mNextPacket += static_cast<int64_t>(packets);
    return packets;
}

} // namespace aurovel
