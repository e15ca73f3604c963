#!/usr/bin/env python3
"""How soon `aurovel-cli play` and `aurovel-cli record` reach the sound server.

Usage: sh scripts/with-pulse.sh python3 bench/audio_startup.py BUILD
       (a build with src/cli/aurovel-cli; PULSE_SERVER names the server to use)

Figures, medians of $AUROVEL_BENCH_RUNS runs (default 5), in milliseconds from the
moment the program is started:
  play_first_frame   until the first frame of a 0.1 s tone comes out of the default
                     sink's monitor (recorded all along by parec, which keeps the
                     sink running, as a sound card is while anything plays)
  play_total         until `play` of that 0.1 s tone has returned, nothing else
                     connected to the server
  record_first_frame until `record` says "Recording…", which it does once the
                     input device has delivered its first samples, nothing else
                     connected to the server
  record_total       until `record --duration 0.1` has saved its file
pacat and parec, the server's own clients, are timed the same way as yardsticks.
Lines are "name value"; nothing is asserted.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RUNS = max(1, int(os.environ.get("AUROVEL_BENCH_RUNS", "5")))

if len(sys.argv) != 2:
    sys.exit("usage: audio_startup.py BUILD")
CLI = os.path.join(os.path.abspath(sys.argv[1]), "src", "cli", "aurovel-cli")
if not os.access(CLI, os.X_OK):
    sys.exit(f"audio_startup.py: {CLI} is missing")
if not os.environ.get("PULSE_SERVER"):
    sys.exit("audio_startup.py: no PULSE_SERVER; run it through scripts/with-pulse.sh")

folder = tempfile.mkdtemp(prefix="aurovel-startup-")
# Settings of its own: the back end chosen is the server's, its default devices.
os.environ["AUROVEL_CONFIG_DIR"] = os.path.join(folder, "config")
os.environ["AUROVEL_DATA_DIR"] = os.path.join(folder, "data")
tone = os.path.join(folder, "tone.wav")
taken = os.path.join(folder, "take.wav")
subprocess.run(["sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "0.1", "sine", "1000"], check=True)


class Monitor:
    """parec on the default sink's monitor; tells when loud samples arrive."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["parec", "--raw", "--format=s16le", "--channels=1", "--rate=44100", "--latency-msec=10",
             "-d", "@DEFAULT_MONITOR@"], stdout=subprocess.PIPE)
        self.lock = threading.Lock()
        self.first_data = None
        self.loud_since = None   # (after, time): the first loud chunk after `after`
        self.after = None
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        fd = self.process.stdout.fileno()
        while True:
            chunk = os.read(fd, 1024)
            now = time.monotonic()
            if not chunk:
                return
            loud = any(abs(int.from_bytes(chunk[i:i + 2], "little", signed=True)) > 3000
                       for i in range(0, len(chunk) - 1, 2))
            with self.lock:
                if self.first_data is None:
                    self.first_data = now
                if loud and self.after is not None and self.loud_since is None:
                    self.loud_since = now

    def arm(self):
        with self.lock:
            self.after = time.monotonic()
            self.loud_since = None

    def loud_at(self):
        with self.lock:
            return self.loud_since

    def stop(self):
        self.process.terminate()
        self.process.wait()


def run_until_line(command, text):
    """Runs command; answers (seconds until `text` appeared on stderr or None, seconds until the end)."""
    start = time.monotonic()
    process = subprocess.Popen(command, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    seen = None
    output = b""
    while True:
        data = process.stderr.read1(256)
        if not data:
            break
        output += data
        if seen is None and text.encode() in output:
            seen = time.monotonic() - start
    process.wait()
    return seen, time.monotonic() - start


def wall(command):
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def report(name, seconds):
    values = [s for s in seconds if s is not None]
    value = statistics.median(values) * 1e3 if values else float("nan")
    print(f"{name} {value:.0f}", flush=True)


env_cli = [CLI]
report("play_total", [wall(env_cli + ["play", tone]) for _ in range(RUNS)])
report("pacat_total", [wall(["pacat", "--latency-msec=40", tone]) for _ in range(RUNS)])
report("record_first_frame",
       [run_until_line(env_cli + ["record", taken, "--duration", "0.1"], "Recording…")[0] for _ in range(RUNS)])
report("record_total", [wall(env_cli + ["record", taken, "--duration", "0.1"]) for _ in range(RUNS)])


def parec_first_bytes():
    start = time.monotonic()
    process = subprocess.Popen(["parec", "--raw", "--latency-msec=10", "-d", "@DEFAULT_MONITOR@"],
                               stdout=subprocess.PIPE)
    process.stdout.read(4)
    seconds = time.monotonic() - start
    process.terminate()
    process.wait()
    return seconds


report("parec_first_frame", [parec_first_bytes() for _ in range(RUNS)])

monitor = Monitor()
while monitor.first_data is None:
    time.sleep(0.01)
firsts = []
for _ in range(RUNS):
    monitor.arm()
    start = time.monotonic()
    subprocess.run(env_cli + ["play", tone], check=True, stdout=subprocess.DEVNULL)
    # The tone may reach the monitor a little after play returns.
    deadline = time.monotonic() + 5
    while monitor.loud_at() is None and time.monotonic() < deadline:
        time.sleep(0.005)
    loud = monitor.loud_at()
    firsts.append(loud - start if loud is not None else None)
    time.sleep(0.2)
monitor.stop()
report("play_first_frame", firsts)

shutil.rmtree(folder)
