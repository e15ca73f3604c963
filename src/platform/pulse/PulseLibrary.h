#pragma once
// libpulse, opened when the first back end is made instead of linked: it brings
// two dozen shared objects into every process, most of which never play a
// sound. The functions this folder calls are listed once below and looked up
// together; code here calls them as pa().name(...) after load() succeeded. A
// machine without libpulse gets no PulseAudio back end instead of no program.
//
// Only this folder's .cpp files include this header.
#include <string>

#include <pulse/pulseaudio.h>

#define AUROVEL_PULSE_FUNCTIONS(X)                                                                               \
    X(pa_channel_map_init_extend) X(pa_channel_map_valid) X(pa_context_connect) X(pa_context_disconnect)         \
    X(pa_context_get_server_info) X(pa_context_get_sink_info_by_index) X(pa_context_get_sink_info_list)          \
    X(pa_context_get_source_info_by_index) X(pa_context_get_source_info_list) X(pa_context_get_state)            \
    X(pa_context_new_with_proplist) X(pa_context_set_sink_port_by_index) X(pa_context_set_sink_volume_by_index)  \
    X(pa_context_set_source_port_by_index) X(pa_context_set_source_volume_by_index)                              \
    X(pa_context_set_state_callback) X(pa_context_set_subscribe_callback) X(pa_context_subscribe)                \
    X(pa_context_unref) X(pa_cvolume_equal) X(pa_cvolume_max) X(pa_cvolume_scale) X(pa_cvolume_set)              \
    X(pa_frame_size) X(pa_gettimeofday) X(pa_operation_cancel) X(pa_operation_get_state)                         \
    X(pa_operation_set_state_callback) X(pa_operation_unref) X(pa_proplist_free) X(pa_proplist_new)              \
    X(pa_proplist_sets) X(pa_sample_spec_valid) X(pa_stream_begin_write) X(pa_stream_cancel_write)               \
    X(pa_stream_connect_playback) X(pa_stream_connect_record) X(pa_stream_disconnect) X(pa_stream_drop)          \
    X(pa_stream_get_buffer_attr) X(pa_stream_get_state) X(pa_stream_new_with_proplist) X(pa_stream_peek)         \
    X(pa_stream_readable_size) X(pa_stream_set_read_callback) X(pa_stream_set_state_callback)                    \
    X(pa_stream_set_write_callback) X(pa_stream_unref) X(pa_stream_write) X(pa_threaded_mainloop_free)           \
    X(pa_threaded_mainloop_get_api) X(pa_threaded_mainloop_in_thread) X(pa_threaded_mainloop_lock)               \
    X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_set_name) X(pa_threaded_mainloop_signal)                  \
    X(pa_threaded_mainloop_start) X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_unlock)                    \
    X(pa_threaded_mainloop_wait) X(pa_timeval_add) X(pa_usec_to_bytes)

namespace aurovel {

struct PulseLibrary {
#define AUROVEL_PULSE_POINTER(name) decltype(&::name) name = nullptr;
    AUROVEL_PULSE_FUNCTIONS(AUROVEL_PULSE_POINTER)
#undef AUROVEL_PULSE_POINTER

    // Opens the library once per process (the later calls answer the first
    // one's outcome). False, with the reason in *error, when it is missing or
    // lacks a function.
    static bool load(std::string* error = nullptr);
};

// The opened library's functions; only after load() answered true.
const PulseLibrary& pa();

} // namespace aurovel
