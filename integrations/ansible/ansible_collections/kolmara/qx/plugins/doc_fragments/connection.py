# -*- coding: utf-8 -*-
# The options with which every module of kolmara.qx reaches its device.
from __future__ import absolute_import, division, print_function

__metaclass__ = type


class ModuleDocFragment(object):
    DOCUMENTATION = r'''
options:
  host:
    description:
      - The device's address, C(ADDR[:PORT]) as kolmarasetting-cli's C(--host) takes it.
      - A name without a dot gets the DDNS suffix; the port defaults to 9502.
      - Usually C({{ qx_host }}) from the inventory.
    type: str
    required: true
  admin_id:
    description:
      - The administrator ID, usually C({{ qx_admin_id }}).
    type: str
    default: admin
  password:
    description:
      - The administrator password, usually from a vault variable.
      - Handed to the client in its environment (C(KOLMARA_PASSWORD)), never on
        its command line, and never logged.
      - Taken from the environment variable C(KOLMARA_PASSWORD) when left out.
    type: str
    required: true
  client:
    description:
      - Path of kolmarasetting-cli; by default it is looked up on the PATH.
    type: path
  timeout:
    description:
      - Seconds for the connect and for each awaited answer (the client's C(--timeout)).
    type: float
    default: 30
notes:
  - "Runs on the controller (C(connection: local)); one device per inventory host."
  - Needs kolmarasetting-cli on the controller and nothing beyond Python's
    standard library and Ansible.
'''
