# -*- coding: utf-8 -*-
# The work of kolmara.qx.qx_state, shared by the module and by its action
# plugin (which runs it on the controller without a module process): the
# options, the state document built from them, the client's run and
# Ansible's before and after from the client's changes.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import os
import tempfile

from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import NOT_JSON, client_answer, client_failure

PROHIBITIONS = ('file_transfer', 'log_delete', 'server_control', 'remote_control')


def state_argument_spec():
    """The options of qx_state beside the connection's."""
    entry_options = dict(
        id=dict(type='str', required=True),
        name=dict(type='str'),
        group=dict(type='int'),
        super_user=dict(type='bool'),
        password=dict(type='str', no_log=True),
        password_file=dict(type='path'),
        password_env=dict(type='str', no_log=False),
    )
    for p in PROHIBITIONS:
        entry_options[p] = dict(type='str', choices=['allow', 'deny'])
    return dict(
        view_ids=dict(type='dict', options=dict(
            entries=dict(type='list', elements='dict', default=[], options=entry_options,
                         mutually_exclusive=[('password', 'password_file', 'password_env')]),
            exclusive=dict(type='bool', default=False))),
        wol=dict(type='dict', options=dict(
            entries=dict(type='list', elements='dict', default=[], options=dict(
                name=dict(type='str', required=True),
                mac=dict(type='str', required=True))),
            exclusive=dict(type='bool', default=False))),
        ntp_server=dict(type='str'),
        network=dict(type='dict', options=dict(
            ip=dict(type='str'), netmask=dict(type='str'), gateway=dict(type='str'),
            dhcp=dict(type='bool'), upnp=dict(type='bool'), web_server_off=dict(type='bool'),
            tcp_control_port=dict(type='int'), relay_port=dict(type='int'),
            web_server_port=dict(type='int'), web_ssl_port=dict(type='int'))),
        allow_reboot=dict(type='bool', default=False),
    )


def state_document(params):
    """The client's state document and the secrets for its environment."""
    doc = {'format': 'kolmarasetting-state', 'version': 1}
    env = {}
    if params['view_ids'] is not None:
        entries = []
        for number, e in enumerate(params['view_ids']['entries'] or [], start=1):
            entry = dict((k, v) for k, v in e.items() if v is not None and k != 'password')
            # The client takes a relative path beside the document, which
            # here is a temporary file: the path would name another file.
            if entry.get('password_file') and not os.path.isabs(entry['password_file']):
                raise ValueError('view_ids entry %d (%s): password_file must be an absolute path'
                                 % (number, e['id']))
            if e.get('password') is not None:
                # The document names the variable; the password itself
                # goes only into the client's environment.
                name = 'KOLMARA_QX_VIEWID_PASSWORD_%d' % number
                env[name] = e['password']
                entry.pop('password_file', None)
                entry['password_env'] = name
            entries.append(entry)
        doc['view_ids'] = {'entries': entries, 'exclusive': bool(params['view_ids']['exclusive'])}
    if params['wol'] is not None:
        doc['wol'] = {'entries': [{'name': e['name'], 'mac': e['mac']} for e in params['wol']['entries'] or []],
                      'exclusive': bool(params['wol']['exclusive'])}
    if params['ntp_server'] is not None:
        doc['ntp_server'] = params['ntp_server']
    if params['network'] is not None:
        doc['network'] = dict((k, v) for k, v in params['network'].items() if v is not None)
    return doc, env


def diff_lines(changes):
    """Ansible's before/after texts from the client's change objects."""
    before, after = [], []
    for c in changes:
        section = c.get('section')
        if section == 'network':
            before.append('network.%s: %s' % (c['field'], json.dumps(c.get('before'), ensure_ascii=False)))
            after.append('network.%s: %s' % (c['field'], json.dumps(c.get('after'), ensure_ascii=False)))
            continue
        key = c.get('id', c.get('name'))
        if c['change'] == 'added':
            after.append('%s[%s]: present' % (section, key))
        elif c['change'] == 'removed':
            before.append('%s[%s]: present' % (section, key))
        else:
            for field, values in sorted((c.get('fields') or {}).items()):
                before.append('%s[%s].%s: %s' % (section, key, field,
                                                 json.dumps(values.get('before'), ensure_ascii=False)))
                after.append('%s[%s].%s: %s' % (section, key, field,
                                                json.dumps(values.get('after'), ensure_ascii=False)))
    return ''.join(line + '\n' for line in before), ''.join(line + '\n' for line in after)


def converge(params, check_mode, want_diff, run):
    """Runs `apply` through `run(words, extra_env)` -> (rc, stdout, stderr).

    Returns (failed, result): the task's result either way.
    """
    try:
        doc, secrets = state_document(params)
    except ValueError as e:
        return True, dict(msg=str(e))
    # The document holds no secret, yet it is the device's configuration:
    # readable by its owner only, removed whatever happens.
    fd, path = tempfile.mkstemp(prefix='qx-state-', suffix='.json')
    try:
        with os.fdopen(fd, 'w') as f:
            json.dump(doc, f, ensure_ascii=False)
        words = ['--json', 'apply', path]
        if check_mode:
            words.append('--check')
        if params['allow_reboot']:
            words.append('--yes')
        rc, out, err = run(words, secrets)
    finally:
        os.unlink(path)

    if rc != 0:
        if rc == 2 and 'give --yes' in (err or ''):
            return True, dict(msg='the network settings differ and the device reboots when they are written: '
                                  'set allow_reboot: true', rc=rc, stderr=err)
        # A refusal after some writes still prints what was written.
        result = {}
        if (out or '').strip():
            try:
                result = dict(json.loads(out.strip().splitlines()[-1]))
            except ValueError:
                pass
        result.update(client_failure(rc, out, err))
        return True, result
    answer = client_answer(out)
    if not isinstance(answer, dict):
        return True, dict(msg=NOT_JSON, stdout=out)
    result = dict(changed=bool(answer['changed']), changes=answer['changes'], written=answer['written'])
    if want_diff:
        before, after = diff_lines(answer['changes'])
        result['diff'] = dict(before=before, after=after,
                              before_header='%s (device)' % params['host'],
                              after_header='%s (declared)' % params['host'])
    return False, result
