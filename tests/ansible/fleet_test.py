#!/usr/bin/env python3
"""The ostrel.projector collection against real SSH on this machine.

Several managed "machines" are users reached over SSH on 127.0.0.1: sshd runs on a free
loopback port, each user runs its own ostrel-sim with its own projectors under its own
runtime folder (its XDG_RUNTIME_DIR, set by sshd for its sessions). One playbook is run
four times:

1. in check mode: every projector would get the image and the logo, none does (no erase,
   no write);
2. for real: every projector is flashed and its simulator's flash holds the image and the
   logo (as ostrel-cli logo makes it);
3. again: nothing changes (changed=0 on every host);
4. on every machine, one of whose projectors cannot erase its first sector: that machine
   alone fails, with its projector's flash state and message in the result.

Exit status 77 (skipped) with one line where it cannot run: not root, or no ansible-core
or openssh-server installed (scripts/install-deps installs both).
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
IMAGE_RELEASE = "2008/01/15B"
IMAGE_SIZE = 0x8000
LOGO_OFFSET = 0xFE380000 - 0xFE200000  # the simulator's logo address in its flash
# Managed machines: name, projectors, the simulator's fault.
MACHINES = [("room1", 2, None), ("room2", 1, None), ("room3", 1, None),
            ("faulty", 1, "erase-fails:sector=0")]
ROOMS = [name for name, _, fault in MACHINES if fault is None]


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIPPED)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def preconditions():
    if os.geteuid() != 0:
        skip("needs root: it starts sshd and adds one user per managed machine")
    for program in ("ansible-playbook", "ansible-galaxy"):
        if shutil.which(program) is None:
            skip(program + " not found (ansible-core; scripts/install-deps installs it)")
    if not os.path.exists("/usr/sbin/sshd"):
        skip("/usr/sbin/sshd not found (openssh-server; scripts/install-deps installs it)")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


SANITIZER_OPTIONS = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")


class Fleet:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="ostrel-ansible-")
        os.chmod(self.work, 0o755)
        self.users = {}
        self.processes = []
        self.port = free_port()

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def sanitizer_environment(self):
        """The sanitizer options of a sanitizer build, for the programs the users run; a
        suppressions file is copied where the users can read it."""
        environment = {}
        for name in SANITIZER_OPTIONS:
            value = os.environ.get(name)
            if not value:
                continue
            for found in re.findall(r"suppressions=([^: ]+)", value):
                copy = self.path(name.lower() + ".supp")
                shutil.copy(found, copy)
                os.chmod(copy, 0o644)
                value = value.replace(found, copy)
            environment[name] = value
        return environment

    # --- the machines -------------------------------------------------------------
    def install_programs(self):
        os.makedirs(self.path("bin"))
        for source, name in ((self.args.cli, "ostrel-cli"), (self.args.sim, "ostrel-sim"),
                             (self.args.usb_config, "ostrel.USB")):
            shutil.copy(source, self.path("bin", name))
        for name in ("firmware.img", "other.img"):
            seed = "1" if name == "firmware.img" else "2"
            subprocess.run([self.args.sample_image, "--size", str(IMAGE_SIZE), "--seed", seed,
                            self.path(name)], check=True, stdout=subprocess.DEVNULL)
            os.chmod(self.path(name), 0o644)
        write_bmp(self.path("picture.bmp"), 64, 48)
        # The logo the projectors should end up with: the picture as the command line makes
        # it for their model and display.
        subprocess.run([self.path("bin", "ostrel-cli"), "logo", self.path("picture.bmp"),
                        "--model", "5010", "-o", self.path("logo.splb")], check=True,
                       capture_output=True)
        os.chmod(self.path("picture.bmp"), 0o644)

    def add_user(self, machine):
        user = "osf%d-%s" % (os.getpid() % 100000, machine)
        home = self.path("home", user)
        subprocess.run(["useradd", "--no-create-home", "--home-dir", home, "--shell", "/bin/sh",
                        "--user-group", "--password", "*", user], check=True)
        self.users[machine] = user
        entry = __import__("pwd").getpwnam(user)
        run = self.path("run", user)
        for folder in (home, os.path.join(home, ".ssh"), run, self.path("flash", user)):
            os.makedirs(folder, mode=0o700)
            os.chown(folder, entry.pw_uid, entry.pw_gid)
        with open(self.path("client_key.pub")) as key:
            self.write_owned(os.path.join(home, ".ssh", "authorized_keys"), key.read(), entry)
        variables = dict(self.sanitizer_environment(), XDG_RUNTIME_DIR=run)
        self.write_owned(os.path.join(home, ".ssh", "environment"),
                         "".join("%s=%s\n" % item for item in sorted(variables.items())), entry)
        return user, entry, run

    @staticmethod
    def write_owned(path, text, entry):
        with open(path, "w") as file:
            file.write(text)
        os.chmod(path, 0o600)
        os.chown(path, entry.pw_uid, entry.pw_gid)

    def start_simulator(self, machine, count, fault):
        user, entry, run = self.add_user(machine)
        command = [self.path("bin", "ostrel-sim"), "--count", str(count), "--fast", "100",
                   "--latency-us", "0", "--flash-dir", self.path("flash", user)]
        if fault:
            command += ["--fault", fault]
        log = open(self.path(machine + "-sim.log"), "w")
        self.processes.append(subprocess.Popen(
            command, stdout=log, stderr=subprocess.STDOUT, user=entry.pw_uid,
            group=entry.pw_gid, extra_groups=[], cwd=run,
            env=dict(self.sanitizer_environment(), PATH="/usr/bin:/bin", XDG_RUNTIME_DIR=run)))
        wait_for(lambda: os.path.exists(os.path.join(run, "ostrel-sim.sock")), 30,
                 machine + "'s simulator")

    def start_sshd(self):
        os.makedirs(self.path("sshd"))
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        self.path("sshd", "host_key")], check=True)
        config = self.path("sshd", "sshd_config")
        with open(config, "w") as file:
            file.write("\n".join([
                "Port %d" % self.port, "ListenAddress 127.0.0.1",
                "HostKey " + self.path("sshd", "host_key"),
                "PidFile " + self.path("sshd", "sshd.pid"),
                "AuthorizedKeysFile .ssh/authorized_keys", "PubkeyAuthentication yes",
                "PasswordAuthentication no", "KbdInteractiveAuthentication no", "UsePAM no",
                "PermitUserEnvironment yes", "StrictModes no", "PermitRootLogin no",
                "AllowUsers " + " ".join(self.users.values()), "LogLevel ERROR", ""]))
        os.makedirs("/run/sshd", exist_ok=True)  # sshd's privilege separation folder
        self.processes.append(subprocess.Popen(
            ["/usr/sbin/sshd", "-D", "-f", config, "-E", self.path("sshd", "log")]))

        def listening():
            with socket.socket() as probe:
                return probe.connect_ex(("127.0.0.1", self.port)) == 0
        wait_for(listening, 30, "sshd")

    def set_up(self):
        self.install_programs()
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                        self.path("client_key")], check=True)
        for machine, count, fault in MACHINES:
            self.start_simulator(machine, count, fault)
        self.start_sshd()
        self.write_inventory()
        built = subprocess.run(["ansible-galaxy", "collection", "build", "--force",
                                "--output-path", self.path("dist"), self.args.collection],
                               check=True, capture_output=True, text=True)
        tarball = [name for name in os.listdir(self.path("dist")) if name.endswith(".tar.gz")]
        check(len(tarball) == 1, "one collection tarball: " + built.stdout)
        subprocess.run(["ansible-galaxy", "collection", "install", "--force", "-p",
                        self.path("collections"), self.path("dist", tarball[0])],
                       check=True, env=self.ansible_environment(), capture_output=True)

    def write_inventory(self):
        def hosts(names):
            return dict((name, {"ansible_user": self.users[name]}) for name in names)
        inventory = {"all": {
            "vars": {
                "ansible_host": "127.0.0.1", "ansible_port": self.port,
                "ansible_ssh_private_key_file": self.path("client_key"),
                "ansible_ssh_common_args":
                    "-o UserKnownHostsFile=/dev/null -o StrictHostKeyChecking=no",
                "ansible_python_interpreter": "/usr/bin/python3",
                "ostrel_cli": self.path("bin", "ostrel-cli"),
            },
            "children": {"rooms": {"hosts": hosts(ROOMS)},
                         "faults": {"hosts": hosts(["faulty"])}}}}
        with open(self.path("inventory.json"), "w") as file:
            json.dump(inventory, file)

    def tear_down(self):
        for process in reversed(self.processes):
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        for user in self.users.values():
            subprocess.run(["userdel", "--force", user], check=False)
        shutil.rmtree(self.work, ignore_errors=True)

    # --- the runs -------------------------------------------------------------------
    def ansible_environment(self):
        environment = dict(os.environ)
        environment.update({
            "ANSIBLE_COLLECTIONS_PATH": self.path("collections"),
            "ANSIBLE_HOME": self.path("ansible-home"),
            "ANSIBLE_LOCAL_TEMP": self.path("ansible-tmp"),
            "ANSIBLE_CALLBACK_PLUGINS": os.path.join(os.path.dirname(
                os.path.abspath(__file__)), "callback_plugins"),
            "ANSIBLE_CALLBACKS_ENABLED": "fleet_record",
            "OSTREL_FLEET_RECORD": self.path("record.json"),
            "ANSIBLE_HOST_KEY_CHECKING": "False",
            "ANSIBLE_PIPELINING": "True",
            # No master connection outlives a run (the users are removed at the end).
            "ANSIBLE_SSH_ARGS": "-o ControlMaster=no",
            "ANSIBLE_RETRY_FILES_ENABLED": "False",
            "ANSIBLE_NOCOLOR": "1",
        })
        return environment

    def playbook(self, image, target="rooms", check_mode=False):
        command = ["ansible-playbook", "-i", self.path("inventory.json"), self.args.playbook,
                   "-e", "image=" + self.path(image), "-e", "target=" + target,
                   "-e", "picture=" + self.path("picture.bmp")]
        if check_mode:
            command.append("--check")
        if os.path.exists(self.path("record.json")):
            os.remove(self.path("record.json"))
        done = subprocess.run(command, env=self.ansible_environment(), capture_output=True,
                              text=True, timeout=400)
        if not os.path.exists(self.path("record.json")):
            raise AssertionError("the run recorded nothing:\n" + done.stdout + done.stderr)
        with open(self.path("record.json")) as file:
            run = json.load(file)
        run["output"] = done.stdout
        return run

    def log_size(self, machine):
        return os.path.getsize(self.path(machine + "-sim.log"))

    def log_since(self, machine, mark):
        with open(self.path(machine + "-sim.log")) as log:
            log.seek(mark)
            return log.read()

    def flash_holds(self, machine, serial, image, offset=0):
        flash = self.path("flash", self.users[machine], serial + ".flash")
        if not os.path.exists(flash):
            return False
        with open(flash, "rb") as kept, open(self.path(image), "rb") as wanted:
            data = wanted.read()
            kept.seek(offset)
            return kept.read(len(data)) == data


def write_bmp(path, width, height):
    """A 24-bit BMP of four coloured bands."""
    bands = [(0, 0, 200), (0, 90, 0), (250, 2, 1), (255, 255, 255)]  # blue, green, red
    stride = (width * 3 + 3) // 4 * 4
    rows = b""
    for _ in range(height):
        row = b"".join(bytes(bands[x * 4 // width]) for x in range(width))
        rows += row + b"\0" * (stride - len(row))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as file:
        file.write(header + info + rows)


def serials(count):
    return ["SIM-000001"] + ["SIM-000001-%d" % n for n in range(2, count + 1)]


def job_results(run, task="Put the image on them"):
    """Host -> the firmware (or the logo) task's result."""
    return run["tasks"].get(task, {})


