#!/usr/bin/env python3
"""Wall time of `ostrel-cli flash --all` against ostrel-sim at its default latency: 1, 2, 4
and 8 projectors flashed at once, each against one projector alone.

Usage: bench/flash_all.py BUILD_DIR [RUNS]   (scripts/bench runs it; default 3 runs each)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

COUNTS = (1, 2, 4, 8)


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cli = os.path.join(build, "cli", "ostrel-cli")
    sim = os.path.join(build, "sim", "cli", "ostrel-sim")
    sample = os.path.join(build, "domain", "firmware", "ostrel-sample-image")
    with tempfile.TemporaryDirectory(prefix="ostrel-flash-all-") as folder:
        socket = os.path.join(folder, "sim.sock")
        image = os.path.join(folder, "job.img")
        subprocess.run([sample, "--size", str(0x10000), image], check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, OSTREL_SIM_SOCKET=socket, XDG_STATE_HOME=folder)
        simulator = subprocess.Popen([sim, "--count", str(max(COUNTS)), "--socket", socket],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            times = {}
            for _ in range(runs):
                for count in COUNTS:
                    devices = []
                    for index in range(1, count + 1):
                        devices += ["--device", "sim-%d" % index]
                    start = time.monotonic()
                    done = subprocess.run([cli, "flash", "--all", "--yes", "--wait", "20"] +
                                          devices + [image], env=env,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    seconds = time.monotonic() - start
                    if done.returncode != 0:
                        sys.exit("flash --all of %d projectors ended with %d" %
                                 (count, done.returncode))
                    times.setdefault(count, []).append(seconds)
        finally:
            simulator.terminate()
            simulator.wait()
    one = statistics.median(times[1])
    print("flash --all, 64 KiB image, ostrel-sim at its default latency (median of %d)" % runs)
    for count in COUNTS:
        median = statistics.median(times[count])
        print("  %d projector(s): %6.2f s  (%.3f x one alone)" % (count, median, median / one))


if __name__ == "__main__":
    main()
