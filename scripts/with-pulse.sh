#!/bin/sh
# Runs CMD... with a private PulseAudio daemon of its own, then stops the daemon.
#
#   sh scripts/with-pulse.sh CMD [ARGS...]
#
# The daemon lives in a fresh temporary folder (its socket, runtime and state
# folders, its log), loads nothing but the native protocol on that socket and a
# null sink "test_out" (whose monitor "test_out.monitor" is the default source),
# and is reached through PULSE_SERVER, which CMD inherits. It never talks to the
# user's own sound server or session bus, and it works as root.
#
# The sink runs without rewinds: left to itself a null sink renders two seconds
# ahead while nothing plays and a new stream takes back only its own latency of
# that, so every stream started on it would wait up to two seconds for its first
# frame (and a recording of its monitor for its first samples). Without rewinds
# it renders in blocks of its streams' latency (50 ms when idle), as a sound
# card does.
#
# CMD also sees AUROVEL_TEST_PULSE_SERVER (the same address as PULSE_SERVER): the
# tests that load sinks, play and record run only against a server named there,
# so they cannot disturb a real one.
#
# When no daemon can be started (pulseaudio missing, start-up failed), CMD runs
# all the same without those variables, after a warning; the audio tests then
# skip, or fail when AUROVEL_REQUIRE_PULSE=1. The exit status is CMD's.
set -u

if [ "$#" -eq 0 ]; then
    echo "usage: sh scripts/with-pulse.sh CMD [ARGS...]" >&2
    exit 2
fi

if ! command -v pulseaudio >/dev/null 2>&1 || ! command -v pactl >/dev/null 2>&1; then
    echo "with-pulse.sh: pulseaudio or pactl is not installed; running without a private sound server" >&2
    unset AUROVEL_TEST_PULSE_SERVER
    exec "$@"
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/aurovel-pulse.XXXXXX") || exit 1
mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
chmod 700 "$dir" "$dir/runtime"
socket="$dir/runtime/native"
server="unix:$socket"

# The daemon's whole environment points into $dir: no session bus, no display,
# no user configuration, no autospawned helpers.
env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u PULSE_COOKIE \
    HOME="$dir/home" \
    XDG_RUNTIME_DIR="$dir/runtime" \
    XDG_CONFIG_HOME="$dir/home/.config" \
    PULSE_RUNTIME_PATH="$dir/runtime" \
    PULSE_STATE_PATH="$dir/state" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/no-bus" \
    pulseaudio --daemonize=no --system=no -n \
        --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
        --log-target=file:"$dir/daemon.log" --log-level=notice \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" \
        --load="module-null-sink sink_name=test_out norewinds=1 sink_properties=device.description=Test_Output" \
        </dev/null >/dev/null 2>&1 &
daemon=$!

stop_daemon() {
    if [ -n "${daemon:-}" ] && kill -0 "$daemon" 2>/dev/null; then
        kill -TERM "$daemon" 2>/dev/null
        # Bounded wait, then the hard way.
        i=0
        while kill -0 "$daemon" 2>/dev/null && [ "$i" -lt 50 ]; do
            sleep 0.1
            i=$((i + 1))
        done
        kill -KILL "$daemon" 2>/dev/null
        wait "$daemon" 2>/dev/null
    fi
    daemon=""
    rm -rf "$dir"
}
trap 'stop_daemon; exit 130' INT TERM HUP

# Wait (at most ten seconds) until the daemon answers.
ready=no
i=0
while [ "$i" -lt 100 ]; do
    if ! kill -0 "$daemon" 2>/dev/null; then break; fi
    if PULSE_SERVER="$server" pactl info >/dev/null 2>&1; then
        ready=yes
        break
    fi
    sleep 0.1
    i=$((i + 1))
done

if [ "$ready" != yes ]; then
    echo "with-pulse.sh: the private PulseAudio daemon did not start; its log:" >&2
    cat "$dir/daemon.log" >&2 2>/dev/null
    stop_daemon
    trap - INT TERM HUP
    echo "with-pulse.sh: running without a private sound server" >&2
    unset AUROVEL_TEST_PULSE_SERVER
    exec "$@"
fi

PULSE_SERVER="$server" AUROVEL_TEST_PULSE_SERVER="$server" "$@"
status=$?
stop_daemon
trap - INT TERM HUP
exit "$status"
