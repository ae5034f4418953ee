#!/usr/bin/env bash
# One client against one substitute device on loopback, each built for
# either system:
#   CLIENT="cmd ..." DEVICE="cmd ..." tests/windows/interop.sh LABEL WORKDIR
# (a Windows program's command is build-windows/wine-run PROGRAM.exe). Runs
# info, a view-ID and a Wake-on-LAN edit with Korean text, a 50 MiB firmware
# upload whose SHA-256 the device reports, and backup, diff, restore of an
# encrypted backup under a Korean folder name. Prints one line per check and
# exits non-zero on the first failure.
set -euo pipefail
label=$1
work=$2
mkdir -p "$work"
dev_out=$work/device.out
: >"$dev_out"

$DEVICE --port 0 --sample-data >"$dev_out" 2>&1 &
device=$!
cleanup() { kill "$device" 2>/dev/null || true; wait "$device" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 300); do
  grep -q '^listening on' "$dev_out" && break
  kill -0 "$device" 2>/dev/null || break
  sleep 0.1
done
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dev_out" | tr -d '\r')
if [ -z "$port" ]; then
  echo "$label: the device did not start"; cat "$dev_out"; exit 1
fi

export KOLMARA_PASSWORD=admin KOLMARA_NEW_PASSWORD=op-secret KOLMARA_BACKUP_PASSPHRASE='백업 암호'
cli() { $CLIENT --host "127.0.0.1:$port" --id admin --timeout 30 "$@" | tr -d '\r'; }
fail() { echo "$label: FAILED: $*"; exit 1; }
check() { echo "$label: ok: $*"; }

out=$(cli info) || fail "info"
grep -q '^Device Name *: QXPB4K$' <<<"$out" || fail "info shows no device name: $out"
check "info"

cli viewid add --view-id op9 --group 1 >/dev/null || fail "viewid add"
cli --json viewid list | grep -q 'op9' || fail "the new view ID is not listed"
check "view-ID edit"

cli wol add '총무팀 PC' 00-11-22-33-44-66 >/dev/null || fail "wol add"
cli wol list | grep -q '총무팀 PC' || fail "the new Wake-on-LAN entry is not listed"
csv=$work/목록/절전 PC.csv
mkdir -p "$(dirname "$csv")"
cli wol export "$csv" >/dev/null || fail "wol export into a Korean folder"
LC_ALL=C grep -q "$(printf '\xc3\xd1\xb9\xab\xc6\xc0 PC, ')" "$csv" || fail "the CSV file does not hold the entry in code page 949"
cli wol delete 1 >/dev/null || fail "wol delete"
cli wol import "$csv" >/dev/null || fail "wol import from a Korean folder"
cli wol list | grep -q '총무팀 PC' || fail "the imported table lacks the entry"
check "Wake-on-LAN edit with a Korean name, CSV export and import under a Korean folder"

folder=$work/펌웨어
mkdir -p "$folder"
image=$folder/이미지.flashbin
{ printf 'F'; head -c $((50 * 1024 * 1024 - 1)) /dev/urandom; } >"$image"
want=$(sha256sum "$image" | cut -d' ' -f1)
cli upload firmware --yes "$image" >/dev/null || true  # the device's verdict on random bytes is not the point
for _ in $(seq 100); do
  grep -q '^upload received: code 41' "$dev_out" && break
  sleep 0.1
done
got=$(sed -n 's/^upload received: code 41, 52428800 bytes, sha256 \([0-9a-f]*\).*/\1/p' "$dev_out" | tr -d '\r' | tail -1)
[ "$got" = "$want" ] || fail "50 MiB upload: the device got sha256 '${got}', the file has $want"
check "50 MiB firmware upload, SHA-256 equal ($want)"

backups=$work/백업
mkdir -p "$backups"
cli backup "$backups/장비.kbak" >/dev/null || fail "backup"
cli diff "$backups/장비.kbak" >/dev/null || fail "diff right after the backup finds differences"
cli wol delete 1 >/dev/null || fail "wol delete"
if cli diff "$backups/장비.kbak" >/dev/null; then fail "diff after a change finds none"; fi
cli restore "$backups/장비.kbak" --only viewid,wol >/dev/null || fail "restore"
cli diff "$backups/장비.kbak" >/dev/null || fail "diff after the restore finds differences"
check "backup, diff, restore under a Korean folder name"
