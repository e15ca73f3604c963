#!/usr/bin/env python3
"""How long `aurovel-cli convert` takes to encode, against ffmpeg doing the same.

Usage: python3 bench/encode_bench.py BUILD
       (a build with src/cli/aurovel-cli, best a RelWithDebInfo one)

Ten minutes of stereo 44.1 kHz noise-and-tones (a 16-bit WAVE made by sox) are
encoded to MP3 V2, FLAC level 5 and Opus 128k, by `aurovel-cli convert` and by
`ffmpeg -i` with the same encoder settings. Figures are medians of
$AUROVEL_BENCH_RUNS runs (default 3), wall-clock seconds, and the ratio ours /
ffmpeg's (below 1 is faster). Lines are "name value"; nothing is asserted.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = max(1, int(os.environ.get("AUROVEL_BENCH_RUNS", "3")))
SECONDS = int(os.environ.get("AUROVEL_BENCH_SECONDS", "600"))

if len(sys.argv) != 2:
    sys.exit("usage: encode_bench.py BUILD")
CLI = os.path.join(os.path.abspath(sys.argv[1]), "src", "cli", "aurovel-cli")
if not os.access(CLI, os.X_OK):
    sys.exit(f"encode_bench.py: {CLI} is missing")
for tool in ("sox", "ffmpeg"):
    if not shutil.which(tool):
        sys.exit(f"encode_bench.py: {tool} is needed")

folder = tempfile.mkdtemp(prefix="aurovel-encode-")
os.environ["AUROVEL_CONFIG_DIR"] = os.path.join(folder, "config")
os.environ["AUROVEL_DATA_DIR"] = os.path.join(folder, "data")
source = os.path.join(folder, "source.wav")
subprocess.run(["sox", "-r", "44100", "-c", "2", "-n", "-r", "44100", "-c", "2", "-b", "16", source,
                "synth", str(SECONDS), "pinknoise", "sine", "440", "vol", "0.4"], check=True)

CASES = [
    ("mp3_v2", "mp3", [], ["-c:a", "libmp3lame", "-q:a", "2"]),
    ("flac_5", "flac", [], ["-c:a", "flac", "-compression_level", "5"]),
    ("opus_128k", "opus", [], ["-c:a", "libopus", "-b:a", "128k"]),
]


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


try:
    for name, extension, ours_options, ffmpeg_options in CASES:
        out = os.path.join(folder, "out." + extension)
        ours = statistics.median(timed([CLI, "convert", source, out] + ours_options) for _ in range(RUNS))
        theirs = statistics.median(
            timed(["ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", source] + ffmpeg_options + [out])
            for _ in range(RUNS))
        print(f"{name}_aurovel_s {ours:.3f}")
        print(f"{name}_ffmpeg_s {theirs:.3f}")
        print(f"{name}_ratio {ours / theirs:.2f}")
        sys.stdout.flush()
finally:
    shutil.rmtree(folder, ignore_errors=True)
