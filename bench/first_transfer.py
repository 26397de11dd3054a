#!/usr/bin/env python3
"""Start-up to the first USB transaction: `ostrel-cli info` against the `ostrel` window, each
started against one virtual projector in its application (ostrel-sim at its default
latency), timed from the moment the process is started to the moment its first transfer
request reaches the simulator.

The programs reach the simulator through a relay on a socket of its own, which passes every
byte on unchanged and notes the time of the first Transfer frame a program sends (the wire
is length-prefixed frames: a 32-bit little-endian body length, then the body, whose first
byte is its type). The program is ended there; nothing in either program is changed or
instrumented, so both pay the same relay.

Usage: bench/first_transfer.py BUILD_DIR [RUNS]   (scripts/bench runs it; default 20 runs)
"""
import os
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

TRANSFER = 5


class Relay:
    """Listens on `path`, joins each program that connects to the simulator at `upstream`,
    and sets `first_transfer` (with its time) when a program sends its first Transfer."""

    def __init__(self, path, upstream):
        self.upstream = upstream
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(8)
        self.first_transfer = threading.Event()
        self.when = None
        self.lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def arm(self):
        with self.lock:
            self.first_transfer.clear()
            self.when = None

    def _accept(self):
        while True:
            try:
                program, _ = self.listener.accept()
            except OSError:
                return
            simulator = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            simulator.connect(self.upstream)
            threading.Thread(target=self._program_side, args=(program, simulator),
                             daemon=True).start()
            threading.Thread(target=self._pass, args=(simulator, program), daemon=True).start()

    def _program_side(self, program, simulator):
        pending = b""
        while True:
            try:
                chunk = program.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                break
            pending += chunk
            while len(pending) >= 5:
                (length,) = struct.unpack_from("<I", pending)
                if pending[4] == TRANSFER:
                    self._note()
                if len(pending) < 4 + length:
                    break
                pending = pending[4 + length:]
            try:
                simulator.sendall(chunk)
            except OSError:
                break
        self._close(program, simulator)

    def _note(self):
        with self.lock:
            if self.when is None:
                self.when = time.perf_counter()
                self.first_transfer.set()

    def _pass(self, source, target):
        while True:
            try:
                chunk = source.recv(65536)
                if not chunk:
                    break
                target.sendall(chunk)
            except OSError:
                break
        self._close(source, target)

    @staticmethod
    def _close(*ends):
        for end in ends:
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            end.close()


def run_once(program, env, relay):
    relay.arm()
    start = time.perf_counter()
    process = subprocess.Popen(program, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
    reached = relay.first_transfer.wait(30)
    os.killpg(process.pid, signal.SIGKILL)
    _, error = process.communicate()
    if not reached:
        sys.exit(f"{program[0]} sent no transfer in 30 s: {error.decode().strip()}")
    return relay.when - start


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    sim = os.path.join(build, "sim", "cli", "ostrel-sim")
    programs = {
        "ostrel-cli info": [os.path.join(build, "cli", "ostrel-cli"), "info", "--wait", "20"],
        "ostrel window": [os.path.join(build, "app", "ostrel", "ostrel")],
    }
    with tempfile.TemporaryDirectory(prefix="ostrel-first-transfer-") as folder:
        os.chmod(folder, 0o700)
        simulated = os.path.join(folder, "sim.sock")
        relayed = os.path.join(folder, "relay.sock")
        simulator = subprocess.Popen([sim, "--socket", simulated], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        try:
            for _ in range(500):
                if os.path.exists(simulated):
                    break
                time.sleep(0.01)
            relay = Relay(relayed, simulated)
            env = dict(os.environ, OSTREL_SIM_SOCKET=relayed, XDG_STATE_HOME=folder,
                       XDG_RUNTIME_DIR=folder, QT_QPA_PLATFORM="offscreen")
            times = {name: [] for name in programs}
            for program in programs.values():  # one warm-up run each (page cache)
                run_once(program, env, relay)
            for _ in range(runs):  # interleaved, so both see the same machine load
                for name, program in programs.items():
                    times[name].append(run_once(program, env, relay))
        finally:
            simulator.terminate()
            simulator.wait()
    median = {name: statistics.median(values) * 1000 for name, values in times.items()}
    print(f"Start-up to the first USB transaction, median of {runs} runs (wall, through "
          "ostrel-sim, window on the offscreen platform):")
    for name in programs:
        print(f"  {name:16s} {median[name]:7.1f} ms  (min {min(times[name]) * 1000:.1f} ms)")
    print(f"  ratio ostrel-cli info / window: "
          f"{median['ostrel-cli info'] / median['ostrel window']:.2f}")


if __name__ == "__main__":
    main()
