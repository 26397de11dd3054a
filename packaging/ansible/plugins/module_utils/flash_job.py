# What the firmware and logo modules share: for each projector, compare its flash with the
# file (ostrel-cli verify, which erases and writes nothing), flash it only when they differ
# and not in check mode, and report what its flash holds afterwards.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.ostrel.projector.plugins.module_utils.ostrel_cli import (
    DIFFERENT, CliError, projectors, run, wait_option)

# What a job's outcome says of the flash when ostrel-cli names no flash state.
FLASH_OF_OUTCOME = {"verified": "verified", "refused": "untouched", "left": "untouched"}
READ_CHECKSUM = ("verified", "checksum_invalid")


def targets(module):
    """The projectors to act on: the one at `device`, the one whose bootloader named
    `serial`, or every projector of the machine."""
    present = projectors(module)
    ports = ", ".join(p["port"] for p in present) or "none"
    device, serial = module.params["device"], module.params["serial"]
    if device:
        chosen = [p for p in present if p["port"] == device]
        why = "no projector at %s (present: %s)" % (device, ports)
    elif serial:
        chosen = [p for p in present if p["serial"] == serial]
        why = ("no projector with serial %s; a projector names its serial only in its "
               "bootloader: choose it by device (present: %s)" % (serial, ports))
    else:
        chosen = present
        why = "no projector attached"
    if not chosen:
        raise CliError(why, 2)
    return chosen


def seconds(result):
    value = result.get("seconds")
    return round(value, 3) if isinstance(value, (int, float)) else None


def last_event(lines, name):
    found = {}
    for line in lines if isinstance(lines, list) else [lines]:
        if line.get("event", "error" if "error" in line else "") == name:
            found = line
    return found


def release_now(module, port):
    code, facts = run(module, ["info", "--device", port] + wait_option(module))
    information = facts.get("information") if code == 0 and isinstance(facts, dict) else None
    return (information or {}).get("release")


def flash(module, port, flash_arguments, report):
    """Runs the job on one projector and fills report from its result."""
    code, lines = run(module, ["flash", "--yes", "--device", port] + wait_option(module) +
                      flash_arguments + ["--", module.params["src"]])
    result = last_event(lines, "result")
    messages = [m.get("text", "") for m in (lines if isinstance(lines, list) else [])
                if m.get("event") == "message"]
    outcome = result.get("result") or "error"
    report.update(result=outcome,
                  flash=result.get("flash", FLASH_OF_OUTCOME.get(outcome)),
                  # Only a job that reached its comparison read the projector's checksum.
                  checksum=result.get("checksum") if outcome in READ_CHECKSUM else None,
                  seconds=seconds(result),
                  status=(result.get("status") or "").strip() or None)
    if result.get("serial"):
        report["serial"] = result["serial"]
    if code == 0 and outcome == "verified":
        report["action"] = "flashed"
        report["release_after"] = release_now(module, port)
        return
    report["action"] = "failed"
    error = last_event(lines, "error").get("error")
    report["message"] = error or " ".join(messages).strip() or report["status"] or (
        "ostrel-cli flash ended with exit code %d" % code)


def handle(module, projector, verify_arguments, flash_arguments):
    """One projector: compared, then flashed when it differs (not in check mode)."""
    port = projector["port"]
    report = dict(port=port, serial=projector.get("serial"), action=None, result=None,
                  flash=None, release_before=projector.get("release"),
                  release_after=projector.get("release"), checksum=None, seconds=None,
                  status=None, message=None)
    code, verdict = run(module, ["verify", "--device", port] + wait_option(module) +
                        verify_arguments + ["--", module.params["src"]])
    if verdict.get("result") == "equal" and code == 0:
        report.update(action="unchanged", result="equal", flash="verified",
                      checksum=verdict.get("checksum"), seconds=seconds(verdict))
    elif verdict.get("result") == "different" and code == DIFFERENT:
        report.update(result="different", flash="untouched", checksum=verdict.get("checksum"))
        if module.check_mode:
            report["action"] = "would_flash"
        else:
            flash(module, port, flash_arguments, report)
    else:
        # The comparison erases and writes nothing: the flash is as it was.
        report.update(action="failed", result="error", flash="untouched",
                      message=verdict.get("error") or "ostrel-cli verify ended with exit "
                      "code %d" % code)
    if verdict.get("serial") and not report["serial"]:
        report["serial"] = verdict["serial"]
    return report


def run_flash_module(module, verify_arguments, flash_arguments):
    """The whole of the firmware and logo modules once their options are read."""
    try:
        chosen = targets(module)
    except CliError as error:
        module.fail_json(msg=str(error), exit_code=error.code, projectors=[])
    reports = []
    for projector in chosen:
        try:
            reports.append(handle(module, projector, verify_arguments, flash_arguments))
        except CliError as error:
            reports.append(dict(port=projector["port"], action="failed", flash=None,
                                message=str(error)))
    changed = any(r["action"] in ("flashed", "would_flash") for r in reports)
    failed = [r for r in reports if r["action"] == "failed"]
    if failed:
        module.fail_json(msg="; ".join("%s: %s (flash %s)" % (r["port"], r["message"],
                                                                 r["flash"] or "unknown")
                                        for r in failed),
                         changed=changed, projectors=reports)
    module.exit_json(changed=changed, projectors=reports)
