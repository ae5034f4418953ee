# -*- coding: utf-8 -*-
# kolmara.qx.qx_facts run from the controller's worker under
# `connection: local` (see plugin_utils/qx_action.py).
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.kolmara.qx.plugins.module_utils.qx_facts_logic import facts_argument_spec, gather
from ansible_collections.kolmara.qx.plugins.plugin_utils.qx_action import QxAction


class ActionModule(QxAction):
    MODULE = 'kolmara.qx.qx_facts'

    @staticmethod
    def options():
        return facts_argument_spec(), {}

    def work(self, params, run):
        return gather(params, run)
