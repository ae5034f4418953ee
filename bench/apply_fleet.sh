#!/usr/bin/env bash
# apply of one state file over a fleet of substitute devices, two ways:
#   kolmarasetting-cli --hosts FILE --parallel 32 apply STATE
#   ansible-playbook -f 32 with kolmara.qx.qx_state
# each on a fresh fleet (first run: every device changes) and again on the
# converged fleet (second run: nothing may be written), beside the baseline
# kolmarasetting-cli --hosts FILE --parallel 32 facts (and, for the Ansible
# path, a playbook of kolmara.qx.qx_facts over the same devices).
#
# Reports per run: wall time; the share of it spent outside the device
# exchanges, 1 - (sum of the devices' session seconds / parallel) / wall,
# where the session seconds are what --hosts measures per device
# (connect, login, requests and answers); the controller's peak memory, the
# resident memory of every process the run started added up (sampled every
# 50 ms); and for the second runs whether any device's state file changed.
#
# Needs a build (BUILD_DIR, default build) and ansible-core. Never part of
# the tests: it starts 200 device processes and takes minutes.
#   bench/apply_fleet.sh
# BENCH_DEVICES (200), BENCH_PARALLEL (32), BENCH_REPLY_DELAY_MS (0: loopback
# as it is; 20 adds a far-away device's delay to every reply).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
devices=${BENCH_DEVICES:-200}
parallel=${BENCH_PARALLEL:-32}
delay=${BENCH_REPLY_DELAY_MS:-0}
build=${BUILD_DIR:-build}
cli=$root/$build/cli/kolmarasetting-cli
sim=$root/$build/device/kolmara-qx-sim
[ -x "$cli" ] && [ -x "$sim" ] || { echo "build $build first (kolmarasetting-cli, kolmara-qx-sim)"; exit 2; }
command -v ansible-playbook >/dev/null || { echo "ansible-playbook is missing (scripts/setup-deps)"; exit 2; }

work=$(mktemp -d)
sims=()
stop_fleet() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
  sims=()
}
trap 'stop_fleet; rm -rf "$work"' EXIT
export KOLMARA_PASSWORD=bench-pw KOLMARA_ANSI_CODEPAGE=
export BENCH_OP_PW=op-secret-1

# A fresh fleet with the sample tables; the hosts file and the inventory.
start_fleet() {
  rm -f "$work"/dev*.json "$work"/sim*.out "$work/hosts"
  for i in $(seq -w 1 "$devices"); do
    "$sim" --port 0 --admin-password bench-pw --sample-data --state "$work/dev$i.json" \
      --reply-delay-ms "$delay" --login-timeout 300 >"$work/sim$i.out" 2>/dev/null &
    sims+=($!)
  done
  local hosts=() i port
  for i in $(seq -w 1 "$devices"); do
    for _ in $(seq 100); do grep -q listening "$work/sim$i.out" 2>/dev/null && break; sleep 0.05; done
    port=$(sed -n 's/^listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/sim$i.out")
    [ -n "$port" ] || { echo "device $i did not start"; exit 1; }
    echo "127.0.0.1:$port" >>"$work/hosts"
    hosts+=("\"qx$i\": {\"qx_host\": \"127.0.0.1:$port\"}")
  done
  local IFS=,
  cat >"$work/inventory.json" <<EOF
{"qx": {"hosts": {${hosts[*]}}, "vars": {"ansible_connection": "local",
  "ansible_python_interpreter": "$(command -v python3)", "qx_admin_id": "admin",
  "qx_password": "bench-pw", "qx_client": "$cli"}}}
EOF
}

cat >"$work/state.json" <<'EOF'
{"format": "kolmarasetting-state", "version": 1,
 "view_ids": {"exclusive": true, "entries": [
   {"id": "manager", "group": 0, "super_user": true},
   {"id": "sales01", "group": 7, "name": "영업2팀"},
   {"id": "fleetop", "group": 3, "password_env": "BENCH_OP_PW", "remote_control": "deny"}]},
 "wol": {"entries": [{"name": "Lab PC", "mac": "00-11-22-33-44-55"}]},
 "ntp_server": "kr.pool.ntp.org"}
EOF
cat >"$work/site.yml" <<'EOF'
- hosts: qx
  gather_facts: false
  tasks:
    - kolmara.qx.qx_state:
        host: "{{ qx_host }}"
        admin_id: "{{ qx_admin_id }}"
        password: "{{ qx_password }}"
        client: "{{ qx_client }}"
        view_ids:
          exclusive: true
          entries:
            - {id: manager, group: 0, super_user: true}
            - {id: sales01, group: 7, name: 영업2팀}
            - {id: fleetop, group: 3, password_env: BENCH_OP_PW, remote_control: deny}
        wol:
          entries:
            - {name: Lab PC, mac: "00-11-22-33-44-55"}
        ntp_server: kr.pool.ntp.org
EOF
cat >"$work/facts.yml" <<'EOF'
- hosts: qx
  gather_facts: false
  tasks:
    - kolmara.qx.qx_facts:
        host: "{{ qx_host }}"
        admin_id: "{{ qx_admin_id }}"
        password: "{{ qx_password }}"
        client: "{{ qx_client }}"
EOF

# measure LABEL COMMAND...: wall seconds and the peak of the summed resident
# memory of the command's session; its output in $work/out.
measure() {
  local label=$1
  shift
  local start end pid peak=0 rss rc=0
  start=$(date +%s.%N)
  setsid "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    rss=$( (ps -o rss= -s "$pid" 2>/dev/null || true) | awk '{s += $1} END {print s + 0}')
    [ "$rss" -gt "$peak" ] && peak=$rss
    sleep 0.05
  done
  wait "$pid" || rc=$?
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}')
  peak_mib=$(awk -v k="$peak" 'BEGIN {printf "%.0f", k / 1024}')
  last_rc=$rc
  printf '%-34s %8ss  peak %5s MiB  exit %d\n' "$label" "$wall" "$peak_mib" "$rc"
}

