#!/usr/bin/env python3
"""The whole USB path through a real Linux kernel.

Boots Debian's kernel under QEMU (TCG; OSTREL_KERNEL_ACCEL=kvm tries KVM) with an initramfs
made here: busybox, the USB gadget and host modules (dummy_hcd with three controllers,
libcomposite, usb_f_fs, the loopback function) and the 9p modules. The guest mounts this
machine's root read-only and a results folder read-write over 9p and runs guest.sh in it:
ostrel-sim --gadget serves projectors through configfs and FunctionFS, and ostrel-cli and
Ostrel's window reach them through libusb and usbfs, with systemd-udevd applying our rule.

The guest only records; this side judges: every job's outcome, the projector's flash
(kept in a file by ostrel-sim) against the file flashed, the enumeration in both modes
at its port path, the node's group and mode and who may open it.

OSTREL_KERNEL_GUEST_SCRIPT runs another script in the guest in place of guest.sh (to look
into a failure by hand); its checks then fail, the console log stays in the build folder.

Exit status: 0 passed, 1 failed, 77 skipped (one line says why: no QEMU, no static
busybox, no Debian packaging tools).
"""
import argparse
import glob
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import threading
import time

SKIP = 77
GUEST_LIMIT_S = 285  # the guest is stopped after this; ctest's limit is 300 s
MODULES = ["dummy_hcd", "libcomposite", "usb_f_fs", "usb_f_ss_lb", "9p", "9pnet_virtio",
           "virtio_pci"]
