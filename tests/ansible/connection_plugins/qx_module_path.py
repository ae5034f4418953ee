# The controller's own shell under another name: kolmara.qx's action plugins
# run the client in the worker only under `local`, so a host on this
# connection takes the way every other connection takes, the module packed
# and started in a Python of its own, and the fleet test covers both.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = '''
    name: qx_module_path
    short_description: the local connection under another name, for tests
    description:
        - Runs on the controller like C(local); only its name differs.
    author: KolmaraSetting developers
    extends_documentation_fragment:
        - connection_pipelining
'''

from ansible.plugins.connection.local import Connection as LocalConnection


class Connection(LocalConnection):
    transport = 'qx_module_path'
