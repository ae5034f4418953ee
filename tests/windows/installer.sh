#!/usr/bin/env bash
# The Windows packages, made and tried under Wine:
#   tests/windows/installer.sh BUILD WORKDIR
# makes the NSIS installer and the portable zip with CPack; installs the
# installer silently (/S), checks the Start-menu shortcut, runs the installed
# client's --version and the installed device with the installed client's
# info against it, uninstalls; unpacks the zip under a folder with a Korean
# name and runs the same from there. The build's DLL folders are kept off
# the search path (KOLMARA_WINE_BARE), so a DLL missing from a package fails.
set -euo pipefail
build=$1
work=$2
mkdir -p "$work"
run=$PWD/$build/wine-run
fail() { echo "installer: FAILED: $*"; exit 1; }
check() { echo "installer: ok: $*"; }

(cd "$build" && rm -f KolmaraSetting-*-win64.exe KolmaraSetting-*-win64.zip && cpack -G "NSIS;ZIP" >cpack.log 2>&1) ||
  { cat "$build/cpack.log"; fail "cpack"; }
installer=$(ls "$build"/KolmaraSetting-*-win64.exe)
zip=$(ls "$build"/KolmaraSetting-*-win64.zip)
version=$(basename "$installer" | sed 's/^KolmaraSetting-\(.*\)-win64\.exe$/\1/')
echo "installer: $(basename "$installer") $(stat -c %s "$installer") bytes, $(basename "$zip") $(stat -c %s "$zip") bytes"

# Runs the client and the device found in DIR (a Windows path) against each other.
try_programs() {
  local dir=$1 what=$2 out
  out=$(KOLMARA_WINE_BARE=1 "$run" "$dir\\kolmarasetting-cli.exe" --version | tr -d '\r') || fail "$what: --version"
  [ "$out" = "kolmarasetting-cli $version" ] || fail "$what: --version printed '$out'"
  local log=$work/device-$3.out
  KOLMARA_WINE_BARE=1 "$run" "$dir\\kolmara-qx-sim.exe" --port 0 >"$log" 2>&1 &
  local device=$!
  for _ in $(seq 300); do grep -q '^listening on' "$log" && break; kill -0 $device 2>/dev/null || break; sleep 0.1; done
  local port
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | tr -d '\r')
  [ -n "$port" ] || { cat "$log"; kill $device 2>/dev/null; fail "$what: the device did not start"; }
  out=$(KOLMARA_PASSWORD=admin KOLMARA_WINE_BARE=1 "$run" "$dir\\kolmarasetting-cli.exe" --host "127.0.0.1:$port" \
    --id admin --timeout 30 info | tr -d '\r') || { kill $device; fail "$what: info"; }
  kill $device; wait $device 2>/dev/null || true
  grep -q '^Device Name *: QXPB4K$' <<<"$out" || fail "$what: info printed '$out'"
  check "$what: --version, the device and info against it"
}

prefix=$KOLMARA_WINEPREFIX
target="$prefix/drive_c/Program Files/KolmaraSetting"
rm -rf "$target"
KOLMARA_WINE_BARE=1 "$run" "Z:$(realpath "$installer" | tr / '\\')" /S || fail "silent install"
for f in KolmaraSetting.exe kolmarasetting-cli.exe kolmara-qx-sim.exe platforms/qwindows.dll Qt6Core.dll Uninstall.exe; do
  [ -f "$target/$f" ] || fail "the installation has no $f"
done
shortcut=$(find "$prefix/drive_c" -path '*Start Menu*' -name 'KolmaraSetting.lnk' | head -1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut"
check "silent install into Program Files with a Start-menu shortcut"
try_programs 'C:\Program Files\KolmaraSetting' "installed" installed

# The uninstaller copies itself away and returns at once; it is done when
# the programs are gone.
KOLMARA_WINE_BARE=1 "$run" 'C:\Program Files\KolmaraSetting\Uninstall.exe' /S || fail "uninstall"
for _ in $(seq 300); do [ ! -e "$target/kolmarasetting-cli.exe" ] && break; sleep 0.1; done
[ ! -e "$target/kolmarasetting-cli.exe" ] || fail "the uninstaller left the programs"
[ -z "$(find "$prefix/drive_c" -path '*Start Menu*' -name 'KolmaraSetting.lnk')" ] || fail "the uninstaller left the shortcut"
check "silent uninstall"

korean="$work/콜마라 설정"
rm -rf "$korean"
mkdir -p "$korean"
unzip -q "$zip" -d "$korean"
folder=$(ls -d "$korean"/KolmaraSetting-*-win64)
try_programs "Z:$(tr / '\\' <<<"$folder")" "zip under '콜마라 설정'" zip
