#!/bin/sh
# Runs every benchmark program of a release build.
set -eu
BUILD="$1"
for program in "$BUILD"/bench/*_bench; do
    echo "== $(basename "$program")"
    "$program"
done
