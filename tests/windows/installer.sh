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
  # What Wine printed is kept: a start that fails now and then says why.
  local err=$work/version-$3.err status=0
  out=$(KOLMARA_WINE_BARE=1 "$run" "$dir\\kolmarasetting-cli.exe" --version 2>"$err") || status=$?
  out=${out//$'\r'/}
  [ "$status" -eq 0 ] || { cat "$err"; fail "$what: --version (exit status $status, printed '$out')"; }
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
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KolmaraSetting'
# A silent install that stops to ask something waits for good under Xvfb:
# bounded, so it fails instead.
install_silently() {
  timeout 300 env KOLMARA_WINE_BARE=1 "$run" "Z:$(realpath "$installer" | tr / '\\')" /S || fail "silent install ($1)"
  for f in KolmaraSetting.exe kolmarasetting-cli.exe kolmara-qx-sim.exe platforms/qwindows.dll Qt6Core.dll Uninstall.exe; do
    [ -f "$target/$f" ] || fail "the installation has no $f ($1)"
  done
  [ "$(find "$prefix/drive_c" -path '*Start Menu*' -name 'KolmaraSetting.lnk' | wc -l)" = 1 ] ||
    fail "not one Start-menu shortcut ($1)"
  "$run" reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "no uninstall entry ($1)"
}
# Whatever an earlier run left (a registry entry without its folder, say)
# is the second case below, not the first.
"$run" reg delete "$uninstall_key" /f >/dev/null 2>&1 || true
install_silently "first"
check "silent install into Program Files with a Start-menu shortcut"
# Over the first: its uninstaller runs silently first. It deletes the
# installation's own key, which the new one writes again without the
# value added here.
vendor_key='HKLM\Software\Kolmara\KolmaraSetting'
"$run" reg add "$vendor_key" /v OldInstallation /t REG_SZ /d 1 /f >/dev/null 2>&1 || fail "reg add"
install_silently "over an earlier installation"
! "$run" reg query "$vendor_key" /v OldInstallation >/dev/null 2>&1 || fail "the earlier installation was not uninstalled first"
check "silent install over an earlier installation"
# An entry whose folder was deleted by hand: its uninstaller is gone.
rm -rf "$target"
install_silently "over a registry entry whose uninstaller is gone"
check "silent install over a stale uninstall entry"
try_programs 'C:\Program Files\KolmaraSetting' "installed" installed

# The uninstaller copies itself away and returns at once; it is done when
# the programs are gone.
KOLMARA_WINE_BARE=1 "$run" 'C:\Program Files\KolmaraSetting\Uninstall.exe' /S || fail "uninstall"
# The shortcut and the registry entry go after the files.
shortcut_left() { [ -n "$(find "$prefix/drive_c" -path '*Start Menu*' -name 'KolmaraSetting.lnk')" ]; }
for _ in $(seq 300); do [ ! -e "$target/kolmarasetting-cli.exe" ] && ! shortcut_left && break; sleep 0.1; done
[ ! -e "$target/kolmarasetting-cli.exe" ] || fail "the uninstaller left the programs"
! shortcut_left || fail "the uninstaller left the shortcut"
! "$run" reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "the uninstaller left its registry entry"
check "silent uninstall"

korean="$work/콜마라 설정"
rm -rf "$korean"
mkdir -p "$korean"
unzip -q "$zip" -d "$korean"
folder=$(ls -d "$korean"/KolmaraSetting-*-win64)
try_programs "Z:$(tr / '\\' <<<"$folder")" "zip under '콜마라 설정'" zip
