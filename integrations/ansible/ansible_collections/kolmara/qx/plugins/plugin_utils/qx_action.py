# -*- coding: utf-8 -*-
# What the action plugins of kolmara.qx share. With `connection: local` the
# device is reached from the controller anyway, so a task runs the client
# straight from Ansible's worker: no module is packed, copied and started in
# a Python of its own for every host, which is most of what a fleet would
# otherwise cost beyond Ansible's own work per host. Any other connection
# runs the module as usual. Module and plugin share the task's logic (in
# module_utils), so both give the same results.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import os
import shutil
import subprocess

from ansible.errors import AnsibleActionFail
from ansible.module_utils.common.arg_spec import ArgumentSpecValidator
from ansible.module_utils.errors import UnsupportedError
from ansible.module_utils.common.parameters import remove_values
from ansible.plugins.action import ActionBase
from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import connection_args

LOCAL = ('local', 'ansible.builtin.local')


def find_client(params):
    """The client named by the `client` option, else kolmarasetting-cli on the PATH."""
    client = params.get('client')
    if client:
        if not (os.path.isfile(client) and os.access(client, os.X_OK)):
            raise AnsibleActionFail('client %s is not an executable file' % client)
        return client
    client = shutil.which('kolmarasetting-cli')
    if not client:
        raise AnsibleActionFail('kolmarasetting-cli is not on the PATH; name it with the client option')
    return client


def client_runner(params):
    """run(words, extra_env) -> (rc, stdout, stderr) for the task's device.

    The password and the other secrets travel in the environment; the
    command line holds the address, the ID and the command.
    """
    client = find_client(params)
    prefix = [client, '--host', params['host'], '--id', params['admin_id'], '--timeout', str(params['timeout'])]

    def run(words, extra_env):
        env = dict(os.environ)
        env['KOLMARA_PASSWORD'] = params['password']
        env.update(extra_env or {})
        proc = subprocess.run(prefix + list(words), env=env, stdin=subprocess.DEVNULL, capture_output=True)
        return (proc.returncode, proc.stdout.decode('utf-8', 'replace'), proc.stderr.decode('utf-8', 'replace'))
    return run


class QxAction(ActionBase):
    """One task of a kolmara.qx module; subclasses name the module and give
    its options (beside the connection's) and its work."""
    TRANSFERS_FILES = False
    _supports_check_mode = True
    _supports_async = False

    MODULE = None
    VALIDATOR = None

    @staticmethod
    def options():
        """(argument_spec, rules such as required_if) beside the connection's options."""
        raise NotImplementedError

    def __init_subclass__(cls, **kwargs):
        super(QxAction, cls).__init_subclass__(**kwargs)
        # Ansible's main process loads the plugin class before it forks a
        # worker per host, so a validator built here is built once and
        # shared; building it copies and checks the whole option table,
        # which per host would cost as much as the validation itself.
        own, rules = cls.options()
        arguments = connection_args()
        arguments.update(own)
        cls.VALIDATOR = ArgumentSpecValidator(arguments, **rules)

    def validate(self):
        """(the validation's result, the task's parameters); as
        ActionBase.validate_argument_spec, over the shared validator."""
        args = self._task.args.copy()
        validation = self.VALIDATOR.validate(args)
        errors = validation.errors.errors
        if errors:
            msg = validation.errors.msg
            if isinstance(errors[0], UnsupportedError):
                msg = 'Unsupported parameters for (%s) module: %s' % (self.MODULE, msg)
            raise AnsibleActionFail(msg)
        args.update(validation.validated_parameters)
        return validation, args

    def work(self, params, run):
        """(failed, result) of the task, the client run through `run`."""
        raise NotImplementedError

    def run(self, tmp=None, task_vars=None):
        result = super(QxAction, self).run(tmp, task_vars)
        if self._connection.transport not in LOCAL:
            result.update(self._execute_module(module_name=self.MODULE, task_vars=task_vars))
            return result
        validation, params = self.validate()
        failed, outcome = self.work(params, client_runner(params))
        # As a module's exit does: a no_log value the client happened to
        # echo (a password in a message) never reaches the output.
        result.update(remove_values(outcome, validation._no_log_values))
        if failed:
            result['failed'] = True
        return result