LOGO_TASK = "Put the logo on them"


def show(title, run):
    print("== " + title)
    recap = run["output"][run["output"].find("PLAY RECAP"):]
    print("\n".join("  " + " ".join(line.split()) for line in recap.splitlines()[1:] if line))
    rows = [(host, "firmware", result) for host, result in job_results(run).items()]
    rows += [(host, "logo", result) for host, result in job_results(run, LOGO_TASK).items()]
    for host, what, result in sorted(rows):
        for p in result.get("projectors", []):
            print("    %-7s %-8s %-6s %-12s flash=%-14s release %s -> %s  checksum %s  %s s" % (
                host, what, p.get("port"), p.get("action"), p.get("flash"),
                p.get("release_before"), p.get("release_after"), p.get("checksum"),
                p.get("seconds")))
        if result.get("msg"):
            print("    %-7s failed: %s" % (host, result.get("msg")))
            for p in result.get("projectors", []):
                print("    %-7s %s: %s / %s" % (host, p.get("port"), p.get("status"),
                                             p.get("message")))


def actions(run, host, task="Put the image on them"):
    return [p["action"] for p in job_results(run, task)[host]["projectors"]]


def test(fleet):
    counts = dict((name, count) for name, count, _ in MACHINES)
    # The documentation's example playbook names the collection's modules rightly.
    subprocess.run(["ansible-playbook", "--syntax-check", "-i", fleet.path("inventory.json"),
                    fleet.args.example], env=fleet.ansible_environment(), check=True,
                   capture_output=True)

    marks = dict((room, fleet.log_size(room)) for room in ROOMS)
    checked = fleet.playbook("firmware.img", check_mode=True)
    show("check mode", checked)
    for room in ROOMS:
        check(checked["stats"][room]["failures"] == 0, room + " failed in check mode")
        check(actions(checked, room) == ["would_flash"] * counts[room],
              room + ": every projector would be flashed")
        check(actions(checked, room, LOGO_TASK) == ["would_flash"] * counts[room],
              room + ": every projector would get the logo")
        log = fleet.log_since(room, marks[room])
        check("EraseSector" not in log and "WriteFlashBlock" not in log,
              room + ": check mode erased or wrote:\n" + log)
        for serial in serials(counts[room]):
            check(not fleet.flash_holds(room, serial, "firmware.img"),
                  room + " " + serial + " holds the image after check mode")

    flashed = fleet.playbook("firmware.img")
    show("first run", flashed)
    for room in ROOMS:
        check(flashed["stats"][room]["failures"] == 0, room + " failed")
        check(flashed["stats"][room]["changed"] >= 1, room + " not changed")
        check(actions(flashed, room) == ["flashed"] * counts[room], room + ": not all flashed")
        check(actions(flashed, room, LOGO_TASK) == ["flashed"] * counts[room],
              room + ": not every logo flashed")
        for p in job_results(flashed)[room]["projectors"]:
            check(p["release_after"] == IMAGE_RELEASE, room + ": release after " +
                  str(p["release_after"]))
            check(p["flash"] == "verified", room + ": flash " + str(p["flash"]))
        for serial in serials(counts[room]):
            check(fleet.flash_holds(room, serial, "firmware.img"),
                  room + " " + serial + "'s flash file differs from the image")
            check(fleet.flash_holds(room, serial, "logo.splb", LOGO_OFFSET),
                  room + " " + serial + "'s flash file does not hold the logo")

    again = fleet.playbook("firmware.img")
    show("second run", again)
    for room in ROOMS:
        check(again["stats"][room]["changed"] == 0, room + " changed on the second run")
        check(again["stats"][room]["failures"] == 0, room + " failed on the second run")
        check(actions(again, room) == ["unchanged"] * counts[room], room + ": touched")
        check(actions(again, room, LOGO_TASK) == ["unchanged"] * counts[room],
              room + ": logo touched")

    faulted = fleet.playbook("firmware.img", target="all")
    show("every machine, one with a faulted projector", faulted)
    for room in ROOMS:
        check(faulted["stats"][room]["failures"] == 0, room + " failed beside the faulty one")
        check(faulted["stats"][room]["changed"] == 0, room + " changed beside the faulty one")
    check(faulted["stats"]["faulty"]["failures"] == 1, "the faulted machine did not fail")
    result = job_results(faulted)["faulty"]
    projector = result["projectors"][0]
    check(projector["action"] == "failed" and projector["result"] == "failed",
          "the faulted projector's result: " + json.dumps(projector))
    check(projector["message"] and "Erase failed" in (projector["status"] or ""),
          "no message or status: " + json.dumps(projector))
    check(projector["flash"] != "verified", "a failed erase reported verified")
    check("sim-1" in result["msg"], "the failure does not name the projector: " + result["msg"])


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cli", "--sim", "--sample-image", "--collection", "--usb-config",
                   "--playbook", "--example"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    preconditions()
    fleet = Fleet(args)
    try:
        fleet.set_up()
        test(fleet)
    except (AssertionError, subprocess.CalledProcessError) as failure:
        print("FAILED: %s" % failure)
        for stream in ("stdout", "stderr"):
            if getattr(failure, stream, None):
                print(getattr(failure, stream))
        for name in sorted(os.listdir(fleet.work)):
            if name.endswith("-sim.log"):
                print("--- " + name + " (tail)")
                print(open(fleet.path(name)).read()[-3000:])
        return 1
    finally:
        fleet.tear_down()
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
