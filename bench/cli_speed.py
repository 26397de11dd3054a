#!/usr/bin/env python3
"""Wall time of `ostrel-cli flash` against ostrel-sim at its default latency (1 ms a
transaction, 1.5 s off the bus at each mode switch), a 64 KiB and a 1 MiB firmware image,
each against the floor of the same work: two transactions per 56-byte block at the
latency, plus the time the simulator was actually off the bus during the job (its two
mode switches, measured from its log: from each "detached" line to the next "attached").
The command runs with its boot check, so the job ends only once the projector is back in
its application and has answered its release.

Usage: bench/cli_speed.py BUILD_DIR [RUNS]   (scripts/bench runs it; default 3 runs each)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

LATENCY_S = 0.001  # the simulator's default time per transaction
BLOCK_BYTES = 56
SIZES = ((0x10000, "64 KiB", 1.25), (0x100000, "1 MiB", 1.10))


class SimulatorLog:
    """The simulator's log lines, each stamped with the time it was read."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append((time.monotonic(), line))

    def off_bus(self, start, end):
        """Seconds the projector spent off the bus between `start` and `end`, and how
        many times it left."""
        with self.lock:
            lines = [(t, l) for t, l in self.lines if start <= t <= end]
        total, left, away = 0.0, None, 0
        for stamp, line in lines:
            if line.rstrip().endswith(" detached"):
                left = stamp
            elif " attached in " in line and left is not None:
                total += stamp - left
                away += 1
                left = None
        return total, away


def wait_for_lines(log, count, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with log.lock:
            if len(log.lines) >= count:
                return
        time.sleep(0.01)


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cli = os.path.join(build, "cli", "ostrel-cli")
    sim = os.path.join(build, "sim", "cli", "ostrel-sim")
    sample = os.path.join(build, "domain", "firmware", "ostrel-sample-image")
    results = []
    with tempfile.TemporaryDirectory(prefix="ostrel-cli-speed-") as folder:
        socket = os.path.join(folder, "sim.sock")
        env = dict(os.environ, OSTREL_SIM_SOCKET=socket, XDG_STATE_HOME=folder)
        simulator = subprocess.Popen([sim, "--socket", socket], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True)
        log = SimulatorLog(simulator.stdout)
        wait_for_lines(log, 1)
        try:
            for size, name, goal in SIZES:
                image = os.path.join(folder, "job-%d.img" % size)
                subprocess.run([sample, "--size", str(size), image], check=True,
                               stdout=subprocess.DEVNULL)
                ratios, walls, floors = [], [], []
                for _ in range(runs):
                    start = time.monotonic()
                    done = subprocess.run([cli, "flash", "--yes", "--json", "--wait", "20", image],
                                          env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.DEVNULL, text=True)
                    end = time.monotonic()
                    if done.returncode != 0:
                        sys.exit("flash of %s ended with %d:\n%s" % (name, done.returncode,
                                                                     done.stdout[-2000:]))
                    time.sleep(0.2)  # the last log lines of the run
                    away, switches = log.off_bus(start, end + 0.1)
                    if switches != 2:
                        sys.exit("the projector left the bus %d times in a %s job" %
                                 (switches, name))
                    blocks = (size + BLOCK_BYTES - 1) // BLOCK_BYTES
                    floor = 2 * blocks * LATENCY_S + away
                    walls.append(end - start)
                    floors.append(floor)
                    ratios.append((end - start) / floor)
                results.append((name, goal, statistics.median(walls), statistics.median(floors),
                                statistics.median(ratios), min(ratios), max(ratios)))
        finally:
            simulator.terminate()
            simulator.wait()
    print("ostrel-cli flash against the floor of the same work, ostrel-sim at its default "
          "latency (median of %d)" % runs)
    failed = False
    for name, goal, wall, floor, ratio, low, high in results:
        verdict = "met" if ratio <= goal else "OVER THE GOAL"
        failed = failed or ratio > goal
        print("  %-6s job: %6.2f s, floor %6.2f s: %.3f x the floor (%.3f to %.3f; goal %.2f: %s)"
              % (name, wall, floor, ratio, low, high, goal, verdict))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
