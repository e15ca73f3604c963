#!/bin/sh
# Runs every fuzz target of a libFuzzer build for a bounded time, starting from
# its seed corpus. New inputs go to a scratch corpus, not into the repository.
set -eu
BUILD="$1"
SECONDS_EACH="${2:-60}"
for program in "$BUILD"/fuzz/fuzz_*; do
    [ -x "$program" ] || continue
    name="$(basename "$program" | sed 's/^fuzz_//')"
    scratch="$BUILD/fuzz-corpus/$name"
    mkdir -p "$scratch"
    echo "== $name for ${SECONDS_EACH}s"
    "$program" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 "$scratch" "fuzz/corpus/$name"
done
