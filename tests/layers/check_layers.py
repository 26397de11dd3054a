#!/usr/bin/env python3
"""Fails when a source file includes upward across the layers of the tree.

The layers, from the ground up: the platform (driver stand-in, clock, the toolkit-free
files and pictures of platform/vcl/core), the USB library, the projector's link, the
projector's domain and the process log, the job engine, and on top the front ends (the
windows, the command line) and the simulator. A file includes only from its own layer or
those below; the form layer (platform/vcl outside core/) and Qt belong to the windows
alone, and libusb to the driver's bus backend. docs/architecture.md draws the same picture.

Usage: check_layers.py ROOT        (prints each violation; exit 1 when there is one)
       check_layers.py --self-test (the rules against a small planted tree)
"""
import pathlib
import re
import sys
import tempfile

# Folder prefixes, most specific first, with their layer and group. Files of one group may
# include each other; otherwise only lower layers.
LAYERS = [
    ("platform/vcl/core", 0, "platform"),
    ("platform/clock", 0, "platform"),
    ("platform/drv", 0, "platform"),
    ("platform/vcl", 1, "form"),
    ("usb", 1, "usb"),
    ("link", 2, "link"),
    ("domain", 3, "domain"),
    ("log", 3, "domain"),
    ("job", 4, "job"),
    ("app", 5, "windows"),
    ("probe", 5, "windows"),
    ("cli", 5, "cli"),
    ("sim", 5, "sim"),
]
CHECKED = ("platform", "usb", "link", "domain", "log", "job", "app", "probe", "cli", "sim")
# Who may include what no layer number says: the form layer and Qt are the windows' own.
QT_ALLOWED = {"form", "windows"}
LIBUSB_ALLOWED = ("platform/drv",)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
QT_HEADER = re.compile(r"^Q[A-Za-z]|^Qt[A-Za-z]*/")


def layer_of(path):
    for prefix, level, group in LAYERS:
        if path == prefix or path.startswith(prefix + "/"):
            return level, group, prefix
    return None


def violations_in(root, relative, text):
    own = layer_of(relative)
    if own is None:
        return []
    level, group, _ = own
    found = []
    for number, line in enumerate(text.splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        bracket, header = match.groups()
        if bracket == "<":
            if QT_HEADER.match(header) and group not in QT_ALLOWED:
                found.append((number, header, "Qt belongs to the windows and the form layer"))
            if header.startswith("libusb") and not relative.startswith(LIBUSB_ALLOWED):
                found.append((number, header, "libusb belongs to the driver's bus backend"))
            continue
        target = layer_of(header)
        if target is None:
            continue  # a header beside the file, or outside the layered folders
        target_level, target_group, _ = target
        if target_group == "form" and group not in QT_ALLOWED:
            found.append((number, header, "the form layer belongs to the windows"))
        elif target_group != group and target_level >= level:
            found.append((number, header, f"includes upward ({target_group} from {group})"))
    return found


def check(root):
    root = pathlib.Path(root)
    count = 0
    for top in CHECKED:
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".hpp", ".cc") or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, header, why in violations_in(root, relative, text):
                print(f"{relative}:{number}: {header}: {why}")
                count += 1
    return count


def self_test():
    planted = {
        "job/Bad.cpp": '#include "app/ostrel/FlashJob.h"\n',
        "cli/Bad.cpp": "#include <QWidget>\n",
        "domain/logo/Bad.cpp": '#include "job/Engine.h"\n',
        "platform/drv/Bad.cpp": '#include "link/Commands.h"\n',
        "sim/Bad.cpp": '#include "platform/vcl/Form.h"\n',
        "link/Bad.cpp": "#include <libusb.h>\n",
        "job/Good.cpp": '#include "domain/logo/Mysplash.h"\n#include "job/Text.h"\n#include <vector>\n',
        "probe/Good.cpp": '#include "app/shell/ShellForm.h"\n#include <QTimer>\n',
        "log/Good.cpp": '#include "domain/firmware/FirmwareImage.h"\n',
    }
    with tempfile.TemporaryDirectory() as folder:
        for relative, text in planted.items():
            path = pathlib.Path(folder, relative)
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        found = check(folder)
    if found != 6:
        print(f"self-test: {found} violations found in the planted tree, 6 expected")
        return 1
    print("self-test: the 6 planted violations were found, the 3 good files passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    count = check(sys.argv[1])
    print(f"{count} include(s) across the layers")
    return 1 if count else 0


if __name__ == "__main__":
    sys.exit(main())
