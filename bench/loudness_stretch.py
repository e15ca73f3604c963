#!/usr/bin/env python3
"""Loudness measurement and time stretching against their peers, as ratios.

  loudness of 1 hour of stereo: aurovel-cli loudness against ffmpeg -af ebur128
  tempo x1.25 of 10 minutes of stereo: aurovel-cli apply --effect ChangeTempo
      against sox tempo 1.25 and the rubberband tool (its finer engine, -3)

usage: bench/loudness_stretch.py [AUROVEL_CLI] [--runs N]
(AUROVEL_CLI defaults to build/release/src/cli/aurovel-cli.) Prints wall-clock
and CPU medians of alternating runs and ours / theirs; nothing fails when we are
slower. The inputs are generated once under /tmp/aurovel-bench-loudness."""
import os
import resource
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = "/tmp/aurovel-bench-loudness"


def make(name, command):
    os.makedirs(CACHE, exist_ok=True)
    target = os.path.join(CACHE, name)
    if not os.path.exists(target):
        partial = target + ".partial.wav"
        subprocess.run(command.replace("OUT", f"'{partial}'"), shell=True, check=True)
        os.replace(partial, target)
    return target


def timed(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def compare(label, ours, theirs, runs):
    a, b = [], []
    for _ in range(runs):
        a.append(timed(ours))
        b.append(timed(theirs))
    ow, oc = statistics.median(x[0] for x in a), statistics.median(x[1] for x in a)
    tw, tc = statistics.median(x[0] for x in b), statistics.median(x[1] for x in b)
    print(f"{label:<44} ours {ow:8.2f} s ({oc:8.2f} cpu)  theirs {tw:8.2f} s ({tc:8.2f} cpu)"
          f"  ratio {ow / tw:5.2f} wall, {oc / tc if tc else float('nan'):5.2f} cpu", flush=True)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--runs")]
    runs = 3
    for a in sys.argv[1:]:
        if a.startswith("--runs"):
            runs = int(a.split("=", 1)[1]) if "=" in a else 3
    cli = args[0] if args else os.path.join(ROOT, "build/release/src/cli/aurovel-cli")
    hour = make("hour.wav", "sox -D -n -r 44100 -b 16 -c 2 OUT synth 3600 pinknoise vol 0.3")
    ten = make("ten.wav", "sox -D -n -r 44100 -b 16 -c 2 OUT synth 600 sine 220-880 sine 330-1320 vol 0.5")
    out = os.path.join(CACHE, "out.wav")
    print(f"{runs} runs each, medians")
    compare("loudness, 1 h stereo vs ffmpeg ebur128", f"'{cli}' loudness --json '{hour}'",
            f"ffmpeg -nostdin -hide_banner -i '{hour}' -af ebur128=peak=true -f null -", runs)
    compare("tempo x1.25, 10 min stereo vs sox tempo", f"'{cli}' apply '{ten}' '{out}' --effect ChangeTempo --set Tempo=125",
            f"sox '{ten}' '{out}' tempo 1.25", runs)
    compare("tempo x1.25, 10 min stereo vs rubberband -3",
            f"'{cli}' apply '{ten}' '{out}' --effect ChangeTempo --set Tempo=125",
            f"rubberband -3 -T 1.25 '{ten}' '{out}'", runs)


if __name__ == "__main__":
    main()
