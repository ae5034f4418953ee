#!/usr/bin/env bash
# apply of one state file over a fleet of substitute devices, two ways:
#   kolmarasetting-cli --hosts FILE --parallel 32 apply STATE
#   ansible-playbook -f 32 with kolmara.qx.qx_state
# each on a fresh fleet (first run: every device changes) and again on the
# converged fleet (second run: nothing may be written), beside the baseline
# kolmarasetting-cli --hosts FILE --parallel 32 facts (and, for the Ansible
# path, a playbook of kolmara.qx.qx_facts over the same devices).
#
# Ansible's floor: a playbook over the same inventory whose one task
# (ansible.builtin.debug) runs no module and reaches no device, so what it
# costs is the engine's own work per host (variables, a forked worker,
# results, callbacks). The converged qx_state run minus that floor is what
# the collection adds: the client started from the worker and its session.
# Beside them: the floor with two tasks, the floor and the converged run
# under `strategy: free`, and the converged run with 5 and 64 forks.
#
# Reports per run: wall time; the CPU seconds of every process the run
# started (user + system, from /usr/bin/time when installed), which a busy
# machine changes less than the wall time; the share of the wall time spent
# outside the device exchanges, 1 - (sum of the devices' session seconds /
# parallel) / wall, where the session seconds are what --hosts measures per
# device (connect, login, requests and answers); the controller's peak
# memory, the resident memory of every process the run started added up
# (sampled every 50 ms); and for the second runs whether any device's state
# file changed.
#
# Needs a build (BUILD_DIR, default build) and ansible-core. Never part of
# the tests: it starts 200 device processes and takes minutes.
#   bench/apply_fleet.sh
# BENCH_DEVICES (200), BENCH_PARALLEL (32), BENCH_REPLY_DELAY_MS (0: loopback
# as it is; 20 adds a far-away device's delay to every reply),
# BENCH_COLLECTIONS (integrations/ansible: the kolmara.qx collection to time,
# for instance another revision's, extracted with git archive),
# BENCH_ANSIBLE_RUNS (3: every line but the first runs is the median of
# that many runs, which a machine shared with other work needs; the Ansible
# lines take about 3 minutes per run),
# BENCH_GATHER_FACTS (1 adds the floor with Ansible's fact gathering on,
# which runs a module per host: minutes).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
devices=${BENCH_DEVICES:-200}
parallel=${BENCH_PARALLEL:-32}
delay=${BENCH_REPLY_DELAY_MS:-0}
runs=${BENCH_ANSIBLE_RUNS:-3}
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
# Ansible's floor: the same hosts and variables, one task that templates
# host variables as the others do and runs nothing.
cat >"$work/floor.yml" <<'EOF'
- hosts: qx
  gather_facts: false
  tasks:
    - ansible.builtin.debug:
        msg: "{{ qx_host }} {{ qx_admin_id }}"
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

# measure_once COMMAND...: wall seconds, CPU seconds and the peak of the
# summed resident memory of the command's session; its output in $work/out.
timer=()
[ -x /usr/bin/time ] && timer=(/usr/bin/time -f '%U %S' -o "$work/cpu")
measure_once() {
  local start end pid peak=0 rss rc=0
  rm -f "$work/cpu"
  start=$(date +%s.%N)
  setsid "${timer[@]}" "$@" >"$work/out" 2>"$work/err" &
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
  cpu=-
  [ -s "$work/cpu" ] && cpu=$(awk 'END {printf "%.2f", $1 + $2}' "$work/cpu")
  last_rc=$rc
}
median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
    if (v[1] == "-") print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
# measure [-n RUNS] LABEL COMMAND...: one line; over several runs the
# median wall and CPU time, the highest peak and the worst exit status.
measure() {
  local n=1 i run_walls=() run_cpus=() peak=0 rc=0 label
  if [ "$1" = -n ]; then n=$2; shift 2; fi
  label=$1
  shift
  for ((i = 0; i < n; i++)); do
    measure_once "$@"
    run_walls+=("$wall") run_cpus+=("$cpu")
    [ "$peak_mib" -gt "$peak" ] && peak=$peak_mib
    [ "$last_rc" -gt "$rc" ] && rc=$last_rc
  done
  wall=$(median "${run_walls[@]}") cpu=$(median "${run_cpus[@]}") peak_mib=$peak last_rc=$rc
  [ "$n" -gt 1 ] && label="$label (median of $n)"
  printf '%-56s %7ss  cpu %6ss  peak %5s MiB  exit %d\n' "$label" "$wall" "$cpu" "$peak_mib" "$rc"
}
# share PART WHOLE: PART as a percentage of WHOLE.
share() { awk -v a="$1" -v b="$2" 'BEGIN {if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.0f%%", 100 * a / b}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2fx", a / b}'; }

