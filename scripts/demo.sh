#!/bin/sh
# Runs the command-line tool on a short sound: makes a two-second stereo AIFF,
# prints what it holds, saves it again through a document and checks the copy.
set -eu
CLI="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

sox -n -r 44100 -b 16 -c 2 "$WORK/tone.aif" synth 2 sine 440 sine 660 gain -6
echo "== aurovel-cli info tone.aif"
"$CLI" info "$WORK/tone.aif"
echo
echo "== aurovel-cli convert tone.aif copy.aiff"
"$CLI" convert "$WORK/tone.aif" "$WORK/copy.aiff"
"$CLI" info --json "$WORK/copy.aiff"
echo
echo "== sox reads the copy"
sox --i "$WORK/copy.aiff"
sox "$WORK/tone.aif" -t s16 "$WORK/original.raw"
sox "$WORK/copy.aiff" -t s16 "$WORK/copy.raw"
if cmp -s "$WORK/original.raw" "$WORK/copy.raw"; then
    echo "sox finds every sample of the copy identical to the original"
else
    echo "the copy's samples differ from the original" >&2
    exit 1
fi
