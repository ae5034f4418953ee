# -*- coding: utf-8 -*-
# The work of kolmara.qx.qx_backup, shared by the module and by its action
# plugin: the options, the client's run and the task's result.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import (
    EXIT_OK, NOT_JSON, client_answer, client_failure)


def backup_argument_spec():
    """The options of qx_backup beside the connection's, and their rules."""
    from ansible.module_utils.basic import env_fallback
    own = dict(
        dest=dict(type='path', required=True),
        passphrase=dict(type='str', no_log=True, fallback=(env_fallback, ['KOLMARA_BACKUP_PASSPHRASE'])),
        encrypt=dict(type='bool', default=True),
        force=dict(type='bool', default=False),
    )
    return own, dict(required_if=[('encrypt', True, ('passphrase',))])


def back_up(params, check_mode, run):
    """Runs `backup` through `run(words, extra_env)` -> (rc, stdout, stderr).
    Returns (failed, result). Check mode contacts no device."""
    if check_mode:
        return False, dict(changed=True, file=params['dest'].replace('{host}', params['host']))
    words = ['--json', 'backup', params['dest']]
    env = {}
    if params['encrypt']:
        # The passphrase, like the password, only in the client's environment.
        env['KOLMARA_BACKUP_PASSPHRASE'] = params['passphrase']
    else:
        words.append('--no-encrypt')
    if params['force']:
        words.append('--force')
    rc, out, err = run(words, env)
    if rc != EXIT_OK:
        return True, client_failure(rc, out, err)
    answer = client_answer(out)
    if not isinstance(answer, dict):
        return True, dict(msg=NOT_JSON, stdout=out)
    result = dict(answer)
    result['changed'] = True
    return False, result