FLASH_WINDOW_BASE = 0xFE200000
LOGO_ADDRESS = 0xFE380000  # ostrel-sim's default
SERIAL = "SIM-000001"


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def is_static_elf(path):
    """True for an ELF executable without a program interpreter (statically linked)."""
    with open(path, "rb") as f:
        head = f.read(64)
        if head[:4] != b"\x7fELF" or head[4] != 2:
            return False
        phoff, = struct.unpack_from("<Q", head, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", head, 0x36)
        f.seek(phoff)
        table = f.read(phentsize * phnum)
    return all(struct.unpack_from("<I", table, i * phentsize)[0] != 3 for i in range(phnum))


def check_host():
    if not shutil.which("qemu-system-x86_64"):
        skip("qemu-system-x86_64 is not installed (scripts/install-deps installs qemu-system-x86)")
    busybox = shutil.which("busybox") or "/bin/busybox"
    if not os.path.exists(busybox) or not is_static_elf(busybox):
        skip("no statically linked busybox (scripts/install-deps installs busybox-static)")
    for tool in ("apt-get", "apt-cache", "dpkg-deb", "depmod", "modprobe"):
        if not shutil.which(tool):
            skip(f"{tool} is missing: the test fetches Debian's kernel package with it")
    return busybox


def fetch_kernel(cache):
    """Debian's kernel, unpacked under `cache` once: (vmlinuz, modules root, release)."""
    root = os.path.join(cache, "root")
    found = glob.glob(os.path.join(root, "boot", "vmlinuz-*"))
    if not found:
        depends = run(["apt-cache", "depends", "linux-image-amd64"])
        match = re.search(r"Depends: (linux-image-[0-9][^\s]*)", depends)
        if not match:
            raise RuntimeError("apt-cache names no kernel package for linux-image-amd64")
        os.makedirs(cache, exist_ok=True)
        for old in glob.glob(os.path.join(cache, "*.deb")):
            os.remove(old)
        print(f"fetching {match.group(1)}")
        run(["apt-get", "download", match.group(1)], cwd=cache)
        deb, = glob.glob(os.path.join(cache, "*.deb"))
        shutil.rmtree(root, ignore_errors=True)
        run(["dpkg-deb", "-x", deb, root])
        os.remove(deb)
        found = glob.glob(os.path.join(root, "boot", "vmlinuz-*"))
    vmlinuz = found[0]
    release = os.path.basename(vmlinuz)[len("vmlinuz-"):]
    if not os.path.exists(os.path.join(root, "lib", "modules", release, "modules.dep")):
        run(["depmod", "-b", root, release])
    return vmlinuz, root, release


def module_files(root, release):
    """The modules to load, each after those it needs."""
    ordered = []
    for module in MODULES:
        lines = run(["modprobe", "-d", root, "-S", release, "--show-depends", module])
        for line in lines.splitlines():
            path = line.split()[1]
            if path not in ordered:
                ordered.append(path)
    return ordered


def cpio_newc(entries):
    """An uncompressed initramfs: entries are (name, mode, bytes or None for a folder)."""
    out = bytearray()
    for inode, (name, mode, data) in enumerate(entries + [("TRAILER!!!", 0, b"")], 1):
        data = data or b""
        encoded = name.encode() + b"\0"
        fields = [inode, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
        out += b"070701" + b"".join(b"%08X" % f for f in fields) + encoded
        out += b"\0" * (-len(out) % 4) + data
        out += b"\0" * (-len(out) % 4)
    return bytes(out)


def make_initramfs(path, busybox, modules, guest_script, here, keep):
    entries = [(d, 0o40755, None)
               for d in ("bin", "proc", "sys", "dev", "host", "modules", "keep")]
    entries.append(("bin/busybox", 0o100755, open(busybox, "rb").read()))
    entries.append(("init", 0o100755, open(os.path.join(here, "init"), "rb").read()))
    entries.append(("guest-script", 0o100644, guest_script.encode()))
    # The host folders the guest must still see where it mounts folders of its own over
    # /tmp, /run and /root (a clone of the tree in /tmp, as CI makes it).
    entries.append(("keep-paths", 0o100644, "\n".join(keep).encode() + b"\n"))
    names = []
    for module in modules:
        name = os.path.basename(module)
        names.append(name)
        entries.append((f"modules/{name}", 0o100644, open(module, "rb").read()))
    entries.append(("modules/order", 0o100644, "\n".join(names).encode() + b"\n"))
    with open(path, "wb") as f:
        f.write(cpio_newc(entries))


def write_bmp(path, width, height):
    """A 24-bit picture with a few flat areas, as a logo has."""
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes((200, 40, 40)) if (x // 40 + y // 30) % 3 == 0 else bytes((20, 20, 120))
        pixels += line + b"\0" * (row - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def boot(args, vmlinuz, initramfs, results, console_path):
    accel = os.environ.get("OSTREL_KERNEL_ACCEL", "tcg")
    command = [
        "qemu-system-x86_64", "-accel", accel, "-cpu", "max" if accel == "tcg" else "host",
        "-m", "1024", "-smp", "2", "-nographic", "-no-reboot", "-nic", "none",
        "-kernel", vmlinuz, "-initrd", initramfs,
        "-append", "console=ttyS0 quiet loglevel=4 panic=-1",
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,"
                   "multidevs=remap",
        "-virtfs", f"local,path={results},mount_tag=results,security_model=none,multidevs=remap",
    ]
    start = time.monotonic()
    with open(console_path, "w") as console:
        qemu = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True, errors="replace")
        watchdog = threading.Timer(GUEST_LIMIT_S, qemu.kill)
        watchdog.start()
        try:
            for line in qemu.stdout:
                console.write(line)
                line = line.rstrip()
                if line.startswith("guest:"):
                    print(f"[{time.monotonic() - start:6.1f} s] {line}", flush=True)
        finally:
            watchdog.cancel()
            if qemu.poll() is None:
                qemu.kill()
            qemu.wait()
    elapsed = time.monotonic() - start
    if elapsed >= GUEST_LIMIT_S:
        print(f"the guest was stopped after {GUEST_LIMIT_S} s")
    return elapsed


class Judge:
    def __init__(self, results):
        self.results = results
        self.failures = []

    def path(self, name):
        return os.path.join(self.results, name)

    def text(self, name):
        try:
            with open(self.path(name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def rc(self, name):
        text = self.text(f"{name}.rc").strip()
        return int(text) if text else None

    def json(self, name):
        try:
            return json.loads(self.text(f"{name}.out"))
        except ValueError:
            return None

    def events(self, name):
        found = []
        for line in self.text(f"{name}.out").splitlines():
            try:
                found.append(json.loads(line))
            except ValueError:
                pass
        return found

    def result(self, name):
        results = [e for e in self.events(name) if e.get("event") == "result"]
        return results[-1] if results else {}

    def facts(self, name):
        return dict(line.split("=", 1) for line in self.text(f"{name}.facts").splitlines()
                    if "=" in line)

    def flash(self, folder, serial, offset, size):
        try:
            with open(self.path(os.path.join(folder, f"{serial}.flash")), "rb") as f:
                f.seek(offset)
                return f.read(size)
        except OSError:
            return None

    def expect(self, ok, what, detail=""):
        print(f"{'ok  ' if ok else 'FAIL'} {what}" + (f": {detail}" if detail and not ok else ""))
        if not ok:
            self.failures.append(what)

    def step_failed(self, name):
        return f"exit {self.rc(name)}; {self.text(name + '.err').strip()[-600:]}"


def judge(j, firmware, small, logo, window_expected):
    release = j.text("kernel-release").strip()
    j.expect(bool(release), "the guest booted and ran its script")
    print(f"guest kernel: {release}")

    for mode, name, bcd, serial in (("application", "app", "0100", "-"),
                                    ("ostrel", "boot", "0001", SERIAL)):
        facts = j.facts(name)
        print(f"{mode} mode: {facts}")
        j.expect(facts.get("port") == "1-1" and facts.get("vendor") == "1501" and
                 facts.get("product") == "5010" and facts.get("release") == bcd,
                 f"the projector enumerated at 1-1 as 1501:5010 release {bcd} ({mode} mode)",
                 str(facts))
        j.expect(facts.get("serial") == serial, f"sysfs serial in {mode} mode is {serial}",
                 str(facts.get("serial")))
        j.expect(facts.get("speed") == "12", f"full speed in {mode} mode", facts.get("speed", ""))
        # dummy_hcd's controller needs spare OUT endpoints before 0x01 (sim/gadget).
        j.expect({"01", "81"} <= set(facts.get("endpoints", "").split()),
                 f"bulk endpoints 0x01 and 0x81 in {mode} mode", facts.get("endpoints", ""))
        j.expect(facts.get("group") == "plugdev" and facts.get("mode") == "660",
                 f"udev gives the node group plugdev, mode 660 ({mode} mode)", str(facts))
        j.expect(facts.get("user_open") == "open",
                 f"an unprivileged member of plugdev opens it ({mode} mode)")

    other = j.facts("other")
    j.expect(other.get("vendor") == "1d6b" and other.get("user_open") == "denied" and
             other.get("group") == "root",
             "another vendor's device stays closed to the unprivileged user", str(other))

    listed = (j.json("list") or {}).get("projectors", [])
    j.expect(j.rc("list") == 0 and len(listed) == 1 and listed[0].get("location") == "1-1" and
             listed[0].get("mode") == "application",
             "list: one projector at port path 1-1 in its normal mode",
             j.text("list.out") + j.step_failed("list"))
    listed = (j.json("list-boot") or {}).get("projectors", [])
    j.expect(j.rc("list-boot") == 0 and len(listed) == 1 and
             listed[0].get("location") == "1-1" and listed[0].get("mode") == "ostrel" and
             listed[0].get("serial") == SERIAL,
             f"list: the projector at 1-1 in Ostrel mode with the sysfs serial {SERIAL}",
             j.text("list-boot.out") + j.step_failed("list-boot"))
    for name in ("info", "info-user"):
        identity = (j.json(name) or {}).get("identity") or {}
        j.expect(j.rc(name) == 0 and identity.get("product_id") == 0x5010 and
                 (j.json(name) or {}).get("information") is not None,
                 f"{name}: identity and information read through usbfs",
                 j.text(name + ".out") + j.step_failed(name))

    def verified_job(name, folder, serial, offset, data, what):
        result = j.result(name)
        flash = j.flash(folder, serial, offset, len(data))
        print(f"{what}: {result.get('result')} in {result.get('seconds')} s, "
              f"flash {'equal to' if flash == data else 'DIFFERENT from'} the file")
        j.expect(j.rc(name) == 0 and result.get("result") == "verified",
                 f"{what} ends verified", j.step_failed(name))
        j.expect(flash == data, f"{what}: the projector's flash equals the file")
        return result

    verified_job("firmware", "flash1", SERIAL, 0, firmware, "firmware job (64 KiB)")
    verified_job("logo", "flash1", SERIAL, LOGO_ADDRESS - FLASH_WINDOW_BASE, logo, "logo job")

    # Off the bus in the middle of every write.
    back = j.result("unplug")
    flash = j.flash("flash2", SERIAL, 0, len(small))
    restarts = j.text("unplug.out").count("The job starts again")
    print(f"unplugged mid-write: {back.get('result')} after {restarts} restart(s) from the "
          f"erase, exit {j.rc('unplug')}")
    j.expect(restarts >= 1, "unplug mid-write: the job started again from the erase",
             j.text("unplug.out")[-600:])
    j.expect(back.get("result") is not None and
             (j.rc("unplug") == 0) == (back.get("result") == "verified"),
             "unplug mid-write: verified and exit 0 go together", str(back))
    j.expect(back.get("result") != "verified" or flash == small,
             "unplug mid-write: never a wrong verified")
    j.expect("detached" in j.text("sim2.out"),
             "the simulator took the projector off the bus mid-write", j.text("sim2.out")[-400:])

    # Two projectors.
    listed = (j.json("two-list") or {}).get("projectors", [])
    j.expect(sorted(p.get("location") for p in listed) == ["1-1", "2-1"],
             "two gadgets listed at 1-1 and 2-1", j.text("two-list.out"))
    j.expect(j.rc("two-info-unchosen") == 1, "info with two projectors and none chosen: exit 1",
             j.step_failed("two-info-unchosen"))
    j.expect(j.rc("two-info") == 0, "info --device 2-1", j.step_failed("two-info"))
    chosen = verified_job("two-firmware", "flash4", SERIAL + "-2", 0, small,
                          "firmware job (32 KiB) on --device 2-1")
    j.expect(chosen.get("serial") == SERIAL + "-2" and chosen.get("device") == "2-1",
             "--device 2-1 flashed the second projector", str(chosen))
    untouched = j.flash("flash4", SERIAL, 0, len(small))
    j.expect(untouched != small, "the first projector was not flashed")

    # The window.
    window_image = open(j.path("window.img"), "rb").read() if os.path.exists(
        j.path("window.img")) else b""
    if window_expected:
        flash = j.flash("flash5", SERIAL, 0, len(window_image))
        print(f"window job: exit {j.rc('window')}; {j.text('window.out').strip()[-300:]}")
        j.expect(j.rc("window") == 0, "Ostrel's window (offscreen) flashes an image to verified",
                 j.text("window.out")[-1500:] + j.text("window.err")[-600:])
        j.expect(bool(window_image) and flash == window_image,
                 "window job: the projector's flash equals the image")

    dmesg = j.text("dmesg.txt")
    seen = re.findall(r"usb (\d+-\d+): New USB device found, idVendor=1501, idProduct=(\w+), "
                      r"bcdDevice= ?([\d.]+)", dmesg)
    for port, product, bcd in sorted(set(seen)):
        print(f"kernel enumerated 1501:{product} release {bcd} at port {port}")
    j.expect(("1-1", "5010", "1.00") in seen and ("1-1", "5010", "0.01") in seen,
             "the kernel enumerated the projector at 1-1 in both modes")
    j.expect("usb 1-1: USB disconnect" in dmesg, "the mode switch was a USB disconnection")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--work", "--sim", "--cli", "--sample-image"):
        parser.add_argument(option, required=True)
    parser.add_argument("--window-job", default="")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    busybox = check_host()
    started = time.monotonic()

    vmlinuz, root, release = fetch_kernel(os.path.join(args.work, "debian-kernel"))
    modules = module_files(root, release)
    initramfs = os.path.join(args.work, "initramfs.cpio")
    guest_script = os.environ.get("OSTREL_KERNEL_GUEST_SCRIPT", os.path.join(here, "guest.sh"))
    keep = sorted({os.path.realpath(p) for p in
                   (args.source, args.work, here, os.path.dirname(os.path.abspath(guest_script)),
                    os.path.dirname(args.sim), os.path.dirname(args.cli),
                    os.path.dirname(args.window_job or args.cli))})
    make_initramfs(initramfs, busybox, modules, os.path.abspath(guest_script), here, keep)

    results = os.path.join(args.work, "results")
    shutil.rmtree(results, ignore_errors=True)
    os.makedirs(results)
    firmware_path = os.path.join(results, "firmware.img")
    run([args.sample_image, "--size", "65536", "--release", "2008-01-15B", firmware_path])
    small_path = os.path.join(results, "small.img")  # where the write itself is not the point
    run([args.sample_image, "--size", "32768", "--release", "2008-01-15B", small_path])
    write_bmp(os.path.join(results, "picture.bmp"), 320, 240)
    expected_logo = os.path.join(results, "expected.splb")
    run([args.cli, "logo", os.path.join(results, "picture.bmp"), "-o", expected_logo,
         "--model", "5010", "--width", "1024", "--height", "768",
         "--logo-address", f"{LOGO_ADDRESS:X}"])
    with open(os.path.join(results, "paths.sh"), "w") as f:
        f.write(f"SIM='{args.sim}'\nCLI='{args.cli}'\nWINDOW_JOB='{args.window_job}'\n"
                f"RULE='{os.path.join(args.source, 'packaging', '70-ostrel.rules')}'\n")
    if not args.window_job:
        print("note: built without the windows: the window job is left out")

    print(f"booting {os.path.basename(vmlinuz)} under QEMU "
          f"({os.environ.get('OSTREL_KERNEL_ACCEL', 'tcg')})")
    booted = boot(args, vmlinuz, initramfs, results, os.path.join(args.work, "console.log"))
    judge_ = Judge(results)
    firmware = open(firmware_path, "rb").read()
    small = open(small_path, "rb").read()
    logo = open(expected_logo, "rb").read()
    judge(judge_, firmware, small, logo, bool(args.window_job))
    print(f"guest ran {booted:.1f} s; the whole test {time.monotonic() - started:.1f} s "
          f"(console: {os.path.join(args.work, 'console.log')})")
    if judge_.failures:
        print(f"{len(judge_.failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
