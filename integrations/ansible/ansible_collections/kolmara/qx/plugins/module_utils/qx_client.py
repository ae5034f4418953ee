# -*- coding: utf-8 -*-
# Runs kolmarasetting-cli for the modules of kolmara.qx: finds the client,
# hands it the password through its environment (never its command line)
# and reads its JSON answer. Standard library and Ansible only.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os

# Exit statuses of the client.
EXIT_OK = 0
EXIT_REFUSED = 1
EXIT_USAGE = 2
EXIT_CONNECTION = 3
EXIT_LOGIN = 4

def connection_args():
    """The options every module of the collection takes, for its argument_spec."""
    from ansible.module_utils.basic import env_fallback
    return dict(
        host=dict(type='str', required=True),
        admin_id=dict(type='str', default='admin'),
        # From a vault variable or KOLMARA_PASSWORD; handed on in the
        # client's environment.
        password=dict(type='str', required=True, no_log=True, fallback=(env_fallback, ['KOLMARA_PASSWORD'])),
        client=dict(type='path'),
        timeout=dict(type='float', default=30.0),
    )


def find_client(module):
    """The client named by the `client` option, else kolmarasetting-cli on the PATH."""
    given = module.params.get('client')
    if given:
        if not (os.path.isfile(given) and os.access(given, os.X_OK)):
            module.fail_json(msg='client %s is not an executable file' % given)
        return given
    return module.get_bin_path('kolmarasetting-cli', required=True)


def run_client(module, words, extra_env=None):
    """Runs the client on the module's device; returns (rc, stdout, stderr).

    The password and any other secrets travel in the environment; the
    command line holds only the address, the ID and the command.
    """
    p = module.params
    args = [find_client(module), '--host', p['host'], '--id', p['admin_id'],
            '--timeout', str(p['timeout'])] + list(words)
    env = {'KOLMARA_PASSWORD': p['password']}
    if extra_env:
        env.update(extra_env)
    # environ_update keeps the rest of the controller's environment (the
    # code page override, a password_env the state names).
    return module.run_command(args, environ_update=env, check_rc=False)


def client_failure(rc, stdout, stderr):
    """A failed task's result from the client's run: its message is the last
    line the client wrote, the page's or the window's text."""
    lines = [line for line in (stderr or '').splitlines() if line.strip()]
    msg = lines[-1] if lines else 'kolmarasetting-cli ended with exit status %d' % rc
    return dict(msg=msg, rc=rc, stderr=stderr, stdout=stdout)


def client_answer(stdout):
    """The client's JSON answer, or None when it printed something else."""
    try:
        return json.loads(stdout)
    except ValueError:
        return None


NOT_JSON = 'kolmarasetting-cli did not answer with JSON'
