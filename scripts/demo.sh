#!/bin/sh
# Runs the command-line tool on a short sound: makes a two-second stereo AIFF,
# prints what it holds, saves it again through a document and checks the copy;
# then runs the example script, which builds a piece and splits it into files,
# and checks with sox that every file it wrote opens.
set -eu
CLI="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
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

echo
echo "== aurovel-cli run examples/make-piece.lua"
mkdir "$WORK/piece"
"$CLI" run "$HERE/../examples/make-piece.lua" "$WORK/piece"
echo
echo "== sox reads every file the script wrote"
count=0
for f in "$WORK"/piece/*.aif; do
    [ -e "$f" ] || break
    frames=$(sox --i -s "$f")
    channels=$(sox --i -c "$f")
    echo "$(basename "$f"): $frames frames, $channels channels"
    count=$((count + 1))
done
if [ "$count" -ne 5 ]; then
    echo "expected the piece and its four sections, found $count files" >&2
    exit 1
fi
