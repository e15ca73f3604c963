#!/usr/bin/env python3
"""The benchmark suite: our figures against sox and ffmpeg, and bench/RESULTS.md.

Usage: bench.py BUILD   (a release build with bench/bench_probe and src/cli/aurovel-cli)

Inputs are made once with sox (and ffmpeg for the MP3) in $AUROVEL_BENCH_DIR
(default /tmp) and reused. Every comparison runs both sides on the same file,
alternating ours and theirs, $AUROVEL_BENCH_RUNS times (default 5), and prints
the medians of wall-clock and CPU time and the ratio ours / theirs. Targets are
judged on the wall-clock median. Nothing here fails when a target is missed.
$AUROVEL_BENCH_ONLY (a comma list of open, peaks, effects, resample, mp3, edits,
undo, memory, audio; effect labels such as "amplify" narrow the effects) runs a part of
the suite and leaves bench/RESULTS.md alone.
"""
import os
import platform
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNS = max(1, int(os.environ.get("AUROVEL_BENCH_RUNS", "5")))
FOLDER = os.environ.get("AUROVEL_BENCH_DIR", "/tmp")
ONLY = [x.strip() for x in os.environ.get("AUROVEL_BENCH_ONLY", "").split(",") if x.strip()]


def wanted(part, label=None):
    """True when the part (and, for effects, the effect label) is to be run."""
    if not ONLY:
        return True
    if part in ONLY:
        return True
    return label is not None and any(label.startswith(x) for x in ONLY)

if len(sys.argv) != 2:
    sys.exit("usage: bench.py BUILD")
BUILD = os.path.abspath(sys.argv[1])
CLI = os.path.join(BUILD, "src", "cli", "aurovel-cli")
PROBE = os.path.join(BUILD, "bench", "bench_probe")
for program in (CLI, PROBE):
    if not os.access(program, os.X_OK):
        sys.exit(f"bench.py: {program} is missing; build {BUILD} with -DAUROVEL_BENCH=ON first")

rows = []   # (work, against, measured, target, met)


def path(name):
    return os.path.join(FOLDER, name)


def make(name, command):
    """Makes an input once; answers its path with its pages in the page cache."""
    target = path(name)
    if not os.path.exists(target):
        print(f"making {target} ...", flush=True)
        partial = target + ".part" + os.path.splitext(name)[1]
        subprocess.run(command.replace("OUT", f"'{partial}'"), shell=True, check=True)
        os.replace(partial, target)
    with open(target, "rb") as f:
        while f.read(1 << 24):
            pass
    return target


