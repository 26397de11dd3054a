# The options of every module of the collection: which ostrel-cli runs, and how long it
# waits for the projectors.
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  cli:
    description: The ostrel-cli program on the managed machine.
    type: str
    default: ostrel-cli
  wait:
    description: Seconds to wait for the projectors to be attached.
    type: float
    default: 10
"""
