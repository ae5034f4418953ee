#!/usr/bin/env python3
"""kolmara.qx's own work, without a device: what qx_state writes into the
state document (never a password) and how it turns the client's changes
into Ansible's before and after; what qx_facts and qx_backup make of the
client's answers; and that a secret the client echoes is masked whichever
way a task runs (from the worker or as a module).

    module_test.py COLLECTIONS_DIR
"""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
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

COLLECTIONS = os.path.abspath(sys.argv.pop(1))
sys.path.insert(0, COLLECTIONS)
from ansible_collections.kolmara.qx.plugins.module_utils import qx_backup_logic as qx_backup  # noqa: E402
from ansible_collections.kolmara.qx.plugins.module_utils import qx_facts_logic as qx_facts  # noqa: E402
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


class Client(object):
    """A stand-in for the client's runs: answers in turn, records the calls."""

    def __init__(self, *answers):
        self.answers = list(answers)
        self.calls = []

    def __call__(self, words, env):
        self.calls.append((list(words), dict(env or {})))
        return self.answers.pop(0)


FACTS = {'info': {'device_name': 'QXPB4K'}, 'network': {'ntp_server': 'pool.ntp.org'}, 'view_ids': [], 'wol': []}
LOGIN = '로그인 실패입니다. 관리자 아이디 및 비밀번호를 확인하세요.'


class Facts(unittest.TestCase):
    def test_answers(self):
        cases = [
            # (as_state, the client's answers, failed, what the result holds)
            (False, [(0, json.dumps(FACTS), '')], False,
             dict(changed=False, ansible_facts=dict(qx=FACTS))),
            (True, [(0, json.dumps(FACTS), ''), (0, '{"format": "kolmarasetting-state", "version": 1}', '')], False,
             dict(changed=False, ansible_facts=dict(qx=FACTS), state={'format': 'kolmarasetting-state', 'version': 1})),
            # The message is the client's last line.
            (False, [(4, '', 'connecting 10.0.0.5\n%s\n' % LOGIN)], True,
             dict(msg=LOGIN, rc=4, stdout='', stderr='connecting 10.0.0.5\n%s\n' % LOGIN)),
            (False, [(3, '', '')], True,
             dict(msg='kolmarasetting-cli ended with exit status 3', rc=3, stdout='', stderr='')),
            (False, [(0, 'not json', '')], True,
             dict(msg='kolmarasetting-cli did not answer with JSON', stdout='not json')),
            (False, [(0, '[1, 2]', '')], True,
             dict(msg='kolmarasetting-cli did not answer with JSON', stdout='[1, 2]')),
            # The second run failing fails the task; no half result.
            (True, [(0, json.dumps(FACTS), ''), (3, '', 'timed out\n')], True,
             dict(msg='timed out', rc=3, stdout='', stderr='timed out\n')),
        ]
        for as_state, answers, failed, result in cases:
            with self.subTest(as_state=as_state, answers=answers):
                client = Client(*answers)
                self.assertEqual(qx_facts.gather(dict(as_state=as_state), client), (failed, result))
                self.assertEqual(client.calls[0], (['--json', 'facts'], {}))
                self.assertEqual(client.answers, [])


class Backup(unittest.TestCase):
    ANSWER = dict(file='/b/qx-10.0.0.5.kbak', mac_address='00:1a:2b:3c:4d:5e', view_ids=3, wol_entries=1,
                  encrypted=True)

    def params(self, **given):
        p = dict(host='10.0.0.5', dest='/b/qx-{host}.kbak', passphrase='pp-1', encrypt=True, force=False)
        p.update(given)
        return p

    def test_the_client_run(self):
        cases = [
            # (options, the words the client gets, its environment)
            (dict(), ['--json', 'backup', '/b/qx-{host}.kbak'], {'KOLMARA_BACKUP_PASSPHRASE': 'pp-1'}),
            (dict(force=True), ['--json', 'backup', '/b/qx-{host}.kbak', '--force'],
             {'KOLMARA_BACKUP_PASSPHRASE': 'pp-1'}),
            (dict(encrypt=False, passphrase=None), ['--json', 'backup', '/b/qx-{host}.kbak', '--no-encrypt'], {}),
        ]
        for options, words, env in cases:
            with self.subTest(options=options):
                client = Client((0, json.dumps(self.ANSWER), ''))
                failed, result = qx_backup.back_up(self.params(**options), False, client)
                self.assertFalse(failed)
                self.assertEqual(result, dict(self.ANSWER, changed=True))
                self.assertEqual(client.calls, [(words, env)])
                self.assertNotIn('pp-1', json.dumps(words))

    def test_check_mode_contacts_no_device(self):
        client = Client()
        self.assertEqual(qx_backup.back_up(self.params(), True, client),
                         (False, dict(changed=True, file='/b/qx-10.0.0.5.kbak')))
        self.assertEqual(client.calls, [])

    def test_a_refusal_fails_with_the_clients_message(self):
        failed, result = qx_backup.back_up(self.params(), False,
                                           Client((1, '', '/b/qx-10.0.0.5.kbak exists; give --force\n')))
        self.assertTrue(failed)
        self.assertEqual(result['msg'], '/b/qx-10.0.0.5.kbak exists; give --force')
        self.assertNotIn('changed', result)


