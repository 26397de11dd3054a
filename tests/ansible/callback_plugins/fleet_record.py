# Writes what a playbook run did to the file named by $OSTREL_FLEET_RECORD, for the
# Ansible test to read: each task's result by host, and each host's counts of the recap.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

from ansible.plugins.callback import CallbackBase


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = "notification"
    CALLBACK_NAME = "fleet_record"
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self.tasks = {}

    def record(self, result, *args, **kwargs):
        by_host = self.tasks.setdefault(result._task.get_name(), {})
        by_host[result._host.get_name()] = result._result

    v2_runner_on_ok = record
    v2_runner_on_failed = record
    v2_runner_on_skipped = record
    v2_runner_on_unreachable = record

    def v2_playbook_on_stats(self, stats):
        hosts = sorted(stats.processed.keys())
        with open(os.environ["OSTREL_FLEET_RECORD"], "w") as file:
            json.dump({"tasks": self.tasks,
                       "stats": dict((host, stats.summarize(host)) for host in hosts)},
                      file, default=str)
