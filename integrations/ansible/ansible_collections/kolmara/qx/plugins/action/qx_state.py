# -*- coding: utf-8 -*-
# kolmara.qx.qx_state on the controller itself. With `connection: local` the
# device is reached from the controller anyway, so the client runs straight
# from the worker: no module is packed, copied and started in a Python of
# its own for every host, which is most of what a converged fleet costs.
# Any other connection runs the module as usual.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import shutil
import subprocess

from ansible.errors import AnsibleActionFail
from ansible.plugins.action import ActionBase
from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import connection_args
from ansible_collections.kolmara.qx.plugins.module_utils.qx_state_logic import converge, state_argument_spec


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _supports_check_mode = True
    _supports_async = False

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        if self._connection.transport not in ('local', 'ansible.builtin.local'):
            result.update(self._execute_module(module_name='kolmara.qx.qx_state', task_vars=task_vars))
            return result

        arguments = connection_args()
        arguments.update(state_argument_spec())
        _, params = self.validate_argument_spec(argument_spec=arguments)

        client = params.get('client')
        if client:
            if not (os.path.isfile(client) and os.access(client, os.X_OK)):
                raise AnsibleActionFail('client %s is not an executable file' % client)
        else:
            client = shutil.which('kolmarasetting-cli')
            if not client:
                raise AnsibleActionFail('kolmarasetting-cli is not on the PATH; name it with the client option')

        def run(words, extra_env):
            # The password and the view IDs' passwords travel in the
            # environment; the command line holds the address and the ID.
            env = dict(os.environ)
            env['KOLMARA_PASSWORD'] = params['password']
            env.update(extra_env or {})
            args = [client, '--host', params['host'], '--id', params['admin_id'],
                    '--timeout', str(params['timeout'])] + list(words)
            proc = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True)
            return (proc.returncode, proc.stdout.decode('utf-8', 'replace'),
                    proc.stderr.decode('utf-8', 'replace'))

        failed, outcome = converge(params, bool(self._play_context.check_mode), bool(self._play_context.diff), run)
        result.update(outcome)
        if failed:
            result['failed'] = True
        return result
