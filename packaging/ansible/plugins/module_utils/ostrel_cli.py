# Running ostrel-cli on the managed machine and reading its JSON, for the modules of the
# ostrel.projector collection.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json

# Exit codes of ostrel-cli (ostrel-cli(1), EXIT STATUS).
NO_PROJECTOR = 2
DIFFERENT = 4

# Options every module takes.
COMMON_OPTIONS = dict(
    cli=dict(type="str", default="ostrel-cli"),
    wait=dict(type="float", default=10.0),
)

# Options of the modules that flash.
FLASH_OPTIONS = dict(
    src=dict(type="path", required=True),
    device=dict(type="str"),
    serial=dict(type="str"),
    reset=dict(type="bool", default=True),
    **COMMON_OPTIONS
)


class CliError(Exception):
    """ostrel-cli failed: its message and exit code."""

    def __init__(self, message, code):
        super(CliError, self).__init__(message)
        self.code = code


def run(module, arguments):
    """Runs ostrel-cli with arguments (--json added); its exit code and its output parsed:
    one document, or a list of JSON lines for the commands that print lines."""
    command = [module.params["cli"]] + arguments[:1] + ["--json"] + arguments[1:]
    code, out, err = module.run_command(command)
    text = out.strip()
    try:
        return code, json.loads(text) if text else {}
    except ValueError:
        lines = []
        for line in text.splitlines():
            try:
                lines.append(json.loads(line))
            except ValueError:
                pass
        if lines:
            return code, lines
        raise CliError("ostrel-cli printed no JSON: " + (err.strip() or text), code)


def document(module, arguments, accept=(0,)):
    """One JSON document; a CliError for an exit code not in accept."""
    code, result = run(module, arguments)
    if code not in accept:
        message = result.get("error") if isinstance(result, dict) else None
        raise CliError(message or "ostrel-cli ended with exit code %d" % code, code)
    return code, result


def wait_option(module):
    return ["--wait", "%g" % module.params["wait"]]


def projectors(module):
    """Every projector of the machine, as info --all records them ([] when none)."""
    code, result = document(module, ["info", "--all"] + wait_option(module),
                            accept=(0, NO_PROJECTOR, DIFFERENT))
    if code == NO_PROJECTOR and "projectors" not in result:
        return []
    return [fleet_fields(p) for p in result.get("projectors", [])]


def fleet_fields(record):
    keys = ("port", "serial", "mode", "release", "model", "logo_address")
    fields = dict((key, record.get(key)) for key in keys)
    if record.get("error"):
        fields["error"] = record["error"]
    return fields
