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

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kolmara.qx.plugins.module_utils.qx_client import connection_args, run_client
from ansible_collections.kolmara.qx.plugins.module_utils.qx_state_logic import converge, state_argument_spec


def main():
    argument_spec = connection_args()
    argument_spec.update(state_argument_spec())
    module = AnsibleModule(argument_spec=argument_spec, supports_check_mode=True)
    failed, result = converge(module.params, module.check_mode, module._diff,
                              lambda words, env: run_client(module, words, env))
    if failed:
        module.fail_json(**result)
    module.exit_json(**result)


if __name__ == '__main__':
    main()
