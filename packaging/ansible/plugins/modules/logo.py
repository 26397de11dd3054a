#!/usr/bin/python
# A splash logo on the machine's projectors, flashed only where the flash differs.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: logo
short_description: A splash logo on one projector or all of them
description:
  - Makes the logo each chosen projector would show from the picture (fitted to its
    display, in its logo format), compares it with the projector's flash at its logo
    address (C(ostrel-cli verify), which erases and writes nothing) and flashes it only
    where it differs.
options:
  src:
    description: The picture (.BMP, .JPG, .RLE, .SPLB or .SPLC) on the managed machine.
    type: path
    required: true
extends_documentation_fragment:
  - ostrel.projector.cli
  - ostrel.projector.flash
author: Ostrel developers
"""

EXAMPLES = r"""
- name: The college's logo on every projector of the room
  ostrel.projector.logo:
    src: /var/tmp/college.bmp
"""

RETURN = r"""
projectors:
  description: One record per projector, as the firmware module gives them.
  returned: always
  type: list
  elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ostrel.projector.plugins.module_utils.ostrel_cli import FLASH_OPTIONS
from ansible_collections.ostrel.projector.plugins.module_utils.flash_job import run_flash_module


def main():
    module = AnsibleModule(argument_spec=dict(FLASH_OPTIONS), supports_check_mode=True,
                           mutually_exclusive=[("device", "serial")])
    run_flash_module(module, [], [] if module.params["reset"] else ["--no-reset"])


if __name__ == "__main__":
    main()
