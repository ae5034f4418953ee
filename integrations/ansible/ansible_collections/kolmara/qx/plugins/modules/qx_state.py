#!/usr/bin/python
# -*- coding: utf-8 -*-
# Converges a Kolmara QX device to the state given as options, through
# `kolmarasetting-cli apply`: the client checks every entry with the
# configuration pages' rules and writes only what differs.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: qx_state
short_description: Converge a Kolmara QX device to a declared state
version_added: 1.0.0
description:
  - Makes a Kolmara QX device hold the view IDs, Wake-on-LAN entries, NTP
    server and network settings given as options, by running
    C(kolmarasetting-cli apply) with a state document built from them.
  - Every entry is checked with the configuration pages' rules (lengths,
    characters, duplicates, the device's capacity, the MAC address rule)
    before anything is written; one refused entry fails the task with the
    page's message and the device is left as it was.
  - With nothing to change nothing is written and the task reports
    C(changed=false).
  - Sections left out are not touched.
author:
  - KolmaraSetting developers
extends_documentation_fragment:
  - kolmara.qx.connection
attributes:
  check_mode:
    support: full
    description: Computes and reports the changes; the device is not written.
  diff_mode:
    support: full
    description: Shows the changed fields, the device now as C(before) and once applied as C(after).
options:
  view_ids:
    description:
      - The view IDs. Matched by C(id); existing ones keep their place in the
        device's table, new ones are appended.
    type: dict
    suboptions:
      entries:
        description:
          - One item per view ID. Options left out keep the device's value on
            an existing view ID; on a new one they are off or C(allow), and a
            C(group) and a password are required (the page's rules).
        type: list
        elements: dict
        default: []
        suboptions:
          id:
            description: The login ID, 1 to 36 letters and digits.
            type: str
            required: true
          name:
            description: The display name, at most 79 bytes of UTF-8.
            type: str
          group:
            description: The group number, 0 to 100.
            type: int
          super_user:
            description: Whether the view ID is a super user.
            type: bool
          file_transfer:
            description: File transfer.
            type: str
            choices: [allow, deny]
          log_delete:
            description: Deleting logs.
            type: str
            choices: [allow, deny]
          server_control:
            description: Operating the server.
            type: str
            choices: [allow, deny]
          remote_control:
            description: Remote control.
            type: str
            choices: [allow, deny]
          password:
            description:
              - The password, usually a vault variable. It reaches the client
                through its environment, never in a file or on a command line.
              - Changed on the device only when the device's digest differs.
            type: str
          password_file:
            description: An absolute path of a file on the controller whose first line is the password.
            type: path
          password_env:
            description: An environment variable on the controller that holds the password.
            type: str
      exclusive:
        description: Delete the view IDs that are not listed.
        type: bool
        default: false
  wol:
    description: The Wake-on-LAN table. Entries are matched by C(name).
    type: dict
    suboptions:
      entries:
        description: One item per PC.
        type: list
        elements: dict
        default: []
        suboptions:
          name:
            description: The PC's name, stored as given.
            type: str
            required: true
          mac:
            description: The MAC address, six groups separated by C(:) or C(-).
            type: str
            required: true
      exclusive:
        description: Delete the entries that are not listed.
        type: bool
        default: false
  ntp_server:
    description: The NTP server, at most 39 bytes; an empty text clears it.
    type: str
  network:
    description:
      - The network settings, the settable fields of C(network show --json).
      - A change makes the device reboot; it is written last, and only with
        I(allow_reboot=true).
    type: dict
    suboptions:
      ip:
        description: The IP address (not with I(dhcp=true)).
        type: str
      netmask:
        description: The network mask (not with I(dhcp=true)).
        type: str
      gateway:
        description: The default gateway (not with I(dhcp=true)).
        type: str
      dhcp:
        description: Take the address by DHCP.
        type: bool
      upnp:
        description: UPnP.
        type: bool
      web_server_off:
        description: Switch the device's web server off.
        type: bool
      tcp_control_port:
        description: The TCP control port (0 means 9500).
        type: int
      relay_port:
        description: The relay port (0 means 9501).
        type: int
      web_server_port:
        description: The web server port (0 means 80).
        type: int
      web_ssl_port:
        description: The web SSL port (0 means 443).
        type: int
  allow_reboot:
    description:
      - Write changed network settings, after which the device reboots.
        Without it a network change fails the task before anything is written.
    type: bool
    default: false
'''

EXAMPLES = r'''
- name: The office's operators and PCs
  kolmara.qx.qx_state:
    host: "{{ qx_host }}"
    admin_id: "{{ qx_admin_id }}"
    password: "{{ vault_qx_password }}"
    view_ids:
      exclusive: true
      entries:
        - id: manager
          group: 0
          super_user: true
          password: "{{ vault_manager_password }}"
        - id: sales01
          name: 영업부
          group: 1
          log_delete: deny
          password: "{{ vault_sales_password }}"
    wol:
      entries:
        - name: NAS
          mac: d8:50:e6:7a:10:02
    ntp_server: kr.pool.ntp.org

- name: Ports, with the reboot that they need
  kolmara.qx.qx_state:
    host: "{{ qx_host }}"
    admin_id: "{{ qx_admin_id }}"
    password: "{{ vault_qx_password }}"
    network:
      relay_port: 9601
      upnp: false
    allow_reboot: true
'''

RETURN = r'''
changed:
  description: Whether the device differed from the declared state (and, outside check mode, was written).
  returned: always
  type: bool
changes:
  description:
    - The differences as the client's C(diff) reports them, one object per
      changed entry or network field, with C(section) (C(viewid), C(wol) or
      C(network)), C(change) (C(added), C(removed) or C(changed)), C(id) or
      C(name) or C(field), and the C(before) and C(after) values. Passwords
      are shown as C((hidden)) and C((changed)).
  returned: always
  type: list
  elements: dict
  sample:
    - section: viewid
      change: changed
      id: sales01
      fields:
        group:
          before: 1
          after: 7
written:
  description: The parts written to the device, of C(viewid), C(wol), C(ntp_server) and C(network).
  returned: always
  type: list
  elements: str
  sample: [viewid, ntp_server]
'''

import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import (
    EXIT_OK, connection_args, fail_from_client, parse_json, run_client)

PROHIBITIONS = ('file_transfer', 'log_delete', 'server_control', 'remote_control')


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


def main():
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
    argument_spec = connection_args()
    argument_spec.update(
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
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)

    try:
        doc, secrets = state_document(module.params)
    except ValueError as e:
        module.fail_json(msg=str(e))
    # The document holds no secret, yet it is the device's configuration:
    # readable by its owner only, removed whatever happens.
    fd, path = tempfile.mkstemp(prefix='qx-state-', suffix='.json')
    try:
        with os.fdopen(fd, 'w') as f:
            json.dump(doc, f, ensure_ascii=False)
        words = ['--json', 'apply', path]
        if module.check_mode:
            words.append('--check')
        if module.params['allow_reboot']:
            words.append('--yes')
        rc, out, err = run_client(module, words, secrets)
    finally:
        os.unlink(path)

    if rc != EXIT_OK:
        if rc == 2 and 'give --yes' in (err or ''):
            module.fail_json(msg='the network settings differ and the device reboots when they are written: '
                                 'set allow_reboot: true', rc=rc, stderr=err)
        # A refusal after some writes still prints what was written.
        extra = {}
        if out.strip():
            try:
                extra = dict(json.loads(out.strip().splitlines()[-1]))
            except ValueError:
                pass
        fail_from_client(module, rc, out, err, **extra)
    result = parse_json(module, out)
    response = dict(changed=bool(result['changed']), changes=result['changes'], written=result['written'])
    if module._diff:
        before, after = diff_lines(result['changes'])
        response['diff'] = dict(before=before, after=after,
                                before_header='%s (device)' % module.params['host'],
                                after_header='%s (declared)' % module.params['host'])
    module.exit_json(**response)


if __name__ == '__main__':
    main()
