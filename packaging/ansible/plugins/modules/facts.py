#!/usr/bin/python
# The projectors of the managed machine as facts, from ostrel-cli info --all.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: facts
short_description: The projectors attached to the machine
description:
  - Asks every projector attached to the managed machine for its identity and information
    with C(ostrel-cli info --all) and returns one record per projector as the fact
    C(ostrel_projectors). Nothing is changed on the projectors.
  - A machine with no projector gives an empty list.
extends_documentation_fragment:
  - ostrel.projector.cli
author: Ostrel developers
"""

EXAMPLES = r"""
- name: Gather the projectors of each room
  ostrel.projector.facts:

- name: Show them
  ansible.builtin.debug:
    var: ostrel_projectors
"""

RETURN = r"""
ansible_facts:
  description: The fact ostrel_projectors.
  returned: always
  type: dict
  contains:
    ostrel_projectors:
      description:
        - One record per projector, with C(port) (where it is plugged in), C(serial) (null
          unless it is in its bootloader), C(mode) (C(application) or C(ostrel)),
          C(release) (C(2008/01/15B)), C(model) (the USB product id, C(5010)) and
          C(logo_address); what a projector did not tell is null, and C(error) says why
          a projector could not be asked.
      type: list
      elements: dict
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.ostrel.projector.plugins.module_utils.ostrel_cli import (
    COMMON_OPTIONS, CliError, projectors)


def main():
    module = AnsibleModule(argument_spec=dict(COMMON_OPTIONS), supports_check_mode=True)
    try:
        found = projectors(module)
    except CliError as error:
        module.fail_json(msg=str(error), exit_code=error.code)
    module.exit_json(changed=False, ansible_facts=dict(ostrel_projectors=found))


if __name__ == "__main__":
    main()