# The devices' session seconds of the last --hosts --json run, summed.
session_sum() { sed -n 's/.*"seconds":\([0-9.]*\).*/\1/p' "$work/out" | awk '{s += $1} END {printf "%.2f", s}'; }
outside() { awk -v s="$1" -v p="$parallel" -v w="$2" 'BEGIN {printf "%.0f%%", 100 * (1 - (s / p) / w)}'; }
fingerprint() { cat "$work"/dev*.json | md5sum | cut -d' ' -f1; }
changed_hosts() { grep -c '"changed":true' "$work/out" || true; }

export ANSIBLE_COLLECTIONS_PATH=${BENCH_COLLECTIONS:-$root/integrations/ansible} ANSIBLE_HOME=$work/ansible-home \
  ANSIBLE_LOCAL_TEMP=$work/ansible-tmp ANSIBLE_NOCOLOR=1 PYTHONDONTWRITEBYTECODE=1
recap_changed() { awk '/ changed=/ {sub(/.*changed=/, ""); s += $1 + 0} END {print s + 0}' "$work/out"; }
recap_failed() { awk '/ failed=/ {sub(/.*failed=/, ""); s += $1 + 0} END {print s + 0}' "$work/out"; }

echo "== $devices devices, parallel $parallel, reply delay ${delay} ms, $(nproc) cores"
start_fleet
measure -n "$runs" "--hosts facts (baseline)" "$cli" --hosts "$work/hosts" --id admin --parallel "$parallel" --json facts
facts_wall=$wall
echo "   outside the device exchanges: $(outside "$(session_sum)" "$wall")"

measure "--hosts apply, first run" "$cli" --hosts "$work/hosts" --id admin --parallel "$parallel" --json \
  apply "$work/state.json"
first_sessions=$(session_sum)
echo "   changed $(changed_hosts) of $devices; outside the device exchanges: $(outside "$first_sessions" "$wall")"
before=$(fingerprint)
measure -n "$runs" "--hosts apply, converged" "$cli" --hosts "$work/hosts" --id admin --parallel "$parallel" --json \
  apply "$work/state.json"
second_sessions=$(session_sum)
echo "   changed $(changed_hosts) of $devices; state files $([ "$(fingerprint)" = "$before" ] && echo unchanged || echo CHANGED);" \
  "outside the device exchanges: $(outside "$second_sessions" "$wall");" \
  "$(awk -v a="$wall" -v b="$facts_wall" 'BEGIN {printf "%.2fx", a / b}') of facts"
stop_fleet

# The Ansible runs on the converged fleet go round by round, every kind once
# per round, so that a load that comes and goes on a shared machine weighs
# on all of them alike; each line is the median of its rounds.
declare -A labels walls cpus peaks rcs
kinds=()
# kind NAME LABEL COMMAND...: one kind of run for the rounds.
kind() {
  local name=$1
  labels[$name]=$2
  shift 2
  printf '%q ' "$@" >"$work/run-$name"
  kinds+=("$name")
}
rounds() {
  local round name
  for ((round = 0; round < runs; round++)); do
    for name in "${kinds[@]}"; do
      measure_once bash "$work/run-$name"
      walls[$name]+=" $wall" cpus[$name]+=" $cpu"
      [ "$peak_mib" -gt "${peaks[$name]:-0}" ] && peaks[$name]=$peak_mib
      [ "$last_rc" -gt "${rcs[$name]:-0}" ] && rcs[$name]=$last_rc
      cp "$work/out" "$work/out-$name"
    done
  done
}
# result NAME: the kind's line; its medians in $wall and $cpu, the last
# round's output in $work/out.
result() {
  local name=$1 label=${labels[$1]}
  # shellcheck disable=SC2086
  wall=$(median ${walls[$name]}) cpu=$(median ${cpus[$name]})
  [ "$runs" -gt 1 ] && label="$label (median of $runs)"
  cp "$work/out-$name" "$work/out"
  printf '%-56s %7ss  cpu %6ss  peak %5s MiB  exit %d\n' "$label" "$wall" "$cpu" "${peaks[$name]}" "${rcs[$name]:-0}"
}

