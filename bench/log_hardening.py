#!/usr/bin/env python3
"""What the process log costs a flash job when another local user works against it.

One `ostrel-cli flash` of a 128 KiB image to ostrel-sim, its log beside a copy of the
program in a folder others may enter (0755), run three ways:
  - empty:  no log yet;
  - large:  a 200 MB log already there;
  - locked: another user (nobody, uid 65534) holds an exclusive lock on the log's folder
            and on the log itself for the whole job.
Prints each job's wall time and peak resident size, and fails when the large log adds
more than 20 MB to the peak or the locks add 5 s or more to the time.

Usage: bench/log_hardening.py BUILD_DIR [RUNS]   (as root: the locks are taken as nobody)
"""
import fcntl
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

NOBODY = 65534
LOG_MB = 200


def run_job(cli, image, env):
    """Wall seconds and peak resident KiB of one flash job."""
    start = time.monotonic()
    child = subprocess.Popen([cli, "flash", "--yes", "--wait", "20", image], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("the flash job ended with %d" % os.waitstatus_to_exitcode(status))
    return seconds, usage.ru_maxrss


def hold_locks(paths):
    """A child process, as nobody, holding an exclusive lock on each path until killed."""
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(ready_read)
        os.setgid(NOBODY)
        os.setuid(NOBODY)
        held = []
        for path in paths:
            fd = os.open(path, os.O_RDONLY)
            fcntl.flock(fd, fcntl.LOCK_EX)
            held.append(fd)
        os.write(ready_write, bytes([len(held)]))
        while True:
            time.sleep(60)
    os.close(ready_write)
    count = os.read(ready_read, 1)[0]
    os.close(ready_read)
    if count != len(paths):
        sys.exit("nobody could not lock every path")
    return pid


def plant_log(path, megabytes):
    section = ("[2020-01-01 12:00:00 PM]\nFile=/planted\nProcess status=" + "x" * 40 +
               "\n\n").encode()
    chunk = section * ((1 << 20) // len(section) + 1)
    with open(path, "wb") as log:
        while log.tell() < megabytes * 1000 * 1000:
            log.write(chunk)


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cli = os.path.join(build, "cli", "ostrel-cli")
    sim = os.path.join(build, "sim", "cli", "ostrel-sim")
    sample = os.path.join(build, "domain", "firmware", "ostrel-sample-image")
    with tempfile.TemporaryDirectory(prefix="ostrel-log-bench-") as folder:
        os.chmod(folder, 0o755)
        program = os.path.join(folder, "bin")
        os.mkdir(program, 0o755)
        os.chmod(program, 0o755)
        shutil.copy(cli, program)
        shutil.copy(os.path.join(build, "cli", "ostrel.USB"), program)
        cli = os.path.join(program, "ostrel-cli")
        log = os.path.join(program, "ostrel.LOG")
        image = os.path.join(folder, "job.img")
        subprocess.run([sample, "--size", str(0x20000), image], check=True,
                       stdout=subprocess.DEVNULL)
        socket = os.path.join(folder, "sim.sock")
        env = dict(os.environ, OSTREL_SIM_SOCKET=socket)
        simulator = subprocess.Popen([sim, "--socket", socket], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        figures = {"empty": [], "large": [], "locked": []}
        try:
            for _ in range(runs):
                for old in (log, log + ".old"):
                    if os.path.exists(old):
                        os.remove(old)
                figures["empty"].append(run_job(cli, image, env))

                plant_log(log, LOG_MB)
                figures["large"].append(run_job(cli, image, env))

                os.remove(log)
                if os.geteuid() != 0:
                    continue  # only root can act as nobody
                open(log, "w").close()
                os.chmod(log, 0o644)
                holder = hold_locks([program, log])
                try:
                    figures["locked"].append(run_job(cli, image, env))
                finally:
                    os.kill(holder, 9)
                    os.waitpid(holder, 0)
        finally:
            simulator.terminate()
            simulator.wait()
    median = {name: (statistics.median(s for s, _ in runs_),
                     statistics.median(k for _, k in runs_))
              for name, runs_ in figures.items() if runs_}
    print("flash of a 128 KiB image to ostrel-sim, median of %d runs" % runs)
    for name, (seconds, kib) in median.items():
        print("  %-7s log: %6.2f s, peak resident %7.1f MB" % (name, seconds, kib / 1024))
    grown = (median["large"][1] - median["empty"][1]) / 1024
    print("  a %d MB log adds %.1f MB to the peak" % (LOG_MB, grown))
    slower = 0
    if "locked" in median:
        slower = median["locked"][0] - median["empty"][0]
        print("  locks held by nobody add %.2f s" % slower)
    else:
        print("  locks held by nobody: not measured (run as root to act as nobody)")
    if grown > 20 or slower >= 5:
        sys.exit("over the limits: 20 MB, 5 s")


if __name__ == "__main__":
    main()
