#!/usr/bin/python
# -*- coding: utf-8 -*-
# The device's information, settings and tables as ansible_facts.qx, from
# `kolmarasetting-cli facts`.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r'''
---
module: qx_facts
short_description: Gather the facts of a Kolmara QX device
version_added: 1.0.0
description:
  - Reads the device's information block, network settings, view IDs and
    Wake-on-LAN table with C(kolmarasetting-cli facts) and sets them as
    C(ansible_facts.qx).
  - View IDs come without passwords and without digests.
author:
  - KolmaraSetting developers
extends_documentation_fragment:
  - kolmara.qx.connection
attributes:
  check_mode:
    support: full
    description: Reads only; runs the same in check mode.
  diff_mode:
    support: none
    description: Changes nothing, so there is nothing to show.
options:
  as_state:
    description:
      - Also return the device as a state document for M(kolmara.qx.qx_state)
        or C(kolmarasetting-cli apply) (passwords left out), in C(state).
    type: bool
    default: false
'''

EXAMPLES = r'''
- name: Gather the device's facts
  kolmara.qx.qx_facts:
    host: "{{ qx_host }}"
    admin_id: "{{ qx_admin_id }}"
    password: "{{ vault_qx_password }}"

- name: Show its firmware and how many view IDs it holds
  ansible.builtin.debug:
    msg: "{{ ansible_facts.qx.info.firmware_version }}: {{ ansible_facts.qx.view_ids | length }} view IDs"
'''

RETURN = r'''
ansible_facts:
  description: The device's facts under C(qx).
  returned: always
  type: dict
  contains:
    qx:
      description:
        - C(info) (as C(info --json)), C(network) (as C(network show --json)),
          C(view_ids) (id, name, group, super_user and the four prohibitions)
          and C(wol) (name, mac).
      type: dict
      returned: always
      sample:
        info: {firmware_version: 3.2.7, device_name: QXPB4K, mac_address: "00:1a:2b:3c:4d:5e", max_view_id: 10}
        network: {ip: 192.168.0.50, dhcp: false, ntp_server: pool.ntp.org}
        view_ids: [{id: manager, name: 김민수, group: 0, super_user: true, no_file_transfer: false}]
        wol: [{name: NAS, mac: "d8:50:e6:7a:10:02"}]
state:
  description: The device as a state document (format C(kolmarasetting-state), version 1).
  returned: when I(as_state=true)
  type: dict
'''

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import connection_args, run_client
from ansible_collections.kolmara.qx.plugins.module_utils.qx_facts_logic import facts_argument_spec, gather


def main():
    argument_spec = connection_args()
    argument_spec.update(facts_argument_spec())
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    failed, result = gather(module.params, lambda words, env: run_client(module, words, env))
    if failed:
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
