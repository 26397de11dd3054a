#!/usr/bin/env python3
"""Every option a program's --help shows is in its man page.

Usage: man_options_test.py MAN_FOLDER PROGRAM [PROGRAM...]
Each PROGRAM is a path; its page is MAN_FOLDER/<name>.1.scd. A program whose --help lists
commands has each command's --help read too.
"""
import os
import re
import subprocess
import sys

OPTION_LINE = re.compile(r"^\s{1,6}(-[-\w]*(?:[ ,]+-[-\w]*)*)")
OPTION = re.compile(r"--?[A-Za-z][-\w]*")


def help_text(program, *command):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run([program, *command, "--help"], capture_output=True, text=True,
                         env=env, timeout=60)
    return run.stdout + run.stderr


def options_of(text):
    found = set()
    for line in text.splitlines():
        match = OPTION_LINE.match(line)
        if match:
            found.update(OPTION.findall(match.group(1)))
    return found


def commands_of(text):
    lines = text.splitlines()
    if "Subcommands:" not in lines:
        return []
    after = lines[lines.index("Subcommands:") + 1:]
    return [m.group(1) for m in (re.match(r"^  ([a-z][-a-z]*)\s", l) for l in after) if m]


def main():
    folder, programs = sys.argv[1], sys.argv[2:]
    missing = []
    for program in programs:
        name = os.path.basename(program)
        page = open(os.path.join(folder, name + ".1.scd"), encoding="utf-8").read()
        # scdoc escapes: \\- and the bold/underline marks around an option.
        page = page.replace("\\", "")
        top = help_text(program)
        sections = [((), top)] + [((c,), help_text(program, c)) for c in commands_of(top)]
        for command, text in sections:
            for option in sorted(options_of(text)):
                if not re.search(r"(?<![-\w])" + re.escape(option) + r"(?![-\w])", page):
                    missing.append(f"{name} {' '.join(command)} {option}".replace("  ", " "))
            for word in command:
                if not re.search(r"\b" + re.escape(word) + r"\b", page):
                    missing.append(f"{name}: command {word}")
    for line in missing:
        print(f"not in the man page: {line}")
    print(f"{len(missing)} options missing from the man pages")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
