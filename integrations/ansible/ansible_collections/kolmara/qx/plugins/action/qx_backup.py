# -*- coding: utf-8 -*-
# kolmara.qx.qx_backup run from the controller's worker under
# `connection: local` (see plugin_utils/qx_action.py).
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.kolmara.qx.plugins.module_utils.qx_backup_logic import back_up, backup_argument_spec
from ansible_collections.kolmara.qx.plugins.plugin_utils.qx_action import QxAction


class ActionModule(QxAction):
    MODULE = 'kolmara.qx.qx_backup'

    @staticmethod
    def options():
        return backup_argument_spec()

    def work(self, params, run):
        return back_up(params, bool(self._play_context.check_mode), run)
