#pragma once
// FFmpeg's libraries, opened on first use instead of linked. Linked, they bring
// about 140 shared objects into every process, which costs each start some 70 ms
// of mapping and relocation, while most work (plain AIFF and WAVE) never needs
// them. The functions this folder calls are listed once below and looked up
// together; code here calls them as ff().name(...) after load() succeeded.
//
// Only this folder's .cpp files include this header.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#define AUROVEL_FFMPEG_FUNCTIONS(X)                                                                                  \
    X(av_channel_layout_copy) X(av_channel_layout_default) X(av_dict_free) X(av_dict_get) X(av_dict_set)             \
    X(av_find_best_stream) X(av_find_input_format) X(av_frame_alloc) X(av_frame_free) X(av_frame_get_buffer)         \
    X(av_frame_make_writable) X(av_frame_unref) X(av_get_bits_per_sample) X(av_get_bytes_per_sample)                 \
    X(av_get_exact_bits_per_sample) X(av_get_packed_sample_fmt) X(av_get_sample_fmt_name) X(av_log_set_level)        \
    X(av_new_packet) X(av_packet_alloc) X(av_packet_free) X(av_packet_get_side_data) X(av_packet_unref)              \
    X(av_read_frame) X(av_rescale) X(av_rescale_q) X(av_sample_fmt_is_planar) X(av_seek_frame) X(av_strerror)        \
    X(avcodec_alloc_context3) X(avcodec_descriptor_get) X(avcodec_find_decoder) X(avcodec_find_encoder)              \
    X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_get_name) X(avcodec_open2)                            \
    X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_receive_packet) X(avcodec_send_frame)        \
    X(avcodec_send_packet) X(avformat_close_input) X(avformat_open_input) X(avio_seek) X(avio_size)              \
    X(av_free) X(av_malloc) X(av_interleaved_write_frame) X(av_packet_rescale_ts) X(av_write_trailer)                \
    X(avcodec_find_encoder_by_name) X(avcodec_parameters_from_context) X(avformat_alloc_output_context2)            \
    X(avformat_free_context) X(avformat_new_stream) X(avformat_write_header) X(avio_alloc_context)                  \
    X(avio_context_free)

namespace aurovel {

struct FFmpegLibrary {
#define AUROVEL_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
    AUROVEL_FFMPEG_FUNCTIONS(AUROVEL_FFMPEG_POINTER)
#undef AUROVEL_FFMPEG_POINTER

    // Opens the libraries once per process (the later calls answer the first
    // one's outcome). False, with the reason in *error, when they are missing or
    // lack a function. The libraries' own log is silenced unless
    // AUROVEL_FFMPEG_LOG is set.
    static bool load(std::string* error = nullptr);
};

// The opened libraries' functions; only after load() answered true.
const FFmpegLibrary& ff();

} // namespace aurovel
