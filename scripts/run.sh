#!/bin/sh
# `make run`: starts the editor when there is a display to show it on; otherwise
# says so and runs the command-line demo instead.
# usage: run.sh BUILD_DIR [FILE...]
set -eu
BUILD="$1"
shift
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$BUILD/src/app/aurovel" "$@"
fi
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): the editor needs one."
echo "Running the command-line demo instead."
echo
exec sh "$(dirname "$0")/demo.sh" "$BUILD/src/cli/aurovel-cli"
