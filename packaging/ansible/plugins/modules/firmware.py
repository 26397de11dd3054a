#!/usr/bin/python
# A firmware image on the machine's projectors, flashed only where the flash differs.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: firmware
short_description: A firmware image on one projector or all of them
description:
  - Compares each chosen projector's flash with the image (C(ostrel-cli verify), which
    erases and writes nothing) and flashes the image (C(ostrel-cli flash)) only on the
    projectors that do not hold it. A projector that holds it is not touched and is not
    reported as changed.
options:
  src:
    description: The firmware image (.IMG) on the managed machine.
    type: path
    required: true
  skip_boot:
    description: Leave the boot area (the first 0x4000 bytes) out of the comparison and the flash.
    type: bool
    default: false
  allow_older:
    description: Also flash an image whose release is older than the projector's.
    type: bool
    default: false
extends_documentation_fragment:
  - ostrel.projector.cli
  - ostrel.projector.flash
author: Ostrel developers
"""

EXAMPLES = r"""
- name: Put the release on every projector of the room
  ostrel.projector.firmware:
    src: /var/tmp/firmware.img
"""

RETURN = r"""
projectors:
  description:
    - One record per projector, with C(port), C(serial), C(action) (C(unchanged),
      C(flashed), C(would_flash) or C(failed)), C(result) (the comparison's or the job's),
      C(flash) (what the flash holds now, C(untouched) to C(verified); null when not
      known), C(release_before), C(release_after), C(checksum), C(seconds), C(status)
      and C(message).
  returned: always
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ostrel.projector.plugins.module_utils.ostrel_cli import FLASH_OPTIONS
from ansible_collections.ostrel.projector.plugins.module_utils.flash_job import run_flash_module


def main():
    options = dict(FLASH_OPTIONS, skip_boot=dict(type="bool", default=False),
                   allow_older=dict(type="bool", default=False))
    module = AnsibleModule(argument_spec=options, supports_check_mode=True,
                           mutually_exclusive=[("device", "serial")])
    skip = ["--skip-boot"] if module.params["skip_boot"] else []
    flash = skip + (["--allow-older"] if module.params["allow_older"] else [])
    flash += [] if module.params["reset"] else ["--no-reset"]
    run_flash_module(module, skip, flash)


if __name__ == "__main__":
    main()