# The devices' session seconds of the last --hosts --json run, summed.
session_sum() { sed -n 's/.*"seconds":\([0-9.]*\).*/\1/p' "$work/out" | awk '{s += $1} END {printf "%.2f", s}'; }
outside() { awk -v s="$1" -v p="$parallel" -v w="$2" 'BEGIN {printf "%.0f%%", 100 * (1 - (s / p) / w)}'; }
fingerprint() { cat "$work"/dev*.json | md5sum | cut -d' ' -f1; }
changed_hosts() { grep -c '"changed":true' "$work/out" || true; }

export ANSIBLE_COLLECTIONS_PATH=$root/integrations/ansible ANSIBLE_HOME=$work/ansible-home \
  ANSIBLE_LOCAL_TEMP=$work/ansible-tmp ANSIBLE_NOCOLOR=1 PYTHONDONTWRITEBYTECODE=1
recap_changed() { awk '/ changed=/ {sub(/.*changed=/, ""); s += $1 + 0} END {print s + 0}' "$work/out"; }
recap_failed() { awk '/ failed=/ {sub(/.*failed=/, ""); s += $1 + 0} END {print s + 0}' "$work/out"; }

echo "== $devices devices, parallel $parallel, reply delay ${delay} ms, $(nproc) cores"
start_fleet
measure "--hosts facts (baseline)" "$cli" --hosts "$work/hosts" --id admin --parallel "$parallel" --json facts
facts_wall=$wall
echo "   outside the device exchanges: $(outside "$(session_sum)" "$wall")"

measure "--hosts apply, first run" "$cli" --hosts "$work/hosts" --id admin --parallel "$parallel" --json \
  apply "$work/state.json"
first_sessions=$(session_sum)
echo "   changed $(changed_hosts) of $devices; outside the device exchanges: $(outside "$first_sessions" "$wall")"
before=$(fingerprint)
measure "--hosts apply, converged" "$cli" --hosts "$work/hosts" --id admin --parallel "$parallel" --json \
  apply "$work/state.json"
second_sessions=$(session_sum)
echo "   changed $(changed_hosts) of $devices; state files $([ "$(fingerprint)" = "$before" ] && echo unchanged || echo CHANGED);" \
  "outside the device exchanges: $(outside "$second_sessions" "$wall");" \
  "$(awk -v a="$wall" -v b="$facts_wall" 'BEGIN {printf "%.2fx", a / b}') of facts"
stop_fleet

start_fleet
measure "ansible-playbook -f $parallel, first run" ansible-playbook -i "$work/inventory.json" -f "$parallel" "$work/site.yml"
echo "   changed $(recap_changed) of $devices, failed $(recap_failed);" \
  "outside the device exchanges: $(outside "$first_sessions" "$wall") (session seconds of the --hosts run)"
before=$(fingerprint)
measure "ansible-playbook -f $parallel, converged" ansible-playbook -i "$work/inventory.json" -f "$parallel" "$work/site.yml"
echo "   changed $(recap_changed) of $devices, failed $(recap_failed); state files" \
  "$([ "$(fingerprint)" = "$before" ] && echo unchanged || echo CHANGED);" \
  "outside the device exchanges: $(outside "$second_sessions" "$wall");" \
  "$(awk -v a="$wall" -v b="$facts_wall" 'BEGIN {printf "%.2fx", a / b}') of --hosts facts"
converged_wall=$wall
# The same engine's own baseline: what one module run per host costs anyway.
measure "ansible-playbook -f $parallel, qx_facts" ansible-playbook -i "$work/inventory.json" -f "$parallel" "$work/facts.yml"
echo "   failed $(recap_failed); the converged apply took" \
  "$(awk -v a="$converged_wall" -v b="$wall" 'BEGIN {printf "%.2fx", a / b}') of it"
