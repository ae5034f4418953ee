#!/usr/bin/env python3
"""The kolmara.qx collection over a fleet of substitute devices on loopback.

Twenty devices with their sample tables, one of which refuses the login,
the administrator password a vault variable:
the playbook converges nineteen (changed), fails the twentieth with the
login window's message, changes nothing on a second run, and in check mode
with --diff shows the differences while every device's state file stays
byte for byte as it was. Facts and backups come out the same whether the
task runs the client from Ansible's worker (`connection: local`, the action
plugins) or as a module started in its own Python (any other connection).

    fleet_test.py --cli PATH --sim PATH --collections DIR
"""
import argparse
import base64
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

DEVICES = 20
REFUSING = 19  # the device whose administrator password is another
PASSWORD = 'fleet-pw'
LOGIN_REFUSED = '로그인 실패입니다. 관리자 아이디 및 비밀번호를 확인하세요.'

PLAYBOOK = '''
- hosts: qx
  gather_facts: false
  tasks:
    - name: The fleet's operators, PCs and time server
      kolmara.qx.qx_state:
        host: "{{ qx_host }}"
        admin_id: "{{ qx_admin_id }}"
        password: "{{ qx_password }}"
        client: "{{ qx_client }}"
        timeout: 20
        view_ids:
          exclusive: true
          entries:
            - {id: manager, group: 0, super_user: true}
            - {id: sales01, group: 7, name: 영업2팀}
            - {id: fleetop, group: 3, password: "{{ qx_operator_password }}", remote_control: deny}
        wol:
          entries:
            - {name: Lab PC, mac: "00-11-22-33-44-55"}
        ntp_server: "{{ qx_ntp | default('kr.pool.ntp.org') }}"
'''


