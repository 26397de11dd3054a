# The options and the result the firmware and logo modules share.
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r"""
options:
  device:
    description: Only the projector at this port (as the facts name it).
    type: str
  serial:
    description: Only the projector whose bootloader names this serial (a projector in
      its application names none; choose it by C(device)).
    type: str
  reset:
    description: Restart the projector into its application after the job.
    type: bool
    default: true
notes:
  - Supports check mode. In check mode the projectors that would be flashed are reported
    (action C(would_flash)) and none is touched.
  - A projector whose comparison or job fails fails the host; its flash state and message
    are in the result.
"""