# Ansible's floor, the same play twice over (every task costs it again),
# the plays under `strategy: free` (every host runs its tasks as fast as it
# can instead of waiting for the others) and other fork counts (Ansible's
# default is 5): the main process prepares every host's task and forks its
# worker one after the other.
sed -n '/tasks:/,$p' "$work/floor.yml" | tail -n +2 >"$work/floor-task"
cat "$work/floor.yml" "$work/floor-task" >"$work/floor2.yml"
playbook=(ansible-playbook -i "$work/inventory.json")
kind floor "ansible-playbook -f $parallel, floor (debug)" "${playbook[@]}" -f "$parallel" "$work/floor.yml"
kind converged "ansible-playbook -f $parallel, converged" "${playbook[@]}" -f "$parallel" "$work/site.yml"
kind facts "ansible-playbook -f $parallel, qx_facts" "${playbook[@]}" -f "$parallel" "$work/facts.yml"
kind floor2 "ansible-playbook -f $parallel, floor, two tasks" "${playbook[@]}" -f "$parallel" "$work/floor2.yml"
kind floor_free "ansible-playbook -f $parallel, floor, free" \
  env ANSIBLE_STRATEGY=free "${playbook[@]}" -f "$parallel" "$work/floor.yml"
kind converged_free "ansible-playbook -f $parallel, converged, free" \
  env ANSIBLE_STRATEGY=free "${playbook[@]}" -f "$parallel" "$work/site.yml"
kind converged_f5 "ansible-playbook -f 5, converged" "${playbook[@]}" -f 5 "$work/site.yml"
kind converged_f64 "ansible-playbook -f 64, converged" "${playbook[@]}" -f 64 "$work/site.yml"

start_fleet
measure "ansible-playbook -f $parallel, first run" "${playbook[@]}" -f "$parallel" "$work/site.yml"
echo "   changed $(recap_changed) of $devices, failed $(recap_failed);" \
  "outside the device exchanges: $(outside "$first_sessions" "$wall") (session seconds of the --hosts run)"
before=$(fingerprint)
rounds
unchanged=$([ "$(fingerprint)" = "$before" ] && echo unchanged || echo CHANGED)

result floor
floor_wall=$wall floor_cpu=$cpu
echo "   failed $(recap_failed); no module, no device: Ansible's own work per host;" \
  "$(ratio "$wall" "$facts_wall") of --hosts facts"
result converged
converged_wall=$wall converged_cpu=$cpu
echo "   changed $(recap_changed) of $devices, failed $(recap_failed); state files $unchanged after every" \
  "converged run; outside the device exchanges: $(outside "$second_sessions" "$wall");" \
  "$(ratio "$wall" "$facts_wall") of --hosts facts"
echo "   the floor is $(share "$floor_wall" "$converged_wall") of its wall time and" \
  "$(share "$floor_cpu" "$converged_cpu") of its CPU time; the collection's part (client and device" \
  "sessions) $(awk -v c="$converged_wall" -v f="$floor_wall" 'BEGIN {printf "%.2f", c - f}')s wall," \
  "$(awk -v c="$converged_cpu" -v f="$floor_cpu" 'BEGIN {if (c == "-") print "-"; else printf "%.2f", c - f}')s CPU"
result facts
echo "   failed $(recap_failed); the converged apply took $(ratio "$converged_wall" "$wall") of it;" \
  "$(ratio "$wall" "$facts_wall") of --hosts facts"
result floor2
echo "   failed $(recap_failed); $(ratio "$wall" "$floor_wall") of the one-task floor"
result floor_free
echo "   failed $(recap_failed); $(ratio "$wall" "$floor_wall") of the linear floor"
result converged_free
echo "   changed $(recap_changed) of $devices, failed $(recap_failed);" \
  "$(ratio "$wall" "$converged_wall") of the linear converged run"
for name in converged_f5 converged_f64; do
  result "$name"
  echo "   changed $(recap_changed) of $devices, failed $(recap_failed);" \
    "$(ratio "$wall" "$converged_wall") of the converged run at -f $parallel"
done

if [ "${BENCH_GATHER_FACTS:-0}" = 1 ]; then
  sed 's/gather_facts: false/gather_facts: true/' "$work/floor.yml" >"$work/floor-facts.yml"
  measure "ansible-playbook -f $parallel, floor, gather_facts" "${playbook[@]}" -f "$parallel" "$work/floor-facts.yml"
  echo "   failed $(recap_failed); $(ratio "$wall" "$floor_wall") of the floor without"
fi