INVENTORY_PLAYBOOK = '''
- hosts: qx
  gather_facts: false
  tasks:
    - name: Facts
      kolmara.qx.qx_facts:
        host: "{{ qx_host }}"
        admin_id: "{{ qx_admin_id }}"
        password: "{{ qx_password }}"
        client: "{{ qx_client }}"
    - name: What the facts hold
      ansible.builtin.copy:
        content: "{{ ansible_facts.qx | to_json }}"
        dest: "{{ qx_work }}/facts-{{ inventory_hostname }}.json"
    - name: An encrypted backup per host
      kolmara.qx.qx_backup:
        host: "{{ qx_host }}"
        admin_id: "{{ qx_admin_id }}"
        password: "{{ qx_password }}"
        client: "{{ qx_client }}"
        passphrase: "{{ qx_passphrase }}"
        dest: "{{ qx_work }}/qx-{host}.kbak"
'''


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def start_devices(sim, work):
    devices = []
    for i in range(DEVICES):
        state = work / ('device%02d.json' % i)
        password = 'another-pw' if i == REFUSING else PASSWORD
        proc = subprocess.Popen([sim, '--port', '0', '--admin-password', password, '--sample-data',
                                 '--state', str(state)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = proc.stdout.readline()  # "listening on 127.0.0.1:PORT"
        check(line.startswith('listening on 127.0.0.1:'), 'device %d did not start: %r' % (i, line))
        devices.append(dict(name='qx%02d' % i, port=int(line.rsplit(':', 1)[1]), state=state, proc=proc))
    return devices


def write_inventory(work, devices, cli):
    hosts = {d['name']: {'qx_host': '127.0.0.1:%d' % d['port']} for d in devices}
    inventory = {'qx': {'hosts': hosts, 'vars': {
        'ansible_connection': 'local',
        'ansible_python_interpreter': sys.executable,
        'qx_admin_id': 'admin',
        'qx_operator_password': 'op-secret-1',
        'qx_client': cli,
    }}}
    path = work / 'inventory.json'
    path.write_text(json.dumps(inventory))
    return path


def write_vault(work, env):
    """The administrator password as a vault variable, as a fleet keeps it."""
    secret = work / 'vault-pass'
    secret.write_text('fleet vault key\n')
    proc = subprocess.run(['ansible-vault', 'encrypt_string', '--vault-password-file', str(secret),
                           '--name', 'qx_password', PASSWORD], env=env, capture_output=True, text=True, timeout=60)
    check(proc.returncode == 0 and '$ANSIBLE_VAULT' in proc.stdout, 'ansible-vault failed: %s' % proc.stderr)
    (work / 'vault.yml').write_text(proc.stdout)
    return secret


# A connection other than `local` that still runs on the controller.
CONNECTION_PLUGINS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'connection_plugins')


def run_playbook(work, collections, inventory, extra=(), playbook_text=PLAYBOOK):
    tree = work / 'tree'
    shutil.rmtree(tree, ignore_errors=True)
    remote_tmp = work / 'ansible-tmp'
    shutil.rmtree(remote_tmp, ignore_errors=True)
    env = dict(os.environ)
    env.update({
        'ANSIBLE_COLLECTIONS_PATH': collections,
        # Debian's ansible-core has no JSON callback: the recap gives the
        # counts, the tree callback each host's result.
        'ANSIBLE_STDOUT_CALLBACK': 'ansible.builtin.default',
        'ANSIBLE_CALLBACKS_ENABLED': 'ansible.builtin.tree',
        'ANSIBLE_CALLBACK_TREE_DIR': str(tree),
        'ANSIBLE_HOME': str(work / 'ansible-home'),
        'ANSIBLE_LOCAL_TEMP': str(work / 'ansible-tmp'),
        'ANSIBLE_REMOTE_TEMP': str(remote_tmp),
        # A module that ran leaves its packed self behind: the proof of
        # which way a task took.
        'ANSIBLE_KEEP_REMOTE_FILES': '1',
        'ANSIBLE_INVENTORY_ENABLED': 'yaml',
        'ANSIBLE_CONNECTION_PLUGINS': CONNECTION_PLUGINS,
        'ANSIBLE_NOCOLOR': '1',
        'ANSIBLE_FORCE_COLOR': '0',
        'PYTHONDONTWRITEBYTECODE': '1',
    })
    playbook = work / 'site.yml'
    playbook.write_text(playbook_text)
    secret = write_vault(work, env)
    proc = subprocess.run(['ansible-playbook', '-i', str(inventory), '-f', str(DEVICES), '-e', '@%s' % (work / 'vault.yml'),
                           '--vault-password-file', str(secret), str(playbook)] + list(extra),
                          env=env, capture_output=True, text=True, timeout=300)
    stats = {}
    for line in proc.stdout.splitlines():
        match = re.match(r'^(\S+)\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)', line)
        if match:
            stats[match.group(1)] = dict(ok=int(match.group(2)), changed=int(match.group(3)),
                                         failures=int(match.group(5)))
    results = {}
    if tree.is_dir():
        for f in tree.iterdir():
            results[f.name] = json.loads(f.read_text())
    if not stats:
        raise Failure('ansible-playbook reported %d hosts (exit %d):\n%s\n%s' % (len(stats), proc.returncode,
                                                                             proc.stdout, proc.stderr))
    modules = set(re.sub(r'^AnsiballZ_|\.py$', '', f.name) for f in remote_tmp.rglob('AnsiballZ_*.py'))
    return dict(stats=stats, results=results, output=proc.stdout + proc.stderr, modules=modules)


def task_results(report):
    return report['results']


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--cli', required=True)
    parser.add_argument('--sim', required=True)
    parser.add_argument('--collections', required=True)
    args = parser.parse_args()
    if not shutil.which('ansible-playbook'):
        print('ansible-playbook is not installed (scripts/setup-deps installs ansible-core)')
        return 77
    work = pathlib.Path(tempfile.mkdtemp(prefix='qx-fleet-'))
    devices = []
    try:
        devices = start_devices(os.path.abspath(args.sim), work)
        inventory = write_inventory(work, devices, os.path.abspath(args.cli))
        converging = [d for i, d in enumerate(devices) if i != REFUSING]
        refusing = devices[REFUSING]

        # 1: nineteen converge, one fails with the login window's message.
        report = run_playbook(work, args.collections, inventory)
        stats, results = report['stats'], task_results(report)
        check(len(stats) == DEVICES, 'the recap lists %d hosts' % len(stats))
        for d in converging:
            check(stats[d['name']]['changed'] == 1 and stats[d['name']]['failures'] == 0,
                  '%s: %r %r' % (d['name'], stats[d['name']], results.get(d['name'])))
            written = results[d['name']]['written']
            check(written == ['viewid', 'wol', 'ntp_server'], '%s wrote %r' % (d['name'], written))
        check(stats[refusing['name']]['failures'] == 1, 'the refusing device: %r' % stats[refusing['name']])
        message = results[refusing['name']]['msg']
        check(message == LOGIN_REFUSED, 'the refusing device failed with %r' % message)
        check('qx_state' not in report['modules'], 'qx_state ran as a module under connection: local')
        shown = json.dumps(report, default=sorted)
        check(PASSWORD not in shown and 'op-secret-1' not in shown, 'a password reached the output')
        state = json.loads(converging[0]['state'].read_text())
        check(state['ntpServer'] == 'kr.pool.ntp.org', 'NTP server not written: %r' % state['ntpServer'])
        # The operator's password went from the task's option through the
        # client's environment into the device's table.
        # The state file leaves out trailing zero bytes; the deleted records'
        # slots are zero now, so the table may end right after the password.
        table = base64.b64decode(state['viewIds']['table']).ljust(3 * 388, b'\0')
        check(state['viewIds']['count'] == 3 and b'op-secret-1\0' in table[:3 * 388],
              'the new view ID has not got its password')

        # 2: the fleet matches; nothing changes anywhere.
        files = {d['name']: d['state'].read_bytes() for d in devices}
        report = run_playbook(work, args.collections, inventory)
        stats = report['stats']
        for d in converging:
            check(stats[d['name']]['changed'] == 0 and stats[d['name']]['failures'] == 0,
                  'second run, %s: %r' % (d['name'], stats[d['name']]))
        check(stats[refusing['name']]['failures'] == 1, 'second run, the refusing device: %r' % stats[refusing['name']])
        for d in devices:
            check(d['state'].read_bytes() == files[d['name']], 'second run rewrote %s' % d['state'])

        # 3: check mode with a diff: shown, not written.
        report = run_playbook(work, args.collections, inventory,
                              ['--check', '--diff', '-e', 'qx_ntp=time.example.org'])
        stats, results = report['stats'], task_results(report)
        for d in converging:
            check(stats[d['name']]['changed'] == 1, 'check run, %s: %r' % (d['name'], stats[d['name']]))
            # The screen shows each host's diff under its own header.
            header = '--- before: 127.0.0.1:%d (device)' % d['port']
            check(header in report['output'], 'check run, no diff for %s:\n%s' % (d['name'], report['output']))
        output = report['output']
        check(output.count('-network.ntp_server: "kr.pool.ntp.org"') == len(converging) and
              output.count('+network.ntp_server: "time.example.org"') == len(converging),
              'check run, the diffs:\n%s' % output)
        for d in devices:
            check(d['state'].read_bytes() == files[d['name']], 'check mode changed %s' % d['state'])
        # 4: facts and a backup on two of them from the worker, on two
        # others through the modules.
        report = run_playbook(work, args.collections, inventory,
                              ['--limit', 'qx00,qx01', '-e', 'qx_work=%s qx_passphrase=fleet-backup' % work],
                              INVENTORY_PLAYBOOK)
        check(not {'qx_facts', 'qx_backup'} & report['modules'],
              'under connection: local these ran as modules: %r' % report['modules'])
        for d in devices[:2]:
            check(report['stats'][d['name']]['failures'] == 0, 'facts and backup, %s:\n%s' % (d['name'],
                                                                                          report['output']))
        modules = ['-e', 'ansible_connection=qx_module_path']
        report = run_playbook(work, args.collections, inventory, ['--limit', 'qx02,qx03'] + modules)
        check(report['modules'] == {'qx_state'}, 'modules run for qx_state: %r' % report['modules'])
        for d in devices[2:4]:
            check(report['stats'][d['name']]['changed'] == 0 and report['stats'][d['name']]['failures'] == 0,
                  'qx_state as a module on the converged %s: %r\n%s' % (d['name'], report['stats'][d['name']],
                                                                         report['output']))
        report = run_playbook(work, args.collections, inventory,
                              ['--limit', 'qx02,qx03', '-e', 'qx_work=%s qx_passphrase=fleet-backup' % work] + modules,
                              INVENTORY_PLAYBOOK)
        check({'qx_facts', 'qx_backup'} <= report['modules'], 'modules run: %r' % report['modules'])
        for d in devices[2:4]:
            check(report['stats'][d['name']]['failures'] == 0, 'facts and backup as modules, %s:\n%s'
                  % (d['name'], report['output']))
        for d in devices[:4]:
            facts = json.loads((work / ('facts-%s.json' % d['name'])).read_text())
            ids = [v['id'] for v in facts['view_ids']]
            check(ids == ['manager', 'sales01', 'fleetop'], 'facts of %s: %r' % (d['name'], ids))
            check(facts['network']['ntp_server'] == 'kr.pool.ntp.org', 'facts of %s: %r' % (d['name'], facts))
            backup = work / ('qx-127.0.0.1:%d.kbak' % d['port'])
            check(backup.is_file() and b'xchacha20poly1305' in backup.read_bytes().split(b'\n')[0],
                  'no sealed backup for %s' % d['name'])
            check(b'op-secret-1' not in backup.read_bytes(), 'the backup of %s is not sealed' % d['name'])
        print('ok: %d devices converged, one refused, second run changed=0, check mode wrote nothing'
              % len(converging))
        return 0
    except Failure as failure:
        print('FAIL: %s' % failure)
        return 1
    finally:
        for d in devices:
            d['proc'].terminate()
        for d in devices:
            d['proc'].wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
