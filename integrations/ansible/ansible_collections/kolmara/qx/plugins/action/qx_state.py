# -*- coding: utf-8 -*-
# kolmara.qx.qx_state run from the controller's worker under
# `connection: local` (see plugin_utils/qx_action.py).
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.kolmara.qx.plugins.module_utils.qx_state_logic import converge, state_argument_spec
from ansible_collections.kolmara.qx.plugins.plugin_utils.qx_action import QxAction


class ActionModule(QxAction):
    MODULE = 'kolmara.qx.qx_state'

    @staticmethod
    def options():
        return state_argument_spec(), {}

    def work(self, params, run):
        return converge(params, bool(self._play_context.check_mode), bool(self._play_context.diff), run)
