#!/usr/bin/env python3
"""kolmara.qx.qx_state's own work, without a device: what it writes into the
state document (never a password) and how it turns the client's changes
into Ansible's before and after.

    module_test.py COLLECTIONS_DIR
"""
import json
import os
import shutil
import sys
import unittest

try:
    import ansible  # noqa: F401
except ImportError:
    # Another Python than ansible-core's: run again under the one that
    # ansible-playbook names.
    playbook = shutil.which('ansible-playbook')
    if not playbook:
        print('ansible-core is not installed')
        sys.exit(77)
    with open(playbook) as f:
        interpreter = f.readline()[2:].strip().split()[0]
    if os.path.realpath(interpreter) == os.path.realpath(sys.executable):
        sys.exit(77)
    os.execv(interpreter, [interpreter] + sys.argv)

sys.path.insert(0, sys.argv.pop(1))
from ansible_collections.kolmara.qx.plugins.module_utils import qx_state_logic as qx_state  # noqa: E402


def params(**given):
    p = dict(view_ids=None, wol=None, ntp_server=None, network=None)
    p.update(given)
    return p


class StateDocument(unittest.TestCase):
    def test_passwords_go_to_the_environment_only(self):
        doc, env = qx_state.state_document(params(view_ids=dict(exclusive=True, entries=[
            dict(id='op1', name=None, group=3, super_user=None, password='s3cret', password_file=None,
                 password_env=None, file_transfer='deny', log_delete=None, server_control=None,
                 remote_control=None),
            dict(id='op2', name='', group=None, super_user=False, password=None, password_file='/pw',
                 password_env=None, file_transfer=None, log_delete=None, server_control=None,
                 remote_control=None),
        ])))
        self.assertNotIn('s3cret', json.dumps(doc))
        first, second = doc['view_ids']['entries']
        self.assertEqual(first, dict(id='op1', group=3, file_transfer='deny',
                                     password_env='KOLMARA_QX_VIEWID_PASSWORD_1'))
        self.assertEqual(env, {'KOLMARA_QX_VIEWID_PASSWORD_1': 's3cret'})
        # Left-out options stay out (the device keeps its values); given
        # ones, false and empty included, stay in.
        self.assertEqual(second, dict(id='op2', name='', super_user=False, password_file='/pw'))
        self.assertTrue(doc['view_ids']['exclusive'])
        self.assertEqual((doc['format'], doc['version']), ('kolmarasetting-state', 1))

    def test_a_relative_password_file_is_refused(self):
        # The client would look for it beside the module's temporary document.
        with self.assertRaisesRegex(ValueError, r'view_ids entry 1 \(op1\): password_file must be an absolute path'):
            qx_state.state_document(params(view_ids=dict(exclusive=False, entries=[
                dict(id='op1', name=None, group=None, super_user=None, password=None, password_file='pw.txt',
                     password_env=None, file_transfer=None, log_delete=None, server_control=None,
                     remote_control=None)])))

    def test_sections_left_out_are_not_in_the_document(self):
        doc, env = qx_state.state_document(params(ntp_server='', network=dict(
            ip=None, netmask=None, gateway=None, dhcp=None, upnp=True, web_server_off=None,
            tcp_control_port=None, relay_port=9601, web_server_port=None, web_ssl_port=None)))
        self.assertEqual(doc, {'format': 'kolmarasetting-state', 'version': 1, 'ntp_server': '',
                               'network': {'upnp': True, 'relay_port': 9601}})
        self.assertEqual(env, {})


class Diff(unittest.TestCase):
    def test_before_and_after_from_the_change_objects(self):
        before, after = qx_state.diff_lines([
            dict(section='viewid', change='changed', id='sales01',
                 fields=dict(group=dict(before=1, after=7), name=dict(before='영업부', after='영업2팀'))),
            dict(section='viewid', change='removed', id='guest'),
            dict(section='wol', change='added', name='Lab PC'),
            dict(section='network', change='changed', field='ntp_server', before='a', after='b'),
        ])
        self.assertEqual(before, 'viewid[sales01].group: 1\nviewid[sales01].name: "영업부"\n'
                                 'viewid[guest]: present\nnetwork.ntp_server: "a"\n')
        self.assertEqual(after, 'viewid[sales01].group: 7\nviewid[sales01].name: "영업2팀"\n'
                                'wol[Lab PC]: present\nnetwork.ntp_server: "b"\n')

    def test_nothing_changed_nothing_shown(self):
        self.assertEqual(qx_state.diff_lines([]), ('', ''))


if __name__ == '__main__':
    unittest.main()