def timed(command):
    """Runs a command; answers (wall, cpu) seconds, cpu being its processes' user + system."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def probe(*args):
    """Runs bench_probe; answers its "name value" lines as a dictionary."""
    out = subprocess.run([PROBE, *args], check=True, capture_output=True, text=True).stdout
    return {k: float(v) for k, v in (line.split() for line in out.splitlines() if line.strip())}


def compare(label, ours, theirs, cleanup=None):
    """Alternates ours() and theirs() (each answering (wall, cpu)); answers the medians and ratios."""
    a, b = [], []
    for _ in range(RUNS):
        for side, results in ((ours, a), (theirs, b)):
            if cleanup:
                cleanup()
            results.append(side())
    ow, oc = statistics.median(x[0] for x in a), statistics.median(x[1] for x in a)
    tw, tc = statistics.median(x[0] for x in b), statistics.median(x[1] for x in b)
    rw, rc = ow / tw, (oc / tc if tc > 0 else float("nan"))
    print(f"  {label:<22} ours {ow:7.3f} s ({oc:7.3f} cpu)  theirs {tw:7.3f} s ({tc:7.3f} cpu)"
          f"  ratio {rw:5.2f} wall, {rc:5.2f} cpu", flush=True)
    return rw, rc


def ratio_row(work, against, ratios, limit):
    rw, rc = ratios
    rows.append((work, against, f"{rw:.2f} × wall ({rc:.2f} × CPU)", f"≤ {limit} ×", rw <= limit))


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        kib = int(f.readline().split()[1])
    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    return [
        f"- CPU: {model}",
        f"- cores: {os.cpu_count()}",
        f"- memory: {kib / 1048576:.1f} GiB",
        f"- kernel: {platform.system()} {platform.release()}",
        f"- load average at start: {load}",
        f"- date: {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}",
        f"- runs per comparison: {RUNS} (medians)",
    ]


def main():
    about = machine()
    print("\n".join(about), flush=True)
    sox_hour = "sox -n -r 44100 -b 16 -c 2 OUT synth 3600 sine 440 sine 660 gain -6"
    wav = make("aurovel-bench-1h.wav", sox_hour)
    aif = make("aurovel-bench-1h.aif", sox_hour)
    minute = make("aurovel-bench-1min.wav", sox_hour.replace("3600", "60"))
    ten = make("aurovel-bench-10min.aif", "sox -D -n -r 44100 -b 16 -c 2 OUT synth 600 sine 440 sine 661 gain -6")
    mp3 = make("aurovel-bench-10min.mp3",
               "sox -V1 -r 44100 -c 2 -n -b 16 -t wav - synth 600 sine 440 pinknoise gain -9 | "
               "ffmpeg -nostdin -v error -y -f wav -i - -c:a libmp3lame -b:a 192k OUT")
    scratch = tempfile.mkdtemp(prefix="aurovel-bench-", dir=FOLDER)
    ours_out, their_out = os.path.join(scratch, "ours"), os.path.join(scratch, "theirs")

    def clear():
        for name in os.listdir(scratch):
            os.remove(os.path.join(scratch, name))

    print("\nOpening (document ready to edit, tracks installed)", flush=True)
    for label, file in (("1 h WAVE", wav), ("1 h AIFF", aif), ("1 min WAVE", minute)) if wanted("open") else ():
        ms = statistics.median(probe("open", file)["open"] for _ in range(RUNS)) * 1e3
        print(f"  {label:<22} {ms:8.2f} ms", flush=True)
        if file != minute:
            rows.append((f"open a 1-hour stereo 16-bit {label.split()[-1]}", "—", f"{ms:.2f} ms", "< 20 ms", ms < 20))
        else:
            rows.append(("open a 1-minute stereo 16-bit WAVE (length independence)", "—", f"{ms:.2f} ms",
                         "< 20 ms", ms < 20))

    print("\nComplete peak caches against `sox FILE -n` (page cache warm)", flush=True)
    for label, file in (("1 h WAVE", wav), ("1 h AIFF", aif)) if wanted("peaks") else ():
        def ours(file=file):
            p = probe("peaks", file)
            return p["wall"], p["cpu"]
        r = compare(label, ours, lambda file=file: timed(f"sox '{file}' -n"))
        ratio_row(f"peak caches, {label}", "`sox FILE -n`", r, 1.5)

    print("\nEffects, 10 min stereo AIFF: open + apply + save", flush=True)
    effects = [
        ("amplify -6 dB", "--effect AmplifyVolume --set Gain=-6", "gain -6"),
        ("reverse", "--effect Backwards", "reverse"),
        ("swap channels", "--effect SwapChannels", "remix 2 1"),
        ("invert", "--effect Invert", "vol -1"),
        ("normalize -1 dB", "--effect Normalize --set Peak=-1", "norm -1"),
        ("lowpass 4 kHz", "--effect LowPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 -4000"),
        ("highpass 4 kHz", "--effect HighPassFilter --set Frequency=4000 --set Steepness=63", "sinc -n 63 4000"),
        ("equalizer", "--effect GraphicEqualizer --set DataPoints=20,0,500,0,1000,-12,2000,0,25000,0",
         "equalizer 1000 1o -12"),
        ("echo", "--effect DelayEcho --set Wet=-6 --set Delay=0.25 --set Feedback=0", "echo 1 1 250 0.5"),
        ("flanger", "--effect Flanger --set Dry=-3 --set Wet=-3 --set Speed=1 --set Delay=0.5 --set Depth=1.5",
         "flanger 0.5 1.5 0 71 1 sine"),
        ("chorus", "--effect Chorus", "chorus 0.7 0.9 25 0.4 0.5 2 -s"),
        ("reverb", "--effect Reverb", "reverb 50"),
        ("speed x2", "--effect PitchAndTempo --set By=200", "speed 2"),
    ]
    for label, ours_args, sox_args in effects:
        if not wanted("effects", label):
            continue
        r = compare(label, lambda a=ours_args: timed(f"'{CLI}' apply '{ten}' '{ours_out}.aif' {a}"),
                    lambda s=sox_args: timed(f"sox -V1 -D '{ten}' '{their_out}.aif' {s}"), clear)
        ratio_row(f"effect {label}, 10 min stereo", f"`sox {sox_args}`", r, 1.0)

    if wanted("effects", "noise reduction"):
        # Hiss under a tone; both sides take the noise profile of the first second.
        noisy = make("aurovel-bench-10min-noisy.aif",
                     "sox -D -m '|sox -n -r 44100 -b 16 -c 2 -p synth 600 sine 440 gain -20' "
                     "'|sox -n -r 44100 -b 16 -c 2 -p synth 600 whitenoise gain -40' -b 16 OUT")
        profile = os.path.join(scratch, "theirs.prof")
        r = compare("noise reduction",
                    lambda: timed(f"'{CLI}' apply '{noisy}' '{ours_out}.aif' --effect NoiseReduction "
                                  "--set ProfileStart=0 --set ProfileEnd=1"),
                    lambda: timed(f"sox -V1 '{noisy}' -n trim 0 1 noiseprof '{profile}' && "
                                  f"sox -V1 -D '{noisy}' '{their_out}.aif' noisered '{profile}' 0.21"), clear)
        ratio_row("effect noise reduction, 10 min stereo", "`sox noiseprof` + `sox noisered`", r, 1.0)
        # No sox counterpart: against plain copying of the same file by sox.
        r = compare("click removal", lambda: timed(f"'{CLI}' apply '{noisy}' '{ours_out}.aif' --effect ClickRemoval"),
                    lambda: timed(f"sox -V1 -D '{noisy}' '{their_out}.aif'"), clear)
        ratio_row("effect click removal, 10 min stereo", "`sox` copy (no declicker in sox)", r, 3.0)

    if wanted("resample"):
        print("\nResample 1 h stereo WAVE 44.1 → 48 kHz and save", flush=True)
        r = compare("resample", lambda: timed(f"'{CLI}' convert '{wav}' '{ours_out}.wav' --rate 48000"),
                    lambda: timed(f"sox -D '{wav}' '{their_out}.wav' rate -v 48000"), clear)
        ratio_row("resample 1 h stereo 44.1 → 48 kHz", "`sox rate -v`", r, 1.0)
        clear()

    if wanted("mp3"):
        print("\nOpen a 10 min MP3 against `ffmpeg -f null`", flush=True)

        def ours_mp3():
            p = probe("mp3", mp3)
            return p["wall"], p["cpu"]
        r = compare("10 min MP3", ours_mp3, lambda: timed(f"ffmpeg -nostdin -v error -i '{mp3}' -f null -"))
        ratio_row("open a 10 min MP3", "`ffmpeg -f null`", r, 1.2)

    if wanted("edits"):
        print("\nEdits on a track of 10,000 clips (median of each run's median)", flush=True)
        edits = [probe("edits") for _ in range(RUNS)]
        for kind in ("cut", "paste", "delete"):
            ms = statistics.median(e[kind] for e in edits) * 1e3
            print(f"  {kind:<22} {ms:8.4f} ms", flush=True)
            rows.append((f"{kind} on a track of 10,000 clips", "—", f"{ms:.4f} ms", "< 1 ms", ms < 1))

    if wanted("undo"):
        print("\nUndo and redo of an effect (amplify) on the 1 h document", flush=True)
        undos = [probe("undo", wav) for _ in range(RUNS)]
        for kind in ("undo", "redo"):
            ms = statistics.median(u[kind] for u in undos) * 1e3
            print(f"  {kind:<22} {ms:8.4f} ms", flush=True)
            rows.append((f"{kind} of an effect on a 1-hour document", "—", f"{ms:.4f} ms", "< 1 ms", ms < 1))

    if wanted("memory"):
        print("\nPeak resident memory of `aurovel-cli apply` (amplify) on the 1 h WAVE (no peaks built)", flush=True)
        peaks_kib = []
        for _ in range(min(RUNS, 3)):
            clear()
            report = os.path.join(scratch, "rss")
            subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", CLI, "apply", wav, ours_out + ".wav",
                            "--effect", "AmplifyVolume", "--set", "Gain=-6"], check=True, stdout=subprocess.DEVNULL)
            with open(report) as f:
                peaks_kib.append(int(f.read().split()[-1]))
        mb = max(peaks_kib) / 1024
        print(f"  peak RSS               {mb:8.1f} MiB (largest of {len(peaks_kib)})", flush=True)
        rows.append(("peak resident memory, applying an effect to a 1-hour file", "—", f"{mb:.1f} MiB",
                     "< 64 MB (no peak caches built)", mb * 1048576 < 64e6))
    if wanted("audio"):
        print("\nAudio start-up against a private PulseAudio server (bench/audio_startup.py)", flush=True)
        run = subprocess.run(["sh", os.path.join(ROOT, "scripts", "with-pulse.sh"), sys.executable,
                              os.path.join(ROOT, "bench", "audio_startup.py"), BUILD], capture_output=True, text=True)
        figures = {k: float(v) for k, v in (line.split() for line in run.stdout.splitlines() if len(line.split()) == 2)}
        for key, work, against in (
                ("play_first_frame", "`play`: launch to the first frame played", "—"),
                ("play_total", "`play` of a 0.1 s file: launch to return",
                 f"`pacat` {figures.get('pacat_total', float('nan')):.0f} ms"),
                ("record_first_frame", "`record`: launch to the first frame captured",
                 f"`parec` {figures.get('parec_first_frame', float('nan')):.0f} ms")):
            ms = figures.get(key, float("nan"))
            print(f"  {key:<22} {ms:8.0f} ms", flush=True)
            rows.append((work, against, f"{ms:.0f} ms", "< 300 ms", ms < 300))
    clear()
    os.rmdir(scratch)
    if ONLY:
        print("\na part of the suite was run: bench/RESULTS.md is left as it was")
        return

    lines = ["# Benchmark results", "", "Written by `make bench` (scripts/bench.py); figures are measured, never asserted.",
             "Ratios are ours / theirs, medians of alternating runs on the same generated input;",
             "a target is judged on the wall-clock ratio.", "", "## Machine", ""] + about + [
        "", "## Targets", "", "| Work | Against | Measured | Target | Met |", "|---|---|---|---|---|"]
    lines += [f"| {w} | {a} | {m} | {t} | {'met' if ok else 'not met'} |" for w, a, m, t, ok in rows]
    results = os.path.join(ROOT, "bench", "RESULTS.md")
    with open(results + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(results + ".tmp", results)
    print(f"\nwrote {results}")


main()