ECHOING_CLIENT = '''#!/bin/sh
echo "refused the password $KOLMARA_PASSWORD" >&2
exit 4
'''

# Each task fails; the tree callback keeps each host's last result, so the
# playbook is run once per task.
TASKS = {
    'echoed_password': '''
      kolmara.qx.qx_facts:
        host: 127.0.0.1:9
        password: "{{ secret }}"
        client: "{{ client }}"
''',
    'unknown_option': '''
      kolmara.qx.qx_backup:
        host: 127.0.0.1:9
        password: "{{ secret }}"
        client: "{{ client }}"
        dest: /nonexistent/qx.kbak
        passphrase: "{{ secret }}"
        colour: red
''',
    'missing_option': '''
      kolmara.qx.qx_state:
        password: "{{ secret }}"
        client: "{{ client }}"
        ntp_server: pool.ntp.org
''',
    'bad_value': '''
      kolmara.qx.qx_state:
        host: 127.0.0.1:9
        password: "{{ secret }}"
        client: "{{ client }}"
        wol:
          entries:
            - {name: NAS}
''',
}


class BothWays(unittest.TestCase):
    """A task fails alike whether it runs from the worker (connection:
    local, the action plugins) or as a module in its own Python (any other
    connection): the same message, and a password the client echoes is
    masked, as a module's own exit masks it."""

    @classmethod
    def setUpClass(cls):
        cls.work = pathlib.Path(tempfile.mkdtemp(prefix='qx-both-ways-'))
        client = cls.work / 'client'
        client.write_text(ECHOING_CLIENT)
        client.chmod(0o700)
        (cls.work / 'inventory.json').write_text(json.dumps({'qx': {'hosts': {
            'worker': {'ansible_connection': 'local'},
            'module': {'ansible_connection': 'qx_module_path'}},
            'vars': {'ansible_python_interpreter': sys.executable, 'client': str(client)}}}))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(str(cls.work), True)

    def run_task(self, task):
        tree = self.work / 'tree'
        shutil.rmtree(str(tree), True)
        playbook = self.work / 'site.yml'
        playbook.write_text('- hosts: all\n  gather_facts: false\n  tasks:\n    - ' + task.lstrip())
        env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=COLLECTIONS, ANSIBLE_HOME=str(self.work / 'home'),
                   ANSIBLE_LOCAL_TEMP=str(self.work / 'tmp'), ANSIBLE_REMOTE_TEMP=str(self.work / 'tmp'),
                   ANSIBLE_CONNECTION_PLUGINS=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                           'connection_plugins'),
                   ANSIBLE_STDOUT_CALLBACK='ansible.builtin.default', ANSIBLE_NOCOLOR='1',
                   ANSIBLE_CALLBACKS_ENABLED='ansible.builtin.tree', ANSIBLE_CALLBACK_TREE_DIR=str(tree))
        proc = subprocess.run(['ansible-playbook', '-i', str(self.work / 'inventory.json'),
                               '-e', 'secret=pw-4f9e1c', str(playbook)],
                              env=env, capture_output=True, text=True, timeout=120)
        output = proc.stdout + proc.stderr
        results = dict((host, json.loads((tree / host).read_text())) for host in ('worker', 'module')
                       if (tree / host).is_file())
        self.assertEqual(sorted(results), ['module', 'worker'], output)
        return output, results['worker'], results['module']

    def test_failures(self):
        cases = [
            # (task, the message's start)
            ('echoed_password', 'refused the password ********'),
            ('unknown_option', 'Unsupported parameters for (kolmara.qx.qx_backup) module: colour.'),
            ('missing_option', 'missing required arguments: host'),
            ('bad_value', 'missing required arguments: mac found in wol -> entries'),
        ]
        for name, message in cases:
            with self.subTest(name):
                output, worker, module = self.run_task(TASKS[name])
                self.assertNotIn('pw-4f9e1c', output)
                for host, result in (('worker', worker), ('module', module)):
                    self.assertIn('fatal: [%s]: FAILED!' % host, output)
                    self.assertTrue(result['msg'].startswith(message), result['msg'])
                self.assertEqual(worker['msg'], module['msg'])


if __name__ == '__main__':
    unittest.main()
