#!/usr/bin/python
# -*- coding: utf-8 -*-
# An encrypted backup of a Kolmara QX device on the controller, from
# `kolmarasetting-cli backup`.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: qx_backup
short_description: Back up a Kolmara QX device to an encrypted file
version_added: 1.0.0
description:
  - Writes the device's information block, network settings, view-ID and
    Wake-on-LAN tables to a backup file on the controller with
    C(kolmarasetting-cli backup), sealed with a passphrase (Argon2id and
    XChaCha20-Poly1305). C(kolmarasetting-cli restore) puts it back.
  - The file is written whole or not at all and is readable by its owner only.
author:
  - KolmaraSetting developers
extends_documentation_fragment:
  - kolmara.qx.connection
attributes:
  check_mode:
    support: full
    description: Reports that a backup would be written; contacts no device.
  diff_mode:
    support: none
    description: A backup has no before and after.
options:
  dest:
    description:
      - The backup file. C({host}) in it becomes the device's address as given
        in I(host), so that every host writes a file of its own.
    type: path
    required: true
  passphrase:
    description:
      - The passphrase that seals the file, usually a vault variable. It
        reaches the client in its environment (C(KOLMARA_BACKUP_PASSPHRASE)),
        never on its command line, and is never logged.
      - Taken from the environment variable C(KOLMARA_BACKUP_PASSPHRASE) when left out.
      - Required unless I(encrypt=false).
    type: str
  encrypt:
    description:
      - Seal the file. Without it the file holds the view IDs' passwords in plain text.
    type: bool
    default: true
  force:
    description: Replace an existing file; without it an existing file fails the task and is kept.
    type: bool
    default: false
'''

EXAMPLES = r'''
- name: Nightly backup, one file per device
  kolmara.qx.qx_backup:
    host: "{{ qx_host }}"
    admin_id: "{{ qx_admin_id }}"
    password: "{{ vault_qx_password }}"
    passphrase: "{{ vault_backup_passphrase }}"
    dest: "/srv/backups/qx-{host}-{{ ansible_date_time.date }}.kbak"
'''

RETURN = r'''
file:
  description: The file written.
  returned: success, outside check mode
  type: str
  sample: /srv/backups/qx-10.0.0.5-2026-12-13.kbak
mac_address:
  description: The device's MAC address, which a restore compares.
  returned: success, outside check mode
  type: str
view_ids:
  description: The number of view IDs saved.
  returned: success, outside check mode
  type: int
wol_entries:
  description: The number of Wake-on-LAN entries saved.
  returned: success, outside check mode
  type: int
encrypted:
  description: Whether the file is sealed.
  returned: success, outside check mode
  type: bool
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import connection_args, run_client
from ansible_collections.kolmara.qx.plugins.module_utils.qx_backup_logic import back_up, backup_argument_spec


def main():
    argument_spec = connection_args()
    options, rules = backup_argument_spec()
    argument_spec.update(options)
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True, **rules)
    failed, result = back_up(module.params, module.check_mode, lambda words, env: run_client(module, words, env))
    if failed:
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
